#pragma once
// The overlays that name what is on screen while the operator identifies it: a screen with a
// coloured frame and a label per output, and one layer of a look as a shaded diamond with its name.
#include <memory>
#include <string>
#include <vector>

#include "bh2d.pb.h"
#include "tavcore/render2d/RendererBase.h"
#include "tavcore/render2d/overlays/LabelText.h"

namespace bh2d::renderer {

class IdentificationOverlay final : public RendererBase<IRenderer> {
 public:
  struct Label {
    std::unique_ptr<LabelText> text;
    bool framed = false;
    raster::Rect frame;
  };

  explicit IdentificationOverlay(IBH2DInternal* instance) : RendererBase<IRenderer>(instance) {}

  bool NeedsRender(double, int32_t) override { return true; }
  void OnRender(double time, int32_t value, uint32_t layer) override;
  void OnApplySettings(const google::protobuf::Message& settings) override;

  // The label cache of the last drawing (empty until then and after a change of the record).
  const std::vector<Label>& Labels() const { return labels_; }

  // The label's pieces: the screen's name (and its size unless the output covers it exactly),
  // then the output's name, size and frame rate.
  static std::vector<LabelText::Piece> LabelPieces(const std::string& screenName, int32_t width, int32_t height,
                                                   bool withScreenName,
                                                   const bh::data::IdentificationOverlay_Output* output);
  static std::string SizeText(int64_t width, int64_t height);

 private:
  std::unique_ptr<LabelText> BuildLabel(int32_t width, int32_t height, bool withScreenName,
                                        const bh::data::IdentificationOverlay_Output* output);
  void Arrange(int32_t width, int32_t height);

  std::string screenName_;
  google::protobuf::RepeatedPtrField<bh::data::IdentificationOverlay_Output> outputs_;
  std::vector<Label> labels_;
};

class LayerIdentificationOverlay final : public RendererBase<IRenderer> {
 public:
  explicit LayerIdentificationOverlay(IBH2DInternal* instance) : RendererBase<IRenderer>(instance) {}

  bool OnInit(int32_t width, int32_t height, uint32_t layer) override;
  void OnRender(double time, int32_t value, uint32_t layer) override;
  void OnApplySettings(const google::protobuf::Message& settings) override;

  // The name shown: the record's, or the layer's default (taken at the non-negative remainder of 6).
  std::string ShownName() const;
  bool NeedsRenderFlag() const { return needsRender_; }

 private:
  int32_t layer_ = 0;
  std::string layerName_;
  std::unique_ptr<LabelText> label_;
  // The diamond's blurred shadow and the device pixels it covers.
  struct Shadow {
    std::shared_ptr<raster::Image> image;
    raster::IRect area;
  } shadow_;
};

}  // namespace bh2d::renderer
