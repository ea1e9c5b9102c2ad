#include "zeapi/input/zeInputFinder.h"

#include <string>
#include <utility>

#include "zeapi/afx/zeWinAudioDeviceUtils.h"
#include "zeapi/base/zeStrings.h"
#include "zeapi/input/zeAudioInDevice.h"
#include "zeapi/input/zeBaseInput.h"
#include "zeapi/input/zeDShowDevices.h"
#include "zeapi/input/zeDShowInput.h"
#include "zeapi/input/zeDShowInputFinder.h"

namespace {

class FunctionFinder final : public IDeviceFinder {
 public:
  explicit FunctionFinder(std::function<void()> function) : function_(std::move(function)) {}
  void Find() override { function_(); }

 private:
  std::function<void()> function_;
};

bool SameUuid(zeBaseInput* input, std::string_view uuid) {
  const std::string own = input->GetUUID();
  return ze::EqualsNoCase(own.data(), own.size(), uuid.data(), uuid.size());
}

// Finders of kinds that layers above this one provide, one list per mode.
struct KindFinders {
  std::mutex lock;
  std::vector<zeInputFinder::AudioFinderFactory> factories;
};

KindFinders& AudioFinderRegistry() {
  // Never destroyed: a thread still at work as the process exits (a destruction's, a late stop's, an
  // engine's) may reach it.
  static KindFinders& registry = *new KindFinders;
  return registry;
}

KindFinders& VideoFinderRegistry() {
  static KindFinders& registry = *new KindFinders;
  return registry;
}

// The device makers of the input kinds, by kind.
struct DeviceMakers {
  std::mutex lock;
  std::vector<std::pair<int, zeInputFinder::DeviceMaker>> makers;
};

zeBaseInput* MakeCaptureInput(zeBaseInput& listed, const std::string&, const zeInputFinder&) {
  auto* capture = new zeDShowInput();
  capture->SetUpFromGeneric(&listed);
  return capture;
}

zeBaseInput* MakeWaveInput(zeBaseInput& listed, const std::string& id, const zeInputFinder&) {
  std::unique_ptr<zeAudioInDevice> device(zeAudioInDevice::Create(kInputWaveIn));
  if (!device || device->Open(id, listed.GetAudioChannelCount(), AUDIO_IN_FORMAT_INT16) != 0) return nullptr;
  return device.release();
}

// This layer's own kinds: the capture devices and the wave inputs.
DeviceMakers& DeviceMakerRegistry() {
  static DeviceMakers registry{{},
                               {{kInputDirectShowVideo, &MakeCaptureInput},
                                {kInputDirectShowAudio, &MakeCaptureInput},
                                {kInputWaveIn, &MakeWaveInput}}};
  return registry;
}

void AddRegistered(KindFinders& registry, zeInputFinder& finder,
                   std::vector<std::unique_ptr<IDeviceFinder>>& finders) {
  std::lock_guard lock(registry.lock);
  for (const zeInputFinder::AudioFinderFactory& make : registry.factories) {
    if (auto made = make(finder)) finders.push_back(std::move(made));
  }
}

}  // namespace

std::unique_ptr<IDeviceFinder> methodFinder(std::function<void()> function) {
  return std::make_unique<FunctionFinder>(std::move(function));
}

std::vector<std::unique_ptr<IDeviceFinder>> zeInputFinder::DefaultDeviceFinders(zeInputFinder& finder,
                                                                                int mode) {
  std::vector<std::unique_ptr<IDeviceFinder>> finders;
  if (mode == kModeVideo) {
    finders.push_back(std::make_unique<DirectShow::InputFinder>(&finder));
    AddRegistered(VideoFinderRegistry(), finder, finders);
  }
  if (mode == kModeAudio) {
    finders.push_back(methodFinder([&finder] { finder.FindWaveInDevices(); }));
    AddRegistered(AudioFinderRegistry(), finder, finders);
    // Capture devices' sound (test devices only: V4L2 carries none), at refreshes like the wave inputs.
    finders.push_back(
        methodFinder([&finder] { DirectShow::AddFoundDevices(DirectShow::DeviceKind::Audio, &finder); }));
  }
  return finders;
}

zeInputFinder::zeInputFinder(zeInputChangeListener* facade, int mode, DeviceFinderFactory factory,
                             std::weak_ptr<zeNDIHelper::FindInstance> ndiSearch)
    : facade_(facade), mode_(mode), ndiSearch_(std::move(ndiSearch)) {
  if (!factory) factory = &zeInputFinder::DefaultDeviceFinders;
  std::lock_guard guard(taskMutex_);
  task_ = std::async(std::launch::async, [this, factory] { AddDeviceFinderThread(factory); });
}

zeInputFinder::~zeInputFinder() {
  if (task_.valid()) task_.wait();
  task_ = {};
  // The watchers stop before the descriptors go, so none adds one to a list being emptied.
  while (!deviceFinders_.empty()) deviceFinders_.erase(deviceFinders_.begin());
  std::unique_lock lock(listLock_);
  for (zeBaseInput* input : inputs_) delete input;
  inputs_.clear();
}

void zeInputFinder::AddDeviceFinderThread(DeviceFinderFactory factory) {
  std::lock_guard task(taskMutex_);
  if (mode_ == kModeVideo || mode_ == kModeAudio) deviceFinders_ = factory(*this, mode_);
  std::lock_guard ready(readyMutex_);
  ready_ = true;
  readyChanged_.notify_all();
}

