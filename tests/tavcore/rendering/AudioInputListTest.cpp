// The host's audio inputs on the mock engine: objects made, moved, updated and removed as the list
// changes, levels and channels from the routing, behaviour wiring and monitoring.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "MockBHRender.h"
#include "digitalAudio.pb.h"
#include "graphicsData.pb.h"
#include "input.pb.h"
#include "tavCore.pb.h"
#include "tavcore/rendering/AudioInputList.h"
#include "tavcore/support/FakeMediaFaces.h"

namespace rendering {
namespace {

using testing::_;
using testing::InSequence;
using testing::NiceMock;
using testing::Return;
using testing::StrEq;

void* Object(uintptr_t n) { return reinterpret_cast<void*>(n); }

bh::data::AudioInput Input(char name, const std::string& key, double masterDb = 0.0) {
  bh::data::AudioInput input;
  input.mutable_uuid()->set_string(std::string("6C2F7E61-0F6B-4C43-9F0B-2A4C3E0B1D1") + name);
  auto* device = input.mutable_audio_device();
  device->set_renderid(key);
  auto* routing = device->mutable_routing();
  routing->mutable_master_channel()->set_level(masterDb);
  for (int c = 0; c < 2; ++c) routing->add_channels()->set_level(0.0);
  input.mutable_behavior_mode()->mutable_on();
  return input;
}

bh::data::AudioInputSettings Settings(std::vector<bh::data::AudioInput> inputs, double transition = 0.5) {
  bh::data::AudioInputSettings settings;
  for (auto& input : inputs) *settings.add_inputs() = input;
  settings.set_transitiontime(transition);
  return settings;
}

class AudioInputListTest : public testing::Test {
 protected:
  void SetUp() override {
    ON_CALL(engine, AllocAudioObj(_, _)).WillByDefault([this](const char* key, bool monitor) {
      return Object(static_cast<uintptr_t>(0x100 + (monitor ? 0x1000 : 0) + key[0]));
    });
  }
  NiceMock<MockBHRender> engine;
  AudioInputList list;
};

TEST_F(AudioInputListTest, ARemovedInputGoesAndTheOthersMoveWithTheirObjects) {
  list.ApplySettings(&engine, Settings({Input('A', "a"), Input('B', "b"), Input('C', "c")}));
  ASSERT_EQ(list.Size(), 3u);
  EXPECT_CALL(engine, RemoveAudioObject(Object(0x100 + 'b')));
  EXPECT_CALL(engine, AllocAudioObj(_, _)).Times(0);
  list.ApplySettings(&engine, Settings({Input('C', "c"), Input('A', "a")}));
  ASSERT_EQ(list.Size(), 2u);
  EXPECT_EQ(list.At(0)->object, Object(0x100 + 'c'));
  EXPECT_EQ(list.At(1)->object, Object(0x100 + 'a'));
}

TEST_F(AudioInputListTest, LevelsComeFromTheMasterChannel) {
  struct Row {
    double db;
    bool mute;
    double level;
  };
  for (const Row& row : {Row{-6.0, false, 0.501187}, Row{0.0, false, 1.0}, Row{0.0, true, 0.0}}) {
    auto input = Input('A', "a", row.db);
    input.mutable_audio_device()->mutable_routing()->mutable_master_channel()->set_mute_enable(row.mute);
    EXPECT_CALL(engine, UpdateAudioObj(Object(0x100 + 'a'), _, 2, testing::DoubleNear(row.level, 1e-6),
                                       static_cast<zeAudioInBehaviorMode>(1)));
    list.ApplySettings(&engine, Settings({input}));
    testing::Mock::VerifyAndClearExpectations(&engine);
  }
  // No source: no object, silent and no channels.
  bh::data::AudioInput none = Input('A', "a");
  none.clear_audio_device();
  EXPECT_CALL(engine, RemoveAudioObject(Object(0x100 + 'a')));
  list.ApplySettings(&engine, Settings({none}));
  EXPECT_EQ(list.At(0)->object, nullptr);
  EXPECT_EQ(list.At(0)->level, 0.0);
  EXPECT_EQ(list.At(0)->channelCount, 0);
}

TEST_F(AudioInputListTest, AutoOffWaitsForForegroundMediaAndAutoOnNamesItsVideoInputs) {
  auto autoOff = Input('A', "a");
  autoOff.mutable_behavior_mode()->mutable_auto_off();
  auto autoOn = Input('B', "b");
  autoOn.mutable_behavior_mode()->mutable_auto_on()->add_linked_video_inputs(3);
  autoOn.mutable_behavior_mode()->mutable_auto_on()->add_linked_video_inputs(7);
  EXPECT_CALL(engine, EnableAudioInputAutoOff(_, _)).Times(0);
  EXPECT_CALL(engine, DisableAudioInputAutoOff(Object(0x100 + 'a'))).Times(0);
  EXPECT_CALL(engine, DisableAudioInputAutoOn(Object(0x100 + 'a')));
  EXPECT_CALL(engine, DisableAudioInputAutoOff(Object(0x100 + 'b')));
  EXPECT_CALL(engine, EnableAudioInputAutoOn(Object(0x100 + 'b'), _, 2)).WillOnce([](void*, const int* list, int) {
    EXPECT_EQ(list[0], 3);
    EXPECT_EQ(list[1], 7);
  });
  list.ApplySettings(&engine, Settings({autoOff, autoOn}));
  testing::Mock::VerifyAndClearExpectations(&engine);

  auto state = std::make_shared<tav::test::FakeMediaState>();
  state->engineObject = reinterpret_cast<zeTexObj*>(0x9000);
  tav::test::FakeMedia media(state);
  EXPECT_CALL(engine, EnableAudioInputAutoOff(Object(0x100 + 'a'), Object(0x9000)));
  list.SetForegroundMedia(&engine, &media);
  EXPECT_TRUE(state->foregroundForAudioInput);
}

TEST_F(AudioInputListTest, ANewKeyReplacesBothObjects) {
  list.ApplySettings(&engine, Settings({Input('A', "a")}));
  ASSERT_TRUE(list.StartMonitoring(&engine, 0));
  EXPECT_EQ(list.At(0)->monitor, Object(0x1100 + 'a'));
  EXPECT_CALL(engine, RemoveAudioObject(Object(0x100 + 'a')));
  EXPECT_CALL(engine, RemoveAudioObject(Object(0x1100 + 'a')));
  EXPECT_CALL(engine, AllocAudioObj(StrEq("z"), false));
  EXPECT_CALL(engine, AllocAudioObj(StrEq("z"), true));
  EXPECT_CALL(engine, UpdateAudioObj(_, _, _, _, _)).Times(testing::AnyNumber());
  EXPECT_CALL(engine, UpdateAudioObj(Object(0x1100 + 'z'), _, 2, _, static_cast<zeAudioInBehaviorMode>(1)));
  list.ApplySettings(&engine, Settings({Input('A', "z")}));
  EXPECT_EQ(list.At(0)->object, Object(0x100 + 'z'));
  EXPECT_EQ(list.At(0)->monitor, Object(0x1100 + 'z'));
}

TEST_F(AudioInputListTest, MonitoringIsOneObjectAndStoppingWhatIsNotMonitoredCallsNothing) {
  list.ApplySettings(&engine, Settings({Input('A', "a")}));
  EXPECT_CALL(engine, AllocAudioObj(StrEq("a"), true)).Times(1);
  EXPECT_TRUE(list.StartMonitoring(&engine, 0));
  EXPECT_TRUE(list.StartMonitoring(&engine, 0));
  EXPECT_CALL(engine, RemoveAudioObject(Object(0x1100 + 'a'))).Times(1);
  EXPECT_TRUE(list.StopMonitoring(&engine, 0));
  EXPECT_TRUE(list.StopMonitoring(&engine, 0));
  for (int index : {-1, 1}) {
    EXPECT_FALSE(list.StartMonitoring(&engine, index)) << index;
    EXPECT_FALSE(list.StopMonitoring(&engine, index)) << index;
  }
  // An engine that cannot open the source: refused, and the flag stays for a later update.
  EXPECT_CALL(engine, AllocAudioObj(StrEq("a"), true)).WillOnce(Return(nullptr));
  EXPECT_FALSE(list.StartMonitoring(&engine, 0));
  EXPECT_TRUE(list.At(0)->monitoring);
  EXPECT_CALL(engine, AllocAudioObj(StrEq("a"), true)).WillOnce(Return(Object(0x1100 + 'a')));
  list.ApplySettings(&engine, Settings({Input('A', "a")}));
  EXPECT_EQ(list.At(0)->monitor, Object(0x1100 + 'a'));
}

TEST_F(AudioInputListTest, ClearingRemovesEveryObjectFromTheLast) {
  list.ApplySettings(&engine, Settings({Input('A', "a"), Input('B', "b")}));
  InSequence order;
  EXPECT_CALL(engine, RemoveAudioObject(Object(0x100 + 'b')));
  EXPECT_CALL(engine, RemoveAudioObject(Object(0x100 + 'a')));
  list.Clear(&engine);
  EXPECT_EQ(list.Size(), 0u);
}

}  // namespace
}  // namespace rendering
