// Capture actions through the trigger controller on the recording fakes: which preset a start
// records with, starts and stops that ask the host first and act on its answer, the actions that
// do nothing while a capture runs (or none does) or a question waits, and the errors the host hears.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <mutex>

#include "action.pb.h"
#include "analyticsEvent.pb.h"
#include "analyticsTrigger.pb.h"
#include "recording.pb.h"
#include "support/ScratchDir.h"
#include "tavcore/network/IResiController.h"
#include "tavcore/runtime/HostRequests.h"
#include "tavcore/support/PatternRenderFaces.h"
#include "tavcore/support/TriggerFixture.h"
#include "tavcore/triggering/actions/CaptureRequests.h"

namespace tav {
namespace {

using test::Request;
using CaptureEvent = bh::analytics::trigger::ActionCaptureStart;

constexpr const char* kPresetIds[] = {"cab70000-0000-4000-8000-000000000001", "cab70000-0000-4000-8000-000000000002",
                                      "cab70000-0000-4000-8000-000000000003"};

constexpr const char* kEncoderProfileId = "9e510000-0000-4000-8000-000000000002";

// The Resi controller's folder and its one cached encoder profile, as the encoder's list gives it.
class FolderResi final : public IResiController {
 public:
  std::string WorkingFolder() const override { return folder; }
  TavResiEncoderProfile FindEncoderProfile(const std::string& id) const override {
    TavResiEncoderProfile found{};
    if (id != kEncoderProfileId) return found;
    found.id = kEncoderProfileId;
    found.format = "1080p";
    found.videoBufSizeKbps = 12000;
    found.videoMinRateKbps = 3000;
    found.videoMaxRateKbps = 6000;
    found.gop = 60;
    found.segmentDuration = 2;
    return found;
  }
  std::string folder;
};

// A stream with one destination: disk ("disk") or Resi ("resi"); its id names it.
bh::data::Recording_Stream CaptureStream(const std::string& id, const std::string& destination) {
  bh::data::Recording_Stream stream;
  stream.mutable_id()->set_string(id);
  auto* target = stream.add_destinations();
  if (destination == "resi") {
    target->mutable_resi()->mutable_destination_group_id()->set_string("9e510000-0000-4000-8000-000000000001");
    target->mutable_resi()->mutable_encoder_profile_id()->set_string(kEncoderProfileId);
  } else {
    target->mutable_disk();
  }
  return stream;
}

bh::data::Action StartAction(const char* id, const char* name) {
  bh::data::Action action;
  action.set_type(bh::data::Action::ACTION_TYPE_CAPTURE);
  auto* start = action.mutable_capture()->mutable_start();
  if (id || name) {
    if (id) start->mutable_preset_identification()->mutable_parameter_uuid()->set_string(id);
    if (name) start->mutable_preset_identification()->set_parameter_name(name);
  }
  return action;
}

bh::data::Action StopAction(bool confirm) {
  bh::data::Action action;
  action.set_type(bh::data::Action::ACTION_TYPE_CAPTURE);
  action.mutable_capture()->mutable_stop()->set_shows_alert_before_stopping(confirm);
  return action;
}

class CaptureCueTest : public test::TriggerFixture {
 protected:
  CaptureCueTest() {
    auto& registry = InterfaceRegistry::Current();
    registry.Set<rendering::IRenderFactory>(captureFactory);
    registry.Set<IResiController>(resi);
    resi->folder = (scratch / "resi").string();  // made by the core, in a folder of the test's own
    captureFactory->startRecording = [this](const bh::data::RecordRequest& request, int32_t*, rendering::IURLResolver*,
                                            const rendering::StartStopFunction&) {
      std::lock_guard lock(mutex);
      starts.push_back(request);
      if (startResult == 0) captureFactory->recording = true;
      return startResult;
    };
    captureFactory->stopRecordings = [this](const rendering::StartStopFunction&) {
      std::lock_guard lock(mutex);
      ++stops;
      captureFactory->recording = false;
    };
    SetSendDataResponseSink([this](const bh::data::SendDataResponse& response) {
      if (!response.has_capture_action_request()) return;
      std::lock_guard lock(mutex);
      questions.push_back(response);
    });
    bh::data::Recording_SettingsDocument settings;
    const char* names[] = {"Disk", "Stream", ""};
    const char* kinds[] = {"disk", "resi", "disk"};
    for (int i = 0; i < 3; ++i) {
      auto* preset = settings.add_presets();
      preset->mutable_id()->set_string(kPresetIds[i]);
      preset->set_name(names[i]);
      *preset->add_streams() = CaptureStream(std::string("stream-") + names[i], kinds[i]);
    }
    auto* empty = settings.add_presets();
    empty->set_name("Empty");
    settings.mutable_active_preset()->set_name("Active");
    *settings.mutable_active_preset()->add_streams() = CaptureStream("stream-active", "disk");
    DocumentStateStore::Instance().record_settings.Set(settings);
  }
  ~CaptureCueTest() override {
    SetSendDataResponseSink(nullptr);
    DocumentStateStore::Instance().record_settings.Set({});
    std::error_code ignored;
    std::filesystem::remove_all(resi->folder, ignored);
  }

