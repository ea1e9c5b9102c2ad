// The NDI finder of the video list on the loopback runtime and a manual clock: sources become kind-6
// descriptors that go unavailable when they vanish and come back as the same entry; a change for a
// source never listed changes nothing; of two finders on one search only the first listens, and the
// second's end leaves it listening.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>

#include "ChangeRecorder.h"
#include "platform/clock/Clock.h"
#include "platform/ndi/NdiRuntime.h"
#include "zeapi/input/zeBaseInput.h"
#include "zeapi/devices/ndi/zeNDIHelper.h"
#include "zeapi/devices/ndi/zeNDIInputFinder.h"

namespace {

using tavtest::ChangeRecorder;

class NDIInputFinderTest : public testing::Test {
 protected:
  // Moves time to the search's next deadline until the list has heard `count` notices.
  bool StepUntil(size_t count) {
    for (int i = 0; i < 300 && recorder.Notices().size() < count; ++i) {
      if (clock->AwaitWaiters(1, 100)) clock->AdvanceToNextDeadline();
    }
    return recorder.Notices().size() >= count;
  }
  // The search may be waiting for sources on the clock: time moves until it has ended.
  void EndSearch() {
    std::atomic<bool> gone{false};
    std::thread ending([&] {
      search.reset();
      gone = true;
    });
    while (!gone) {
      if (clock->AwaitWaiters(1, 10)) clock->AdvanceToNextDeadline();
    }
    ending.join();
  }

  tavplatform::clock::ScopedManualClock clock;
  ChangeRecorder recorder;
  std::shared_ptr<zeNDIHelper::FindInstance> search = std::make_shared<zeNDIHelper::FindInstance>();
};

TEST_F(NDIInputFinderTest, SourcesBecomeDescriptorsThatGoAndComeBackAsTheSameEntry) {
  NDIlib_send_instance_t sender = tavplatform::ndi::CreateSender("finder.a", "", true, true);
  auto list = std::make_unique<zeInputFinder>(&recorder, zeInputFinder::kModeVideo, [this](zeInputFinder& finder, int) {
    std::vector<std::unique_ptr<IDeviceFinder>> finders;
    finders.push_back(std::make_unique<NDI::InputFinder>(search, &finder));
    return finders;
  });
  list->FinishStart();
  ASSERT_TRUE(StepUntil(1));
  zeBaseInput* listed = list->FindInput("finder.a");
  ASSERT_NE(listed, nullptr);
  EXPECT_EQ(listed->GetType(), kInputNDI);
  EXPECT_EQ(listed->GetName(), "finder.a");
  EXPECT_EQ(listed->GetAudioChannelCount(), 16);
  EXPECT_TRUE(listed->IsAvailable());
  EXPECT_EQ(recorder.Notices()[0].flags, kDeviceArrived);

  {
    // A second finder on the same search does not listen; its end leaves the first listening.
    NDI::InputFinder second(search, list.get());
    EXPECT_FALSE(second.Listens());
    second.HandleDeviceChange({{1, "never listed"}, {7, "finder.a"}});
    EXPECT_EQ(recorder.Notices().size(), 1u);
    second.Find();
    EXPECT_EQ(recorder.Notices().size(), 1u) << "a listed, available source is not announced again";
  }

  NDIlib_send_destroy(sender);
  ASSERT_TRUE(StepUntil(2));
  EXPECT_EQ(recorder.Notices()[1].flags, kDeviceRemoved);
  EXPECT_FALSE(listed->IsAvailable());
  sender = tavplatform::ndi::CreateSender("finder.a", "", true, true);
  ASSERT_TRUE(StepUntil(3));
  EXPECT_EQ(recorder.Notices()[2].flags, kDeviceArrived);
  EXPECT_EQ(recorder.Notices()[2].input, listed);
  EXPECT_EQ(list->Refresh(), 1);

  list.reset();
  EXPECT_FALSE(search->ClearDeviceChangeHandler()) << "the finder let go of the search";
  EndSearch();
  NDIlib_send_destroy(sender);
}

TEST_F(NDIInputFinderTest, AGoneSearchFindsNothing) {
  NDIlib_send_instance_t sender = tavplatform::ndi::CreateSender("finder.b", "", true, true);
  zeInputFinder list(&recorder, zeInputFinder::kModeVideo, [](zeInputFinder&, int) {
    return std::vector<std::unique_ptr<IDeviceFinder>>();
  });
  std::weak_ptr<zeNDIHelper::FindInstance> weak = search;
  EndSearch();
  NDI::InputFinder finder(weak, &list);
  EXPECT_FALSE(finder.Listens());
  finder.Find();
  EXPECT_TRUE(recorder.Notices().empty());
  NDIlib_send_destroy(sender);
}

}  // namespace
