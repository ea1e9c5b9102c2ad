#pragma once
// Turning an element's data links into its content before it is drawn, and the searches of the
// links that show another element's text or fill.
#include <optional>
#include <variant>

#include "tavcore/datalinks/DataLinkResolver.h"

namespace tav {

// What another element offers: its own text (or fill), or the link that produces it. Points into
// the slide searched.
using AlternateText = std::variant<const bh::data::Graphics_Text*, const DataLink*>;
using AlternateFill = std::variant<const bh::data::Graphics_Fill*, const DataLink*>;

std::optional<AlternateText> FindAlternateText(const bh::data::Slide& slide, const DataLink& link);
std::optional<AlternateFill> FindAlternateFill(const bh::data::Slide& slide, const DataLink& link);

bool IsTextLinkKind(int32_t kind);

bool ApplyTextLink(const DataLink& link, const bh::data::Slide& slide, IDataLinkResolver* resolver,
                   bh::data::Slide_Element& element, const std::optional<SlideState>& slideState, bool placeholder);
bool ApplyFillLink(const DataLink& link, const bh::data::Slide& slide, IDataLinkResolver* resolver,
                   bh::data::Slide_Element& element, const std::optional<SlideState>& slideState, bool placeholder);

// A copy of the element whose text and fill hold what its links give; the first link giving a
// text wins the text, the first giving a fill wins the fill.
bh::data::Slide_Element ResolveAlternateElementLinks(IDataLinkResolver* resolver, const bh::data::Slide_Element& element,
                                                     const bh::data::Slide& slide,
                                                     const std::optional<SlideState>& slideState, bool placeholder);

}  // namespace tav
