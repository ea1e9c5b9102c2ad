#include "zeapi/input/zeLiveInputs.h"

#include <algorithm>

#include "zeapi/input/zeBaseInput.h"
#include "zeapi/input/zeInputFinder.h"
#include "zeapi/slide/zeInputRenderer.h"

zeLiveInputs::Slot::Slot(zeLiveInputs& inputs, int slot) : inputs_(inputs) {
  if (!ValidSlot(slot)) return;
  inputs_.lock_.Lock();
  locked_ = true;
  renderer_ = inputs_.renderers_[static_cast<size_t>(slot)];
}

void zeLiveInputs::Slot::Unlock() {
  if (locked_) inputs_.lock_.Unlock();
  locked_ = false;
}

zeLiveInputs::zeLiveInputs() = default;

zeLiveInputs::~zeLiveInputs() { Stop(); }

void zeLiveInputs::Start(std::unique_ptr<zeInputFinder> video, std::unique_ptr<zeInputFinder> audio) {
  Hold hold = Lock();
  videoList_ = std::move(video);
  audioList_ = std::move(audio);
}

bool zeLiveInputs::Running() {
  Hold hold = Lock();
  return videoList_ != nullptr;
}

zeInputFinder* zeLiveInputs::VideoList() {
  Hold hold = Lock();
  return videoList_.get();
}

zeInputFinder* zeLiveInputs::AudioList() {
  Hold hold = Lock();
  return audioList_.get();
}

void zeLiveInputs::Stop() {
  // Devices and lists end their threads as they go, and those threads may be telling the facade of
  // a change, which takes the lock: they go after it is released.
  std::vector<zeBaseInput*> devices = TakeInUse([](const zeBaseInput* device) { return device->GetType() != kInputAirPlay; });
  std::unique_ptr<zeInputFinder> video, audio;
  {
    Hold hold = Lock();
    inUse_.clear();
    // What the slots were given and the objects' records start again with the next lists.
    slotDevices_ = {};
    saved_ = {};
    params_.clear();
    liveRenderers_.clear();
    audioObjects_.clear();
    requestedAudio_.clear();
    video = std::move(videoList_);
    audio = std::move(audioList_);
  }
  for (zeBaseInput* device : devices) delete device;
  video.reset();
  audio.reset();
}

void zeLiveInputs::SetSlotRenderer(int slot, zeInputRenderer* renderer) {
  if (!ValidSlot(slot)) return;
  Hold hold = Lock();
  renderers_[static_cast<size_t>(slot)] = renderer;
}

std::vector<zeInputRenderer*> zeLiveInputs::TakeSlotRenderers() {
  Hold hold = Lock();
  std::vector<zeInputRenderer*> taken;
  for (zeInputRenderer*& renderer : renderers_) {
    if (renderer != nullptr) taken.push_back(std::exchange(renderer, nullptr));
  }
  return taken;
}

void zeLiveInputs::SaveSlotDevices() {
  Hold hold = Lock();
  for (size_t slot = 0; slot < renderers_.size(); ++slot) {
    zeInputRenderer* renderer = renderers_[slot];
    saved_[slot] = renderer != nullptr ? std::pair(renderer->GetVideoInput(), renderer->GetAudioInput())
                                       : std::pair<zeBaseInput*, zeBaseInput*>();
  }
}

std::pair<zeBaseInput*, zeBaseInput*> zeLiveInputs::SavedDevices(int slot) {
  if (!ValidSlot(slot)) return {};
  Hold hold = Lock();
  return saved_[static_cast<size_t>(slot)];
}

void zeLiveInputs::SetSlotDevice(int slot, const std::string& id) {
  if (!ValidSlot(slot)) return;
  Hold hold = Lock();
  slotDevices_[static_cast<size_t>(slot)] = id;
}

std::optional<std::string> zeLiveInputs::SlotDevice(int slot) {
  if (!ValidSlot(slot)) return std::nullopt;
  Hold hold = Lock();
  return slotDevices_[static_cast<size_t>(slot)];
}

std::vector<int> zeLiveInputs::SlotsOfDevice(const std::string& id) {
  Hold hold = Lock();
  std::vector<int> slots;
  for (int slot = 0; slot < kSlots; ++slot) {
    if (slotDevices_[static_cast<size_t>(slot)] == id) slots.push_back(slot);
  }
  return slots;
}

void zeLiveInputs::RememberParams(const std::string& id, SlotParams params) {
  Hold hold = Lock();
  params_.try_emplace(id, std::move(params));
}

void zeLiveInputs::UpdateParams(const std::string& id, SlotParams params) {
  Hold hold = Lock();
  if (const auto stored = params_.find(id); stored != params_.end()) stored->second = std::move(params);
}

std::optional<zeLiveInputs::SlotParams> zeLiveInputs::Params(const std::string& id) {
  Hold hold = Lock();
  const auto stored = params_.find(id);
  if (stored == params_.end()) return std::nullopt;
  return stored->second;
}

