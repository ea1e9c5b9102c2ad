#pragma once
// Marks an entry point of libTavCore.so. The library's version script admits the same names.
#define TAV_EXPORT __attribute__((visibility("default")))

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// The "window" a host without a windowing system passes to tavCreateRenderView, tavRenderPreview and
// the windowed outputs: a record the host owns. The engine writes BGRA rows from the top into `pixels`,
// never past width x height, then calls `frameWritten` (when set) on the writing thread with a record of
// the same values (not necessarily the host's own: compare `user`, not the address). Plain C, so C and
// ctypes hosts declare the same layout.
//
// tavRenderPreview reads the record and writes its frame during the call only. tavCreateRenderView reads
// the record once, inside the call: afterwards the record itself is the host's to change or free, and no
// change of it reaches the view (a view of another size or buffer is a new view). What it points to is
// used as long as the view lives: `pixels`, with room for height rows of its stride, until
// tavDestroyRenderView has returned; `frameWritten` and what `user` points to, until the view's last
// frame callback (below) has returned.
//
// A view's frames are written and told on a thread of the view's own. tavDestroyRenderView does not wait
// for a frame callback in progress there, whichever thread calls it and whatever that callback waits for
// (the calling thread, a lock it holds, another view's callback destroying that view): it returns at once,
// as it does when called from inside the view's own callback. Once it has returned no pixels are written
// into the buffer, and no frame is told but the one whose pixels were written before it, if any: that
// callback, the view's last, may still be running or about to begin on the view's thread. The view's own
// resources go once it has returned. Only the callback itself can tell it is under way (one that finds,
// as it ends, that the destroy has returned is the last): a host frees what it uses from inside it, or
// once tavDestroyInstance has returned 0, when no callback of the instance's views runs any more.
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
