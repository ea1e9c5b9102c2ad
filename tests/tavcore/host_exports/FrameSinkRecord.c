/* A C host's view of the frame sink record: only the public export header, compiled as C with no
 * other include folder. The layout is what ctypes and C hosts on x86-64 and AArch64 declare. */
#include <stddef.h>
#include <stdio.h>

#include "tavcore/TavCoreExport.h"

_Static_assert(sizeof(TavFrameSink) == 40, "record size");
_Static_assert(offsetof(TavFrameSink, width) == 0, "width");
_Static_assert(offsetof(TavFrameSink, height) == 4, "height");
_Static_assert(offsetof(TavFrameSink, stride) == 8, "stride");
_Static_assert(offsetof(TavFrameSink, pixels) == 16, "pixels");
_Static_assert(offsetof(TavFrameSink, frameWritten) == 24, "frameWritten");
_Static_assert(offsetof(TavFrameSink, user) == 32, "user");

int main(void) {
  TavFrameSink sink = {16, 9, 0, NULL, NULL, NULL};
  printf("TavFrameSink %zu bytes, %dx%d\n", sizeof sink, sink.width, sink.height);
  return sizeof sink == 40 ? 0 : 1;
}
