#pragma once
// Stand-in for the NVIDIA driver settings interface. Linux has no such driver library here, so by
// default Initialize fails as it does on a machine without the driver. Tests can install a virtual
// driver with a settings database; every call is recorded with its arguments.
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace tavplatform::nvdriver {

constexpr int kOk = 0;
constexpr int kError = -1;
constexpr int kLibraryNotFound = -2;
constexpr int kNotFound = -160;

struct Profile {
  std::u16string name;
  std::vector<std::u16string> applications;  // executable names
  std::map<uint32_t, uint32_t> settings;
};

struct Call {
  std::string operation;
  std::u16string text;     // the name argument, where the call takes one
  uint32_t settingId = 0;  // SetSetting
  uint32_t value = 0;      // SetSetting
};

// The virtual driver; its database lives across sessions as the real one does.
struct VirtualDriver {
  bool installed = false;
  bool failLoadSettings = false;
  std::vector<Profile> profiles;
  std::vector<Call> calls;
  int openSessions = 0;
  int saves = 0;
};

// Tests configure and inspect it under this lock.
std::mutex& DriverMutex();
VirtualDriver& Driver();

using Session = int;
using ProfileHandle = int;  // index into profiles, -1 none

int Initialize();
int CreateSession(Session* session);
int LoadSettings(Session session);
int FindApplicationByName(Session session, const std::u16string& application, ProfileHandle* profile);
int FindProfileByName(Session session, const std::u16string& name, ProfileHandle* profile);
int CreateProfile(Session session, const std::u16string& name, ProfileHandle* profile);
int CreateApplication(Session session, ProfileHandle profile, const std::u16string& executable,
                      const std::u16string& friendlyName);
int SetSetting(Session session, ProfileHandle profile, uint32_t settingId, uint32_t value);
int SaveSettings(Session session);
int DestroySession(Session session);

}  // namespace tavplatform::nvdriver
