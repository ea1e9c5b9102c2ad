#include "tavcore/datalinks/ElementLinks.h"

#include <set>
#include <string>

#include "tavcore/text/model/GraphicsText.h"

namespace tav {

namespace {

constexpr int32_t kAlternateText = DataLink::kAlternateText;
constexpr int32_t kAlternateFill = DataLink::kAlternateFill;

const bh::data::Slide_Element* FindTarget(const bh::data::Slide& slide, const std::string& uuid,
                                          const std::string& name) {
  for (const auto& candidate : slide.elements())
    if (candidate.element().uuid().string() == uuid) return &candidate;
  for (const auto& candidate : slide.elements())
    if (candidate.element().name() == name) return &candidate;
  return nullptr;
}

// One search for text (fill false) or fill; the visited keys end cycles of elements pointing at
// each other.
template <typename Result>
std::optional<Result> Search(const bh::data::Slide& slide, const DataLink& start, bool fill) {
  std::set<std::string> visited;
  const DataLink* link = &start;
  for (;;) {
    const std::string& key = fill ? link->alternate_fill().other_element_uuid().string()
                                  : link->alternate_text().other_element_uuid().string();
    const std::string& name = fill ? link->alternate_fill().other_element_name()
                                   : link->alternate_text().other_element_name();
    if (!visited.insert(key).second) return std::nullopt;
    const bh::data::Slide_Element* target = FindTarget(slide, key, name);
    if (!target) return std::nullopt;
    const int32_t own = fill ? kAlternateFill : kAlternateText;
    const DataLink* next = nullptr;
    for (const auto& candidate : target->data_links())
      if (candidate.PropertyType_case() == own) {
        next = &candidate;
        break;
      }
    if (next) {
      link = next;
      continue;
    }
    for (const auto& candidate : target->data_links())
      if (IsTextLinkKind(candidate.PropertyType_case()) != fill) return Result(&candidate);
    if (!target->has_element()) return std::nullopt;
    if (fill) {
      if (!target->element().has_fill()) return std::nullopt;
      if constexpr (std::is_same_v<Result, AlternateFill>) return Result(&target->element().fill());
    } else {
      if (!target->element().has_text()) return std::nullopt;
      if constexpr (std::is_same_v<Result, AlternateText>) return Result(&target->element().text());
    }
    return std::nullopt;
  }
}

DataLinkContext MakeContext(const bh::data::Slide_Element& element, const std::optional<SlideState>& slideState) {
  DataLinkContext context;
  context.size = element.element().bounds().size();
  context.slide_state = slideState;
  return context;
}

}  // namespace

bool IsTextLinkKind(int32_t kind) {
  switch (kind) {
    case 1: case 2: case 3: case 4: case 10: case 11: case 12: case 14: case 15: case 17: case 18: case 19:
    case 20: case 22: case 23: case 24: case 25: case 27: case 28: case 30: case 33: case 34: case 35:
      return true;
    default:
      return false;
  }
}

std::optional<AlternateText> FindAlternateText(const bh::data::Slide& slide, const DataLink& link) {
  if (link.PropertyType_case() != kAlternateText) return std::nullopt;
  return Search<AlternateText>(slide, link, false);
}

std::optional<AlternateFill> FindAlternateFill(const bh::data::Slide& slide, const DataLink& link) {
  if (link.PropertyType_case() != kAlternateFill) return std::nullopt;
  return Search<AlternateFill>(slide, link, true);
}

bool ApplyFillLink(const DataLink& given, const bh::data::Slide& slide, IDataLinkResolver* resolver,
                   bh::data::Slide_Element& element, const std::optional<SlideState>& slideState, bool placeholder) {
  bh::data::Graphics_Fill& fill = *element.mutable_element()->mutable_fill();
  const DataLink* link = &given;
  if (auto found = FindAlternateFill(slide, given)) {
    if (auto* other = std::get_if<const bh::data::Graphics_Fill*>(&*found)) {
      fill.CopyFrom(**other);
      return true;
    }
    link = std::get<const DataLink*>(*found);
  }
  if (!resolver) return false;
  if (placeholder) {
    resolver->ResolvePlaceholderFill(*link, fill);
    return true;
  }
  return resolver->ResolveFillInContext(*link, fill, MakeContext(element, slideState));
}

bool ApplyTextLink(const DataLink& given, const bh::data::Slide& slide, IDataLinkResolver* resolver,
                   bh::data::Slide_Element& element, const std::optional<SlideState>& slideState, bool placeholder) {
  const DataLink* link = &given;
  if (auto found = FindAlternateText(slide, given)) {
    if (auto* other = std::get_if<const bh::data::Graphics_Text*>(&*found)) {
      std::unique_ptr<bhtext::TextDocument> own = bhtext::ProtoReader().Read(element.element().text());
      if (!own) return false;
      std::unique_ptr<bhtext::TextDocument> source = bhtext::ProtoReader().Read(**other);
      if (!source) return false;
      own->Clear();
      const bhtext::RunSettings run = own->GetAttributes().run;
      own->InsertText(0, source->GetText(), run);
      *element.mutable_element()->mutable_text() = bhtext::ToGraphicsText(*own);
      return true;
    }
    link = std::get<const DataLink*>(*found);
  }
  std::unique_ptr<bhtext::TextDocument> read = bhtext::ProtoReader().Read(element.element().text());
  if (!read || !resolver) return false;
  std::shared_ptr<bhtext::TextDocument> document(std::move(read));
  bool produced = true;
  if (placeholder)
    resolver->ResolvePlaceholderText(*link, document);
  else
    produced = resolver->ResolveTextInContext(*link, document, MakeContext(element, slideState));
  if (document) *element.mutable_element()->mutable_text() = bhtext::ToGraphicsText(*document);
  return produced;
}

bh::data::Slide_Element ResolveAlternateElementLinks(IDataLinkResolver* resolver, const bh::data::Slide_Element& element,
                                                     const bh::data::Slide& slide,
                                                     const std::optional<SlideState>& slideState, bool placeholder) {
  bh::data::Slide_Element result = element;
  bool fillDone = false, textDone = false;
  for (const auto& link : element.data_links()) {
    if (fillDone && textDone) break;
    if (!fillDone) fillDone = ApplyFillLink(link, slide, resolver, result, slideState, placeholder);
    if (!textDone) textDone = ApplyTextLink(link, slide, resolver, result, slideState, placeholder);
  }
  return result;
}

}  // namespace tav
