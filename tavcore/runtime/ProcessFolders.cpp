#include "tavcore/runtime/ProcessFolders.h"

#include <filesystem>

#include "tavcore/runtime/ConfigFile.h"

namespace tav {

std::u16string GetFontsFolder() {
  const std::filesystem::path folder = std::filesystem::path(GetHostExecutablePath()).parent_path() / "fonts";
  return folder.u16string();
}

std::u16string GetWebCacheFolder() {
  std::error_code error;
  const std::filesystem::path temp = std::filesystem::temp_directory_path(error);
  return (temp / "Brenhollow" / "Tavimo" / "Web Cache").u16string();
}

}  // namespace tav