zeLiveInputs::InUseEntry* zeLiveInputs::Entry(const zeBaseInput* device) {
  const auto found = std::find_if(inUse_.begin(), inUse_.end(), [device](const InUseEntry& e) { return e.device == device; });
  return found != inUse_.end() ? &*found : nullptr;
}

zeBaseInput* zeLiveInputs::FindInUse(std::string_view id) {
  Hold hold = Lock();
  for (const InUseEntry& entry : inUse_) {
    if (entry.device->GetUUID() == id) return entry.device;
  }
  return nullptr;
}

bool zeLiveInputs::InUse(const zeBaseInput* device) {
  Hold hold = Lock();
  return Entry(device) != nullptr;
}

void zeLiveInputs::AddReference(zeBaseInput* device) {
  Hold hold = Lock();
  if (InUseEntry* entry = Entry(device)) {
    ++entry->references;
    return;
  }
  inUse_.push_back({device, 1});
}

zeLiveInputs::Release zeLiveInputs::ReleaseReference(zeBaseInput* device) {
  Hold hold = Lock();
  InUseEntry* entry = Entry(device);
  if (entry == nullptr) return Release::kUnknown;
  if (entry->references >= 2) {
    --entry->references;
    return Release::kHeld;
  }
  inUse_.erase(inUse_.begin() + (entry - inUse_.data()));
  return Release::kLast;
}

void zeLiveInputs::ForEachInUse(const std::function<void(zeBaseInput*)>& visit) {
  Hold hold = Lock();
  for (const InUseEntry& entry : inUse_) visit(entry.device);
}

std::vector<zeBaseInput*> zeLiveInputs::TakeInUse(const std::function<bool(const zeBaseInput*)>& which) {
  Hold hold = Lock();
  std::vector<zeBaseInput*> taken;
  std::erase_if(inUse_, [&](const InUseEntry& entry) {
    if (!which(entry.device)) return false;
    taken.push_back(entry.device);
    return true;
  });
  return taken;
}

void zeLiveInputs::AddLiveRenderer(zeInputRenderer* renderer) {
  Hold hold = Lock();
  liveRenderers_.push_back(renderer);
}

void zeLiveInputs::RemoveLiveRenderer(zeInputRenderer* renderer) {
  Hold hold = Lock();
  std::erase(liveRenderers_, renderer);
}

void zeLiveInputs::DetachEverywhere(zeBaseInput* device) {
  const auto detach = [device](zeInputRenderer* renderer) {
    if (renderer == nullptr) return;
    if (renderer->GetVideoInput() == device) renderer->SetVideoInput(nullptr);
    if (renderer->GetAudioInput() == device) renderer->SetAudioInput(nullptr);
  };
  Hold hold = Lock();
  std::for_each(renderers_.begin(), renderers_.end(), detach);
  std::for_each(liveRenderers_.begin(), liveRenderers_.end(), detach);
}

void zeLiveInputs::DetachAll() {
  const auto detach = [](zeInputRenderer* renderer) {
    if (renderer == nullptr) return;
    renderer->SetVideoInput(nullptr);
    renderer->SetAudioInput(nullptr);
  };
  Hold hold = Lock();
  std::for_each(renderers_.begin(), renderers_.end(), detach);
  std::for_each(liveRenderers_.begin(), liveRenderers_.end(), detach);
  liveRenderers_.clear();
  // Audio objects may outlive the inputs too: the core removes them after the engine's inputs are gone.
  for (auto& [renderer, entry] : audioObjects_) renderer->SetAudioInput(nullptr);
}

void zeLiveInputs::RequestAudioObject(const std::string& id) {
  Hold hold = Lock();
  requestedAudio_.try_emplace(id, nullptr);
}

void zeLiveInputs::AddAudioObject(zeInputRenderer* renderer, AudioObject entry, bool takesRequest) {
  Hold hold = Lock();
  const std::string id = entry.id;
  audioObjects_[renderer] = std::move(entry);
  auto [request, inserted] = requestedAudio_.try_emplace(id, renderer);
  if (!inserted && (takesRequest || request->second == nullptr)) request->second = renderer;
}

std::optional<zeLiveInputs::AudioObject> zeLiveInputs::TakeAudioObject(zeInputRenderer* renderer) {
  Hold hold = Lock();
  const auto found = audioObjects_.find(renderer);
  if (found == audioObjects_.end()) return std::nullopt;
  AudioObject entry = std::move(found->second);
  audioObjects_.erase(found);
  if (const auto request = requestedAudio_.find(entry.id); request != requestedAudio_.end() && request->second == renderer) {
    requestedAudio_.erase(request);
  }
  return entry;
}

bool zeLiveInputs::AwaitsAudioObject(const std::string& id) {
  Hold hold = Lock();
  const auto request = requestedAudio_.find(id);
  return request != requestedAudio_.end() && request->second == nullptr;
}

void zeLiveInputs::QueueRemoval(int slot) {
  Hold hold = Lock();
  removals_.push_back(slot);
}

std::vector<int> zeLiveInputs::TakeRemovals() {
  Hold hold = Lock();
  return std::exchange(removals_, {});
}
