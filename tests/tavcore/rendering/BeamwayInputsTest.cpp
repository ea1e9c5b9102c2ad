// Screen-mirroring receivers of a workspace: which reach the engine, in which order, and the one
// configuration event each kind records in a process.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <mutex>
#include <utility>
#include <string>
#include <vector>

#include "AdoptedMock.h"
#include "analyticsEvent.pb.h"
#include "analyticsTriggerMedia.pb.h"
#include "input.pb.h"
#include "tavcore/rendering/BeamwayReceivers.h"
#include "tavcore/runtime/DocumentStateStore.h"
#include "tavworkspace.pb.h"

namespace rendering {
namespace {

using testing::ElementsAre;

bh::data::Media_VideoDevice ReceiverDevice(const std::string& id, bool password, int type = 8) {
  bh::data::Media_VideoDevice device;
  device.set_type(static_cast<bh::data::Media_VideoDevice::Type>(type));
  device.set_unique_id(id);
  device.set_name("Mirror " + id);
  if (password) device.mutable_beamway()->set_password_enabled(true);
  return device;
}

// Groups as a workspace holds them: audio inputs' sources, video inputs' alternate sound, video
// inputs' devices; "cam" names a camera, anything else a receiver; a trailing "*" its password on.
struct Groups {
  std::vector<std::string> audioSources, alternateSound, videoDevices;
};

bh::data::Media_VideoDevice DeviceNamed(std::string id) {
  const bool password = !id.empty() && id.back() == '*';
  if (password) id.pop_back();
  return ReceiverDevice(id, password, id.rfind("cam", 0) == 0 ? 1 : 8);
}

bh::data::TavimoWorkspace WorkspaceWith(const Groups& groups) {
  bh::data::TavimoWorkspace workspace;
  for (const std::string& id : groups.audioSources) *workspace.add_audio_inputs()->mutable_video_device() = DeviceNamed(id);
  workspace.add_audio_inputs()->mutable_audio_device()->set_name("mic");
  for (const std::string& id : groups.alternateSound) {
    auto* input = workspace.add_videoinputs();
    input->mutable_video_input_device()->set_unique_id("cam-alt");
    *input->mutable_video_device() = DeviceNamed(id);
  }
  for (const std::string& id : groups.videoDevices) *workspace.add_videoinputs()->mutable_video_input_device() = DeviceNamed(id);
  return workspace;
}

std::vector<std::string> Ids(const std::vector<IBHRender::BeamwayInput>& inputs) {
  std::vector<std::string> ids;
  for (const auto& input : inputs) ids.push_back(input.uniqueID + "/" + input.name);
  return ids;
}

TEST(BeamwayReceivers, CollectedInGroupOrderWithTheirPasswordAndRole) {
  const struct {
    const char* name;
    Groups groups;
    std::vector<std::string> ids;
    bool password, sound;
  } cases[] = {
      {"none", {{"cam-1"}, {"cam-2"}, {"cam-3"}}, {}, false, false},
      {"video devices only", {{}, {}, {"v1", "cam-1", "v2*"}}, {"v1/Mirror v1", "v2/Mirror v2"}, true, false},
      {"alternate sound only", {{}, {"s1"}, {}}, {"s1/Mirror s1"}, false, true},
      {"all groups, the audio inputs first",
       {{"a1"}, {"s1"}, {"v1"}},
       {"a1/Mirror a1", "s1/Mirror s1", "v1/Mirror v1"},
       false,
       true},
      {"one device in two roles is listed twice", {{"x*"}, {}, {"x"}}, {"x/Mirror x", "x/Mirror x"}, true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const BeamwayReceivers receivers = CollectBeamwayReceivers(WorkspaceWith(c.groups));
    EXPECT_EQ(Ids(receivers.inputs), c.ids);
    EXPECT_EQ(receivers.passwordEnabled, c.password);
    EXPECT_EQ(receivers.soundSource, c.sound);
  }
}

class BeamwayInputsOnMock : public ControllerOnMock {
 protected:
  void SetUp() override {
    ON_CALL(engine, SetBeamwayInputs(testing::_))
        .WillByDefault(testing::Invoke([this](const std::vector<IBHRender::BeamwayInput>& inputs) {
          std::lock_guard lock(mutex);
          handed.push_back(Ids(inputs));
        }));
    // Receivers are handed over whether or not the renderer runs; no wait for it.
    controller.SetStartWait([](const std::function<bool()>&) { return true; });
    Start();
    controller.SetAnalyticsSink([this](const bh::analytics::Event& event) {
      std::lock_guard lock(mutex);
      const auto member = event.Interaction_case();
      const bool password = member == bh::analytics::Event::kBeamwayVideoInputConfigured
                                ? event.beamway_video_input_configured().password_enabled()
                                : event.beamway_audio_input_configured().password_enabled();
      events.push_back(std::to_string(static_cast<int>(member)) + (password ? " password" : ""));
    });
  }
  std::vector<std::string> TakeEvents() {
    std::lock_guard lock(mutex);
    return std::exchange(events, {});
  }
  std::vector<std::vector<std::string>> TakeHanded() {
    std::lock_guard lock(mutex);
    return std::exchange(handed, {});
  }

  std::mutex mutex;
  std::vector<std::vector<std::string>> handed;
  std::vector<std::string> events;
};

// Each kind is recorded once in a process: the sound-source kind (member 123) for any receiver
// that carries sound, the picture kind (124) when receivers only show pictures.
TEST_F(BeamwayInputsOnMock, EachWorkspaceHandsItsReceiversOverAndEachKindIsRecordedOnce) {
  const struct {
    const char* name;
    Groups groups;
    std::vector<std::string> recorded;
  } steps[] = {
      {"no receivers: an empty list, no event", {{"cam-1"}, {}, {"cam-2"}}, {}},
      {"a sound source beside a picture", {{"a1"}, {}, {"v1*"}}, {"123 password"}},
      {"a sound source again, the picture kind still unrecorded", {{}, {"s1"}, {}}, {}},
      {"pictures only", {{}, {}, {"v1"}}, {"124"}},
      {"pictures only again", {{}, {}, {"v2*"}}, {}},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.name);
    const bh::data::TavimoWorkspace workspace = WorkspaceWith(step.groups);
    controller.ApplyWorkspace(workspace);
    ASSERT_EQ(TakeHanded(), std::vector<std::vector<std::string>>{Ids(CollectBeamwayReceivers(workspace).inputs)});
    EXPECT_EQ(TakeEvents(), step.recorded);
  }
}

// A workspace the host publishes reaches the engine without a workspace update.
TEST_F(BeamwayInputsOnMock, APublishedWorkspaceHandsItsReceiversOver) {
  auto& store = ::DocumentStateStore::Instance();
  store.workspace.Set(WorkspaceWith({{}, {}, {"v9"}}));
  store.workspace.changed.WaitForPendingRaise();
  EXPECT_THAT(TakeHanded(), ElementsAre(ElementsAre("v9/Mirror v9")));
  store.workspace.Set(bh::data::TavimoWorkspace());
  store.workspace.changed.WaitForPendingRaise();
  EXPECT_THAT(TakeHanded(), ElementsAre(ElementsAre()));
}

}  // namespace
}  // namespace rendering
