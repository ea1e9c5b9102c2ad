#pragma once
// The pacing of an output kind whose device takes frames from buffers of its own, at its own pace,
// and starts together with the others of its kind (a card's frame ring, its playback group, its
// sound). One scheduler per kind and channel, made by the kind the first time the channel restarts
// an output of it; the channel drives it through restarts, readbacks and its stop without knowing
// the kind.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

class zeAudioOut;
class zeBaseOutput;

class zeDeviceScheduler {
 public:
  // Slots with their outputs of the kind, in slot order.
  using Slots = std::vector<std::pair<int, zeBaseOutput*>>;

  virtual ~zeDeviceScheduler() = default;

  // A restart or the channel's stop: the slot's device stops, flushing what it holds, and lets its
  // sound go from `audio` (when given).
  virtual void Stop(int slot, zeBaseOutput* output, zeAudioOut* audio) = 0;
  // A restart, once the kind's outputs are stopped: which of them start together (`groupSync`: the
  // channel asks for it).
  virtual void PlanStart(const Slots& slots, bool groupSync) = 0;
  // A restart, once the output itself started: its device starts taking frames and, when `audio`
  // is given, the mix's sound.
  virtual void Start(int slot, zeBaseOutput* output, zeAudioOut* audio) = 0;
  // After a restart, outside the outputs lock: waits, bounded, until the devices that start together
  // can.
  virtual void AwaitStart() {}
  // The readback thread's hand-off of the slot's frame; false when the device had no room for it.
  virtual bool Schedule(int slot, const uint8_t* pixels, size_t size) = 0;
  // After a readback pass that handed frames on, under the outputs lock.
  virtual void AfterReadback() = 0;
};

// What an output names to have its device scheduled: one per kind, for the program's life.
struct zeDeviceSchedulerKind {
  // `countFrame(row)` counts a frame shown in the channel's statistics row (the output's slot + 1).
  std::unique_ptr<zeDeviceScheduler> (*make)(std::function<void(int)> countFrame) = nullptr;
};
