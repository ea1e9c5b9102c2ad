// The inspector on a mocked engine: which actions show what, the engine calls of each kind of media,
// the inspector's transport notice, and the clear; and the render clock's sources the host reaches.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "AdoptedMock.h"
#include "action.pb.h"
#include "graphicsData.pb.h"
#include "tavClockSource.pb.h"
#include "zeapi/public/zeClockTypes.h"
#include "support/ScratchDir.h"
#include "zeapi/public/zeFacadeTypes.h"

namespace {

using testing::_;
using testing::Return;

class Inspector : public ControllerOnMock {
 protected:
  void SetUp() override {
    // The documents' drive C: is the scratch folder.
    setenv("TAV_DRIVE_MAP", ("C:=" + scratch.path().string()).c_str(), 1);
    scratch.Write("Media/clip.mp4", "not decoded by a mocked engine");
    Start();
    controller.SetInspectorTransportNotice([this](const _transportStatus* status) {
      transportNotices.push_back(status == nullptr ? "stopped" : "status");
    });
  }
  static bh::data::Action MediaAction(const std::string& url) {
    bh::data::Action action;
    action.set_type(bh::data::Action::ACTION_TYPE_MEDIA);
    bh::data::Media* media = action.mutable_media()->mutable_element();
    media->mutable_url()->set_absolute_string(url);
    media->mutable_url()->set_platform(bh::data::URL::PLATFORM_WIN32);
    return action;
  }
  zeTexObj* const player = reinterpret_cast<zeTexObj*>(0x1000);
  tavtest::ScratchDir scratch;
  std::vector<std::string> transportNotices;
};

constexpr const char* kClip = "file:///C:/Media/clip.mp4";

TEST_F(Inspector, WhatIsNotShown) {
  struct Case {
    const char* name;
    bh::data::Action action;
    TavResult result;
    const char* reported;
  };
  bh::data::Action clear;
  clear.set_type(bh::data::Action::ACTION_TYPE_CLEAR);
  bh::data::Action noElement;
  noElement.set_type(bh::data::Action::ACTION_TYPE_MEDIA);
  noElement.mutable_media();
  bh::data::Action missing = MediaAction("file:///C:/Media/missing.mp4");
  missing.mutable_media()->mutable_element()->mutable_image();
  bh::data::Action web = MediaAction(kClip);
  web.mutable_media()->mutable_element()->mutable_web_content();
  const Case cases[] = {
      {"not a media action", clear, -1, nullptr},
      {"no media", noElement, -1, nullptr},
      {"a file that is not there", missing, -7, nullptr},
      {"web content", web, -1000000000, "web content inspector not implemented!"},
      {"no type", MediaAction(kClip), -1000000000, "cannot inspect unknown media type!"},
  };
  EXPECT_CALL(engine, TriggerCIObject(_, _)).Times(0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(controller.InspectAction(c.action, {}), c.result);
    if (c.reported) {
      EXPECT_THAT(Handled(), testing::Contains(c.reported));
    }
  }
  EXPECT_EQ(controller.Inspected(), nullptr);
}

TEST_F(Inspector, AVideoIsShownWithItsTransportAndClearedAgain) {
  bh::data::Action action = MediaAction(kClip);
  auto* transport = action.mutable_media()->mutable_element()->mutable_video()->mutable_transport();
  transport->set_in_point(1.5);
  transport->set_out_point(4.0);
  _prerollVideoProps made;
  EXPECT_CALL(engine, AllocVideoPlayer(_, _)).WillOnce([&](const _prerollVideoProps* props, bool*) {
    made = *props;
    return player;
  });
  EXPECT_CALL(engine, SetMasterAudioLevel(player, 1.0));
  EXPECT_CALL(engine, TriggerCIObject(player, _));
  EXPECT_CALL(engine, AddTransportStatusObserverForLayer(kLayerIndexInspector, 0, _, _, _));
  EXPECT_EQ(controller.InspectAction(action, {}), 0);
  EXPECT_EQ(made.path, (scratch.path() / "Media/clip.mp4").string());
  EXPECT_TRUE(made.inspector);
  EXPECT_EQ(made.inPoint, 1.5);
  EXPECT_EQ(made.outPoint, 4.0);
  EXPECT_EQ(controller.Inspected(), player);
  EXPECT_TRUE(transportNotices.empty()) << "a video reports its own transport";

  EXPECT_CALL(engine, RemoveTransportStatusObserverForLayer(kLayerIndexInspector, 0, _, _));
  EXPECT_CALL(engine, ClearLayer(kLayerIndexInspector, -1, 0.0, _));
  EXPECT_EQ(controller.ClearInspector(), 0);
  EXPECT_EQ(controller.Inspected(), nullptr);
  EXPECT_EQ(transportNotices, std::vector<std::string>{"stopped"});
}

TEST_F(Inspector, AStillStopsTheInspectorsTransport) {
  bh::data::Action action = MediaAction(kClip);
  action.mutable_media()->mutable_element()->mutable_image();
  EXPECT_CALL(engine, AllocVideoPlayer(_, _)).WillOnce(Return(player));
  EXPECT_CALL(engine, AddTransportStatusObserverForLayer(_, _, _, _, _)).Times(0);
  EXPECT_CALL(engine, RemoveTransportStatusObserverForLayer(kLayerIndexInspector, 0, _, _));
  EXPECT_EQ(controller.InspectAction(action, {}), 0);
  EXPECT_EQ(transportNotices, std::vector<std::string>{"stopped"});
  // An engine that makes no player shows nothing.
  EXPECT_CALL(engine, AllocVideoPlayer(_, _)).WillOnce(Return(nullptr));
  EXPECT_EQ(controller.InspectAction(action, {}), -1000000000);
}

}  // namespace

