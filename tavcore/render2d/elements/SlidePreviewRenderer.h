#pragma once
// A still picture of a whole slide in one texture: each element split into its render layers by
// an element renderer in preview mode, the layer pictures composed scaled to fit, media shown as
// thumbnails the host renders on request, all inside the framing element's shape.
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "bh2d.pb.h"
#include "tavcore/render2d/RendererBase.h"
#include "tavcore/render2d/elements/SlideElementRenderer.h"

namespace bh2d::renderer {

class SlidePreviewRenderer final : public RendererBase<IRenderer> {
 public:
  static constexpr int64_t kThumbnailWaitMs = 2000;

  struct MediaEntry {
    uint64_t hash = 0;
    std::shared_ptr<raster::Image> image;
    bh::data::Media_DrawingProperties drawing;
  };
  // The thumbnail requests of one update: it waits for these only.
  struct Batch {
    int32_t pending = 0;
  };
  struct Data;
  class MediaPreview;

  explicit SlidePreviewRenderer(IBH2DInternal* library);
  ~SlidePreviewRenderer() override;

  void OnRender(double time, int32_t value, uint32_t layer) override;
  void OnRelease(uint32_t layer) override;
  void OnApplySettings(const google::protobuf::Message& settings) override;
  // Prepares the record (layouts, thumbnail requests and their wait of at most two seconds on the
  // engine clock) before taking the base lock for the swap.
  void ApplySettings(const google::protobuf::Message& settings) override;

  // Layers composed by the last rebuild (tests).
  size_t EntryCount() const;

  // Where the tiles of a scrolling run lie along its direction: laid end to end from the start
  // offset (vertical runs aligned to the bottom or middle of the extent), (tile index, offset)
  // for each tile that reaches into [0, extent].
  static std::vector<std::pair<size_t, double>> PlaceTiles(const std::vector<double>& sizes, double extent,
                                                           bool vertical, int verticalAlignment);

  // 64-bit FNV-1a of the media's drawing properties as serialized.
  static uint64_t DrawingHash(const bh::data::Media& media);

 private:
  struct LayerEntry {
    uint32_t key = 0;
    bh::data::RenderLayer layer;
    std::shared_ptr<SlideElementRenderer> renderer;
    std::string mediaKey;
    std::optional<raster::Rect> clip;
  };

  void RequestThumbnail(const std::string& key, const bh::data::Media& media, const bh::data::MediaPreview& record,
                        float width, float height, const std::shared_ptr<Batch>& batch);
  void UpdateRenderers(raster::Canvas& canvas);
  size_t AddScrollingLayers(const bh::data::Slide_Element& element, size_t index,
                            const std::vector<bh::data::RenderLayer>& layers,
                            const std::shared_ptr<SlideElementRenderer>& renderer);
  bool Clone(SlideElementRenderer& renderer, int32_t width, int32_t height, uint32_t key);
  std::shared_ptr<raster::Image> RenderEntry(const LayerEntry& entry, double time, int32_t value);
  std::shared_ptr<SlideElementRenderer> MakeElementRenderer(const bh::data::Slide_Element& element);
  void ReleaseEntries();

  std::shared_ptr<Data> data_;
};

}  // namespace bh2d::renderer
