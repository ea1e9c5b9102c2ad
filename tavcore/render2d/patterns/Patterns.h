#pragma once
// The ten built-in test patterns.
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "tavcore/render2d/patterns/Definitions.h"
#include "tavcore/render2d/patterns/PatternFont.h"
#include "tavcore/render2d/patterns/TestPatternBase.h"

namespace bh::data {
class Font;
}  // namespace bh::data

namespace bh2d::renderer::test_pattern {

// cos 0.4 degrees and sin 0.4 degrees: half the width of a spoke or a beam.
inline constexpr float kSpokeCos = 0.9999756f;
inline constexpr float kSpokeSin = 0.00698126f;

class ColorBars final : public TestPatternRendererBase {
 public:
  using TestPatternRendererBase::TestPatternRendererBase;
  static PatternDefinition Definition();
  void DrawPattern(double time, int32_t value, uint32_t layer) override;
};

class Grayscale final : public TestPatternRendererBase {
 public:
  using TestPatternRendererBase::TestPatternRendererBase;
  static PatternDefinition Definition();
  void DrawPattern(double time, int32_t value, uint32_t layer) override;
};

class BlendGrid final : public TestPatternRendererBase {
 public:
  using TestPatternRendererBase::TestPatternRendererBase;
  static PatternDefinition Definition();
  void OnApplySettings(const google::protobuf::Message& settings) override;
  std::vector<uint8_t> RenderThumbnail(uint32_t width, uint32_t height) override;
  void DrawPattern(double time, int32_t value, uint32_t layer) override;

 private:
  bool showGrid_ = true;
  bool showCenterCircle_ = true;
  bool showCenterLines_ = true;
  bool invertColors_ = false;
  float gridSpacing_ = 40;
};

class Focus final : public TestPatternRendererBase {
 public:
  using TestPatternRendererBase::TestPatternRendererBase;
  static PatternDefinition Definition();
  void OnApplySettings(const google::protobuf::Message& settings) override;
  std::vector<uint8_t> RenderThumbnail(uint32_t width, uint32_t height) override;
  void DrawPattern(double time, int32_t value, uint32_t layer) override;

 private:
  bool showGrid_ = false;
  float gridSpacing_ = 40;
};

class Lines final : public TestPatternRendererBase {
 public:
  using TestPatternRendererBase::TestPatternRendererBase;
  static PatternDefinition Definition();
  bool NeedsRender(double, int32_t) override { return true; }
  void OnApplySettings(const google::protobuf::Message& settings) override;
  std::vector<uint8_t> RenderThumbnail(uint32_t width, uint32_t height) override;
  void DrawPattern(double time, int32_t value, uint32_t layer) override;

 private:
  double speed_ = 0.5;
  raster::Color4f lineColor_{0, 0, 0, 0};
  raster::Color4f backgroundColor_{0, 0, 0, 0};
};

class Radar final : public TestPatternRendererBase {
 public:
  using TestPatternRendererBase::TestPatternRendererBase;
  static PatternDefinition Definition();
  bool NeedsRender(double, int32_t) override { return true; }
  void OnApplySettings(const google::protobuf::Message& settings) override;
  std::vector<uint8_t> RenderThumbnail(uint32_t width, uint32_t height) override;
  void DrawPattern(double time, int32_t value, uint32_t layer) override;
  // The trail's stops at beam progress x (0 <= x < 1).
  static std::vector<raster::GradientStop> TrailStops(const raster::Color4f& color, float x);

 private:
  void DrawTrail(raster::Canvas& canvas, float x, float width, float height);

