#pragma once
// The level meters of one group of audio channels on a preview: the group's background picture and
// one bar per channel lit up to the current level with a line at the peak. Levels come in decibels;
// -60 dB and below is an empty bar, 0 dB and above a full one. Created, drawn and released on the
// thread that draws the previews; no lock.
#include <cstdint>

class zeGfxDevice;
class zePrimitive;
class zeShader;
class zeTexture;

class zeAudioMeter {
 public:
  // Background pictures by layout, 0 to 9.
  static constexpr int kLayouts = 10;
  static const char* const kBackgrounds[kLayouts];
  static constexpr const char* kMeterPicture = "Audio Meter.png";
  static constexpr const char* kArchive = "misc.ark";

  zeAudioMeter(int channels, zeGfxDevice* device, int layout);
  ~zeAudioMeter() { Release(); }
  zeAudioMeter(const zeAudioMeter&) = delete;
  zeAudioMeter& operator=(const zeAudioMeter&) = delete;

  // levels and peaks hold at least channels values in decibels. x and y count from the viewport's
  // bottom left corner, upwards.
  void Draw(int channels, int x, int y, int width, int height, int viewportWidth, int viewportHeight,
            const double* levels, const double* peaks);
  void Release();

  // Fraction of a bar lit for a level in decibels: ((L + 60) / 60)^2, clamped to 0..1.
  static float BarFraction(double decibels);
  // How often the vertices were built (they follow the rectangle, viewport and channel count).
  int VertexBuilds() const { return vertexBuilds_; }
  bool HasPictures() const { return background_ != nullptr && meter_ != nullptr; }

 private:
  struct Constants {
    float dim = 0.2f;
    float current = 1.0f;
    float peak = 1.0f;
    float padding = 0.0f;
  };

  zeTexture* LoadPicture(const char* name, int line);
  void BuildVertsForAudioMeter();
  void DrawQuad(int first, const Constants& constants);

  zeGfxDevice* device_;
  zeTexture* meter_ = nullptr;
  zeTexture* background_ = nullptr;
  zeShader* shader_ = nullptr;
  zePrimitive* primitive_ = nullptr;
  int layout_;
  int x_ = -1, y_ = -1, width_ = -1, height_ = -1, viewportWidth_ = -1, viewportHeight_ = -1, channels_ = -1;
  int barCount_ = 0;
  float scaleX_ = 0.0f, scaleY_ = 0.0f;
  int vertexBuilds_ = 0;
};
