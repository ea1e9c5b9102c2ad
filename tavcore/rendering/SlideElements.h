#pragma once
// The elements of a slide whose layers the host draws: the common base (also under the 2D renderer's
// elements), plain elements drawn as one picture, layered elements (fill, flash, ticker, foreground,
// text layers) and the layered kinds with a layer of their own: a background effect, an image or
// video file, another screen's picture.
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "graphicsData.pb.h"
#include "slide.pb.h"
#include "tavCore.pb.h"
#include "tavcore/rendering/RenderInterfaces.h"
#include "tavcore/rendering/SlideElement.h"
#include "tavcore/rendering/SlideLayers.h"
#include "tavcore/runtime/Uuid.h"

namespace rendering {

struct SlideTextLayers {
  std::unordered_map<TavUUID, std::vector<bh::data::SlideElementTextRenderInfo_Layer>, tav::uuid::Hasher> byElement;
};

// Whether the host lays out the element's text itself.
bool HasTextLayerInfo(const SlideTextElementInfo& info, const TavUUID& element);

// The engine's background effect for a document's one, appended to the record's effects; nothing
// when the engine has no such effect.
void AddBackgroundEffect(RenderEngineController* controller, const bh::data::Graphics_BackgroundEffect& effect,
                         zeSlideElement& record);

}  // namespace rendering

namespace rendering::elements {

class ElementBase : public ISlideElement {
 public:
  struct Build {
    TavUUID uuid{};
    std::optional<zeTransition> transition;
    bool present = false;
  };

  // ISlideElement
  const TavUUID* GetUUID() const override { return &uuid_; }
  TavUUID GetOwnerUUID() const override;
  bool IsLayered() const override { return false; }
  uint32_t LayerCount(TavSlideElementLayer) const override { return 0; }
  TavIntSize GetLayerSize(TavSlideElementLayer kind, int32_t index) override;
  int32_t GetLayerRowBytes(TavSlideElementLayer kind, int32_t index) override;
  void SetLayerOpacity(TavSlideElementLayer kind, int32_t index, float opacity) override;
  std::optional<bool> HasVisibleText(const TavUUID&, const std::string&) override { return std::nullopt; }
  bool UpdateLayerPosition(TavSlideElementLayer kind, int32_t index, TavPoint offset, TavIntSize size) override;
  void CopyLayerPixels(TavSlideElementLayer kind, int32_t index, TavPoint offset, TavIntSize size, int32_t segment,
                       bool fullRedraw, const PixelsFunction& pixels) override;
  void RegisterLiveVideoInputs(std::set<int32_t>&) override {}
  void NotifyTriggered() override {}
  void ForgetLayerObjects() override;
  layers::Layer* GetLayer(TavSlideElementLayer kind, int32_t index) override;

  // Builds: `which` 0 is the build in, 1 the build out; anything else has none.
  bool HasBuild(unsigned which) const;
  void SetHasBuild(unsigned which, bool present);
  bool IsBuild(unsigned which, const TavUUID& uuid) const;
  bool HasBuildTransition(unsigned which) const;
  double GetBuildDuration(unsigned which) const;
  const TavUUID& BuildUUID(unsigned which) const { return builds_[which < 2 ? which : 0].uuid; }

  // A build counts only with a transition.
  void ReadBuilds(const bh::data::Slide_Element& element);
  void SetBounds(const bh::data::Graphics_Rect& bounds);
  void SetUUID(const TavUUID& uuid) { uuid_ = uuid; }
  void SetOwner(std::weak_ptr<ISlide> owner) { owner_ = std::move(owner); }
  std::weak_ptr<ISlide> GetSlide() const { return owner_; }
  void SetEngine(IBHRender* engine, zeTexObj* slideObject) {
    engine_ = engine;
    slideObject_ = slideObject;
  }
  const TavRect& Bounds() const { return bounds_; }

