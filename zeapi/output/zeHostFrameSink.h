#pragma once
// Where a host without a windowing system receives pictures: a record it owns and passes as the
// "window" of a render view or of a preview request. The engine writes BGRA rows from the top into
// the host's buffer, never past the record's size, then calls the callback on the writing thread. A
// preview reads the record during its call; a render view copies it as it is made and reads the host's
// record no more (TavCoreExport.h's TavFrameSink says what a host may rely on).
#include <cstdint>

struct zeHostFrameSink {
  int32_t width = 0;
  int32_t height = 0;
  int32_t stride = 0;         // bytes from one row to the next; 0: width x 4
  uint8_t* pixels = nullptr;  // height x stride bytes, allocated by the host
  void (*frameWritten)(void* user, const zeHostFrameSink* sink) = nullptr;
  void* user = nullptr;
};

// Writes an RGBA picture (rows from the top) scaled to width x height into the sink's pixels, cut to the
// sink's own size; false when the sink or the picture is empty. The first calls nobody, the second then
// calls the sink's callback.
bool zeWriteHostPixels(const zeHostFrameSink* sink, const uint8_t* rgba, int pictureWidth, int pictureHeight,
                       int width, int height);
bool zeWriteHostFrame(const zeHostFrameSink* sink, const uint8_t* rgba, int pictureWidth, int pictureHeight,
                      int width, int height);

// One pass through the host's gate (zeapi/public/zeHostGate.h): a write into the host's record and
// its callback happen only while the pass is open. Scoped, on the writing thread.
class zeHostPass {
 public:
  explicit zeHostPass(void* door) : zeHostPass(door, false) {}
  // The sequel of a pass this thread holds through `door` (the gate's `stay`).
  struct Sequel {};
  zeHostPass(void* door, Sequel) : zeHostPass(door, true) {}
  ~zeHostPass();
  zeHostPass(const zeHostPass&) = delete;
  zeHostPass& operator=(const zeHostPass&) = delete;
  explicit operator bool() const { return entered_; }
  // The calling thread's door, for a view that writes from threads of its own later.
  static void* CurrentDoor();

 private:
  zeHostPass(void* door, bool sequel);
  void* door_;
  bool entered_;
};
