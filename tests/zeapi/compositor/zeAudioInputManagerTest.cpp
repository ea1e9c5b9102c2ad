// The audio-input manager on fakes: mode ramps, auto-off under a source's video, auto-on while a
// listed video input is on air, removal, all at render times the tests choose.
#include <gtest/gtest.h>

#include <map>
#include <mutex>
#include <optional>
#include <vector>

#include "zeapi/afx/object/zeAudioObj.h"
#include "zeapi/compositor/stage/zeAudioInputManager.h"
#include "zeapi/slide/zeInputRenderer.h"

namespace {

class SlotRenderer : public zeInputRenderer {
 public:
  zeTexture* GetVideoTexture(int, int*, int*) override { return nullptr; }
  int GetFieldOrder() override { return -1; }
  int AddAudioObj(zeAudioObj* object) override {
    std::lock_guard lock(slotLock);
    for (auto*& slot : slots) {
      if (!slot) {
        slot = object;
        return 0;
      }
    }
    return -1;
  }
  bool RemoveAudioObj(zeAudioObj* object) override {
    std::lock_guard lock(slotLock);
    for (auto*& slot : slots) {
      if (slot == object) slot = nullptr;
    }
    return false;
  }
  zeAudioObj* LockAudioObj(int index) override {
    slotLock.lock();
    return slots[static_cast<size_t>(index)];
  }
  zeAudioObj* const* LockAudioObjs() override {
    slotLock.lock();
    return slots.data();
  }
  void UnlockAudioObjs() override { slotLock.unlock(); }
  void SetChannelInfo(int count, const _audioChannelInfo*) override { channelInfoCount = count; }
  void SetAudioInput(zeBaseInput* input) override { audio = input; }
  void SetVideoInput(zeBaseInput*) override {}
  zeBaseInput* GetAudioInput() override { return audio; }
  zeBaseInput* GetVideoInput() override { return nullptr; }
  std::string GetVideoInputName() override { return {}; }
  void ReleaseGpuObjects() override {}

  std::recursive_mutex slotLock;
  std::array<zeAudioObj*, 16> slots{};
  zeBaseInput* audio = nullptr;
  int channelInfoCount = -1;
};

// Sources by handle: placed or not, their coverage; a missing entry is an untracked object.
class FakeSources : public zeAudioInputSources {
 public:
  struct Source {
    bool placed = false;
    double coverage = 0.0;
  };
  bool IsPlaced(zeTexObj* object) override { return known.count(object) && known[object].placed; }
  std::optional<double> Coverage(zeTexObj* object) override {
    if (!known.count(object)) return std::nullopt;
    return known[object].coverage;
  }
  std::map<zeTexObj*, Source> known;
};

zeTexObj* Handle(int n) { return reinterpret_cast<zeTexObj*>(static_cast<uintptr_t>(0x1000 + n * 16)); }

struct Input {
  Input() { renderer.AddAudioObj(&object); }
  SlotRenderer renderer;
  zeAudioObj object;
};

// The level the mode leaves the object at: ramp times both automatic multipliers.
double ModeLevel(zeAudioObj& object, double time) {
  return object.InputModeTransition().GetValue(time) * object.GetAutoOffAudioMultiplier() *
         object.GetAutoOnAudioMultiplier();
}

class AudioInputManagerTest : public testing::Test {
 protected:
  AudioInputManagerTest() : manager(&sources) {}
  void Add(Input& input, int mode, double time = 0.0, bool foreground = false) {
    manager.Add(&input.renderer);
    manager.UpdateObject(&input.renderer, nullptr, 0, 1.0, mode, foreground, time);
  }
  void Pass(double time, std::vector<zeInputRenderer*> slots = {}) {
    slots.resize(64);
    manager.Update(time, 0, slots.data(), 64);
  }
  FakeSources sources;
  zeAudioInputManager manager;
};

}  // namespace

TEST_F(AudioInputManagerTest, TheFirstUpdateSetsTheLevelAtOnceAndTheSameModeAgainStartsNothing) {
  manager.SetTransitionDuration(2.0);
  Input input;
  Add(input, 0, 10.0);
  EXPECT_TRUE(input.object.IsAttached());
  EXPECT_EQ(ModeLevel(input.object, 10.0), 0.0) << "duration 0 on the first update";
  input.object.InputModeTransition().SetValue(0.3);  // a value the same mode must not move
  manager.UpdateObject(&input.renderer, nullptr, 0, 1.0, 0, false, 11.0);
  EXPECT_EQ(ModeLevel(input.object, 11.0), 0.3);
}