  // The element's geometry of a layer drawn at `offset` from its corner, `size` pixels large.
  void FillRecord(zeSlideElement& record, TavPoint offset, TavIntSize size) const;
  std::pair<float, float> ComputeLayerOffset(TavPoint offset, TavIntSize size) const;

 protected:
  TavRect bounds_{};
  TavUUID uuid_{};
  zeTexObj* slideObject_ = nullptr;
  std::weak_ptr<ISlide> owner_;
  std::array<Build, 2> builds_{};
  IBHRender* engine_ = nullptr;
};

class CompositeElement final : public ElementBase {
 public:
  explicit CompositeElement(const bh::data::Slide_Element& element);
  uint32_t LayerCount(TavSlideElementLayer kind) const override { return kind == kWholeElement ? 1 : 0; }
  layers::Layer* GetLayer(TavSlideElementLayer kind, int32_t index) override;
  bool CreateLayer(TavSlideElementLayer kind, int32_t index, TavPoint offset, TavIntSize size,
                   std::vector<int32_t>& segments) override;

 private:
  layers::Layer layer_;
  zeSlideElement record_;
};

class LayeredElement : public ElementBase, public IScrollableSlideElement {
 public:
  LayeredElement(bool flash, const bh::data::Slide_Element& element, RenderEngineController* controller,
                 const SlideTextElementInfo& text, bool forceFill);
  ~LayeredElement() override;

  bool IsLayered() const override { return true; }
  uint32_t LayerCount(TavSlideElementLayer kind) const override;
  layers::Layer* GetLayer(TavSlideElementLayer kind, int32_t index) override;
  bool CreateLayer(TavSlideElementLayer kind, int32_t index, TavPoint offset, TavIntSize size,
                   std::vector<int32_t>& segments) override;
  bool LayerHasBuild(int32_t index) const override;
  bool ResolveMedia(IURLResolver* resolver) override;

  // IScrollableSlideElement
  bool UpdateScrolling(TavPoint offset, TavIntSize size, const std::vector<int32_t>& segments) override;
  void CompleteTicker() override;
  bool ContinueFrom(std::shared_ptr<IScrollableSlideElement> previous) override;
  bool HasBounds(const TavRect& rect) const override;
  TavIntSize SegmentSize(int32_t index) override;

  std::vector<layers::Layer*> LayersForBuildIndex(int32_t buildIndex) const;
  void SetBuildForIndex(int32_t buildIndex, bool hasBuild);
  layers::MultiSegmentLayer* GetTickerLayer();

 protected:
  struct LayerEntry {
    enum class Kind { Plain, Media, BackgroundEffect, CutOut };
    std::unique_ptr<layers::Layer> layer;
    bool build = false;
    Kind kind = Kind::Plain;
    zeSlideElement record;
    // Media entries: the picture, the invisible stand-in, the file.
    zeSlideVideoElement video;
    bh::data::URL url;
    std::string path;
  };

  // Copies a resolved path into the record; false (and a report) when the engine could not take it.
  static bool TakePath(zeSlideVideoElement& record, const std::string& path);
  // A picture record's geometry for a layer drawn at `offset`, its crop and custom bounds measured
  // from the layer's corner.
  template <class Picture>
  void FillPictureRecord(Picture& record, TavPoint offset, TavIntSize size) const;
  // An invisible element in the layer, from `record`: the place of a picture the engine cannot show.
  bool CreateStandIn(layers::Layer& layer, zeSlideElement& record, TavPoint offset, TavIntSize size);

 private:
  void AddTextLayer(const bh::data::SlideElementTextRenderInfo_Layer& info, const bh::data::Slide_Element& element,
                    RenderEngineController* controller);
  size_t AppendEntry(LayerEntry entry, int32_t buildIndex);
  bool CreateEntryLayer(size_t index, TavPoint offset, TavIntSize size);

