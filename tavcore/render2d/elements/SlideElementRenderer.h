#pragma once
// One element of a slide for the engine: split into render layers (2D layers drawn here, the rest
// composed by the engine from their own content), each 2D layer drawn once into a cached picture
// and copied into its texture on every frame.
#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <unordered_map>
#include <vector>

#include "bh2d.pb.h"
#include "tavcore/render2d/RendererBase.h"
#include "tavcore/render2d/WebRenderer.h"
#include "tavcore/render2d/elements/ElementEffects.h"
#include "tavcore/render2d/elements/TextRenderer.h"

namespace bh2d::renderer {

class SlideElementRenderer final : public RendererBase<ISlideElementRenderer> {
 public:
  // What the 2D drawing of a layer holds.
  enum LayerFlag : uint32_t { kShadow = 1, kBody = 2, kStroke = 4, kText = 8, kCombined = 15 };

  struct LayerInfo {
    uint32_t flags = 0;
    int32_t textLayerIndex = 0;
    // The part of the text a scrolling tile shows, element coordinates; empty for the whole.
    raster::Rect segment;
    // The layer's own rectangle in slide coordinates (empty: nothing is drawn).
    raster::Rect bounds;
  };

  explicit SlideElementRenderer(IBH2DInternal* library);
  ~SlideElementRenderer() override;

  const std::vector<bh::data::RenderLayer>& GetRenderLayers() override { return layers_; }
  // Premultiplied BGRA rows; refused when the buffer is shorter than the rows it claims.
  void SetSlideImage(int32_t width, int32_t height, const uint8_t* pixels, uint64_t count, uint64_t stride) override;
  void SetPreviewMode(bool preview = true) { preview_ = preview; }

  const std::vector<LayerInfo>& GetLayerRecords() const { return records_; }
  const TextRenderer& GetTextRenderer() const { return text_; }
  // Layers drawn afresh (not copied from their cached picture) since construction.
  uint64_t FreshDrawCount() const { return freshDraws_.load(); }
  const raster::Path& ElementOutline() const { return path_; }
  const WebRenderer& GetWebRenderer() const { return *web_; }

  bool NeedsRender(double, int32_t) override { return true; }
  bool OnInit(int32_t width, int32_t height, uint32_t layer) override;
  void OnRender(double time, int32_t value, uint32_t layer) override;
  void OnRelease(uint32_t layer) override;
  void OnApplySettings(const google::protobuf::Message& settings) override;

  // Planning, exposed for the layer tool: tile lengths of a text `content` long in an element
  // `extent` long.
  static std::vector<double> ScrollSegments(double content, double extent);

 private:
  struct LayerCache {
    std::shared_ptr<raster::Image> picture;
    uint64_t serial = 0;  // the picture's frame serial
    bool dirty = true;
  };

  void UpdateRenderLayers();
  void AddRenderLayer(bh::data::RenderLayer layer, uint32_t flags, int32_t textIndex,
                      const raster::Rect& segment = {});
  void AddTextLayers(bool scrolls);
  raster::Rect LayerBounds(size_t index) const;
  bool Flashes() const { return FlashingMessage(element_) != nullptr; }
  bool Scrolls() const { return element_.text_scroller().should_scroll(); }
  bool HasWebFill() const;

  void DrawLayer(raster::Surface& surface, size_t index, const raster::Matrix& rotation, const raster::Matrix& mirror);
  void DrawFill(raster::Canvas& canvas, bool shadowBit);
  void DrawPlaceholder(raster::Canvas& canvas);
  void DrawText(raster::Canvas& canvas, size_t index);
  void DrawMessageFlash(raster::Canvas& canvas, double time, const raster::Matrix& rotation,
                        const raster::Matrix& mirror);
  void RebuildText(const bh::data::Slide_Element& element, bool keysChanged, const bh::data::SlideElement& settings);

  int32_t buildIndex_ = 0;
  google::protobuf::RepeatedPtrField<bh::data::WebFillTokenAndCookies_Cookie> cookies_;
  bh::data::Slide_Element element_;
  bool hasElement_ = false;
  bh::data::MusicKeyScale baseKey_;
  bh::data::MusicKeyScale targetKey_;
  std::shared_mutex cacheLock_;
  std::unordered_map<uint32_t, LayerCache> cache_;
  raster::Path path_;
  raster::Rect tightBounds_;
  float length_ = 0;
  TextRenderer text_;
  // Layers draw on several render threads; the text renderer keeps the options of its last draw.
  std::mutex textLock_;
  TextRenderer::BuildType buildType_ = TextRenderer::kNone;
  FeatherState feather_;
  std::unique_ptr<WebRenderer> web_;
  std::shared_ptr<bhtext::ArrangedText> arranged_;
  std::vector<bh::data::RenderLayer> layers_;
  std::vector<LayerInfo> records_;
  int32_t initialised_ = 0;
  std::mutex flashLock_;
  std::optional<double> flashStart_ = 0.0;
  double lastRenderTime_ = 0;
  bool preview_ = false;
  std::mutex imageLock_;
  std::shared_ptr<raster::Image> slideImage_;
  std::atomic<uint64_t> freshDraws_{0};
};

}  // namespace bh2d::renderer
