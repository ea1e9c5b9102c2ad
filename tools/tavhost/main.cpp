// The example host: loads libTavCore.so the way the host application does and drives what it exports.
#include <dlfcn.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

// The instance interface the host application calls, in the order it usually needs them.
const char* const kEntryPoints[] = {
    "tavCreateInstance",       "tavDestroyInstance",    "tavSendData",
    "tavDataTransferAlloc",    "tavAcquireTriggerHandle", "tavTriggerPrerollCue",
    "tavTriggerActivateWithHandle", "tavChordTranspose", "tavMigrateDocument",
    "tavNetStartListener",     "tavAnalyticRecord",     "ApplicationStart",
    "ApplicationShutdown",
};

std::filesystem::path DefaultLibraryPath() {
  char self[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", self, sizeof(self) - 1);
  if (n <= 0) return "libTavCore.so";
  self[n] = '\0';
  return std::filesystem::path(self).parent_path().parent_path() / "lib" / "libTavCore.so";
}

}  // namespace

int main(int argc, char** argv) {
  std::filesystem::path library = argc > 1 ? std::filesystem::path(argv[1]) : DefaultLibraryPath();
  if (const char* env = std::getenv("TAV_CORE_LIBRARY")) library = env;

  void* core = dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!core) {
    std::fprintf(stderr, "tavhost: cannot load %s: %s\n", library.c_str(), dlerror());
    return 1;
  }
  std::printf("tavhost: loaded %s\n", library.c_str());

  std::vector<std::string> found;
  for (const char* name : kEntryPoints) {
    if (dlsym(core, name)) found.emplace_back(name);
  }
  std::printf("tavhost: %zu of %zu known entry points present\n", found.size(), std::size(kEntryPoints));
  for (const std::string& name : found) std::printf("tavhost:   %s\n", name.c_str());

  dlclose(core);
  return 0;
}
