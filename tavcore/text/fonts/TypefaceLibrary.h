#pragma once
// The one FreeType library every typeface opens its face on. FreeType's library object is not safe
// for concurrent face creation and destruction, so those steps take this library's lock.
#include <ft2build.h>
#include FT_FREETYPE_H

#include <mutex>

namespace bhtext {

class TypefaceLibrary {
 public:
  // Raises the process's open-file limit first: every typeface in use keeps its font file open.
  TypefaceLibrary();
  ~TypefaceLibrary();
  TypefaceLibrary(const TypefaceLibrary&) = delete;
  TypefaceLibrary& operator=(const TypefaceLibrary&) = delete;

  FT_Library Get() const { return library_; }
  std::mutex& Mutex() { return mutex_; }

  // The soft limit asked for; lower when the hard limit is lower.
  static constexpr unsigned long kOpenFileLimit = 8192;

 private:
  FT_Library library_ = nullptr;
  std::mutex mutex_;
};

}  // namespace bhtext
