#pragma once
// A library instance for tests, with its failure reports recorded.
#include <cstdarg>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "tavcore/render2d/BH2D.h"
#include "tavcore/runtime/HostDoor.h"
#include "tavcore/runtime/Log.h"

namespace render2dtest {

// The exception callback is a plain function: reports of every instance land here.
struct Reports {
  static std::mutex& Mutex() {
    static std::mutex m;
    return m;
  }
  static std::vector<std::string>& List() {
    static std::vector<std::string> list;
    return list;
  }
  static bool Record(const std::string& text) {
    std::lock_guard lock(Mutex());
    List().push_back(text);
    return true;
  }
  static std::vector<std::string> Take() {
    std::lock_guard lock(Mutex());
    std::vector<std::string> out;
    out.swap(List());
    return out;
  }
  static size_t Count(const std::string& text) {
    std::lock_guard lock(Mutex());
    size_t n = 0;
    for (const auto& t : List()) n += t == text;
    return n;
  }
};

inline std::unique_ptr<bh2d::IBH2DInternal> MakeLibrary(uint32_t type = bh2d::kRenderEngineSoftware,
                                                        bh2d::UrlResolver resolver = {}) {
  bh2d::CreateInfo info;
  info.renderEngineType = type;
  info.logCallbacks.exception = &Reports::Record;
  info.urlResolver = std::move(resolver);
  return std::unique_ptr<bh2d::IBH2DInternal>(static_cast<bh2d::IBH2DInternal*>(bh2d::Create(info)));
}

// Error lines and failure reports sent on through the host door of the calling thread, as the engine's
// log functions do: the host that hears them tells which instance the thread worked for.
inline void ErrorThroughTheDoor(const char* format, ...) {
  char text[512];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  tav::LogError("%s", text);
}
inline bool ReportThroughTheDoor(const std::string& text) {
  tav::LogError("%s", text.c_str());
  return true;
}

// A library made for the instance behind `door`, as its creation makes it: on a thread bound to it.
inline std::unique_ptr<bh2d::IBH2DInternal> MakeInstanceLibrary(tav::HostDoor& door,
                                                                bh2d::CreateInfo info = {}) {
  info.logCallbacks.level2 = &ErrorThroughTheDoor;
  info.logCallbacks.exception = &ReportThroughTheDoor;
  const tav::HostDoorBinding binding(&door);
  return std::unique_ptr<bh2d::IBH2DInternal>(static_cast<bh2d::IBH2DInternal*>(bh2d::Create(info)));
}

}  // namespace render2dtest
