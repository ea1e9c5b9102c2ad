#include "tavcore/runtime/ConfigFile.h"

#include <sys/utsname.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <fstream>

namespace tav {

void ReadConfigFile(const std::string& path, std::unordered_map<std::string, std::string>& map) {
  std::ifstream file(path);
  if (!file) return;
  std::string line;
  while (std::getline(file, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();  // text mode on the other platform
    const size_t first = line.find_first_not_of(' ');
    if (first == std::string::npos) continue;
    line.erase(0, first);
    if (line.size() < 3 || line.compare(0, 2, "//") == 0) continue;
    const size_t equals = line.find('=');
    if (equals == std::string::npos || equals == 0 || equals + 1 == line.size()) continue;
    std::string key = line.substr(0, equals);
    key.erase(key.find_last_not_of(' ') + 1);
    map[key] = line.substr(equals + 1);
  }
}

std::string GetHostExecutablePath() {
  char buffer[PATH_MAX];
  const ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  std::string path = n > 0 ? std::string(buffer, static_cast<size_t>(n)) : std::string();
  const size_t slash = path.find_last_of('/');
  path.erase(slash == std::string::npos ? 0 : slash + 1);
  return path + "Tavimo.exe";
}

void GetWindowsVersion(WindowsVersion& version) {
  utsname name{};
  if (uname(&name) != 0) return;
  unsigned major = 0, minor = 0, build = 0;
  std::sscanf(name.release, "%u.%u.%u", &major, &minor, &build);
  version.major = major;
  version.minor = minor;
  version.build = build;
}

bool IsDebuggerAttached() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.compare(0, 10, "TracerPid:") == 0) return std::stol(line.substr(10)) != 0;
  return false;
}

std::regex MakeInvalidFileNameCharactersRegex() {
  return std::regex(R"([\<\>\:\"\\\/\|\?\*])", std::regex::ECMAScript);
}

}  // namespace tav
