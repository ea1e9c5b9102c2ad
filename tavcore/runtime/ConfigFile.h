#pragma once
// Process-level services without state: key=value configuration files, the host executable's
// folder, the operating system version, debugger presence and the file-name character rule.
#include <cstdint>
#include <regex>
#include <string>
#include <unordered_map>

namespace tav {

struct WindowsVersion {
  uint32_t major = 0;
  uint32_t minor = 0;
  uint32_t build = 0;
};

// Adds and replaces entries, never removes any; a missing file leaves the map as it was.
void ReadConfigFile(const std::string& path, std::unordered_map<std::string, std::string>& map);
// The folder of the running executable followed by "Tavimo.exe"; callers use only its folder.
std::string GetHostExecutablePath();
// Kernel release numbers (major.minor.patch as major, minor, build).
void GetWindowsVersion(WindowsVersion& version);
bool IsDebuggerAttached();
// Matches one of < > : " \ / | ? *
std::regex MakeInvalidFileNameCharactersRegex();

}  // namespace tav
