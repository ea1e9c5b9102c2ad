// The output table of the set read by other threads while the frame's thread rebinds it: a slot holds
// only what the last binding placed, and an output found by its UUID is used while the table still
// holds it, so that one let go and deleted right after its rebinding is never touched.
#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "CompositorFixture.h"
#include "zeapi/compositor/outputs/zeOutputSet.h"

namespace {

// A preview output as the facade's render views are: on the heap, deleted by the frame's thread.
std::unique_ptr<TestOutput> PreviewOutput(const std::string& uuid) {
  return std::make_unique<TestOutput>(kOutputTypeDisplay, uuid.c_str(), 1);
}

void BindHardware(zeOutputSet& set, int count, const std::vector<zeBaseOutput*>& outputs) {
  set.BeginBinding(count);
  for (int slot = 0; slot < static_cast<int>(outputs.size()); ++slot) {
    set.Bind(slot, slot, outputs[static_cast<size_t>(slot)], 0, nullptr, kAlphaKeyNone, {}, nullptr, nullptr);
  }
  set.EndBinding(count, nullptr, nullptr, {});
}

// What the frame's start does with the previews: moves the waiting ones in and out, then rebinds.
void Rebind(zeOutputSet& set, int displays) {
  set.ApplyPreviewWork();
  set.EndBinding(displays, nullptr, nullptr, {});
}

TEST(zeOutputSet, ASlotHoldsOnlyWhatTheLastBindingPlaced) {
  zeOutputSet set;
  TestOutput a(kOutputTypeDisplay, "A", 1), b(kOutputTypeDisplay, "B", 1);
  BindHardware(set, 1, {&a});
  auto view = PreviewOutput("View");
  const int handle = set.CreatePreview(_targetProps(), view.get(), 1, nullptr, nullptr, 1);
  ASSERT_GT(handle, 0);
  Rebind(set, 1);
  ASSERT_EQ(set.Count(), 2);
  ASSERT_EQ(set.Output(1), view.get());

  // The view is let go: its slot past the count is empty, not the output about to be deleted.
  set.RemovePreview(handle);
  Rebind(set, 1);
  EXPECT_EQ(set.Count(), 1);
  EXPECT_EQ(set.SlotOutput(1), nullptr);
  view.reset();

  // A batch of two hardware outputs that places only the first: while it runs, a delay still finds
  // the output of the last table; at its end slot 1 is counted and empty.
  set.BeginBinding(2);
  EXPECT_EQ(set.OutputWithID("A", nullptr), &a);
  set.EndBinding(2, nullptr, nullptr, {});
  BindHardware(set, 2, {&a});
  EXPECT_EQ(set.Count(), 2);
  EXPECT_EQ(set.Output(1), nullptr);
  EXPECT_EQ(set.OutputWithID("View", nullptr), nullptr);
  int visited = 0;
  set.ForEach([&](zeBaseOutput*) { ++visited; });
  EXPECT_EQ(visited, 1);

  // What follows: the next batch and a new preview bind and are found as before.
  BindHardware(set, 2, {&a, &b});
  auto next = PreviewOutput("Next");
  ASSERT_GT(set.CreatePreview(_targetProps(), next.get(), 1, nullptr, nullptr, 2), 0);
  Rebind(set, 2);
  int slot = -1;
  EXPECT_EQ(set.OutputWithID("Next", &slot), next.get());
  EXPECT_EQ(slot, 2);
  EXPECT_EQ(set.OutputWithID("B", &slot), &b);
  EXPECT_EQ(slot, 1);
  // A batch that leaves out a slot the last one filled: at its end that slot no longer holds its output
  // (the host may delete it now), the others keep theirs; the next batch places it again.
  BindHardware(set, 2, {&a});
  EXPECT_EQ(set.Count(), 3);
  EXPECT_EQ(set.SlotOutput(1), nullptr);
  EXPECT_EQ(set.OutputWithID("B", nullptr), nullptr);
  EXPECT_EQ(set.OutputWithID("A", &slot), &a);
  EXPECT_EQ(slot, 0);
  EXPECT_EQ(set.OutputWithID("Next", &slot), next.get());
  EXPECT_EQ(slot, 2);
  BindHardware(set, 2, {&a, &b});
  EXPECT_EQ(set.OutputWithID("B", &slot), &b);
  EXPECT_EQ(slot, 1);
  // Taken out of the table before it is deleted: found no more, the others still are.
  set.Forget(next.get());
  EXPECT_EQ(set.OutputWithID("Next", nullptr), nullptr);
  EXPECT_EQ(set.SlotOutput(2), nullptr);
  EXPECT_TRUE(set.WithOutputOfID("A", [&](zeBaseOutput& output, int at) {
    EXPECT_EQ(&output, &a);
    EXPECT_EQ(at, 0);
  }));
  EXPECT_FALSE(set.WithOutputOfID(nullptr, [](zeBaseOutput&, int) { ADD_FAILURE() << "no id, no output"; }));
}

// Host threads set delays by UUID (each look-up asks every bound output for its UUID) while the frame's
// thread adds a preview, lets it go, rebinds and deletes it, as the facade's render views come and go.
// Under AddressSanitizer a look-up that reached a deleted output shows as a use after free, under
// ThreadSanitizer the unguarded walk as a race with the rebinding.
TEST(zeOutputSet, LookUpsByIDBesideViewsMadeAndDeleted) {
  zeOutputSet set;
  TestOutput a(kOutputTypeDisplay, "A", 1);
  BindHardware(set, 1, {&a});
  constexpr int kCycles = 4000;
  std::atomic<bool> done{false};
  std::vector<std::thread> hosts;
  for (int t = 0; t < 2; ++t) {
    hosts.emplace_back([&, t] {
      while (!done.load()) {
        // An id no output has walks the whole table; the view's id is used once found.
        set.WithOutputOfID(t == 0 ? "nobody" : "View",
                           [](zeBaseOutput& output, int) { output.SetNumFramesOfDelay(3); });
        EXPECT_EQ(set.OutputWithID("A", nullptr), &a);
      }
    });
  }
  for (int cycle = 0; cycle < kCycles; ++cycle) {
    auto view = PreviewOutput("View");
    const int handle = set.CreatePreview(_targetProps(), view.get(), 1, nullptr, nullptr, 1);
    if (handle <= 0) {
      ADD_FAILURE() << "no preview made in cycle " << cycle;
      break;  // the host threads are joined below
    }
    Rebind(set, 1);
    set.RemovePreview(handle);
    Rebind(set, 1);
    // As the facade deletes a retired view: out of the table, then gone.
    set.Forget(view.get());
    view.reset();
  }
  done = true;
  for (std::thread& host : hosts) host.join();
  // What follows: the hardware output is still bound, found, and takes its delay.
  EXPECT_EQ(set.Count(), 1);
  EXPECT_TRUE(set.WithOutputOfID("A", [](zeBaseOutput& output, int) { output.SetNumFramesOfDelay(2); }));
  EXPECT_EQ(set.OutputWithID("View", nullptr), nullptr);
}

}  // namespace
