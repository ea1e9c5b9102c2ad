#pragma once
// Folders of the running process that several controllers share.
#include <string>

namespace tav {

// "fonts" beside the process executable.
std::u16string GetFontsFolder();
// The temporary folder joined with "Brenhollow", "Tavimo" and "Web Cache".
std::u16string GetWebCacheFolder();

}  // namespace tav
