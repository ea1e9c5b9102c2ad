#pragma once
// An embedded ICC profile, parsed only to recognise the few wide-gamut spaces the input shader
// converts from, by the name the profile gives itself. No colour transform is applied here.
#include <cstdint>

#include "zeapi/gfx/device/uploadProps.h"

class zeICCProfileInfo {
 public:
  zeICCProfileInfo() = default;
  ~zeICCProfileInfo() { Release(); }
  zeICCProfileInfo(const zeICCProfileInfo&) = delete;
  zeICCProfileInfo& operator=(const zeICCProfileInfo&) = delete;

  // True when the bytes parse as a profile whose description has a first entry, recognised or not.
  bool Identify(const uint8_t* data, int32_t size);
  // Deletes the parsed profile; colorProfile stays.
  void Release();
  // The first description entry of the last profile Identify parsed.
  const char* Description() const { return description; }

  void* profile = nullptr;
  int32_t colorProfile = zeColorProfileNone;

 private:
  char description[256] = {};
};
