#pragma once
// libpng's error and warning hooks of the PNG readers here: the complaint is kept for the reader's log
// line or reason, and the read is left by longjmp; warnings are dropped.
#include <png.h>

#include <cstdio>

namespace zePNGComplaint {

struct Complaint {
  char text[256] = {};
};

inline void Keep(png_structp png, png_const_charp text) {
  auto* complaint = static_cast<Complaint*>(png_get_error_ptr(png));
  std::snprintf(complaint->text, sizeof complaint->text, "%s", text ? text : "");
  png_longjmp(png, 1);
}

inline void Quiet(png_structp, png_const_charp) {}

inline const char* Of(png_structp png) { return static_cast<Complaint*>(png_get_error_ptr(png))->text; }

}  // namespace zePNGComplaint
