// The engine's side of the link, through the trigger controller on the recording fakes: a host's
// slide goes to the link group, waits for the members' answer (or a second), renders at the agreed
// time and sends its activation; a slide the link does not hold runs as before.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "tavcore/support/TriggerFixture.h"
#include "tavcore/triggering/link/LinkFakes.h"

namespace tav::test {
namespace {

using ::testing::ElementsAre;
using Lines = std::vector<std::string>;

triggering::PrerollCue PlaylistSlide(uint64_t handle) {
  triggering::PrerollCue request;
  request.handle = handle;
  auto* action = request.cue.add_actions();
  action->set_isenabled(true);
  action->set_type(bh::data::Action::ACTION_TYPE_PRESENTATION_SLIDE);
  action->mutable_slide()->mutable_presentation()->mutable_base_slide()->mutable_uuid()->set_string(
      "5a5a5a5a-0000-4000-8000-0000000000a1");
  request.options.mutable_trigger_source()->mutable_playlist_location();
  request.options.mutable_network_identifier()->add_identifiers()->set_index(0);
  request.options.mutable_network_identifier()->add_identifiers()->set_index(4);
  return request;
}

const char* const kPath =
    "presentation { playlist_index_path { index_path_components { index: 0 } index_path_components { index: "
    "4 } } }";

class LinkedEngineTest : public TriggerFixture {
 protected:
  LinkedEngineTest() { InterfaceRegistry::Current().Set<IIPCHub>(std::shared_ptr<IIPCHub>(hub)); }
  void SetUp() override {
    Start();
    link = InterfaceRegistry::Current().Get<triggering::INetworkTriggerController>();
    ASSERT_TRUE(link);
    link->SetLinkEnabled(true);
    link->UpdateClockSync(2'000'000, 50.0, 1000);
  }
  void TearDown() override { EXPECT_EQ(Stop(), 0); }

  std::shared_ptr<RecordingLinkHub> hub = std::make_shared<RecordingLinkHub>();
  std::shared_ptr<triggering::INetworkTriggerController> link;
};

TEST_F(LinkedEngineTest, AHostSlideWaitsForTheMembersAndGoesOnAirAtTheAgreedTime) {
  controller.EnqueueRequest(Request(PlaylistSlide(2)));
  ASSERT_TRUE(hub->sent.WaitFor(1));
  EXPECT_EQ(hub->sent.Take(), Lines{std::string("two_step_trigger { id: 1 ") + kPath + " }"});
  bh::data::NetworkAPI_Action answer;
  answer.mutable_preroll_complete()->set_id(1);
  answer.mutable_preroll_complete()->set_latency(5'000'000);
  EXPECT_FALSE(link->LinkMessageReceived(answer));
  ASSERT_TRUE(host->WaitFor("op 2 1"));
  journal.Clear();
  Activate(2);
  EXPECT_EQ(journal.Lines().at(0), "render group 50.015000") << "the later latency past the clock, and 10 ms";
  EXPECT_EQ(hub->sent.Take(), Lines{std::string("two_step_trigger { id: 1 operation: OPERATION_ACTIVATE "
                                                "render_time: 50015001000 ") +
                                    kPath + " }"});
}

TEST_F(LinkedEngineTest, WithoutAnAnswerTheSlideGoesOnAfterASecondAtTheNextRenderTime) {
  controller.EnqueueRequest(Request(PlaylistSlide(2)));
  ASSERT_TRUE(hub->sent.WaitFor(1));
  hub->sent.Take();
  // The wait starts once the slide has prerolled; until then the manual clock has nothing to fire.
  const auto ready = [&] {
    const auto lines = host->Lines();
    return std::find(lines.begin(), lines.end(), "op 2 1") != lines.end();
  };
  // Bounded by real time: under load the preroll may finish after any number of steps.
  const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(15);
  while (!ready() && std::chrono::steady_clock::now() < giveUp) {
    clock->Advance(triggering::NetworkTriggerController::kLinkWait);
    controller.Loop()->WaitEvent([] {});
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  ASSERT_TRUE(host->WaitFor("op 2 1"));
  journal.Clear();
  Activate(2);
  EXPECT_EQ(journal.Lines().at(0), "render group 0.000000");
  EXPECT_EQ(hub->sent.Take(), Lines{std::string("two_step_trigger { id: 1 operation: OPERATION_ACTIVATE "
                                                "render_time: 1000 ") +
                                    kPath + " }"});
}

TEST_F(LinkedEngineTest, AnOffLinkHoldsNothing) {
  link->SetLinkEnabled(false);
  controller.EnqueueRequest(Request(PlaylistSlide(2)));
  ASSERT_TRUE(host->WaitFor("op 2 1"));
  Activate(2);
  EXPECT_TRUE(hub->sent.Take().empty());
}

}  // namespace
}  // namespace tav::test