TEST_F(AudioInputManagerTest, OnToOffRampsOverTheDurationFromTheCurrentValueTimesTheMultipliers) {
  Input input;
  Add(input, 1, 0.0);
  manager.SetTransitionDuration(2.0);
  input.object.SetAutoOnAudioMultiplier(0.5);
  manager.UpdateObject(&input.renderer, nullptr, 0, 1.0, 0, false, 5.0);
  EXPECT_EQ(input.object.GetAutoOnAudioMultiplier(), 1.0);
  for (auto [time, level] : std::vector<std::pair<double, double>>{{5.0, 0.5}, {6.0, 0.25}, {7.0, 0.0}, {9.0, 0.0}}) {
    EXPECT_DOUBLE_EQ(ModeLevel(input.object, time), level) << time;
  }
}

TEST_F(AudioInputManagerTest, AutoOffTargetsFollowTheForegroundFlagAndModesAboveThreeStartNoRamp) {
  struct Row {
    int mode;
    bool foreground;
    double level;
  };
  for (const Row& row : {Row{2, true, 0.0}, Row{2, false, 1.0}, Row{3, false, 0.0}, Row{1, true, 1.0},
                         Row{4, false, 0.7}}) {
    Input input;
    input.object.InputModeTransition().SetValue(0.7);
    input.object.SetAutoOffAudioMultiplier(0.5);
    Add(input, row.mode, 0.0, row.foreground);
    EXPECT_EQ(input.object.GetAutoOffAudioMultiplier(), 1.0) << row.mode;
    EXPECT_EQ(input.object.InputModeTransition().GetValue(0.0), row.level) << row.mode << row.foreground;
    manager.Remove(&input.renderer);
  }
}

TEST_F(AudioInputManagerTest, AutoOffTurnsDownByTheSourcesCoverageOnceItIsPlaced) {
  Input input;
  Add(input, 2);
  manager.EnableAutoOff(&input.renderer, Handle(1));
  sources.known[Handle(1)] = {false, 0.25};
  Pass(1.0);
  EXPECT_EQ(input.object.GetAutoOffAudioMultiplier(), 1.0) << "not placed yet: no source";
  zeAudioInputs::Entry entry;
  ASSERT_TRUE(manager.Find(&input.renderer, &entry));
  EXPECT_EQ(entry.autoOffSource, nullptr);
  sources.known[Handle(1)].placed = true;
  struct Row {
    double coverage, multiplier;
  };
  for (const Row& row : {Row{0.25, 0.75}, Row{0.999, 1.0 - 0.999}, Row{1.0, 0.0}, Row{1.5, 0.0}, Row{0.0, 1.0}}) {
    sources.known[Handle(1)].coverage = row.coverage;
    Pass(2.0);
    EXPECT_DOUBLE_EQ(input.object.GetAutoOffAudioMultiplier(), row.multiplier) << row.coverage;
    EXPECT_EQ(input.object.InputModeTransition().GetValue(2.0), 1.0);
  }
  ASSERT_TRUE(manager.Find(&input.renderer, &entry));
  EXPECT_EQ(entry.autoOffSource, Handle(1));
  // A source the device no longer tracks, and no source at all: full level.
  sources.known.erase(Handle(1));
  sources.known[Handle(1)];
  sources.known.clear();
  Pass(3.0);
  EXPECT_EQ(ModeLevel(input.object, 3.0), 1.0);
  manager.DisableAutoOff(&input.renderer);
  Pass(4.0);
  EXPECT_EQ(ModeLevel(input.object, 4.0), 1.0);
}

TEST_F(AudioInputManagerTest, WhileTheModeRampRunsAutoOffSteersItsTarget) {
  Input input;
  Add(input, 0);
  manager.SetTransitionDuration(2.0);
  manager.EnableAutoOff(&input.renderer, Handle(2));
  sources.known[Handle(2)] = {true, 0.25};
  manager.UpdateObject(&input.renderer, nullptr, 0, 1.0, 2, false, 10.0);  // off to auto-off: ramp 0 -> 1
  Pass(11.0);
  EXPECT_EQ(input.object.GetAutoOffAudioMultiplier(), 1.0);
  EXPECT_DOUBLE_EQ(input.object.InputModeTransition().GetValue(12.0), 0.75) << "the ramp now heads for 0.75";
}

