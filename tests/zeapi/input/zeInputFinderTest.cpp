// The input list: case-free identity, re-activation without replacement, removal that keeps the
// entry, indexing over available entries, the audio refresh's silent reset, and a mode without
// finders or notices.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ChangeRecorder.h"
#include "zeapi/input/zeBaseInput.h"
#include "zeapi/input/zeInputFinder.h"

namespace {

using tavtest::ChangeRecorder;

zeBaseInput* MakeInput(const std::string& uuid, inputDeviceType type = kInputDirectShowVideo) {
  auto* input = new zeBaseInput(type);
  input->SetUUID(uuid);
  return input;
}

zeInputFinder::DeviceFinderFactory NoFinders() {
  return [](zeInputFinder&, int) { return std::vector<std::unique_ptr<IDeviceFinder>>(); };
}

TEST(zeInputFinder, AUuidThatDiffersOnlyInCaseIsTheSameEntry) {
  ChangeRecorder recorder;
  zeInputFinder finder(&recorder, zeInputFinder::kModeVideo, NoFinders());
  zeBaseInput* first = MakeInput("/dev/Video0");
  EXPECT_TRUE(finder.AddInput(first, false));
  zeBaseInput* second = MakeInput("/DEV/video0");
  EXPECT_FALSE(finder.AddInput(second, false));
  delete second;
  EXPECT_EQ(finder.FindInput("/dev/VIDEO0"), first);
  EXPECT_EQ(finder.Refresh(), 1);
  ASSERT_EQ(recorder.Notices().size(), 1u);
  EXPECT_EQ(recorder.Notices()[0].type, kDeviceTypeVideoInput);
  EXPECT_EQ(recorder.Notices()[0].flags, kDeviceArrived);
}

TEST(zeInputFinder, AddingAKnownUuidReactivatesOnlyAnUnavailableEntry) {
  ChangeRecorder recorder;
  zeInputFinder finder(&recorder, zeInputFinder::kModeVideo, NoFinders());
  zeBaseInput* listed = MakeInput("a");
  ASSERT_TRUE(finder.AddInput(listed, false));
  zeBaseInput* again = MakeInput("A");
  EXPECT_FALSE(finder.AddInput(again, false));
  EXPECT_EQ(recorder.Notices().size(), 1u) << "an available entry is not announced again";

  EXPECT_TRUE(finder.RemoveInput(again));
  EXPECT_FALSE(listed->IsAvailable());
  EXPECT_FALSE(finder.AddInput(again, false));
  EXPECT_TRUE(listed->IsAvailable());
  delete again;
  const std::vector<tavtest::ChangeNotice> notices = recorder.Notices();
  ASSERT_EQ(notices.size(), 3u);
  EXPECT_EQ(notices[1].flags, kDeviceRemoved);
  EXPECT_EQ(notices[2].flags, kDeviceArrived);
  EXPECT_EQ(notices[2].input, listed) << "the listed entry is the one announced";
}

TEST(zeInputFinder, ReplacingPutsThePassedInputInTheEntrysPlace) {
  ChangeRecorder recorder;
  zeInputFinder finder(&recorder, zeInputFinder::kModeVideo, NoFinders());
  ASSERT_TRUE(finder.AddInput(MakeInput("x"), false));
  zeBaseInput* replacement = MakeInput("X");
  EXPECT_TRUE(finder.AddInput(replacement, true));
  EXPECT_EQ(finder.FindInput("x"), replacement);
  EXPECT_EQ(finder.Refresh(), 1);
}

TEST(zeInputFinder, RemovingAnUnavailableInputChangesNothingAndKeepsItListed) {
  ChangeRecorder recorder;
  zeInputFinder finder(&recorder, zeInputFinder::kModeVideo, NoFinders());
  zeBaseInput* input = MakeInput("gone");
  finder.AddInput(input, false);
  EXPECT_TRUE(finder.RemoveInput(input));
  EXPECT_FALSE(finder.RemoveInput(input));
  zeBaseInput stranger(kInputDirectShowVideo);
  stranger.SetUUID("never listed");
  EXPECT_FALSE(finder.RemoveInput(&stranger));
  EXPECT_EQ(recorder.Notices().size(), 2u);
  EXPECT_EQ(finder.FindInput("gone"), input);
}

TEST(zeInputFinder, IndexesCountAvailableEntriesOnly) {
  zeInputFinder finder(nullptr, zeInputFinder::kModeVideo, NoFinders());
  zeBaseInput* a = MakeInput("A");
  zeBaseInput* b = MakeInput("B");
  zeBaseInput* c = MakeInput("C");
  for (zeBaseInput* input : {a, b, c}) finder.AddInput(input, false);
  finder.RemoveInput(a);
  struct Row {
    int index;
    zeBaseInput* expected;
  };
  for (const Row& row : {Row{-1, nullptr}, Row{0, b}, Row{1, c}, Row{2, nullptr}}) {
    EXPECT_EQ(finder.GetInput(row.index), row.expected) << "index " << row.index;
  }
  EXPECT_EQ(finder.Refresh(), 3);
}

TEST(zeInputFinder, AnAudioRefreshLeavesAVanishedDeviceUnavailableWithoutANotice) {
  ChangeRecorder recorder;
  std::vector<std::string> present = {"mic 1", "mic 2"};
  zeInputFinder finder(&recorder, zeInputFinder::kModeAudio, [&present](zeInputFinder& self, int) {
    std::vector<std::unique_ptr<IDeviceFinder>> finders;
    finders.push_back(methodFinder([&present, &self] {
      for (const std::string& uuid : present) {
        zeBaseInput* listed = self.FindInput(uuid);
        if (listed != nullptr && listed->IsAvailable()) continue;
        zeBaseInput* input = listed != nullptr ? listed : MakeInput(uuid, kInputWaveIn);
        self.AddInput(input, false);
      }
    }));
    return finders;
  });
  EXPECT_EQ(finder.Refresh(), 2);
  present = {"mic 2"};
  EXPECT_EQ(finder.Refresh(), 2);
  EXPECT_FALSE(finder.FindInput("mic 1")->IsAvailable());
  const std::vector<tavtest::ChangeNotice> notices = recorder.Notices();
  ASSERT_EQ(notices.size(), 3u) << "two arrivals, then mic 2 announced again";
  EXPECT_EQ(notices[2].input->GetUUID(), "mic 2");
  EXPECT_EQ(notices[2].type, kDeviceTypeAudioInput);
  for (const tavtest::ChangeNotice& notice : notices) EXPECT_EQ(notice.flags, kDeviceArrived);
}

TEST(zeInputFinder, AFinderOfAnotherModeBuildsNoFindersAndNeverNotifies) {
  ChangeRecorder recorder;
  bool built = false;
  zeInputFinder finder(&recorder, 2, [&built](zeInputFinder&, int) {
    built = true;
    return std::vector<std::unique_ptr<IDeviceFinder>>();
  });
  EXPECT_EQ(finder.Refresh(), 0);
  EXPECT_FALSE(built);
  zeBaseInput* input = MakeInput("q");
  EXPECT_TRUE(finder.AddInput(input, false));
  EXPECT_TRUE(finder.RemoveInput(input));
  EXPECT_TRUE(recorder.Notices().empty());
}

}  // namespace
