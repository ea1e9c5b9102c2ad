// The host's video inputs kept in step with the engine's slots: moves, removals and new inputs as
// the engine's calls, levels from the routing, the preview of an input, and the monitoring of its sound.
#include <cmath>
#include <string>
#include <vector>

#include "AdoptedMock.h"
#include "input.pb.h"
#include "tavcore/rendering/Media.h"
#include "tavcore/runtime/DocumentStateStore.h"
#include "zeapi/public/zeRenderRecords.h"
#include "zeapi/public/zeTexObjRecords.h"

namespace {

using testing::_;
using testing::Invoke;
using testing::Return;

bh::data::VideoInput Input(char letter, const std::string& device = "") {
  bh::data::VideoInput input;
  input.mutable_uuid()->set_string(std::string("0000000") + letter + "-0000-4000-8000-000000000000");
  input.mutable_video_input_device()->set_unique_id(device.empty() ? std::string("dev-") + letter : device);
  input.set_audio_type(bh::data::VideoInput::AUDIO_DEVICE_TYPE_NONE);
  return input;
}

void Store(const std::vector<bh::data::VideoInput>& inputs) {
  auto& property = DocumentStateStore::Instance().video_inputs;
  property.Set(inputs);
  property.changed.WaitForPendingRaise();
}

class VideoInputs : public ControllerOnMock {
 protected:
  void SetUp() override {
    ON_CALL(engine, SetVideoInput(_)).WillByDefault(Invoke([this](const IBHRender::VideoInput& input) {
      calls.push_back("set " + std::to_string(input.renderIndex) + " " + input.deviceID);
      last = input;
      lastLevel = input.audioLevel;
    }));
    ON_CALL(engine, UpdateVideoInput(_)).WillByDefault(Invoke([this](const IBHRender::VideoInput& input) {
      calls.push_back("update " + std::to_string(input.renderIndex) + " " + input.deviceID);
      last = input;
      lastLevel = input.audioLevel;
    }));
    ON_CALL(engine, SwitchVideoInput(_, _)).WillByDefault(Invoke([this](int from, int to) {
      calls.push_back("switch " + std::to_string(from) + " " + std::to_string(to));
    }));
    ON_CALL(engine, RemoveVideoInput(_)).WillByDefault(Invoke([this](int at) { calls.push_back("remove " + std::to_string(at)); }));
    ON_CALL(engine, StartUpdateInputs()).WillByDefault(Invoke([this] { calls.push_back("begin"); }));
    ON_CALL(engine, SetVideoInputStatusChangeObserver(_, _))
        .WillByDefault(Invoke([this](const void* self, zeVideoInputStatusCallback callback) {
          observerSelf = self;
          observer = callback;
        }));
  }
  void TearDown() override {
    Store({});
    ControllerOnMock::TearDown();
  }