namespace {

// The render clock's sources as the host reads and chooses them: the engine's kinds become the
// record's types (an input, an output, anything else unknown), the host's types the engine's kinds;
// the host's observer hears each change with its own context.
class ClockSources : public ControllerOnMock {
 protected:
  void SetUp() override { Start(); }
};

TEST_F(ClockSources, KindsAndTypesBothWays) {
  using Source = bh::data::TavClockSource;
  ON_CALL(engine, GetRenderClockSources())
      .WillByDefault(Return(std::vector<zeRenderClockProps>{
          {"out-1", "Output 1", true, false, 1}, {"in-1", "Input 1", false, true, 0}, {"odd", "Odd", false, false, 7}}));
  const std::vector<Source> listed = controller.ClockSources();
  ASSERT_EQ(listed.size(), 3u);
  EXPECT_EQ(listed[0].type(), Source::TYPE_OUTPUT);
  EXPECT_EQ(listed[0].uuid(), "out-1");
  EXPECT_EQ(listed[0].name(), "Output 1");
  EXPECT_TRUE(listed[0].active());
  EXPECT_FALSE(listed[0].connected());
  EXPECT_EQ(listed[1].type(), Source::TYPE_INPUT);
  EXPECT_TRUE(listed[1].connected());
  EXPECT_EQ(listed[2].type(), Source::TYPE_UNKOWN);

  const struct {
    Source::Type type;
    int32_t kind;
    bool reported;
  } cases[] = {{Source::TYPE_OUTPUT, 1, false}, {Source::TYPE_INPUT, 0, false}, {Source::TYPE_UNKOWN, 0, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.type);
    Source source;
    source.set_uuid("out-1");
    source.set_name("Output 1");
    source.set_connected(true);
    source.set_type(c.type);
    zeRenderClockProps chosen;
    EXPECT_CALL(engine, SetRenderClock(_)).WillOnce([&](const zeRenderClockProps& props) { chosen = props; });
    const size_t before = Handled().size();
    EXPECT_EQ(controller.SetClockSource(source), 0);
    EXPECT_EQ(chosen.uuid, "out-1");
    EXPECT_EQ(chosen.name, "Output 1");
    EXPECT_TRUE(chosen.available);
    EXPECT_EQ(chosen.kind, c.kind);
    EXPECT_EQ(Handled().size(), before + (c.reported ? 1 : 0));
  }
  EXPECT_THAT(Handled(), testing::Contains("Unknown value for clock source type"));
}

TEST_F(ClockSources, TheHostsObserverHearsChangesUntilRemoved) {
  zeRenderClockSourceChangeCallback callback = nullptr;
  const void* user = nullptr;
  EXPECT_CALL(engine, AddRenderClockSourceChangeObserver(_, _))
      .WillOnce([&](const void* u, zeRenderClockSourceChangeCallback c) { user = u, callback = c; });
  static std::vector<void*> heard;
  heard.clear();
  int context = 0;
  controller.AddClockSourceChangedCallback(&context, [](void* c) { heard.push_back(c); });
  ASSERT_NE(callback, nullptr);
  callback(user);
  EXPECT_EQ(heard, std::vector<void*>{&context});
  // Another context's removal leaves the observer; its own removes it.
  int other = 0;
  EXPECT_CALL(engine, RemoveRenderClockSourceChangeObserver(_)).Times(1);
  controller.RemoveClockSourceChangedCallback(&other);
  callback(user);
  EXPECT_EQ(heard.size(), 2u);
  controller.RemoveClockSourceChangedCallback(&context);
  callback(user);
  EXPECT_EQ(heard.size(), 2u);
}

}  // namespace
