#include "zeapi/output/zeOutputFinder.h"

#include <algorithm>
#include <mutex>
#include <utility>

#include "zeapi/base/zeMessage.h"
#include "zeapi/base/zeStrings.h"
#include "zeapi/output/zeDVIOutput.h"
#include <memory>

namespace {

bool SameText(std::string_view a, std::string_view b) { return ze::EqualsNoCase(a.data(), a.size(), b.data(), b.size()); }

const char* TypeName(int32_t type) {
  switch (type) {
    case 0: return "Generic";
    case 1: return "DVI";
    case 2: return "Decklink";
    case 3: return "AJA";
    case 4: return "NDI";
    case 5: return "Syphon";
    case 6: return "DirectShow";
    case 8: return "Record";
    case 9: return "WindowedOutput";
    default: return "";
  }
}

}  // namespace

namespace {

// The hardware families that layers above this one provide.
struct Families {
  std::mutex lock;
  std::vector<zeOutputFinder::HardwareFamily> families;
};

Families& FamilyRegistry() {
  // Never destroyed: a thread still at work as the process exits (a destruction's, a late stop's, an
  // engine's) may reach it.
  static Families& registry = *new Families;
  return registry;
}

std::vector<zeOutputFinder::HardwareFamily> RegisteredFamilies() {
  std::lock_guard lock(FamilyRegistry().lock);
  return FamilyRegistry().families;
}

}  // namespace

void zeOutputFinder::RegisterHardwareFamily(HardwareFamily family) {
  std::lock_guard lock(FamilyRegistry().lock);
  FamilyRegistry().families.push_back(std::move(family));
}

zeOutputFinder::zeOutputFinder(DisplayOutputMaker maker) : maker_(std::move(maker)) {
  if (!maker_) maker_ = [] { return new zeDVIOutputGL(); };
  for (const HardwareFamily& family : RegisteredFamilies()) {
    if (family.made) family.made();
  }
}

zeOutputFinder::~zeOutputFinder() {
  for (std::function<void()>& unfollow : unfollow_) {
    if (unfollow) unfollow();
  }
}

void zeOutputFinder::SetParent(zeOutputFinderParent* parent) {
  parent_ = parent;
  if (!parent || following_) return;
  following_ = true;
  for (const HardwareFamily& family : RegisteredFamilies()) {
    if (family.follow) unfollow_.push_back(family.follow(*this));
  }
}

void zeOutputFinder::HardwareArrived(zeBaseOutput* output, bool made) {
  if (made) AddHardDevice(output);
  if (!parent_) return;
  output->SetAvailable(true);
  parent_->ConfigurationChange(0, output, 0x10);
  parent_->RenderClockSourceChange();
}

void zeOutputFinder::HardwareLeft(zeBaseOutput* output) {
  if (!output || !parent_) return;
  output->SetAvailable(false);
  parent_->ConfigurationChange(0, output, 0x20);
  parent_->RenderClockSourceChange();
}

int zeOutputFinder::FindDevices() {
  if (newMonitors_.load() != 0) {
    ++walks_;
    for (const auto& monitor : tavplatform::display::Platform::Instance().Monitors()) EnumMonitor(monitor);
    newMonitors_.exchange(0);
  }
  std::shared_lock<std::shared_mutex> lock(hardwareLock_);
  return static_cast<int>(hardware_.size());
}

void zeOutputFinder::EnumMonitor(const tavplatform::display::Monitor& monitor) {
  std::string uuid = monitor.interfacePath;
  std::string displayName = monitor.edidName.value_or(monitor.description);
  if (!monitor.hasDisplayDevice) {
    zeMessage(kMessageTypeWarning, "Failed to find a display for monitor (%s), falling back to monitor info",
              monitor.deviceName.c_str());
    uuid = displayName = monitor.deviceName;
  }
  if (GetDevice(uuid) != nullptr) return;
  AddDevice(monitor.deviceName, displayName, uuid, monitor.rect, monitor.primary);
}

void zeOutputFinder::AddDevice(const std::string& deviceName, const std::string& displayName,
                               const std::string& uuid, const tavplatform::display::Rect& rect, bool primary) {
  zeMessage(kMessageTypeWarning, "Adding display %s (%s) (%s)", deviceName.c_str(), displayName.c_str(),
            uuid.c_str());
  zeBaseOutput* output = maker_();
  if (output == nullptr) return;
  std::unique_lock<std::shared_mutex> lock(hardwareLock_);
  hardware_.push_back(output);
  output->AddMode(rect.Width(), rect.Height(), 60.0f, kFieldProgressive);
  output->SetMonitorGeometry(rect.left, rect.top, rect.Width(), rect.Height(), primary);
  output->SetAvailable(true);
  output->SetName(displayName);
  output->SetDeviceName(deviceName);
  output->SetUUID(uuid);
}

int zeOutputFinder::AddHardDevice(zeBaseOutput* output) {
  std::unique_lock<std::shared_mutex> lock(hardwareLock_);
  hardware_.push_back(output);
  return static_cast<int>(hardware_.size()) - 1;
}

