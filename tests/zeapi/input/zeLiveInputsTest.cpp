// The live inputs' owner: its video input slots under the one lock, the references of devices in
// use, detaching a device from every renderer, the audio objects' requests, and its stop.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "InputFrameRecorder.h"
#include "zeapi/input/zeBaseInput.h"
#include "zeapi/input/zeLiveInputs.h"

namespace {

// Keeps the devices it is given; nothing is drawn.
class FakeRenderer : public tavtest::InputFrameRecorder {
 public:
  void SetAudioInput(zeBaseInput* input) override { audio = input; }
  void SetVideoInput(zeBaseInput* input) override { video = input; }
  zeBaseInput* GetAudioInput() override { return audio; }
  zeBaseInput* GetVideoInput() override { return video; }
  zeBaseInput* video = nullptr;
  zeBaseInput* audio = nullptr;
};

// Counts its deletion.
class CountedInput : public zeBaseInput {
 public:
  CountedInput(inputDeviceType type, int* deleted) : zeBaseInput(type), deleted_(deleted) {}
  ~CountedInput() override { ++*deleted_; }

 private:
  int* deleted_;
};

TEST(LiveInputOwner, VideoInputSlotsLockOnlyInsideTheirRange) {
  zeLiveInputs inputs;
  FakeRenderer input;
  // Outside 0-63: null and the lock stays free.
  for (int index : {-1, 64}) {
    zeLiveInputs::Slot slot(inputs, index);
    EXPECT_EQ(slot.get(), nullptr) << index;
    EXPECT_EQ(inputs.LockHolds(), 0) << index;
    inputs.SetSlotRenderer(index, &input);  // ignored
  }
  // The edges of the range, and an empty slot: the lock is held until the slot is let go.
  for (int index : {0, 5, 63}) {
    {
      zeLiveInputs::Slot slot(inputs, index);
      EXPECT_EQ(slot.get(), nullptr) << index;
      EXPECT_EQ(inputs.LockHolds(), 1) << index;
    }
    EXPECT_EQ(inputs.LockHolds(), 0) << index;
  }
  // Holding the lock, the same thread sets a slot and locks again.
  {
    zeLiveInputs::Slot empty(inputs, 63);
    EXPECT_EQ(empty.get(), nullptr);
    inputs.SetSlotRenderer(63, &input);
    zeLiveInputs::Slot set(inputs, 63);
    EXPECT_EQ(set.get(), &input);
    EXPECT_EQ(inputs.LockHolds(), 2);
  }
  // Another thread waits for the slot while it is held; it gets it once the lock is given back.
  zeInputRenderer* seen = &input;
  {
    zeLiveInputs::Slot held(inputs, 63);
    ASSERT_EQ(held.get(), &input);
    std::thread other([&] { seen = zeLiveInputs::Slot(inputs, 63).get(); });
    inputs.SetSlotRenderer(63, nullptr);
    held.Unlock();
    other.join();
  }
  EXPECT_EQ(seen, nullptr);
  EXPECT_EQ(inputs.LockHolds(), 0);
  // The audio pass sees the 64 slots with the lock held.
  inputs.SetSlotRenderer(7, &input);
  inputs.ReadSlots([&](zeInputRenderer* const* slots, int count) {
    EXPECT_EQ(count, 64);
    EXPECT_EQ(slots[7], &input);
    EXPECT_EQ(inputs.LockHolds(), 1);
  });
  EXPECT_EQ(inputs.TakeSlotRenderers(), std::vector<zeInputRenderer*>{&input});
  EXPECT_EQ(zeLiveInputs::Slot(inputs, 7).get(), nullptr);
}

TEST(LiveInputOwner, ADeviceStaysInUseUntilItsLastReferenceGoes) {
  zeLiveInputs inputs;
  zeBaseInput camera(kInputDirectShowVideo), other(kInputDirectShowVideo);
  camera.SetUUID("cam");
  other.SetUUID("other");
  EXPECT_EQ(inputs.ReleaseReference(&camera), zeLiveInputs::Release::kUnknown);
  inputs.AddReference(&camera);
  inputs.AddReference(&other);
  inputs.AddReference(&camera);
  EXPECT_EQ(inputs.FindInUse("cam"), &camera);
  EXPECT_EQ(inputs.ReleaseReference(&camera), zeLiveInputs::Release::kHeld);
  EXPECT_TRUE(inputs.InUse(&camera));
  EXPECT_EQ(inputs.ReleaseReference(&camera), zeLiveInputs::Release::kLast);
  EXPECT_FALSE(inputs.InUse(&camera));
  EXPECT_EQ(inputs.FindInUse("cam"), nullptr);
  EXPECT_EQ(inputs.ReleaseReference(&camera), zeLiveInputs::Release::kUnknown);
  EXPECT_EQ(inputs.FindInUse("other"), &other);
  // The owner's stop would delete what is still in use.
  EXPECT_EQ(inputs.ReleaseReference(&other), zeLiveInputs::Release::kLast);
}

TEST(LiveInputOwner, ADetachedDeviceLeavesEverySlotAndLiveRendererThatShowsIt) {
  zeLiveInputs inputs;
  zeBaseInput camera(kInputDirectShowVideo), microphone(kInputWaveIn);
  FakeRenderer slot, live, unrelated;
  slot.video = &camera;
  slot.audio = &microphone;
  live.video = &camera;
  live.audio = &camera;
  unrelated.video = &microphone;
  inputs.SetSlotRenderer(0, &slot);
  inputs.AddLiveRenderer(&live);
  inputs.AddLiveRenderer(&unrelated);
  inputs.DetachEverywhere(&camera);
  EXPECT_EQ(slot.video, nullptr);
  EXPECT_EQ(slot.audio, &microphone);
  EXPECT_EQ(live.video, nullptr);
  EXPECT_EQ(live.audio, nullptr);
  EXPECT_EQ(unrelated.video, &microphone);
  // A renderer taken out of the list is no longer reached.
  inputs.RemoveLiveRenderer(&unrelated);
  inputs.DetachEverywhere(&microphone);
  EXPECT_EQ(slot.audio, nullptr);
  EXPECT_EQ(unrelated.video, &microphone);
  inputs.TakeSlotRenderers();
}

TEST(LiveInputOwner, AnAudioObjectAnswersTheRequestForItsSource) {
  zeLiveInputs inputs;
  FakeRenderer first, second, device;
  EXPECT_FALSE(inputs.AwaitsAudioObject("mic"));
  inputs.RequestAudioObject("mic");
  EXPECT_TRUE(inputs.AwaitsAudioObject("mic"));
  inputs.AddAudioObject(&first, {"mic", nullptr, nullptr}, false);
  EXPECT_FALSE(inputs.AwaitsAudioObject("mic"));
  // A second object of a video device's sound leaves the request with the first; taking the
  // second back keeps it answered.
  inputs.AddAudioObject(&second, {"mic", nullptr, nullptr}, false);
  ASSERT_TRUE(inputs.TakeAudioObject(&second));
  EXPECT_FALSE(inputs.AwaitsAudioObject("mic"));
  // An audio device's object takes the request over, and taking it back forgets the request.
  inputs.AddAudioObject(&device, {"mic", nullptr, nullptr}, true);
  const std::optional<zeLiveInputs::AudioObject> taken = inputs.TakeAudioObject(&device);
  ASSERT_TRUE(taken);
  EXPECT_EQ(taken->id, "mic");
  EXPECT_FALSE(inputs.TakeAudioObject(&device)) << "taken once";
  inputs.RequestAudioObject("mic");
  EXPECT_TRUE(inputs.AwaitsAudioObject("mic")) << "a new request after the answer was taken back";
}

TEST(LiveInputOwner, TheFirstParametersOfADeviceStayUntilUpdated) {
  zeLiveInputs inputs;
  zeLiveInputs::SlotParams first, second;
  first.modeIndex = 1;
  second.modeIndex = 2;
  inputs.UpdateParams("cam", second);
  EXPECT_FALSE(inputs.Params("cam")) << "an update changes known parameters only";
  inputs.RememberParams("cam", first);
  inputs.RememberParams("cam", second);
  EXPECT_EQ(inputs.Params("cam")->modeIndex, 1);
  inputs.UpdateParams("cam", second);
  EXPECT_EQ(inputs.Params("cam")->modeIndex, 2);
}

TEST(LiveInputOwner, StoppingDeletesTheDevicesInUseButTheReceiversAndForgetsTheRecords) {
  int deleted = 0;
  auto* camera = new CountedInput(kInputDirectShowVideo, &deleted);
  auto* card = new CountedInput(kInputDeckLink, &deleted);
  CountedInput receiver(kInputAirPlay, &deleted);
  FakeRenderer slot;
  zeLiveInputs inputs;
  inputs.AddReference(camera);
  inputs.AddReference(card);
  inputs.AddReference(&receiver);
  inputs.SetSlotRenderer(3, &slot);
  inputs.SetSlotDevice(3, "cam");
  inputs.RememberParams("cam", {});
  inputs.QueueRemoval(3);
  inputs.Stop();
  EXPECT_EQ(deleted, 2);
  EXPECT_FALSE(inputs.InUse(&receiver));
  EXPECT_FALSE(inputs.SlotDevice(3));
  EXPECT_FALSE(inputs.Params("cam"));
  EXPECT_EQ(zeLiveInputs::Slot(inputs, 3).get(), &slot) << "the slots keep their renderers";
  EXPECT_EQ(inputs.TakeRemovals(), std::vector<int>{3});
  EXPECT_TRUE(inputs.TakeRemovals().empty());
  inputs.TakeSlotRenderers();
}

}  // namespace
