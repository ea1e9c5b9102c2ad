// The record a host declares from the public export header is the one the engine writes into.
#include <gtest/gtest.h>

#include <cstddef>

#include "tavcore/TavCoreExport.h"
#include "zeapi/output/zeHostFrameSink.h"

namespace {

static_assert(sizeof(TavFrameSink) == sizeof(zeHostFrameSink));
static_assert(alignof(TavFrameSink) == alignof(zeHostFrameSink));
static_assert(offsetof(TavFrameSink, width) == offsetof(zeHostFrameSink, width));
static_assert(offsetof(TavFrameSink, height) == offsetof(zeHostFrameSink, height));
static_assert(offsetof(TavFrameSink, stride) == offsetof(zeHostFrameSink, stride));
static_assert(offsetof(TavFrameSink, pixels) == offsetof(zeHostFrameSink, pixels));
static_assert(offsetof(TavFrameSink, frameWritten) == offsetof(zeHostFrameSink, frameWritten));
static_assert(offsetof(TavFrameSink, user) == offsetof(zeHostFrameSink, user));

void Count(void* user, const TavFrameSink*) { ++*static_cast<int*>(user); }

// The engine reads the host's record through its own declaration.
TEST(FrameSinkRecord, TheEngineReadsWhatTheHostWrote) {
  uint8_t pixels[16] = {};
  int frames = 0;
  const TavFrameSink host{2, 3, 12, pixels, Count, &frames};
  // As the engine takes it: the view's "window" pointer.
  const void* window = &host;
  const zeHostFrameSink& engine = *static_cast<const zeHostFrameSink*>(window);
  EXPECT_EQ(engine.width, 2);
  EXPECT_EQ(engine.height, 3);
  EXPECT_EQ(engine.stride, 12);
  EXPECT_EQ(engine.pixels, pixels);
  EXPECT_EQ(engine.user, &frames);
  ASSERT_NE(engine.frameWritten, nullptr);
  engine.frameWritten(engine.user, &engine);
  EXPECT_EQ(frames, 1);
}

}  // namespace