  void RunAction(const bh::data::Action& action) {
    triggering::PrerollCue cue;
    cue.handle = controller.AcquireTriggerHandle();
    *cue.cue.add_actions() = action;
    cue.cue.mutable_actions(0)->set_isenabled(true);
    Run(std::move(cue));
  }
  // The host's answer to the question with that message id, acted on by the trigger loop.
  void Answer(int32_t messageId, const bh::data::CaptureActionResponse& response) {
    auto table = InterfaceRegistry::Current().Get<triggering::CaptureRequests>();
    ASSERT_TRUE(table);
    table->Complete(messageId, response);
    controller.Loop()->WaitEvent([] {});
  }
  std::vector<bh::data::RecordRequest> Starts() {
    std::lock_guard lock(mutex);
    return starts;
  }
  std::vector<bh::data::SendDataResponse> Questions() {
    std::lock_guard lock(mutex);
    return questions;
  }

  std::shared_ptr<test::PatternRenderFactory> captureFactory =
      std::make_shared<test::PatternRenderFactory>(*factory, journal);
  const tavtest::ScratchDir scratch;
  std::shared_ptr<FolderResi> resi = std::make_shared<FolderResi>();
  std::mutex mutex;
  std::vector<bh::data::RecordRequest> starts;
  int stops = 0;
  TavResult startResult = 0;
  std::vector<bh::data::SendDataResponse> questions;
};

TEST_F(CaptureCueTest, AStartRecordsWithThePresetItNamesOrTheActiveSettings) {
  struct Case {
    const char* what;
    const char* id;
    const char* name;
    std::string stream;  // empty: nothing starts and the host hears -5
    CaptureEvent::PresetType usage;
  };
  const Case cases[] = {
      {"by id", kPresetIds[0], "Other", "stream-Disk", CaptureEvent::CAPTURE_PRESET},
      {"by name when the id is unknown", "0bad0bad-0000-4000-8000-000000000001", "Disk", "stream-Disk",
       CaptureEvent::CAPTURE_PRESET},
      {"an empty name finds the preset without one", nullptr, "", "stream-", CaptureEvent::CAPTURE_PRESET},
      {"no preset named: the active settings", nullptr, nullptr, "stream-active", CaptureEvent::ACTIVE_SETTINGS},
      {"a preset nobody stored", "0bad0bad-0000-4000-8000-000000000002", "Nobody", "", CaptureEvent::UNKNOWN},
      {"a preset without a stream", nullptr, "Empty", "", CaptureEvent::UNKNOWN},
  };
  Start();
  auto usage = std::make_shared<std::vector<CaptureEvent::PresetType>>();
  controller.Loop()->WaitEvent([&] {
    controller.Engine()->SetAnalyticsSink([usage](const bh::analytics::Event& event) {
      if (event.has_trigger_action_capture_start()) usage->push_back(event.trigger_action_capture_start().preset_type());
    });
  });
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    {
      std::lock_guard lock(mutex);
      starts.clear();
      questions.clear();
    }
    usage->clear();
    captureFactory->recording = false;
    const bh::data::Action action = StartAction(c.id, c.name);
    RunAction(action);
    const auto started = Starts();
    const auto heard = Questions();
    if (c.stream.empty()) {
      EXPECT_TRUE(started.empty());
      ASSERT_EQ(heard.size(), 1u);
      EXPECT_EQ(heard[0].message_id(), 0);
      EXPECT_EQ(heard[0].capture_action_request().error().error_code(), -5);
      EXPECT_EQ(heard[0].capture_action_request().error().capture_action().SerializeAsString(),
                action.capture().SerializeAsString());
      EXPECT_TRUE(usage->empty());
    } else {
      ASSERT_EQ(started.size(), 1u);
      EXPECT_EQ(started[0].stream().id().string(), c.stream);
      EXPECT_FALSE(started[0].has_working_directory());
      EXPECT_TRUE(heard.empty());
      EXPECT_EQ(*usage, std::vector<CaptureEvent::PresetType>{c.usage});
    }
  }
  EXPECT_EQ(Stop(), 0);
}

TEST_F(CaptureCueTest, AResiStartAsksForTheEventAndStartsOnlyWithItsAnswer) {
  Start();
  RunAction(StartAction(kPresetIds[1], nullptr));
  // A second start while the host has not answered does nothing.
  RunAction(StartAction(kPresetIds[1], nullptr));
  EXPECT_TRUE(Starts().empty());
  auto heard = Questions();
  ASSERT_EQ(heard.size(), 1u);
  EXPECT_TRUE(heard[0].capture_action_request().has_start_resi());
  const int32_t first = heard[0].message_id();
  EXPECT_GE(first, 2);

  bh::data::CaptureActionResponse named;
  named.mutable_start_resi()->set_event_name("Sunday");
  named.mutable_start_resi()->set_event_description("Morning service");
  Answer(first + 100, named);  // nobody asked that
  EXPECT_TRUE(Starts().empty());
  Answer(first, named);
  auto started = Starts();
  ASSERT_EQ(started.size(), 1u);
  EXPECT_EQ(started[0].resi().eventname(), "Sunday");
  EXPECT_EQ(started[0].resi().social_description(), "Morning service");
  EXPECT_EQ(started[0].resi().destinationgroupid(), "9e510000-0000-4000-8000-000000000001");
  // A fresh folder named by a lower-case UUID inside the Resi folder.
  const std::filesystem::path folder = started[0].working_directory().absolute_string();
  EXPECT_EQ(folder.parent_path(), std::filesystem::path(resi->folder));
  EXPECT_TRUE(std::filesystem::is_directory(folder));
  EXPECT_TRUE(uuid::ParseOptional(folder.filename().string()));
  EXPECT_EQ(folder.filename().string(), uuid::ToString(*uuid::ParseOptional(folder.filename().string())));
  // Answered once: the same answer again starts nothing more.
  Answer(first, named);
  EXPECT_EQ(Starts().size(), 1u);

  // Cancelled: nothing starts.
  captureFactory->recording = false;
  RunAction(StartAction(kPresetIds[1], nullptr));
  heard = Questions();
  ASSERT_EQ(heard.size(), 2u);
  bh::data::CaptureActionResponse cancel;
  cancel.mutable_cancel_capture_action();
  Answer(heard[1].message_id(), cancel);
  EXPECT_EQ(Starts().size(), 1u);
  EXPECT_EQ(Stop(), 0);
}

// A Resi stream is encoded as the profile its destination names says; a profile the Resi
// controller does not know gives zeros.
TEST_F(CaptureCueTest, AResiStreamTakesTheEncoderSettingsOfItsProfile) {
  struct Row {
    const char* profile;
    std::vector<double> settings;  // gop, buffer, minimum and maximum rate, segment size
  };
  const Row rows[] = {{kEncoderProfileId, {60, 12000, 3000, 6000, 2}},
                      {"9e510000-0000-4000-8000-0000000000ff", {0, 0, 0, 0, 0}}};
  Start();
  for (const Row& row : rows) {
    SCOPED_TRACE(row.profile);
    bh::data::Recording_SettingsDocument settings = DocumentStateStore::Instance().record_settings.Get();
    settings.mutable_presets(1)
        ->mutable_streams(0)
        ->mutable_destinations(0)
        ->mutable_resi()
        ->mutable_encoder_profile_id()
        ->set_string(row.profile);
    DocumentStateStore::Instance().record_settings.Set(settings);
    captureFactory->recording = false;
    const std::size_t before = Starts().size();
    RunAction(StartAction(kPresetIds[1], nullptr));
    const auto heard = Questions();
    ASSERT_FALSE(heard.empty());
    bh::data::CaptureActionResponse named;
    named.mutable_start_resi()->set_event_name("Sunday");
    Answer(heard.back().message_id(), named);
    const auto started = Starts();
    ASSERT_EQ(started.size(), before + 1);
    const auto& resiSettings = started.back().resi();
    EXPECT_EQ((std::vector<double>{static_cast<double>(resiSettings.gop()),
                                   static_cast<double>(resiSettings.bufsize()),
                                   static_cast<double>(resiSettings.minrate()),
                                   static_cast<double>(resiSettings.maxrate()), resiSettings.segmentsize()}),
              row.settings);
    EXPECT_EQ(resiSettings.destinationgroupid(), "9e510000-0000-4000-8000-000000000001");
  }
  EXPECT_EQ(Stop(), 0);
}

TEST_F(CaptureCueTest, StopsAndStartsFollowWhatRunsAndTheHostsConfirmation) {
  Start();
  RunAction(StopAction(false));  // nothing runs
  EXPECT_EQ(stops, 0);
  RunAction(StartAction(kPresetIds[0], nullptr));
  RunAction(StartAction(kPresetIds[2], nullptr));  // one runs already
  EXPECT_EQ(Starts().size(), 1u);
  RunAction(StopAction(false));
  EXPECT_EQ(stops, 1);

  RunAction(StartAction(kPresetIds[0], nullptr));
  RunAction(StopAction(true));
  auto heard = Questions();
  ASSERT_EQ(heard.size(), 1u);
  EXPECT_TRUE(heard[0].capture_action_request().has_stop_capture());
  bh::data::CaptureActionResponse keep;
  keep.mutable_stop_capture()->set_stop_capture(false);
  Answer(heard[0].message_id(), keep);
  EXPECT_EQ(stops, 1);
  RunAction(StopAction(true));
  heard = Questions();
  ASSERT_EQ(heard.size(), 2u);
  bh::data::CaptureActionResponse stop;
  stop.mutable_stop_capture()->set_stop_capture(true);
  Answer(heard[1].message_id(), stop);
  EXPECT_EQ(stops, 2);
  EXPECT_EQ(Stop(), 0);
}

TEST_F(CaptureCueTest, FailuresReachTheHostAsCaptureErrors) {
  Start();
  startResult = -7;
  RunAction(StartAction(kPresetIds[0], nullptr));
  // The Resi folder cannot hold a folder: it is a file.
  startResult = 0;
  std::filesystem::create_directories(std::filesystem::path(resi->folder).parent_path());
  std::ofstream(resi->folder) << "x";
  RunAction(StartAction(kPresetIds[1], nullptr));
  const auto heard = Questions();
  ASSERT_EQ(heard.size(), 2u);
  EXPECT_EQ(heard[0].capture_action_request().error().error_code(), -7);
  EXPECT_EQ(heard[1].capture_action_request().error().error_code(), -1000000000);
  EXPECT_EQ(Starts().size(), 1u);
  EXPECT_TRUE(log.Contains("working folder"));
  EXPECT_EQ(Stop(), 0);
}

TEST_F(CaptureCueTest, AnActionThatNeitherStartsNorStopsFailsAndAnAnswerAfterShutDownDoesNothing) {
  Start();
  bh::data::Action neither;
  neither.set_isenabled(true);
  neither.set_type(bh::data::Action::ACTION_TYPE_CAPTURE);
  triggering::PrerollCue cue;
  cue.handle = controller.AcquireTriggerHandle();
  *cue.cue.add_actions() = neither;
  const uint64_t handle = cue.handle;
  controller.EnqueueRequest(Request(std::move(cue)));
  ASSERT_TRUE(host->WaitFor("op " + std::to_string(handle) + " 4"));

  RunAction(StartAction(kPresetIds[1], nullptr));
  const auto heard = Questions();
  ASSERT_EQ(heard.size(), 1u);
  auto table = InterfaceRegistry::Current().Get<triggering::CaptureRequests>();
  ASSERT_TRUE(table);
  EXPECT_EQ(Stop(), 0);
  bh::data::CaptureActionResponse named;
  named.mutable_start_resi()->set_event_name("Late");
  table->Complete(heard[0].message_id(), named);
  EXPECT_FALSE(table->AnyPending());
  EXPECT_TRUE(Starts().empty());
}

}  // namespace
}  // namespace tav
