#include "zeapi/gfx/image/zeICCProfileInfo.h"

#include <lcms2.h>

#include <cstring>
#include <mutex>
#include <string>
#include <vector>

namespace {

// Every call into the profile library goes through one lock: decoders run on many threads.
std::mutex& ProfileLibraryLock() {
  static std::mutex lock;
  return lock;
}

// The first entry of the description tag (a v2 "desc" or a v4 "mluc"), narrowed to 8 bits.
bool FirstDescription(cmsHPROFILE profile, std::string* text) {
  const auto* mlu = static_cast<const cmsMLU*>(cmsReadTag(profile, cmsSigProfileDescriptionTag));
  if (!mlu || cmsMLUtranslationsCount(mlu) == 0) return false;
  char language[3] = {}, country[3] = {};
  if (!cmsMLUtranslationsCodes(mlu, 0, language, country)) return false;
  const cmsUInt32Number bytes = cmsMLUgetWide(mlu, language, country, nullptr, 0);
  if (bytes < sizeof(wchar_t)) return false;
  std::vector<wchar_t> wide(bytes / sizeof(wchar_t) + 1, L'\0');
  cmsMLUgetWide(mlu, language, country, wide.data(), bytes);
  text->clear();
  for (const wchar_t* c = wide.data(); *c; ++c) text->push_back(static_cast<char>(*c));
  return true;
}

}  // namespace

bool zeICCProfileInfo::Identify(const uint8_t* data, int32_t size) {
  std::lock_guard<std::mutex> guard(ProfileLibraryLock());
  if (profile) cmsCloseProfile(profile);
  profile = nullptr;
  if (!data || size <= 0) return false;
  profile = cmsOpenProfileFromMem(data, static_cast<cmsUInt32Number>(size));
  if (!profile) return false;
  std::string text;
  if (!FirstDescription(profile, &text)) return false;
  std::strncpy(description, text.c_str(), sizeof(description) - 1);
  if (text == "Display P3") {
    colorProfile = zeColorProfileDisplayP3;
  } else if (text == "Adobe RGB (1998)") {
    colorProfile = zeColorProfileAdobeRGB1998;
  } else if (text == "ZivPhoto RGB") {
    colorProfile = zeColorProfileZivPhotoRGB;
  }
  return true;
}

void zeICCProfileInfo::Release() {
  if (profile) cmsCloseProfile(profile);
  profile = nullptr;
}