zeBaseInput* zeInputFinder::FindInput(std::string_view uuid) {
  std::shared_lock lock(listLock_);
  for (zeBaseInput* input : inputs_) {
    if (SameUuid(input, uuid)) return input;
  }
  return nullptr;
}

bool zeInputFinder::AddInput(zeBaseInput* input, bool replace) {
  if (input == nullptr) return false;
  const std::string uuid = input->GetUUID();
  std::unique_lock lock(listLock_);
  for (zeBaseInput*& entry : inputs_) {
    if (!SameUuid(entry, uuid)) continue;
    if (replace) {
      if (entry != input) delete entry;
      entry = input;
      input->SetAvailable(true);
      lock.unlock();
      Notify(input, kDeviceArrived);
      return true;
    }
    if (entry->IsAvailable()) return false;
    entry->SetAvailable(true);
    zeBaseInput* listed = entry;
    lock.unlock();
    Notify(listed, kDeviceArrived);
    return false;
  }
  inputs_.push_back(input);
  input->SetAvailable(true);
  lock.unlock();
  Notify(input, kDeviceArrived);
  return true;
}

bool zeInputFinder::RemoveInput(zeBaseInput* input) {
  if (input == nullptr) return false;
  const std::string uuid = input->GetUUID();
  std::unique_lock lock(listLock_);
  for (zeBaseInput* entry : inputs_) {
    if (!SameUuid(entry, uuid)) continue;
    if (!entry->IsAvailable()) return false;
    entry->SetAvailable(false);
    lock.unlock();
    Notify(input, kDeviceRemoved);
    return true;
  }
  return false;
}

void zeInputFinder::ForEachInput(const std::function<bool(zeBaseInput*)>& function) {
  std::shared_lock lock(listLock_);
  for (zeBaseInput* input : inputs_) {
    if (function(input)) return;
  }
}

void zeInputFinder::FinishStart() {
  std::future<void> task;
  {
    std::lock_guard guard(taskMutex_);  // the task is assigned under it; the task takes it first thing
    task = std::move(task_);
  }
  if (task.valid()) task.wait();
}

int zeInputFinder::Refresh() {
  {
    std::unique_lock lock(readyMutex_);
    readyChanged_.wait(lock, [this] { return ready_; });
  }
  if (mode_ == kModeAudio) {
    std::unique_lock lock(listLock_);
    for (zeBaseInput* input : inputs_) input->SetAvailable(false);
  }
  for (const auto& finder : deviceFinders_) finder->Find();
  std::shared_lock lock(listLock_);
  return static_cast<int>(inputs_.size());
}

zeBaseInput* zeInputFinder::GetInput(int index) {
  if (index < 0) return nullptr;
  std::shared_lock lock(listLock_);
  for (zeBaseInput* input : inputs_) {
    if (!input->IsAvailable()) continue;
    if (index-- == 0) return input;
  }
  return nullptr;
}

void zeInputFinder::Notify(zeBaseInput* input, zeDeviceChangeFlags flags) {
  if (facade_ == nullptr) return;
  if (mode_ == kModeVideo) facade_->ConfigurationChange(kDeviceTypeVideoInput, input, flags);
  if (mode_ == kModeAudio) facade_->ConfigurationChange(kDeviceTypeAudioInput, input, flags);
}

void zeInputFinder::RegisterAudioFinder(AudioFinderFactory factory) {
  std::lock_guard lock(AudioFinderRegistry().lock);
  AudioFinderRegistry().factories.push_back(std::move(factory));
}

zeInputFinder::DeviceMaker zeInputFinder::RegisterDeviceMaker(int kind, DeviceMaker maker) {
  std::lock_guard lock(DeviceMakerRegistry().lock);
  auto& makers = DeviceMakerRegistry().makers;
  const auto found =
      std::find_if(makers.begin(), makers.end(), [&](const auto& entry) { return entry.first == kind; });
  if (found == makers.end()) {
    makers.emplace_back(kind, std::move(maker));
    return {};
  }
  std::swap(found->second, maker);
  return maker;
}

zeBaseInput* zeInputFinder::MakeDevice(zeBaseInput& listed, const std::string& id) const {
  DeviceMaker maker;
  {
    std::lock_guard lock(DeviceMakerRegistry().lock);
    for (const auto& [kind, make] : DeviceMakerRegistry().makers)
      if (kind == listed.GetType()) maker = make;
  }
  return maker ? maker(listed, id, *this) : &listed;
}

void zeInputFinder::RegisterVideoFinder(VideoFinderFactory factory) {
  std::lock_guard lock(VideoFinderRegistry().lock);
  VideoFinderRegistry().factories.push_back(std::move(factory));
}

int zeInputFinder::FindWaveInDevices() {
  zeWinAudioDeviceUtils::EnumerateWaveInDevices(
      [this](const std::string& key, const std::string& name, const WAVEINCAPSW& caps) {
        zeBaseInput* listed = FindInput(key);
        if (listed && listed->IsAvailable()) return;
        if (!listed) {
          auto* descriptor = new zeBaseInput(kInputWaveIn);
          descriptor->SetUUID(key);
          descriptor->SetName(name);
          descriptor->SetAudioDescription(caps.wChannels, zeAudioFormat(48000, 16));
          if (!AddInput(descriptor, false)) delete descriptor;
          return;
        }
        AddInput(listed, false);
      });
  return 0;
}
