#pragma once
// Fills the text placeholders and fills of slide elements from live sources. One resolver object
// serves each link kind; the controller hands every request to the resolver of the link's kind.
#include <cstdint>
#include <memory>
#include <optional>
#include <shared_mutex>
#include <unordered_map>

#include <unicode/unistr.h>

#include "color.pb.h"
#include "graphicsData.pb.h"
#include "slide.pb.h"
#include "tavCore.pb.h"
#include "tavcore/runtime/Controller.h"
#include "tavcore/text/model/TextDocument.h"

namespace tav {

using DataLink = bh::data::Slide_Element_DataLink;
using SlideState = bh::data::TriggerTransferRenderState_SlideState;

// What a resolver may know of the element being drawn: its size and the slide state it is drawn
// for (empty: the live state of the runtime store).
struct DataLinkContext {
  bh::data::Graphics_Size size;
  std::optional<SlideState> slide_state;
};

// Every resolver derives from this alone. The plain forms are what simple resolvers override; the
// InContext forms are what callers use.
struct IDataLinkResolver {
  virtual ~IDataLinkResolver() = default;
  virtual bool ResolveText(const DataLink&, std::shared_ptr<bhtext::TextDocument>&) { return false; }
  virtual bool ResolveTextInContext(const DataLink& link, std::shared_ptr<bhtext::TextDocument>& document,
                                    const DataLinkContext&) {
    return ResolveText(link, document);
  }
  virtual void ResolvePlaceholderText(const DataLink&, std::shared_ptr<bhtext::TextDocument>&) {}
  virtual bool ResolveFill(const DataLink&, bh::data::Graphics_Fill&) { return false; }
  virtual bool ResolveFillInContext(const DataLink& link, bh::data::Graphics_Fill& fill, const DataLinkContext&) {
    return ResolveFill(link, fill);
  }
  virtual void ResolvePlaceholderFill(const DataLink&, bh::data::Graphics_Fill&) {}
};

class DataLinkResolver final : public Controller, public IDataLinkResolver {
 public:
  DataLinkResolver();
  TavResult OnStartup(const TavCoreInstanceCreateInfo* info, const char* installPath) override;
  TavResult OnShutdown() override;

  // Only the InContext and Placeholder forms dispatch: the plain ones belong to resolvers.
  bool ResolveText(const DataLink&, std::shared_ptr<bhtext::TextDocument>&) override { return false; }
  bool ResolveFill(const DataLink&, bh::data::Graphics_Fill&) override { return false; }
  bool ResolveTextInContext(const DataLink& link, std::shared_ptr<bhtext::TextDocument>& document,
                            const DataLinkContext& context) override;
  void ResolvePlaceholderText(const DataLink& link, std::shared_ptr<bhtext::TextDocument>& document) override;
  bool ResolveFillInContext(const DataLink& link, bh::data::Graphics_Fill& fill,
                            const DataLinkContext& context) override;
  void ResolvePlaceholderFill(const DataLink& link, bh::data::Graphics_Fill& fill) override;

  // The resolver serving a kind; empty when none does.
  std::shared_ptr<IDataLinkResolver> Find(int32_t kind) const;

 private:
  // Written by start-up and shut-down; a stop that comes late may still ask during the shut-down,
  // and keeps the resolver it found alive while it resolves.
  mutable std::shared_mutex lock_;
  std::unordered_map<int32_t, std::shared_ptr<IDataLinkResolver>> resolvers_;
};

// The one way a resolver writes a value: the document keeps its default character style; a colour
// replaces only the fill.
void SetDataLinkText(bhtext::TextDocument& document, const icu::UnicodeString& text,
                     const std::optional<bh::data::Color>& color, bool monospacedDigits);

}  // namespace tav
