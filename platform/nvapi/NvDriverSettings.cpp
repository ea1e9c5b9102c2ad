#include "platform/nvapi/NvDriverSettings.h"

namespace tavplatform::nvdriver {
namespace {

void Record(const char* operation, const std::u16string& text = {}, uint32_t id = 0, uint32_t value = 0) {
  Driver().calls.push_back(Call{operation, text, id, value});
}

}  // namespace

std::mutex& DriverMutex() {
  static std::mutex mutex;
  return mutex;
}

VirtualDriver& Driver() {
  static VirtualDriver driver;
  return driver;
}

int Initialize() {
  std::lock_guard<std::mutex> lock(DriverMutex());
  Record("Initialize");
  return Driver().installed ? kOk : kLibraryNotFound;
}

int CreateSession(Session* session) {
  std::lock_guard<std::mutex> lock(DriverMutex());
  Record("CreateSession");
  if (!Driver().installed) return kLibraryNotFound;
  *session = ++Driver().openSessions;
  return kOk;
}

int LoadSettings(Session) {
  std::lock_guard<std::mutex> lock(DriverMutex());
  Record("LoadSettings");
  return Driver().failLoadSettings ? kError : kOk;
}

int FindApplicationByName(Session, const std::u16string& application, ProfileHandle* profile) {
  std::lock_guard<std::mutex> lock(DriverMutex());
  Record("FindApplicationByName", application);
  const auto& profiles = Driver().profiles;
  for (size_t i = 0; i < profiles.size(); ++i) {
    for (const std::u16string& app : profiles[i].applications) {
      if (app == application) {
        *profile = static_cast<ProfileHandle>(i);
        return kOk;
      }
    }
  }
  return kNotFound;
}

int FindProfileByName(Session, const std::u16string& name, ProfileHandle* profile) {
  std::lock_guard<std::mutex> lock(DriverMutex());
  Record("FindProfileByName", name);
  const auto& profiles = Driver().profiles;
  for (size_t i = 0; i < profiles.size(); ++i) {
    if (profiles[i].name == name) {
      *profile = static_cast<ProfileHandle>(i);
      return kOk;
    }
  }
  return kNotFound;
}

int CreateProfile(Session, const std::u16string& name, ProfileHandle* profile) {
  std::lock_guard<std::mutex> lock(DriverMutex());
  Record("CreateProfile", name);
  Driver().profiles.push_back(Profile{name, {}, {}});
  *profile = static_cast<ProfileHandle>(Driver().profiles.size() - 1);
  return kOk;
}

int CreateApplication(Session, ProfileHandle profile, const std::u16string& executable,
                      const std::u16string&) {
  std::lock_guard<std::mutex> lock(DriverMutex());
  Record("CreateApplication", executable);
  auto& profiles = Driver().profiles;
  if (profile < 0 || static_cast<size_t>(profile) >= profiles.size()) return kError;
  profiles[static_cast<size_t>(profile)].applications.push_back(executable);
  return kOk;
}

int SetSetting(Session, ProfileHandle profile, uint32_t settingId, uint32_t value) {
  std::lock_guard<std::mutex> lock(DriverMutex());
  Record("SetSetting", {}, settingId, value);
  auto& profiles = Driver().profiles;
  if (profile < 0 || static_cast<size_t>(profile) >= profiles.size()) return kError;
  profiles[static_cast<size_t>(profile)].settings[settingId] = value;
  return kOk;
}

int SaveSettings(Session) {
  std::lock_guard<std::mutex> lock(DriverMutex());
  Record("SaveSettings");
  ++Driver().saves;
  return kOk;
}

int DestroySession(Session) {
  std::lock_guard<std::mutex> lock(DriverMutex());
  Record("DestroySession");
  --Driver().openSessions;
  return kOk;
}

}  // namespace tavplatform::nvdriver
