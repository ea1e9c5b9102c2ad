#pragma once
// Marks an entry point of libTavCore.so. The library's version script admits the same names.
#define TAV_EXPORT __attribute__((visibility("default")))

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// The "window" a host without a windowing system passes to tavCreateRenderView and tavRenderPreview
// (an output window, tavCreateOutputWindow, takes none): a record the host owns. The engine writes BGRA rows from the top into `pixels`,
// never past width x height, then calls `frameWritten` (when set) on the writing thread with a record of
// the same values (not necessarily the host's own: compare `user`, not the address). Plain C, so C and
// ctypes hosts declare the same layout.
//
// tavRenderPreview reads the record and writes its frame during the call only. tavCreateRenderView reads
// the record once, inside the call: afterwards the record itself is the host's to change or free, and no
// change of it reaches the view (a view of another size or buffer is a new view).
//
// What it points to stays the view's until the view's last word: once destroyed, the view calls
// `frameWritten(user, NULL)` once, after which nothing of the view touches `pixels`, `user` or `frameWritten`
// again, and the host may free them there, inside that call (a host whose callback is an object of its
// language lets that object go once the call has returned: the call runs on it). Until then `pixels`, with
// room for height rows of its stride, and what `user` points to are in use. A record without `frameWritten`
// gets no last word: its pixels are the host's again once tavDestroyRenderView has returned.
//
// A view's frames are written and told on a thread of the view's own. tavDestroyRenderView does not wait
// for a frame callback in progress there, whichever thread calls it and whatever that callback waits for
// (the calling thread, a lock it holds, another view's callback destroying that view): it returns at once,
// as it does when called from inside the view's own callback. Once it has returned no pixels are written,
// and no frame is told but the one whose pixels were written before it, if any: that callback, the view's
// last, may still be running or about to begin on the view's thread, and the last word follows it there,
// once it has returned. With no callback under way the last word comes inside tavDestroyRenderView, on the
// calling thread.
//
// tavDestroyInstance destroys the views left, and every view destroyed before it (left to it or destroyed
// first, as a quit path does) has its last word before it returns: with no callback under way, inside the
// destroy; with one under way, once that callback has returned, which the destroy waits for within its
// bound (the instance's shut-down limit). A callback still running when that bound runs out (one that waits
// for the thread inside tavDestroyInstance, or for a lock that thread holds) does not hold the destroy up
// longer: that view gets no last word, told or not, and what it lent is the host's again once both that
// callback and tavDestroyInstance have returned. A destroy asked for inside a callback of the instance
// (on any of its threads) lets its host go at once: the views left to it get no last word, and what each
// lent is the host's again once that tavDestroyInstance has returned and the view's callback under way, if
// any (the one the destroy was asked for in, or one on another view's thread, which the destroy waits for
// within its bound), has returned; a view destroyed before it whose callback was under way has its last word
// once that callback has returned, if that comes within the wait, and none after. Once tavDestroyInstance
// has returned no frame callback of its views begins and no last word comes. A process's exit tells none.
//
// Every export returns with the calling thread's EGL binding (display, draw and read surfaces, context and
// bound API) as it was on entry, whatever the host's callbacks made on that thread inside it did: a last
// word that makes the host's own context current and releases it there, inside a destroy, leaves the
// thread's own context current after the destroy as before it.
//
// While tavDestroyInstance runs, the instance's calls into its host (log lines, responses, notices) come on the
// thread that called it, whichever thread of the core's makes them: a callback may wait for that thread, or take
// a lock the host holds around its call into the core. A view's frames and last word come as said above.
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