TEST_F(AudioInputManagerTest, AutoOnFollowsTheLoudestDrivingObjectOfTheListedVideoInputs) {
  Input input;
  Add(input, 3);
  Pass(1.0);
  EXPECT_EQ(input.object.GetAutoOnAudioMultiplier(), 0.0) << "an empty list is silent";
  Input camera, other;
  zeAudioObj driving, quiet;
  camera.renderer.AddAudioObj(&driving);
  other.renderer.AddAudioObj(&quiet);
  driving.EnableDrivingAutoOn(true);
  camera.object.SetVideoTransitionAudioMultiplier(0.9);  // does not drive
  driving.SetVideoTransitionAudioMultiplier(0.4);
  quiet.EnableDrivingAutoOn(true);
  quiet.SetVideoTransitionAudioMultiplier(0.6);
  std::vector<zeInputRenderer*> slots(64);
  slots[0] = &camera.renderer;
  slots[63] = &other.renderer;
  struct Row {
    std::vector<int> list;
    double on;
  };
  const std::vector<Row> rows = {{{-1, 64}, 0.0}, {{0}, 0.4}, {{0, 63}, 0.6}, {{63, 0}, 0.6}, {{5}, 0.0}, {{-1, 0, 64}, 0.4}};
  for (const Row& row : rows) {
    manager.EnableAutoOn(&input.renderer, row.list.data(), static_cast<int>(row.list.size()));
    Pass(2.0, slots);
    EXPECT_DOUBLE_EQ(input.object.GetAutoOnAudioMultiplier(), row.on) << testing::PrintToString(row.list);
  }
  // Fully in: the scan stops at the first input that is.
  driving.SetVideoTransitionAudioMultiplier(1.0);
  quiet.SetVideoTransitionAudioMultiplier(2.0);
  const int both[] = {0, 63};
  manager.EnableAutoOn(&input.renderer, both, 2);
  Pass(3.0, slots);
  EXPECT_EQ(input.object.GetAutoOnAudioMultiplier(), 1.0);
}

TEST_F(AudioInputManagerTest, RemovingTheMiddleOfThreeKeepsTheOthersWithTheirSettings) {
  Input a, b, c;
  Add(a, 2);
  Add(b, 1);
  Add(c, 3);
  manager.EnableAutoOff(&a.renderer, Handle(3));
  const int list[] = {4, 7};
  manager.EnableAutoOn(&c.renderer, list, 2);
  std::vector<zeAudioObj*> released;
  manager.SetObjectRelease([&](zeInputRenderer*, zeAudioObj* object) { released.push_back(object); });
  b.renderer.audio = reinterpret_cast<zeBaseInput*>(&b);
  manager.Remove(&b.renderer);
  EXPECT_EQ(released, std::vector<zeAudioObj*>{&b.object});
  EXPECT_EQ(b.renderer.audio, nullptr) << "the renderer left its device";
  ASSERT_EQ(manager.Count(), 2u);
  zeAudioInputs::Entry entry;
  ASSERT_TRUE(manager.Find(&a.renderer, &entry));
  EXPECT_EQ(entry.mode, 2);
  EXPECT_EQ(entry.pendingAutoOffSource, Handle(3));
  ASSERT_TRUE(manager.Find(&c.renderer, &entry));
  EXPECT_EQ(entry.mode, 3);
  EXPECT_EQ(entry.autoOnInputs, (std::vector<int>{4, 7}));
  EXPECT_FALSE(manager.Find(&b.renderer, nullptr));
}

TEST_F(AudioInputManagerTest, AnInputWithoutAnObjectKeepsOnlyItsMode) {
  SlotRenderer empty;
  manager.Add(&empty);
  manager.UpdateObject(&empty, nullptr, 2, 1.0, 1, false, 0.0);
  zeAudioInputs::Entry entry;
  ASSERT_TRUE(manager.Find(&empty, &entry));
  EXPECT_EQ(entry.mode, 1);
  EXPECT_TRUE(entry.firstUpdate);
  EXPECT_EQ(empty.channelInfoCount, -1);
  Pass(1.0);
}
