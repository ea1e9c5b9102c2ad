// The example host: loads libTavCore.so the way the host application does, creates an instance,
// hands it a small workspace and preferences, and destroys it, printing the core's log lines.
//   tavhost [libTavCore.so]
//   tavhost --migrate <kind> <input> <output>   converts one legacy document and prints the result
#include <dlfcn.h>
#include <unistd.h>

#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "tavcore/TavCoreTypes.h"

namespace {

using CreateInstance = TavResult (*)(const TavCoreInstanceCreateInfo*, const char*, TavCoreInstance**);
using DestroyInstance = void (*)(TavCoreInstance*);
using SendData = TavResult (*)(TavCoreInstance*, const uint8_t*, int32_t);
using MigrateDocument = TavResult (*)(TavCoreInstance*, const char*, const char*, int32_t);

std::filesystem::path DefaultLibraryPath() {
  char self[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", self, sizeof(self) - 1);
  if (n <= 0) return "libTavCore.so";
  self[n] = '\0';
  return std::filesystem::path(self).parent_path().parent_path() / "lib" / "libTavCore.so";
}

// The host speaks the wire format directly: it must not carry a second copy of the core's schema.
class Writer {
 public:
  Writer& Varint(uint64_t value) {
    while (value >= 0x80) {
      bytes_.push_back(static_cast<char>(value | 0x80));
      value >>= 7;
    }
    bytes_.push_back(static_cast<char>(value));
    return *this;
  }
  Writer& Field(uint32_t number, const std::string& payload) {
    Varint(number << 3 | 2).Varint(payload.size());
    bytes_ += payload;
    return *this;
  }
  Writer& Number(uint32_t number, uint64_t value) { return Varint(number << 3).Varint(value); }
  const std::string& Bytes() const { return bytes_; }

 private:
  std::string bytes_;
};

void OnLog(int32_t level, const char* text, void*) {
  static const char* const kLevels[] = {"info", "warning", "error"};
  std::printf("[%s] %s\n", level >= 0 && level <= 2 ? kLevels[level] : "?", text);
}

void OnSendDataResponse(void*, const uint8_t*, int32_t length) {
  std::printf("tavhost: the core sent a message of %d bytes\n", length);
}

}  // namespace

int main(int argc, char** argv) {
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  const bool migrate = argc > 1 && std::strcmp(argv[1], "--migrate") == 0;
  if (migrate && argc != 5) {
    std::fprintf(stderr, "usage: tavhost --migrate <kind> <input> <output>\n");
    return 2;
  }
  std::filesystem::path library = argc > 1 && !migrate ? std::filesystem::path(argv[1]) : DefaultLibraryPath();
  if (const char* env = std::getenv("TAV_CORE_LIBRARY")) library = env;

  void* core = dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!core) {
    std::fprintf(stderr, "tavhost: cannot load %s: %s\n", library.c_str(), dlerror());
    return 1;
  }
  auto create = reinterpret_cast<CreateInstance>(dlsym(core, "tavCreateInstance"));
  auto destroy = reinterpret_cast<DestroyInstance>(dlsym(core, "tavDestroyInstance"));
  auto send = reinterpret_cast<SendData>(dlsym(core, "tavSendData"));
  if (!create || !destroy || !send) {
    std::fprintf(stderr, "tavhost: %s lacks the instance entry points\n", library.c_str());
    return 1;
  }

  TavCoreInstanceCreateInfo info{};
  info.applicationVersion[0] = 1;
  info.mode = 0;
  info.log = &OnLog;
  info.sendDataResponse = &OnSendDataResponse;
  TavCoreInstance* instance = nullptr;
  const std::string installPath = library.parent_path().string();
  const TavResult created = create(&info, installPath.c_str(), &instance);
  if (created != 0) {
    std::fprintf(stderr, "tavhost: tavCreateInstance returned %d\n", created);
    return 1;
  }

  if (migrate) {
    auto migrateDocument = reinterpret_cast<MigrateDocument>(dlsym(core, "tavMigrateDocument"));
    const TavResult result =
        migrateDocument ? migrateDocument(instance, argv[3], argv[4], static_cast<int32_t>(std::atoi(argv[2]))) : -1;
    destroy(instance);
    dlclose(core);
    std::printf("%d\n", result);  // last, after the shut-down lines
    return 0;
  }

  // SendData { workspace { tav_screens { name, screen_type AUDIENCE }, selected_library_name } }
  Writer screen;
  screen.Field(1, "Main Screen").Number(2, 1);
  Writer workspace;
  workspace.Field(1, screen.Bytes()).Field(8, "Default Library");
  Writer workspaceMessage;
  workspaceMessage.Field(2, workspace.Bytes());
  // SendData { preferences { general { language "en" } } }
  Writer general;
  general.Field(5, "en");
  Writer preferences;
  preferences.Field(1, general.Bytes());
  Writer preferencesMessage;
  preferencesMessage.Field(23, preferences.Bytes());

  for (const auto* message : {&workspaceMessage, &preferencesMessage}) {
    const std::string& bytes = message->Bytes();
    const TavResult sent = send(instance, reinterpret_cast<const uint8_t*>(bytes.data()), static_cast<int32_t>(bytes.size()));
    std::printf("tavhost: tavSendData (%zu bytes) returned %d\n", bytes.size(), sent);
  }

  destroy(instance);
  dlclose(core);
  return 0;
}
