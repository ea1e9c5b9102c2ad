#pragma once
// What every test pattern stands on: a design size fitted into the texture with transparent bars,
// the optional logo drawn over the pattern, and thumbnails as PNG bytes.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "tavcore/render2d/RendererBase.h"
#include "tavcore/render2d/raster/Canvas.h"

namespace bh::data {
class TestPatternRenderSettings;
}  // namespace bh::data

namespace bh2d {
class Image;
}

namespace bh2d::renderer::test_pattern {

// 0xAARRGGBB as an unpremultiplied float colour.
raster::Color4f FromArgb(uint32_t argb);

// The built-in logo or the user's picture, centred with a shadow or placed without one.
class TestPatternLogo {
 public:
  explicit TestPatternLogo(IBH2DInternal* instance) : instance_(instance) {}

  void SetRenderSize(float width, float height);
  // True when the logo's type or file changed.
  bool Configure(const bh::data::TestPatternRenderSettings& settings);
  void Draw(raster::Canvas& canvas);
  void SetColor(float red, float green, float blue, float alpha) { paint_.color = {red, green, blue, alpha}; }
  void SetPosition(float x, float y) {
    hasPosition_ = true;
    positionX_ = x;
    positionY_ = y;
  }
  float ScaledWidth() const { return bounds_.width() * scale_; }
  float ScaledHeight() const { return bounds_.height() * scale_; }
  float GetScale() const { return scale_; }
  bool HasRaster() const { return rasterImage_ != nullptr; }
  const raster::Rect& GetBounds() const { return bounds_; }

  // The built-in outline: two closed contours of lines and cubics inside a 200 x 200 unit box.
  static const raster::Path& BuiltInOutline();

 private:
  void UpdateScale();
  void DrawPass(raster::Canvas& canvas, bool shadow);
  void DrawShadow(raster::Canvas& canvas);

  int32_t logoType_ = 0;
  std::string logoFile_;
  raster::Rect bounds_;
  std::shared_ptr<raster::Image> rasterImage_;
  std::shared_ptr<Image> logoImage_;
  raster::Path outline_;
  raster::Paint paint_;
  float positionX_ = 0, positionY_ = 0;
  bool hasPosition_ = false;
  float scale_ = 1.0f;
  float renderWidth_ = 0, renderHeight_ = 0;
  IBH2DInternal* instance_;
  // The blurred shadow is the costly part of a frame: kept while the device placement holds.
  struct ShadowCache {
    raster::Matrix matrix;
    const void* source = nullptr;
    raster::IRect area;
    std::shared_ptr<raster::Image> image;
  } shadowCache_;
};

class TestPatternRendererBase : public RendererBase<IRenderer> {
 public:
  explicit TestPatternRendererBase(IBH2DInternal* instance);

  float GetWidth(uint32_t layer) override;
  float GetHeight(uint32_t layer) override;
  bool NeedsRender(double time, int32_t value) override;
  bool OnInit(int32_t width, int32_t height, uint32_t layer) override;
  void OnPreRender(uint32_t layer) override;
  void OnRender(double time, int32_t value, uint32_t layer) override;
  void OnApplySettings(const google::protobuf::Message& settings) override;

  virtual std::vector<uint8_t> RenderThumbnail(uint32_t width, uint32_t height);
  virtual void DrawPattern(double time, int32_t value, uint32_t layer);

  TestPatternLogo& Logo() { return *logo_; }

 protected:
  std::vector<uint8_t> RenderThumbnailAt(uint32_t width, uint32_t height, double time, int32_t value);
  // The canvas of layer 0's texture being drawn, or null.
  raster::Canvas* Canvas0();
  // Patterns read their own values from the pattern settings before the base takes the rest.
  static const bh::data::TestPatternRenderSettings* AsSettings(const google::protobuf::Message& message);
  // Fills the render area with one colour, replacing what is there.
  void FillRenderArea(raster::Canvas& canvas, const raster::Color4f& color);

  std::unique_ptr<TestPatternLogo> logo_;
  float renderWidth_ = 0, renderHeight_ = 0;
  float initWidth_ = 0, initHeight_ = 0;
  std::atomic<bool> patternChanged_{true};
};

}  // namespace bh2d::renderer::test_pattern
