// The audio-video input base: which arriving modes count as changes (size, rate beyond 0.01, field
// dominance), what a change renames and reports, and a frame's signal to the render clock.
#include <gtest/gtest.h>

#include <vector>

#include "../base/LogCapture.h"
#include "platform/clock/Clock.h"
#include "zeapi/afx/zeAudioTypes.h"
#include "zeapi/input/zeBaseAVInput.h"

namespace {

constexpr const char* kUpdateLine = "[BaseAVInput] Update active mode";

class StatusCount {
 public:
  StatusCount() { zeBaseInput::SetStatusChangeCallback(this, &StatusCount::Receive); }
  ~StatusCount() { zeBaseInput::ClearModeChangeCallback(); }
  std::vector<zeIODeviceStatus> statuses;

 private:
  static void Receive(const void* self, const zeIODeviceStatus* status) {
    const_cast<StatusCount*>(static_cast<const StatusCount*>(self))->statuses.push_back(*status);
  }
};

TEST(zeBaseAVInput, ArrivingModesThatCountAsChanges) {
  struct Step {
    int width, height;
    float rate;
    zeIOFieldDominance dominance;
    bool update;
  };
  const std::vector<Step> steps = {
      {0, 0, 60.0f, kFieldProgressive, false},        // the constructor's values
      {1920, 1080, 59.94f, kFieldProgressive, true},  // size
      {1920, 1080, 59.945f, kFieldProgressive, false},
      {1920, 1080, 60.0f, kFieldProgressive, true},   // beyond 0.01
      {1920, 1080, 0.0f, kFieldProgressive, false},   // no rate given
      {1920, 1080, -1.0f, kFieldProgressive, false},
      {1920, 1080, 60.0f, kFieldUpperFirst, true},
  };
  zeBaseAVInput input(kInputAirPlay);
  input.AddMode(1920, 1080, 30.0f, kFieldProgressive, "", kPixelBGRA32);
  LogCapture log;
  StatusCount status;
  size_t updates = 0;
  for (const Step& step : steps) {
    input.UpdateActiveMode(step.width, step.height, step.rate, step.dominance);
    updates += step.update;
    EXPECT_EQ(log.Count(kMessageTypeDebug, kUpdateLine), updates) << step.width << " " << step.rate;
    EXPECT_EQ(status.statuses.size(), updates);
  }
  EXPECT_TRUE(input.IsInterlaced());
  EXPECT_EQ(input.GetCurrentMode()->fieldDominance, kFieldUpperFirst);
  EXPECT_EQ(input.GetCurrentMode()->name, status.statuses.back().name);
  EXPECT_EQ(input.GetCurrentMode()->name.find("1080i"), 0u) << input.GetCurrentMode()->name;
}

TEST(zeBaseAVInput, AFrameWithoutRenderersStillSignalsTheRenderClock) {
  tavplatform::clock::ScopedManualClock clock;
  zeBaseAVInput input(kInputAirPlay);
  const uint8_t pixel[4] = {};
  input.SubmitVideoFrame(pixel, 1, 1, 4, kPixelBGRA32, 1, false);
  EXPECT_TRUE(input.WaitNextFrame()) << "the signal is pending, so the wait needs no time";
}

TEST(zeBaseAVInput, DeviceInfoCarriesUuidAndNameCutToTheirFields) {
  zeBaseAVInput input(kInputAirPlay);
  input.SetUUID(std::string(200, 'u'));
  input.SetName(std::string(127, 'n') + "\xC3\xA9");
  _audioDeviceInfo info;
  input.FillDeviceInfo(&info);
  EXPECT_EQ(std::string(info.id), std::string(127, 'u'));
  EXPECT_EQ(std::string(info.name), std::string(127, 'n')) << "a character cut in two is left out whole";
}

}  // namespace
