// Live inputs at the compositor: the registry of input audio, and its pass over the live inputs' slots.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "CompositorFixture.h"
#include "zeapi/afx/zeAudioTypes.h"
#include "zeapi/compositor/driver/zeFrameDriver.h"
#include "zeapi/input/zeLiveInputs.h"
#include "zeapi/slide/zeInputRenderer.h"

namespace {

// Counts what the compositor asks of a renderer; it has no input of its own.
class FakeRenderer : public zeInputRenderer {
 public:
  zeTexture* GetVideoTexture(int, int*, int*) override { return nullptr; }
  int GetFieldOrder() override { return -1; }
  int AddAudioObj(zeAudioObj*) override { return -1; }
  bool RemoveAudioObj(zeAudioObj*) override { return false; }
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
  EXPECT_TRUE(entry.autoOnInputs.empty());
  EXPECT_EQ(entry.pendingAutoOffSource, source) << "a source waits until it is placed";
  inputs.Forget(source);
  ASSERT_TRUE(inputs.Find(&input, &entry));
  EXPECT_EQ(entry.pendingAutoOffSource, nullptr);
  renderer.EnableAudioInputAutoOn(&input, layers, 2);
  ASSERT_TRUE(inputs.Find(&input, &entry));
  EXPECT_EQ(entry.autoOnInputs, (std::vector<int>{2, 5}));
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
  EXPECT_EQ(entry.autoOnInputs, std::vector<int>{1}) << "settings stay as they were";
}

// Records what the compositor hands the audio engine's registry, and whether the video-input slots
// were held while the frame pass read them.
class RecordingAudioInputs : public zeAudioInputs {
 public:
  struct UpdateCall {
    const _audioChannelInfo* channels;
    int count, mode;
    double level;
    bool foreground;
    double time;
  };
  struct Pass {
    double time;
    int frame;
    zeInputRenderer* slot5;
    int count, holds;
  };
  RecordingAudioInputs(zeLiveInputs* owner, std::vector<UpdateCall>* updates, std::vector<Pass>* passes)
      : owner_(owner), updates_(updates), passes_(passes) {}
  void UpdateObject(zeInputRenderer* renderer, const _audioChannelInfo* channels, int count, double level, int mode,
                    bool foreground, double time) override {
    zeAudioInputs::UpdateObject(renderer, channels, count, level, mode, foreground, time);
    updates_->push_back({channels, count, mode, level, foreground, time});
  }
  void Update(double time, int frame, zeInputRenderer* const* slots, int count) override {
    passes_->push_back({time, frame, slots[5], count, owner_->LockHolds()});
  }

 private:
  zeLiveInputs* owner_;
  std::vector<UpdateCall>* updates_;
  std::vector<Pass>* passes_;
};

// An input's update reaches the registry with the render time; every frame's base render runs the
// registry's pass once, with its render time, the output frame counter and the 64 slots held.
TEST_F(CompositorTest, InputAudioUpdatesAndTheFramePassReachTheRegistry) {
  zeLiveInputs inputs;
  Make(false, &inputs);
  std::vector<RecordingAudioInputs::UpdateCall> updates;
  std::vector<RecordingAudioInputs::Pass> passes;
  renderer->SetAudioInputs(std::make_unique<RecordingAudioInputs>(&inputs, &updates, &passes));
  renderer->Restart();
  FakeRenderer input, unregistered;
  renderer->AddAudioObject(&input);
  inputs.SetSlotRenderer(5, &input);
  zeSteppedFrameDriver driver(*renderer, &*clock);
  std::vector<double> times;
  for (int n = 0; n < 4; ++n) {
    driver.Frame();
    times.push_back(renderer->GetRenderTime());
  }
  // The frame that starts the compositor may come before the first pass; every one after has one.
  ASSERT_GE(passes.size(), 3u);
  ASSERT_LE(passes.size(), times.size());
  const size_t skipped = times.size() - passes.size();
  for (size_t n = 0; n < passes.size(); ++n) {
    SCOPED_TRACE(n);
    EXPECT_EQ(passes[n].time, times[n + skipped]);
    EXPECT_EQ(passes[n].frame, passes[0].frame + static_cast<int>(n));
    EXPECT_EQ(passes[n].slot5, &input);
    EXPECT_EQ(passes[n].count, 64);
    EXPECT_EQ(passes[n].holds, 1);
  }
  std::vector<_audioChannelInfo> channels(2);
  renderer->UpdateAudioObject(&input, channels.data(), 2, 0.5, 2, true);
  renderer->UpdateAudioObject(&unregistered, nullptr, 0, 1.0, 1, false);
  ASSERT_EQ(updates.size(), 2u);
  EXPECT_EQ(updates[0].channels, channels.data());
  EXPECT_EQ(updates[0].count, 2);
  EXPECT_EQ(updates[0].level, 0.5);
  EXPECT_EQ(updates[0].mode, 2);
  EXPECT_TRUE(updates[0].foreground);
  EXPECT_EQ(updates[0].time, times.back());
  EXPECT_FALSE(updates[1].foreground);
  // The registry keeps the mode of a registered input and ignores the other.
  zeAudioInputs::Entry entry;
  ASSERT_TRUE(renderer->AudioInputs().Find(&input, &entry));
  EXPECT_EQ(entry.mode, 2);
  EXPECT_FALSE(renderer->AudioInputs().Find(&unregistered, nullptr));
  EXPECT_TRUE(driver.Stop(true));
}

}  // namespace
