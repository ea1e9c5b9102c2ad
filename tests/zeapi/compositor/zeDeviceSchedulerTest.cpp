// The output set drives the devices that pace their frames through their kind's scheduler alone: one
// scheduler per kind and set, made at the first restart that meets the kind; a restart stops each
// device, plans with the kind's slots, then starts each after its output; a stop of the set stops
// them. Outputs of no scheduler kind never reach one.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "zeapi/compositor/outputs/zeOutputSet.h"
#include "zeapi/output/zeBaseOutput.h"
#include "zeapi/output/zeDeviceScheduler.h"

namespace {

std::vector<std::string>& Calls() {
  static std::vector<std::string> calls;
  return calls;
}
int& Made() {
  static int made = 0;
  return made;
}

class RecordingScheduler final : public zeDeviceScheduler {
 public:
  explicit RecordingScheduler(std::string name) : name_(std::move(name)) {}
  void Stop(int slot, zeBaseOutput*, zeAudioOut*) override { Calls().push_back(name_ + " stop " + std::to_string(slot)); }
  void PlanStart(const Slots& slots, bool groupSync) override {
    std::string call = name_ + " plan";
    for (const auto& [slot, output] : slots) call += " " + std::to_string(slot);
    Calls().push_back(call + (groupSync ? " grouped" : ""));
  }
  void Start(int slot, zeBaseOutput* output, zeAudioOut*) override {
    Calls().push_back(name_ + " start " + std::to_string(slot) + (output->IsActive() ? " after its output" : ""));
  }
  void AwaitStart() override { Calls().push_back(name_ + " await"); }
  bool Schedule(int, const uint8_t*, size_t) override { return false; }
  void AfterReadback() override {}

 private:
  std::string name_;
};

const zeDeviceSchedulerKind kCards{[](std::function<void(int)>) -> std::unique_ptr<zeDeviceScheduler> {
  ++Made();
  return std::make_unique<RecordingScheduler>("cards");
}};
const zeDeviceSchedulerKind kBoxes{[](std::function<void(int)>) -> std::unique_ptr<zeDeviceScheduler> {
  ++Made();
  return std::make_unique<RecordingScheduler>("boxes");
}};

// An output of a scheduler kind (or none); Start marks it active as a device output's start does.
class KindOutput final : public zeBaseOutput {
 public:
  explicit KindOutput(const zeDeviceSchedulerKind* kind) : kind_(kind) { AddMode(8, 2, 25.0f, kFieldProgressive); }
  const zeDeviceSchedulerKind* SchedulerKind() const override { return kind_; }
  void Start() override { SetActive(true); }
  void Stop() override { SetActive(false); }

 private:
  const zeDeviceSchedulerKind* kind_;
};

TEST(DeviceSchedulerTest, TheSetDrivesEachKindThroughItsOwnSchedulerMadeOnce) {
  Calls().clear();
  Made() = 0;
  KindOutput card0(&kCards), plain(nullptr), box(&kBoxes), card3(&kCards);
  zeBaseOutput* outputs[] = {&card0, &plain, &box, &card3};
  zeOutputSet set;
  set.BeginBinding(4);
  for (int i = 0; i < 4; ++i) set.Bind(i, i, outputs[i], 0, nullptr, kAlphaKeyNone, {}, nullptr, nullptr);
  set.EndBinding(4, nullptr, nullptr, {});
  EXPECT_EQ(set.Scheduler(kCards), nullptr) << "made by the first restart, not by a binding";

  set.Restart(true, nullptr);
  set.AwaitDeviceStarts();
  EXPECT_EQ(Calls(), (std::vector<std::string>{"cards stop 0", "boxes stop 2", "cards stop 3", "cards plan 0 3 grouped",
                                               "boxes plan 2 grouped", "cards start 0 after its output",
                                               "boxes start 2 after its output", "cards start 3 after its output",
                                               "cards await", "boxes await"}));
  ASSERT_NE(set.Scheduler(kCards), nullptr);
  EXPECT_NE(set.Scheduler(kCards), set.Scheduler(kBoxes));

  Calls().clear();
  set.Restart(false, nullptr);
  EXPECT_EQ(Made(), 2) << "one scheduler per kind for the set's life";
  EXPECT_EQ(Calls()[3], "cards plan 0 3");

  Calls().clear();
  set.StopDevices(nullptr);
  EXPECT_EQ(Calls(), (std::vector<std::string>{"cards stop 0", "boxes stop 2", "cards stop 3"}));
}

// A kind whose outputs are no longer bound is still planned, with no slots: it lets go of the group
// it started before.
TEST(DeviceSchedulerTest, AKindWithNoOutputLeftIsPlannedEmpty) {
  Calls().clear();
  KindOutput card(&kCards), plain(nullptr);
  zeOutputSet set;
  set.BeginBinding(1);
  set.Bind(0, 0, &card, 0, nullptr, kAlphaKeyNone, {}, nullptr, nullptr);
  set.EndBinding(1, nullptr, nullptr, {});
  set.Restart(true, nullptr);
  set.BeginBinding(1);
  set.Bind(0, 0, &plain, 0, nullptr, kAlphaKeyNone, {}, nullptr, nullptr);
  set.EndBinding(1, nullptr, nullptr, {});
  Calls().clear();
  set.Restart(true, nullptr);
  EXPECT_EQ(Calls(), (std::vector<std::string>{"cards plan grouped"}));
}

}  // namespace
