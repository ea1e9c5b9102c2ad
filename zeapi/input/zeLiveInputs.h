#pragma once
// The engine's live inputs in one place: the two input lists, the device objects in use with their
// references, the 64 video input slots (each a renderer, the device it was last given and what
// that device was set up with), the renderers of live video objects and of audio objects, and the
// slots waiting to be emptied at a frame start. The facade makes and changes them; the
// compositor's audio pass reads the slots.
//
// One recursive lock guards every table. A caller whose steps must see the tables agree holds it
// across them (`Hold`, or `Slot` for one slot's renderer); the lists are used outside it, as their
// refreshes tell the facade of changes, which takes it again from other threads.
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "zeapi/afx/zeAudioTypes.h"
#include "zeapi/base/zeCriticalSection.h"

class zeAudioObj;
class zeBaseInput;
class zeInputFinder;
class zeInputRenderer;

class zeLiveInputs {
 public:
  static constexpr int kSlots = 64;
  static bool ValidSlot(int slot) { return slot >= 0 && slot < kSlots; }

  // What a device was set up with in a slot; the channel records are copied, not the caller's
  // pointer kept.
  struct SlotParams {
    int modeIndex = 0;
    std::string audioDeviceID;
    std::vector<_audioChannelInfo> audioChannels;
    double audioLevel = 1.0;
    int alphaType = 0;
  };
  // An audio input's object as the facade made it: what its removal gives back.
  struct AudioObject {
    std::string id;
    zeBaseInput* device = nullptr;
    zeAudioObj* object = nullptr;
  };
  // What giving back a device reference left.
  enum class Release { kHeld, kLast, kUnknown };

  using Hold = std::unique_lock<zeCriticalSection>;

  // A slot's renderer with the lock held for the scope; for a slot outside 0-63 the lock is not
  // taken and the renderer is null.
  class Slot {
   public:
    Slot(zeLiveInputs& inputs, int slot);
    ~Slot() { Unlock(); }
    Slot(const Slot&) = delete;
    Slot& operator=(const Slot&) = delete;
    void Unlock();
    zeInputRenderer* get() const { return renderer_; }

   private:
    zeLiveInputs& inputs_;
    zeInputRenderer* renderer_ = nullptr;
    bool locked_ = false;
  };

  zeLiveInputs();
  // Deletes the devices still in use, then the lists.
  ~zeLiveInputs();
  zeLiveInputs(const zeLiveInputs&) = delete;
  zeLiveInputs& operator=(const zeLiveInputs&) = delete;

  Hold Lock() { return Hold(lock_); }
  // Holds outstanding on the lock over all threads (diagnostics and tests).
  int32_t LockHolds() const { return lock_.HoldCount(); }

  // The lists, from Start to Stop (null outside).
  void Start(std::unique_ptr<zeInputFinder> video, std::unique_ptr<zeInputFinder> audio);
  bool Running();
  zeInputFinder* VideoList();
  zeInputFinder* AudioList();
  // Deletes every device still in use (a screen-mirroring receiver belongs to the video list,
  // which keeps it), then the lists, and forgets the records of slots and objects. The slots keep
  // their renderers.
  void Stop();

  // The slots' renderers.
  void SetSlotRenderer(int slot, zeInputRenderer* renderer);
  // Runs `read` on the 64 renderers with the lock held: none is taken out meanwhile.
  template <typename Read>
  void ReadSlots(Read&& read) {
    Hold hold = Lock();
    read(renderers_.data(), kSlots);
  }
  // Empties every slot; the renderers go to the caller.
  std::vector<zeInputRenderer*> TakeSlotRenderers();
  // Each slot's current devices are remembered for SwitchedDevices.
  void SaveSlotDevices();
  // The video and audio device the slot had when they were last saved.
  std::pair<zeBaseInput*, zeBaseInput*> SavedDevices(int slot);

  // The device id each slot was last given (none before the first).
  void SetSlotDevice(int slot, const std::string& id);
  std::optional<std::string> SlotDevice(int slot);
  std::vector<int> SlotsOfDevice(const std::string& id);
  // Parameters by device id: the first a device is given stay until UpdateParams changes them.
  void RememberParams(const std::string& id, SlotParams params);
  void UpdateParams(const std::string& id, SlotParams params);
  std::optional<SlotParams> Params(const std::string& id);

  // Devices in use, in the order they were first taken, each with its references.
  zeBaseInput* FindInUse(std::string_view id);
  bool InUse(const zeBaseInput* device);
  void AddReference(zeBaseInput* device);
  // kLast: the last reference went and the device is no longer listed; the caller stops it.
  Release ReleaseReference(zeBaseInput* device);
  void ForEachInUse(const std::function<void(zeBaseInput*)>& visit);
  // Takes the devices `which` picks out of the table; the caller deletes them.
  std::vector<zeBaseInput*> TakeInUse(const std::function<bool(const zeBaseInput*)>& which);

  // Live video objects' private renderers.
  void AddLiveRenderer(zeInputRenderer* renderer);
  void RemoveLiveRenderer(zeInputRenderer* renderer);
  // Takes the device out of every slot and live renderer that still shows it.
  void DetachEverywhere(zeBaseInput* device);
  // Every slot, live and audio renderer lets go of its devices; the live renderers are forgotten.
  void DetachAll();

  // Audio objects, and the sources asked for while they were missing.
  void RequestAudioObject(const std::string& id);
  // `takesRequest`: the renderer becomes the request's even when another one held it.
  void AddAudioObject(zeInputRenderer* renderer, AudioObject entry, bool takesRequest);
  // The renderer's entry, taken out with the request it answered.
  std::optional<AudioObject> TakeAudioObject(zeInputRenderer* renderer);
  // Whether a source was asked for and has no object yet.
  bool AwaitsAudioObject(const std::string& id);

  // Slots whose devices a frame start detaches.
  void QueueRemoval(int slot);
  std::vector<int> TakeRemovals();

 private:
  struct InUseEntry {
    zeBaseInput* device;
    uint16_t references;
  };
  InUseEntry* Entry(const zeBaseInput* device);

  mutable zeCriticalSection lock_;
  std::unique_ptr<zeInputFinder> videoList_;
  std::unique_ptr<zeInputFinder> audioList_;
  std::array<zeInputRenderer*, kSlots> renderers_{};
  std::array<std::optional<std::string>, kSlots> slotDevices_{};
  std::array<std::pair<zeBaseInput*, zeBaseInput*>, kSlots> saved_{};
  std::unordered_map<std::string, SlotParams> params_;
  std::vector<InUseEntry> inUse_;
  std::vector<zeInputRenderer*> liveRenderers_;
  std::unordered_map<zeInputRenderer*, AudioObject> audioObjects_;
  // Sources asked for, with the renderer made for each (null while the source is missing).
  std::unordered_map<std::string, zeInputRenderer*> requestedAudio_;
  std::vector<int> removals_;
};
