// Auto-on end to end on the manual clock: an audio input whose auto-on list names video input slot 0
// is silent until a live video object of that slot comes on air, follows its transition in, plays
// while it is on air and follows its dissolve out back to silence; a list naming other slots (and
// indexes out of range) stays silent.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "FacadeFixture.h"
#include "platform/audio/AudioEndpoints.h"
#include "support/ScratchDir.h"
#include "zeapi/afx/object/zeAudioObj.h"
#include "zeapi/input/zeDShowDevices.h"
#include "zeapi/slide/zeInputRenderer.h"

namespace {

namespace autoon_eps = tavplatform::audio;

constexpr const char* kAutoOnEndpoint = "{0.0.1.00000000}.{5a1e0000-0000-4000-8000-00000000a0e1}";
constexpr const char* kAutoOnDissolve = "AB29D07B-E9E2-4E0A-93BD-AD3EA58120FA";
// A timed cut drives the sound on the way in (a timed dissolve does too; an untimed one leaves it).
constexpr const char* kAutoOnCut = "48F59F31-10EB-4F0D-9010-C14D614E8235";

class FacadeAudioAutoOn : public FacadeTest {
 protected:
  void SetUp() override {
    setenv("TAV_VIDEO_DEVICE_DIR", dir_.path().c_str(), 1);
    setenv(DirectShow::kTestDevicesVariable, "video90:testsrc2=size=160x120:rate=30", 1);
    dir_.Write("video90", "");
    autoon_eps::AudioEndpoints::Instance().Reset();
    autoon_eps::DeviceSpec capture;  // no source file: it plays silence, the level is what is checked
    capture.flow = autoon_eps::Flow::kCapture;
    capture.endpointId = kAutoOnEndpoint;
    capture.friendlyName = "Lectern (Virtual Audio)";
    capture.productName = "Lectern (Virtual Audio)";
    autoon_eps::AudioEndpoints::Instance().Add(capture);
    StartRunning();
    IBHRender::VideoInput input;
    input.renderIndex = 0;
    input.deviceID = (dir_ / "video90").string();
    facade->SetVideoInput(input);
  }
  void TearDown() override {
    FacadeTest::TearDown();
    autoon_eps::AudioEndpoints::Instance().Reset();
    unsetenv(DirectShow::kTestDevicesVariable);
    unsetenv("TAV_VIDEO_DEVICE_DIR");
  }

  // An audio input on the endpoint in auto-on mode, listening to the given video input slots.
  void* AutoOnInput(std::vector<int> slots) {
    std::string key = std::string("mmdevice:") + kAutoOnEndpoint;
    for (char& c : key) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    void* object = nullptr;
    _audioChannelInfo channels[2];
    for (int c = 0; c < 2; ++c) {
      channels[c].level = 1.0f;
      channels[c].outputCount = 1;
      channels[c].outputs[0] = c;
    }
    EXPECT_TRUE(OnCaller([&] {
      object = facade->AllocAudioObj(key.c_str(), false);
      if (!object) return;
      facade->AddAudioObj(object);
      facade->UpdateAudioObj(object, channels, 2, 1.0, AUDIO_IN_BEHAVIOR_AUTO_ON);
      facade->EnableAudioInputAutoOn(object, slots.data(), static_cast<int>(slots.size()));
    }));
    return object;
  }

  // The level the input's mode leaves it at now: the mode ramp times both automatic multipliers.
  double Level(void* input) {
    auto* renderer = static_cast<zeInputRenderer*>(input);
    zeAudioObj* object = renderer->LockAudioObj(0);
    const double level = object ? object->InputModeTransition().GetValue(facade->GetCurrentRenderTime()) *
                                      object->GetAutoOffAudioMultiplier() * object->GetAutoOnAudioMultiplier()
                                : -1.0;
    renderer->UnlockAudioObjs();
    return level;
  }

  // The levels of each input, one reading a frame.
  std::vector<std::vector<double>> Follow(const std::vector<void*>& inputs, int frames) {
    std::vector<std::vector<double>> levels(inputs.size());
    for (int f = 0; f < frames; ++f) {
      EXPECT_TRUE(RunFrames(1));
      for (size_t i = 0; i < inputs.size(); ++i) levels[i].push_back(Level(inputs[i]));
    }
    return levels;
  }

  tavtest::ScratchDir dir_;
};

TEST_F(FacadeAudioAutoOn, AnInputFollowsTheTransitionsOfALiveVideoOfItsListedSlot) {
  void* listening = AutoOnInput({0});
  void* elsewhere = AutoOnInput({1, -1, 64});
  ASSERT_NE(listening, nullptr);
  ASSERT_NE(elsewhere, nullptr);
  auto quiet = Follow({listening, elsewhere}, 3);
  EXPECT_EQ(quiet[0].back(), 0.0) << "nothing of slot 0 on air";
  EXPECT_EQ(quiet[1].back(), 0.0);

  _prerollLiveVideoProps props;
  props.deviceID = "useIndex";
  props.renderIndex = 0;
  props.withAudio = true;
  props.drivesAutoOn = true;
  zeTexObj* live = facade->AllocLiveVideoPlayer(&props);
  ASSERT_NE(live, nullptr);
  _triggerProps size;
  size.width = 160;
  size.height = 120;
  zeTransition cut;
  cut.renderId = kAutoOnCut;
  cut.duration = 1.0f;
  ASSERT_EQ(facade->TriggerObject(live, 3, 0, &size, cut, {}), 0);
  // A second and a half: the dissolve in and half a second on air.
  const auto in = Follow({listening, elsewhere}, 90);
  zeTransition dissolve;
  dissolve.renderId = kAutoOnDissolve;
  dissolve.duration = 1.0f;
  facade->ClearLayer(3, 0, 0.0, dissolve);
  const auto out = Follow({listening, elsewhere}, 90);

  const struct {
    const char* what;
    const std::vector<double>& levels;
    double first, last;
  } rows[] = {
      {"a one-second cut in", in[0], 0.0, 1.0},
      {"dissolve out", out[0], 1.0, 0.0},
  };
  for (const auto& row : rows) {
    const auto& v = row.levels;
    const bool rising = row.last > row.first;
    EXPECT_TRUE(rising ? std::is_sorted(v.begin(), v.end()) : std::is_sorted(v.rbegin(), v.rend()))
        << row.what << ": " << testing::PrintToString(v);
    EXPECT_EQ(v.back(), row.last) << row.what;
    // The fade: several frames strictly between, not a cut.
    const auto between = std::count_if(v.begin(), v.end(), [](double x) { return x > 0.05 && x < 0.95; });
    EXPECT_GE(between, 20) << row.what << ": " << testing::PrintToString(v);
  }
  EXPECT_LT(in[0][0], 0.5) << "from silence";
  for (const auto* levels : {&in[1], &out[1]}) {
    EXPECT_EQ(*std::max_element(levels->begin(), levels->end()), 0.0) << "another slot on air is not this input's";
  }
  ASSERT_TRUE(OnCaller([&] {
    facade->RemoveAudioObject(listening);
    facade->RemoveAudioObject(elsewhere);
  }));
}

}  // namespace