std::vector<zeBaseOutput*> zeOutputFinder::TakeHardDevices() {
  std::unique_lock<std::shared_mutex> lock(hardwareLock_);
  return std::exchange(hardware_, {});
}

void zeOutputFinder::AddSoftDevice(zeBaseOutput* output) {
  std::unique_lock<std::shared_mutex> lock(softwareLock_);
  software_.push_back(output);
}

void zeOutputFinder::DestroySoftDevice(zeBaseOutput* output) {
  if (output == nullptr) return;
  const int32_t type = output->GetOutputType();
  if (type != kOutputTypeNDI && type != kTypeSyphon) ZE_ASSERT(false, std::string("wrong type: ") + TypeName(type));
  std::unique_lock<std::shared_mutex> lock(softwareLock_);
  auto found = std::find(software_.begin(), software_.end(), output);
  if (found == software_.end()) {
    ZE_ASSERT(false, "Tried to a destroy an untracked soft device.");
    return;
  }
  if (type != kTypeSyphon) delete output;
  *found = software_.back();
  software_.pop_back();
}

int zeOutputFinder::GetNumHardDevices() {
  std::shared_lock<std::shared_mutex> lock(hardwareLock_);
  return static_cast<int>(std::count_if(hardware_.begin(), hardware_.end(),
                                        [](zeBaseOutput* output) { return output->IsAvailable(); }));
}

int zeOutputFinder::GetNumKnownDevices() {
  std::shared_lock<std::shared_mutex> hardware(hardwareLock_);
  std::shared_lock<std::shared_mutex> software(softwareLock_);
  return static_cast<int>(hardware_.size() + software_.size());
}

zeBaseOutput* zeOutputFinder::GetHardDevice(int n) {
  std::shared_lock<std::shared_mutex> lock(hardwareLock_);
  if (n < 0 || n >= static_cast<int>(hardware_.size())) return nullptr;
  for (zeBaseOutput* output : hardware_) {
    if (output->IsAvailable() && n-- == 0) return output;
  }
  return nullptr;
}

zeBaseOutput* zeOutputFinder::GetDevice(int n) {
  std::shared_lock<std::shared_mutex> hardware(hardwareLock_);
  std::shared_lock<std::shared_mutex> software(softwareLock_);
  if (n < 0) return nullptr;
  if (n < static_cast<int>(hardware_.size())) return hardware_[n];
  n -= static_cast<int>(hardware_.size());
  return n < static_cast<int>(software_.size()) ? software_[n] : nullptr;
}

zeBaseOutput* zeOutputFinder::FindHardware(std::string_view uuid) {
  std::shared_lock<std::shared_mutex> lock(hardwareLock_);
  for (zeBaseOutput* output : hardware_) {
    if (SameText(output->GetUUID(), uuid)) return output;
  }
  return nullptr;
}

zeBaseOutput* zeOutputFinder::GetDevice(std::string_view uuid) {
  if (zeBaseOutput* output = FindHardware(uuid)) return output;
  std::shared_lock<std::shared_mutex> lock(softwareLock_);
  for (zeBaseOutput* output : software_) {
    if (SameText(output->GetUUID(), uuid)) return output;
  }
  return nullptr;
}

zeBaseOutput* zeOutputFinder::GetNDIDevice(const char* name) {
  if (name == nullptr) return nullptr;
  std::shared_lock<std::shared_mutex> lock(softwareLock_);
  for (zeBaseOutput* output : software_) {
    if (output->GetOutputType() == kOutputTypeNDI && SameText(output->GetName(), name)) return output;
  }
  return nullptr;
}

std::vector<std::string> zeOutputFinder::GetAllNDIDeviceNames() {
  std::vector<std::string> names;
  std::shared_lock<std::shared_mutex> lock(softwareLock_);
  for (zeBaseOutput* output : software_) {
    if (output->GetOutputType() == kOutputTypeNDI) names.push_back(output->GetName());
  }
  return names;
}

void zeOutputFinder::HandleDeviceChange(zeBaseOutput* output, uint32_t flags) {
  if (parent_ == nullptr || output == nullptr) return;
  if ((flags & kDeviceArrived) != 0) {
    output->SetAvailable(true);
    if ((flags & kDeviceRemoved) != 0) output->SetAvailable(false);
  } else if ((flags & kDeviceRemoved) != 0) {
    output->SetAvailable(false);
  } else if ((flags & kDeviceConfigurationMask) == 0) {
    parent_->RenderClockSourceChange();
    return;
  }
  parent_->ConfigurationChange(0, output, flags);
  parent_->RenderClockSourceChange();
}

void zeOutputFinder::OnMonitorChange(const tavplatform::display::Monitor& monitor, bool arrived) {
  zeBaseOutput* output = GetDevice(monitor.interfacePath);
  if (output != nullptr) {
    HandleDeviceChange(output, arrived ? kDeviceArrived : kDeviceRemoved);
    return;
  }
  if (!arrived) return;
  SetNewMonitorsAvailable();
  FindDevices();
  output = GetDevice(monitor.interfacePath);
  if (output != nullptr && parent_ != nullptr) parent_->ConfigurationChange(0, output, kDeviceArrived);
}
