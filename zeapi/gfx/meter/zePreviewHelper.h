#pragma once
// The audio meters over a preview picture: an audio source's channels in one, two or four groups
// along the left and right edges, each group a zeAudioMeter. Rounds the channel count up to 2, 4, 8
// or 16; groups are rebuilt only when that count changes, and only moved when the frame's size
// does. Used on the thread that draws the previews; no lock.
#include <array>
#include <memory>

#include "zeapi/gfx/meter/zeAudioMeter.h"

class zeGfxDevice;

class zePreviewHelper {
 public:
  static constexpr int kMaxChannels = 16;
  static constexpr int kMaxGroups = 4;

  struct Group {
    int channels = 0;
    int layout = 0;  // the background picture (zeAudioMeter::kBackgrounds)
    float x = 0, y = 0;
  };
  struct Layout {
    int groups = 0;
    std::array<Group, kMaxGroups> group{};
    float meterWidth = 0, meterHeight = 0;
  };

  explicit zePreviewHelper(zeGfxDevice* device) : device_(device) {}
  virtual ~zePreviewHelper() = default;

  // 2 below 3, 4 up to 4, 8 up to 8, else 16.
  static int RoundChannels(int n);
  // The groups for a channel count (already rounded) on a frame of w x h, in single precision.
  static Layout LayoutFor(int channels, float width, float height);

  void SetEnabled(int enabled) { enabled_ = enabled != 0; }
  bool IsEnabled() const { return enabled_; }
  void SetChannelCount(int n) { channelCount_ = RoundChannels(n); }
  int GetChannelCount() const { return channelCount_; }
  // Copies the channel count's worth of each (decibels).
  void SetLevels(const double* current, const double* peak);
  // Lays out (when the size or the channel count changed) and draws the meters over a frame of
  // w x h; disabled, it only turns blending off.
  void Draw(float width, float height, float = 1.0f, float = 1.0f);

  const Layout& CurrentLayout() const { return layout_; }
  // Meter groups made so far in this helper's life (a rebuild makes new ones).
  int GroupsMade() const { return groupsMade_; }
  const zeAudioMeter* GroupMeter(int i) const { return meters_[static_cast<size_t>(i)].get(); }

 private:
  zeGfxDevice* device_;
  std::array<std::unique_ptr<zeAudioMeter>, kMaxGroups> meters_;
  Layout layout_;
  float lastWidth_ = 0, lastHeight_ = 0;
  int builtChannels_ = 0;
  int channelCount_ = 0;
  int groupsMade_ = 0;
  std::array<double, 64> current_ = MakeQuiet(), peak_ = MakeQuiet();
  bool enabled_ = false;
  static std::array<double, 64> MakeQuiet() {
    std::array<double, 64> levels;
    levels.fill(-100.0);
    return levels;
  }
};