  // The trail's angle of every device pixel, as an entry of a colour table; made again only when
  // the placement changes, so a frame only looks colours up.
  struct Trail {
    raster::Matrix matrix;
    raster::IRect area;
    raster::Point centre;
    std::vector<uint16_t> entries;
    std::vector<uint32_t> pixels;
  } trail_;
  raster::Color4f radarColor_{1, 0.88f, 0, 1};
  raster::Color4f backgroundColor_{0, 0, 0, 1};
  bool showGrid_ = false;
  int32_t gridSpacing_ = 40;
  double speed_ = 0.5;
};

class LogoBounce final : public TestPatternRendererBase {
 public:
  using TestPatternRendererBase::TestPatternRendererBase;
  static PatternDefinition Definition();
  bool NeedsRender(double, int32_t) override { return true; }
  bool OnInit(int32_t width, int32_t height, uint32_t layer) override;
  void OnApplySettings(const google::protobuf::Message& settings) override;
  void DrawPattern(double time, int32_t value, uint32_t layer) override;
  // Speed on each axis in render units a second.
  float AxisSpeed() const;

  struct Motion {
    float dx = 1, dy = 1;
    float x = 0, y = 0;
    double lastTime = 0;
    int32_t colorIndex = 0;
  };
  const Motion& GetMotion() const { return motion_; }
  void SetMotion(const Motion& motion) { motion_ = motion; }

 private:
  Motion motion_;
  double speed_ = 0.5;
};

class Color final : public TestPatternRendererBase {
 public:
  using TestPatternRendererBase::TestPatternRendererBase;
  static PatternDefinition Definition();
  void OnApplySettings(const google::protobuf::Message& settings) override;
  void DrawPattern(double time, int32_t value, uint32_t layer) override;

 private:
  raster::Color4f solidColor_{0, 0, 0, 0};
};

class Text final : public TestPatternRendererBase {
 public:
  using TestPatternRendererBase::TestPatternRendererBase;
  static PatternDefinition Definition();
  void OnApplySettings(const google::protobuf::Message& settings) override;
  std::vector<uint8_t> RenderThumbnail(uint32_t width, uint32_t height) override;
  void DrawPattern(double time, int32_t value, uint32_t layer) override;
  std::shared_ptr<PatternTypeface> MakeTypeface(const bh::data::Font& font);

 private:
  std::shared_ptr<PatternTypeface> typeface_;
  std::string text_;
};

class VideoSync final : public TestPatternRendererBase {
 public:
  static constexpr int32_t kSampleRate = 48000;

  explicit VideoSync(IBH2DInternal* instance) : TestPatternRendererBase(instance) {}
  static PatternDefinition Definition();
  bool NeedsRender(double, int32_t) override { return true; }
  bool OnInit(int32_t width, int32_t height, uint32_t layer) override;
  void OnRelease(uint32_t layer) override;
  void OnRenderAudio(double time, int32_t value, const AudioCallback& callback) override;
  void OnApplySettings(const google::protobuf::Message& settings) override;
  std::vector<uint8_t> RenderThumbnail(uint32_t width, uint32_t height) override;
  void DrawPattern(double time, int32_t value, uint32_t layer) override;

  double GetFrameRate() const { return frameRate_; }
  // Samples of one frame at 48 kHz: ceil(48000 / rate).
  int32_t SamplesPerFrame() const { return samplesPerFrame_; }
  // The scale's step in design units: 1720 / ceil(rate), rounded.
  int32_t PixelsPerFrame() const;

 private:
  // The sample at absolute index n of the continuous 48 kHz stream.
  double SampleAt(int64_t n) const;
  // Draws the cached static scale; returns the scale's step.
  float DrawBackground(raster::Canvas& canvas);
  void DrawStatic(raster::Canvas& canvas, float pxPerFrame);

  std::shared_ptr<PatternTypeface> typeface_;
  double frameRate_ = 0;
  bool showSecondCounter_ = true;
  bool enableAudio_ = false;
  std::shared_ptr<raster::Image> background_;
  bool backgroundDirty_ = false;
  int32_t frameInSecond_ = 0;
  int32_t samplesPerFrame_ = 0;
  // Where the last handed-out samples ended; -1 before the first frame.
  int64_t audioEnd_ = -1;
  std::vector<double> toneLow_, toneHigh_;
  std::vector<double> buffer_;
};

// The pattern of a definition's upper-case UUID, or null.
std::unique_ptr<TestPatternRendererBase> CreatePattern(const std::string& uuid, IBH2DInternal* instance);

}  // namespace bh2d::renderer::test_pattern
