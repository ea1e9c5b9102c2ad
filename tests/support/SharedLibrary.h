#pragma once
// Loads one of the project's shared libraries with dlopen, the way a host does, and looks up its
// entry points.
#include <dlfcn.h>

#include <stdexcept>
#include <string>

namespace tavtest {

class SharedLibrary {
 public:
  // `name` is a file in the build's library folder, for example "libTavCore.so".
  explicit SharedLibrary(const std::string& name, int flags = RTLD_NOW | RTLD_LOCAL)
      : handle_(dlopen((std::string(TAV_LIBRARY_DIR) + "/" + name).c_str(), flags)) {
    if (!handle_) throw std::runtime_error(std::string("dlopen: ") + dlerror());
  }
  ~SharedLibrary() {
    if (handle_) dlclose(handle_);
  }
  SharedLibrary(const SharedLibrary&) = delete;
  SharedLibrary& operator=(const SharedLibrary&) = delete;

  void* Find(const char* symbol) const { return dlsym(handle_, symbol); }

  template <typename Fn>
  Fn* Get(const char* symbol) const {
    void* p = Find(symbol);
    if (!p) throw std::runtime_error(std::string("missing entry point ") + symbol);
    return reinterpret_cast<Fn*>(p);
  }

  static std::string Path(const std::string& name) { return std::string(TAV_LIBRARY_DIR) + "/" + name; }

 private:
  void* handle_;
};

}  // namespace tavtest
