// Live inputs at the compositor: the registry of input audio and the video-input slots.
#include <gtest/gtest.h>

#include <algorithm>
#include <thread>
#include <vector>

#include "CompositorFixture.h"
#include "zeapi/slide/zeInputRenderer.h"

namespace {

// Counts what the compositor asks of a renderer; it has no input of its own.
class FakeRenderer : public zeInputRenderer {
 public:
  zeTexture* GetVideoTexture(int, int*, int*) override { return nullptr; }
  int GetFieldOrder() override { return -1; }
  int AddAudioObj(zeTexObj*) override { return -1; }
  bool RemoveAudioObj(zeTexObj*) override { return false; }
  void SetAudioInput(zeBaseInput* input) override {
    audio = input;
    ++audioSets;
  }
  void SetVideoInput(zeBaseInput*) override {}
  zeBaseInput* GetAudioInput() override { return audio; }
  zeBaseInput* GetVideoInput() override { return nullptr; }
  std::string GetVideoInputName() override { return {}; }
  void ReleaseGpuObjects() override {}
  zeBaseInput* audio = nullptr;
  int audioSets = 0;
};

TEST(LiveInputs, AudioRegistryHoldsSixtyFourRenderers) {
  // The limit and both neighbours; a renderer added twice takes two entries.
  for (int adds : {63, 64, 65}) {
    zeTexObjRenderer renderer(kRenderAPIOpenGL, false, nullptr);
    std::vector<FakeRenderer> inputs(static_cast<size_t>(adds));
    for (FakeRenderer& input : inputs) renderer.AddAudioObject(&input);
    EXPECT_EQ(renderer.AudioInputs().Count(), std::min<size_t>(static_cast<size_t>(adds), 64)) << adds;
    const bool lastKept = renderer.AudioInputs().Find(&inputs.back(), nullptr);
    EXPECT_EQ(lastKept, adds <= 64) << adds;
  }
  zeTexObjRenderer renderer(kRenderAPIOpenGL, false, nullptr);
  FakeRenderer twice;
  renderer.AddAudioObject(&twice);
  renderer.AddAudioObject(&twice);
  EXPECT_EQ(renderer.AudioInputs().Count(), 2u);
  zeAudioInputs::Entry entry;
  ASSERT_TRUE(renderer.AudioInputs().Find(&twice, &entry));
  EXPECT_EQ(entry.mode, 0);
  EXPECT_TRUE(entry.firstUpdate);
  renderer.RemoveAudioObject(&twice);
  EXPECT_EQ(renderer.AudioInputs().Count(), 1u);
}

TEST(LiveInputs, RemovingDetachesEvenARendererNeverAdded) {
  zeTexObjRenderer renderer(kRenderAPIOpenGL, false, nullptr);
  FakeRenderer stranger;
  stranger.audio = reinterpret_cast<zeBaseInput*>(&renderer);  // any non-null device
  renderer.RemoveAudioObject(&stranger);
  EXPECT_EQ(stranger.audio, nullptr);
  EXPECT_EQ(stranger.audioSets, 1);
  EXPECT_EQ(renderer.AudioInputs().Count(), 0u);
}

TEST(LiveInputs, AutoOnAndAutoOffExcludeEachOther) {
  zeTexObjRenderer renderer(kRenderAPIOpenGL, false, nullptr);
  FakeRenderer input, unregistered;
  zeAudioInputs& inputs = const_cast<zeAudioInputs&>(renderer.AudioInputs());
  renderer.AddAudioObject(&input);
  const int layers[] = {2, 5};
  renderer.EnableAudioInputAutoOn(&input, layers, 2);
  auto* source = reinterpret_cast<zeTexObj*>(&unregistered);
  inputs.EnableAutoOff(&input, source);
  zeAudioInputs::Entry entry;
  ASSERT_TRUE(inputs.Find(&input, &entry));
  EXPECT_TRUE(entry.autoOnLayers.empty());
  EXPECT_EQ(entry.autoOffSource, source);
  inputs.Forget(source);
  ASSERT_TRUE(inputs.Find(&input, &entry));
  EXPECT_EQ(entry.autoOffSource, nullptr);
  renderer.EnableAudioInputAutoOn(&input, layers, 2);
  ASSERT_TRUE(inputs.Find(&input, &entry));
  EXPECT_EQ(entry.autoOnLayers, (std::vector<int>{2, 5}));
  // A renderer that was never added is ignored.
  renderer.EnableAudioInputAutoOn(&unregistered, layers, 2);
  EXPECT_FALSE(inputs.Find(&unregistered, nullptr));
}

TEST(LiveInputs, AnUntrackedAutoOffSourceIsRefusedWithAMessage) {
  LogCapture log;
  zeTexObjRenderer renderer(kRenderAPIOpenGL, false, nullptr);
  FakeRenderer input;
  renderer.AddAudioObject(&input);
  const int layer = 1;
  renderer.EnableAudioInputAutoOn(&input, &layer, 1);
  int notAnObject = 0;
  renderer.EnableAudioInputAutoOff(&input, &notAnObject);
  EXPECT_EQ(log.Count("Tried to enable audio input auto off with an invalid source object"), 1);
  zeAudioInputs::Entry entry;
  ASSERT_TRUE(renderer.AudioInputs().Find(&input, &entry));
  EXPECT_EQ(entry.autoOnLayers, std::vector<int>{1}) << "settings stay as they were";
}

TEST(LiveInputs, VideoInputSlotsLockOnlyInsideTheirRange) {
  zeTexObjRenderer renderer(kRenderAPIOpenGL, false, nullptr);
  FakeRenderer input;
  // Outside 0-63: null and the lock stays free.
  for (int index : {-1, 64}) {
    EXPECT_EQ(renderer.LockVideoInput(index), nullptr) << index;
    EXPECT_EQ(renderer.VideoInputLockHolds(), 0) << index;
    renderer.SetVideoInput(index, &input);  // ignored
  }
  // The edges of the range, and an empty slot: the lock is held until the one unlock.
  for (int index : {0, 5, 63}) {
    EXPECT_EQ(renderer.LockVideoInput(index), nullptr) << index;
    EXPECT_EQ(renderer.VideoInputLockHolds(), 1) << index;
    renderer.UnlockVideoInput();
    EXPECT_EQ(renderer.VideoInputLockHolds(), 0) << index;
  }
  // Holding the lock, the same thread sets a slot and locks again.
  EXPECT_EQ(renderer.LockVideoInput(63), nullptr);
  renderer.SetVideoInput(63, &input);
  EXPECT_EQ(renderer.LockVideoInput(63), &input);
  EXPECT_EQ(renderer.VideoInputLockHolds(), 2);
  renderer.UnlockVideoInput();
  renderer.UnlockVideoInput();
  // Another thread waits for the slot while it is held; it gets it once the lock is given back.
  ASSERT_EQ(renderer.LockVideoInput(63), &input);
  zeInputRenderer* seen = nullptr;
  std::thread other([&] {
    seen = renderer.LockVideoInput(63);
    renderer.UnlockVideoInput();
  });
  renderer.SetVideoInput(63, nullptr);
  renderer.UnlockVideoInput();
  other.join();
  EXPECT_EQ(seen, nullptr);
  EXPECT_EQ(renderer.VideoInputLockHolds(), 0);
}

}  // namespace
