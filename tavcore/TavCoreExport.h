#pragma once
// Marks an entry point of libTavCore.so. The library's version script admits the same names.
#define TAV_EXPORT __attribute__((visibility("default")))

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// The "window" a host without a windowing system passes to tavCreateRenderView, tavRenderPreview and
// the windowed outputs: a record the host owns and keeps alive while the engine uses it. The engine
// writes BGRA rows from the top into `pixels`, never past width x height, then calls `frameWritten`
// (when set) on the writing thread. Plain C, so C and ctypes hosts declare the same layout.
typedef struct TavFrameSink {
  int32_t width;
  int32_t height;
  int32_t stride;   // bytes from one row to the next; 0: width x 4
  uint8_t* pixels;  // height x stride bytes, allocated by the host
  void (*frameWritten)(void* user, const struct TavFrameSink* sink);
  void* user;
} TavFrameSink;

#ifdef __cplusplus
}
#endif
