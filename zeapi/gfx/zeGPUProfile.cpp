#include "zeapi/public/zeGPUProfile.h"

#include <string>

#include "platform/nvapi/NvDriverSettings.h"

namespace nv = tavplatform::nvdriver;

void zeInitializeGPUProfile(const char16_t* profileName, const char16_t* applicationName) {
  const std::u16string profile = profileName ? profileName : u"";
  const std::u16string application = applicationName ? applicationName : u"";
  if (nv::Initialize() != nv::kOk) return;
  nv::Session session = 0;
  if (nv::CreateSession(&session) != nv::kOk) return;

  [&] {
    if (nv::LoadSettings(session) != nv::kOk) return;
    nv::ProfileHandle handle = -1;
    if (nv::FindApplicationByName(session, application, &handle) != nv::kOk) {
      handle = -1;
      if (nv::FindProfileByName(session, profile, &handle) != nv::kOk) {
        handle = -1;
        if (nv::CreateProfile(session, profile, &handle) != nv::kOk) return;
      }
      if (handle >= 0 && nv::CreateApplication(session, handle, application, profile) != nv::kOk) return;
    }
    if (handle >= 0) {
      nv::SetSetting(session, handle, 0x20C1221E, 2);           // OpenGL threaded optimisation: off
      nv::SetSetting(session, handle, 0x00A879CF, 0x47814940);  // vertical sync: forced on
      nv::SetSetting(session, handle, 0x1057EB71, 1);           // prefer maximum performance
    }
    nv::SaveSettings(session);
  }();
  nv::DestroySession(session);
}