  std::vector<std::string> calls;
  IBHRender::VideoInput last;
  double lastLevel = -1;
  const void* observerSelf = nullptr;
  zeVideoInputStatusCallback observer = nullptr;
};

// The two orders of the lists' own examples, and a change before the engine exists.
TEST_F(VideoInputs, ChangesOfTheListBecomeTheEnginesCalls) {
  Store({Input('A')});
  Start();
  EXPECT_TRUE(calls.empty()) << "a list stored before the engine is not applied";

  Store({Input('A'), Input('B'), Input('C')});
  EXPECT_EQ(calls, (std::vector<std::string>{"begin", "set 0 dev-A", "set 1 dev-B", "set 2 dev-C"}));
  calls.clear();
  Store({Input('C'), Input('A')});
  EXPECT_EQ(calls, (std::vector<std::string>{"remove 1", "begin", "switch 2 0", "switch 0 1"}));

  Store({Input('A'), Input('B')});
  calls.clear();
  Store({Input('A'), Input('E'), Input('B')});
  EXPECT_EQ(calls, (std::vector<std::string>{"begin", "update 0 dev-A", "set 1 dev-E", "switch 1 2"}));

  // A record whose UUID does not parse gets no input (and is told); the others go on.
  calls.clear();
  Store({Input('A'), Input('X'), Input('E'), Input('B')});
  EXPECT_EQ(calls, (std::vector<std::string>{"begin", "update 0 dev-A", "switch 1 2", "switch 2 3"}));
  EXPECT_THAT(Handled(), testing::Contains("OnCreateItem overrides must not return nullptr"));
}

TEST_F(VideoInputs, LevelsComeFromTheRoutingOfTheDevicesSound) {
  Start();
  struct Case {
    const char* what;
    bool routed, muted;
    double decibels, level;
  };
  for (const Case& c : {Case{"-6 dB", true, false, -6.0, 0.501}, Case{"muted", true, true, -6.0, 0.0},
                        Case{"0 dB", true, false, 0.0, 1.0}, Case{"no routing", false, false, 0.0, 1.0}}) {
    bh::data::VideoInput input = Input('A');
    input.set_audio_type(bh::data::VideoInput::AUDIO_DEVICE_TYPE_DEFAULT);
    if (c.routed) {
      auto* master = input.mutable_video_input_device()->mutable_audio_routing()->mutable_master_channel();
      master->set_level(c.decibels);
      master->set_mute_enable(c.muted);
      input.mutable_video_input_device()->mutable_audio_routing()->add_channels();
    }
    Store({input});
    EXPECT_NEAR(lastLevel, c.level, 0.001) << c.what;
    EXPECT_EQ(last.audioDeviceID, "default") << c.what;
    EXPECT_EQ(last.numAudioChannels, c.routed ? 1 : 0) << c.what;
  }
  // Without sound: level 0 and no channels.
  Store({Input('A')});
  EXPECT_EQ(lastLevel, 0.0);
  EXPECT_EQ(last.audioDeviceID, "");
}

// The preview names the slot and carries the entry's mode (as the engine last reported it) and sound;
// an index outside the list still previews with the record's defaults.
TEST_F(VideoInputs, APreviewUsesTheSlotAndTheEntrysModeAndSound) {
  Start();
  bh::data::VideoInput input = Input('A', "cam-1");
  input.mutable_video_input_device()->set_format_index(3);
  input.set_audio_type(bh::data::VideoInput::AUDIO_DEVICE_TYPE_DEFAULT);
  Store({input});
  static int object = 0;
  std::vector<_prerollLiveVideoProps> asked;
  std::vector<_triggerProps> triggered;
  ON_CALL(engine, AllocLiveVideoPlayer(_)).WillByDefault(Invoke([&](const _prerollLiveVideoProps* props) {
    asked.push_back(*props);
    return reinterpret_cast<zeTexObj*>(&object);
  }));
  ON_CALL(engine, TriggerLiveVideoInputPreview(_, _, _))
      .WillByDefault(Invoke([&](zeTexObj* shown, const _prerollLiveVideoProps*, const _triggerProps* trigger) {
        EXPECT_EQ(shown, reinterpret_cast<zeTexObj*>(&object));
        triggered.push_back(*trigger);
        return static_cast<void*>(shown);
      }));
  EXPECT_EQ(controller.PreviewVideoInput(0), 0);
  zeIODeviceStatus status;
  status.uuid = "cam-1";
  status.mode = 7;
  ASSERT_NE(observer, nullptr);
  observer(observerSelf, &status);
  EXPECT_CALL(engine, ClearVideoInputPreview()).Times(1);
  EXPECT_EQ(controller.ClearVideoInputPreview(), 0);
  EXPECT_EQ(controller.PreviewVideoInput(5), 0);
  EXPECT_EQ(controller.PreviewVideoInput(0), 0);
  ASSERT_EQ(asked.size(), 3u);
  EXPECT_EQ(asked[2].modeIndex, 7) << "the mode the engine reported last";
  EXPECT_EQ(asked[0].deviceID, "useIndex");
  EXPECT_EQ(asked[0].renderIndex, 0);
  EXPECT_EQ(asked[0].modeIndex, 3);
  EXPECT_EQ(asked[0].audioDeviceID, "cam-1");
  EXPECT_FALSE(asked[0].withAudio);
  EXPECT_TRUE(asked[0].useInspectorAudio);
  EXPECT_FALSE(asked[0].drivesAutoOn);
  EXPECT_EQ(asked[1].renderIndex, 5);
  EXPECT_EQ(asked[1].modeIndex, _prerollLiveVideoProps().modeIndex);
  EXPECT_EQ(asked[1].audioDeviceID, "");
  ASSERT_EQ(triggered.size(), 3u);
  EXPECT_TRUE(triggered[0].autoPlay);
  EXPECT_EQ(triggered[0].positionAlignment, 0);
  EXPECT_EQ(triggered[0].channels[63].level, 1.0f);
  EXPECT_EQ(triggered[0].channels[0].outputCount, 0);
}

// A live video media of a listed input opens the input's slot with its mode and routing; of an index
// the list does not have, nothing the engine can find.
TEST_F(VideoInputs, ALiveVideoMediaOpensTheSlotOfItsListedInput) {
  Start();
  bh::data::VideoInput input = Input('A', "cam-1");
  input.mutable_video_input_device()->set_format_index(2);
  input.set_audio_type(bh::data::VideoInput::AUDIO_DEVICE_TYPE_DEFAULT);
  auto* routing = input.mutable_video_input_device()->mutable_audio_routing();
  routing->mutable_master_channel()->set_level(0.0);
  routing->add_channels()->set_level(-6.0);
  Store({input});
  for (const int index : {0, 1}) {
    bh::data::Media media;
    media.mutable_live_video()->mutable_live_video()->set_live_video_index(index);
    const auto made = controller.CreateMedia(media, TavLayerIndexLiveVideo, false);
    ASSERT_NE(made, nullptr);
    ASSERT_NE(made->AsMediaVideoInput(), nullptr);
    const _prerollLiveVideoProps& props = made->AsMediaVideoInput()->GetPrerollLiveVideoProps();
    SCOPED_TRACE(index);
    EXPECT_EQ(props.deviceID, index == 0 ? "useIndex" : "");
    if (index == 0) {
      EXPECT_EQ(props.renderIndex, 0);
    }
    EXPECT_EQ(props.modeIndex, index == 0 ? 2 : _prerollLiveVideoProps().modeIndex);
    EXPECT_TRUE(props.withAudio);
    EXPECT_TRUE(props.drivesAutoOn);
  }
}

TEST_F(VideoInputs, MonitoringAllocatesOneObjectAndStopsOnlyWhatRuns) {
  Start();
  bh::data::VideoInput input = Input('A', "cam-1");
  input.set_audio_type(bh::data::VideoInput::AUDIO_DEVICE_TYPE_DEFAULT);
  Store({input});
  static int monitor = 0;
  EXPECT_EQ(controller.StopMonitoringVideoInputAudio(0), 0) << "not monitored: nothing to stop";
  EXPECT_CALL(engine, AllocAudioObj(testing::StrEq("cam-1"), true)).WillOnce(Return(&monitor));
  EXPECT_CALL(engine, AddAudioObj(&monitor)).Times(1);
  EXPECT_EQ(controller.StartMonitoringVideoInputAudio(0), 0);
  EXPECT_EQ(controller.StartMonitoringVideoInputAudio(0), 0);
  EXPECT_EQ(controller.StartMonitoringVideoInputAudio(1), -1);
  EXPECT_EQ(controller.StartMonitoringVideoInputAudio(-1), -1);
  EXPECT_CALL(engine, RemoveAudioObject(&monitor)).Times(1);
  EXPECT_EQ(controller.StopMonitoringVideoInputAudio(0), 0);
}

}  // namespace
