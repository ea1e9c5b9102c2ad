// Communication and audio-input actions through the trigger controller: the host receives each
// action's own record when the cue executes (an empty one when the action carries another kind),
// a communication is counted once per trigger unless the trigger ignores usage, and the
// audio-input handler refuses actions of another type.
#include <gtest/gtest.h>

#include <mutex>

#include "action.pb.h"
#include "analyticsEvent.pb.h"
#include "tavcore/support/TriggerFixture.h"
#include "tavcore/triggering/engine/ActionHandler.h"
#include "tavcore/triggering/actions/AudioInputActionHandler.h"
#include "tavcore/triggering/actions/CommunicationActionHandler.h"

namespace tav {
namespace {

using test::Request;

bh::data::Action MidiNote(uint32_t note) {
  bh::data::Action action;
  action.set_type(bh::data::Action::ACTION_TYPE_COMMUNICATION);
  auto* command = action.mutable_communication();
  command->mutable_device_identification()->set_parameter_name("Organ");
  command->mutable_midi_command()->set_note(note);
  command->mutable_midi_command()->set_channel(2);
  return action;
}

bh::data::Action InputVolume(int32_t index, double volume) {
  bh::data::Action action;
  action.set_type(bh::data::Action::ACTION_TYPE_AUDIO_INPUT);
  action.mutable_audio_input()->set_index(index);
  action.mutable_audio_input()->set_override_volume(true);
  action.mutable_audio_input()->set_volume(volume);
  return action;
}

class CommunicationCueTest : public test::TriggerFixture {
 protected:
  CommunicationCueTest() {
    host->hostAction = [this](int32_t type, const std::string& bytes) {
      std::lock_guard lock(mutex);
      heard.emplace_back(type, bytes);
    };
  }
  void RunActions(uint64_t handle, const std::vector<bh::data::Action>& actions, bool ignoreAnalytics = false) {
    triggering::PrerollCue cue;
    cue.handle = handle;
    cue.options.set_ignore_analytics(ignoreAnalytics);
    for (const auto& action : actions) {
      auto* added = cue.cue.add_actions();
      *added = action;
      added->set_isenabled(true);
    }
    Run(std::move(cue));
  }
  std::vector<std::pair<int32_t, std::string>> Heard() {
    std::lock_guard lock(mutex);
    return heard;
  }

  std::mutex mutex;
  std::vector<std::pair<int32_t, std::string>> heard;
};

TEST_F(CommunicationCueTest, TheHostReceivesEachActionsOwnRecord) {
  bh::data::Action other = MidiNote(60);
  other.mutable_audio_input()->set_index(4);  // the record the handler takes is no longer the command
  bh::data::Action bareInput;
  bareInput.set_type(bh::data::Action::ACTION_TYPE_AUDIO_INPUT);
  struct Case {
    const char* what;
    bh::data::Action action;
    int32_t type;
    std::string bytes;
  };
  const Case cases[] = {
      {"a midi note", MidiNote(64), 4, MidiNote(64).communication().SerializeAsString()},
      {"a communication carrying another record", other, 4, ""},
      {"an input's volume", InputVolume(3, 0.5), 19, InputVolume(3, 0.5).audio_input().SerializeAsString()},
      {"an input action without its record", bareInput, 19, ""},
  };
  Start();
  uint64_t handle = 2;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    {
      std::lock_guard lock(mutex);
      heard.clear();
    }
    RunActions(handle++, {c.action});
    const auto got = Heard();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].first, c.type);
    EXPECT_EQ(got[0].second, c.bytes);
  }
  EXPECT_EQ(Stop(), 0);
}

TEST_F(CommunicationCueTest, CommunicationsAreCountedUnlessTheTriggerIgnoresUsage) {
  Start();
  auto events = std::make_shared<int>(0);
  controller.Loop()->WaitEvent([&] {
    controller.Engine()->SetAnalyticsSink([events](const bh::analytics::Event& event) {
      if (event.has_trigger_action_communications()) ++*events;
    });
  });
  RunActions(2, {MidiNote(60), InputVolume(1, 1.0)});
  EXPECT_EQ(*events, 1);
  RunActions(3, {MidiNote(61)}, true);
  EXPECT_EQ(*events, 1);
  // Both cues reached the host anyway.
  EXPECT_EQ(Heard().size(), 3u);
  EXPECT_EQ(Stop(), 0);
}

TEST_F(CommunicationCueTest, TheAudioInputHandlerTakesOnlyAudioInputActions) {
  Start();
  auto operation = controller.Loop()->WaitEvent([&] {
    return controller.Engine()->CreateInternalOperation(controller.AcquireTriggerHandle(), "probe", 1, false, 0);
  });
  ASSERT_TRUE(operation);
  for (const auto& [type, accepted] : {std::pair{bh::data::Action::ACTION_TYPE_AUDIO_INPUT, true},
                                       std::pair{bh::data::Action::ACTION_TYPE_COMMUNICATION, false}}) {
    bh::data::Action action = InputVolume(1, 0.25);
    action.set_type(type);
    ActionContext context{*controller.Engine(), operation, nullptr, &action, nullptr};
    AudioInputActionHandler input;
    EXPECT_EQ(input.Create(context), accepted);
  }
  ActionContext none{*controller.Engine(), operation, nullptr, nullptr, nullptr};
  CommunicationActionHandler command;
  EXPECT_FALSE(command.Create(none));
  EXPECT_EQ(Stop(), 0);
}

}  // namespace
}  // namespace tav