  layers::Layer fill_, flash_, foreground_;
  layers::MultiSegmentLayer ticker_;
  zeSlideElement fillRecord_, flashRecord_, foregroundRecord_, tickerRecord_;
  bool hasFlash_ = false, hasTicker_ = false, hasFill_ = false, hasForeground_ = false;
  bool startsOffScreen_ = false, shouldRepeat_ = false;
  std::vector<LayerEntry> entries_;
  std::unordered_map<int32_t, std::vector<size_t>> buildIndexes_;
};

// An element shown by one engine object of its own, the media layer's only entry, beside the
// layered element's text layers.
template <class LayerType>
class OneObjectElement : public LayeredElement {
 public:
  using LayeredElement::LayeredElement;
  uint32_t LayerCount(TavSlideElementLayer kind) const override;
  layers::Layer* GetLayer(TavSlideElementLayer kind, int32_t index) override;
  bool CreateLayer(TavSlideElementLayer kind, int32_t index, TavPoint offset, TavIntSize size,
                   std::vector<int32_t>& segments) override;

 protected:
  zeSlideElement record_;
  LayerType layer_;
};

class BackgroundEffectElement final : public OneObjectElement<layers::Layer> {
 public:
  BackgroundEffectElement(const bh::data::Graphics_BackgroundEffect& effect, const bh::data::Slide_Element& element,
                          RenderEngineController* controller, const SlideTextElementInfo& text);
  const zeSlideElement& Record() const { return record_; }
};

class MediaElement final : public LayeredElement {
 public:
  MediaElement(const bh::data::Media& media, bool flash, const bh::data::Slide_Element& element,
               RenderEngineController* controller, const SlideTextElementInfo& text);
  uint32_t LayerCount(TavSlideElementLayer kind) const override;
  layers::Layer* GetLayer(TavSlideElementLayer kind, int32_t index) override;
  bool CreateLayer(TavSlideElementLayer kind, int32_t index, TavPoint offset, TavIntSize size,
                   std::vector<int32_t>& segments) override;
  bool ResolveMedia(IURLResolver* resolver) override;
  const zeSlideVideoElement& Record() const { return video_; }

 private:
  zeSlideElement fallback_;
  zeSlideVideoElement video_;
  bh::data::URL url_;
  std::string path_;
  layers::MediaLayer layer_;
};

// A live video input's picture on a layer of its own, through the live object of the input's slot.
class LiveVideoElement final : public LayeredElement {
 public:
  LiveVideoElement(const bh::data::Graphics_Fill& fill, bool flash, const bh::data::Slide_Element& element,
                   RenderEngineController* controller, const SlideTextElementInfo& text);
  uint32_t LayerCount(TavSlideElementLayer kind) const override;
  layers::Layer* GetLayer(TavSlideElementLayer kind, int32_t index) override;
  bool CreateLayer(TavSlideElementLayer kind, int32_t index, TavPoint offset, TavIntSize size,
                   std::vector<int32_t>& segments) override;
  void RegisterLiveVideoInputs(std::set<int32_t>& claimed) override;
  int32_t GetLiveInputIndex() const { return inputIndex_; }
  const zeSlideLiveVideoElement& Record() const { return live_; }
  bool FirstInputUser() const { return layer_.FirstInputUser(); }

 private:
  zeSlideElement fallback_;
  zeSlideLiveVideoElement live_;
  bool ready_ = false;
  int32_t inputIndex_ = 0;
  layers::LiveVideoLayer layer_;
};

class OutputScreenElement final : public OneObjectElement<layers::OutputScreenLayer> {
 public:
  OutputScreenElement(const bh::data::Slide_Element_DataLink_OutputScreen& link,
                      const bh::data::Slide_Element& element, RenderEngineController* controller,
                      const SlideTextElementInfo& text);
};

// The element class for one slide element; null for audio-only fills.
// `slide` finds the element an alternate fill link points to.
std::shared_ptr<ElementBase> MakeSlideElement(const bh::data::Slide_Element& element, const bh::data::Slide* slide,
                                              RenderEngineController* controller,
                                              const SlideTextElementInfo& text);

}  // namespace rendering::elements
