// The pixel buffer of a texture object: the pixel constructor, LockBuffer's write, resize and publish
// paths, the swap at the next pre-render, and the release protocol under a busy lock.
#include <atomic>
#include <cstring>
#include <thread>
#include <utility>

#include "../base/LogCapture.h"
#include "TexObjFixture.h"

namespace {

using TexObjBuffer = TexObjTest;

TEST_F(TexObjBuffer, PixelConstructorStoresRowsBottomUpOnlyWhenAsked) {
  const uint32_t rows[3] = {1, 2, 3};  // one pixel a row
  for (int flip : {0, 1}) {
    zeTexObj object(dev());
    object.Create(reinterpret_cast<const unsigned char*>(rows), 5, 6, 10, 20, 0.0f, 1, 3, flip);
    ASSERT_NE(object.buffer, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(object.buffer) % 32, 0u);
    const auto* stored = static_cast<const uint32_t*>(object.buffer);
    EXPECT_EQ(stored[0], flip ? 3u : 1u);
    EXPECT_EQ(stored[2], flip ? 1u : 3u);
    EXPECT_EQ(object.sourceFlip, 0);
    EXPECT_EQ(object.m_BufferSize, 1 * 3 * 4 + 256);
    EXPECT_EQ(object.GetWidth(), 1);
    EXPECT_EQ(object.baseWidth, 10);
  }
  zeTexObj withoutPixels(dev());
  withoutPixels.Create(nullptr, 0, 0, 4, 4, 0.0f, 4, 4, 1);
  EXPECT_EQ(withoutPixels.buffer, nullptr);
  EXPECT_EQ(withoutPixels.sourceFlip, 1) << "without pixels the flip moves into the geometry";
}

TEST_F(TexObjBuffer, ConstructionDefaultsAndScaleFactor) {
  zeTexObj object(dev());
  EXPECT_EQ(object.scaleMode, 3);
  EXPECT_EQ(object.positionAlignment, 4);
  EXPECT_EQ(object.blendMode, 1);
  EXPECT_EQ(object.pendingWidth, -1);
  EXPECT_EQ(object.lastPreRenderTime, -1.0);
  EXPECT_EQ(dev()->objectLocker->GetCountOfKind(0), 1u) << "recorded as a TexObj";
  object.Create(nullptr, 0, 0, 100, 50, 0.0f, 200, 100, 0);
  EXPECT_EQ(object.GetScaleFactor(), 1.0f);
  object.SetScaledWidthHeight(50, 25);
  EXPECT_EQ(object.GetScaleFactor(), 0.25f);
  EXPECT_EQ(object.GetScaledWidth(), 50);
}

// Fills every pixel with one value.
std::function<void(int, int, void*)> Fill(uint32_t value, int* calls) {
  return [value, calls](int w, int h, void* pixels) {
    ++*calls;
    auto* p = static_cast<uint32_t*>(pixels);
    for (int i = 0; i < w * h; ++i) p[i] = value;
  };
}

TEST_F(TexObjBuffer, LockBufferWritesResizesAndPublishes) {
  auto object = Object(8, 4);
  object->PreRender(0.0, 0);
  ASSERT_NE(object->bufferTexture, nullptr);
  int calls = 0;

  // Same size and place with resize set: straight into the texture, nothing pending.
  object->LockBuffer(0, 0, 8, 4, true, false, Fill(0xFF0000FFu, &calls));
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(object->bufferState, 0);
  EXPECT_EQ(object->pendingBuffer, nullptr);

  // Another size without resize: ignored.
  object->LockBuffer(0, 0, 6, 6, false, false, Fill(1, &calls));
  EXPECT_EQ(calls, 1);

  // A new size, published at once: swapped in by the next pre-render with its size and place.
  object->LockBuffer(3, 2, 6, 5, true, false, Fill(0xFF00FF00u, &calls));
  EXPECT_EQ(calls, 2);
  EXPECT_EQ(object->bufferState, 3);
  EXPECT_EQ(object->Width(), 8) << "the old picture stays until the swap";
  // The same pending size again before the swap refills the pending buffer.
  object->LockBuffer(3, 2, 6, 5, true, false, Fill(0xFFFF0000u, &calls));
  EXPECT_EQ(calls, 3);
  EXPECT_EQ(static_cast<uint32_t*>(object->pendingBuffer)[0], 0xFFFF0000u);
  object->PreRender(1.0, 1);
  EXPECT_EQ(object->bufferState, 0);
  EXPECT_EQ(object->Width(), 6);
  EXPECT_EQ(object->Height(), 5);
  EXPECT_EQ(object->posX, 3);
  EXPECT_EQ(object->posY, 2);
  EXPECT_EQ(object->pendingWidth, -1);
  ASSERT_NE(object->currentTexture, nullptr);
  EXPECT_EQ(object->currentTexture->desc.width, 6);
  object->currentTexture->Bind(dev(), 0, textureShaderPath3);
  EXPECT_EQ(Read(object->currentTexture)[2], 0xFF) << "the refilled picture was uploaded";

  // Published later: waits for PublishUpdate.
  object->LockBuffer(0, 0, 4, 4, true, true, Fill(0xFF123456u, &calls));
  EXPECT_EQ(object->bufferState, 2);
  EXPECT_TRUE(object->IsPublishingDelayed());
  object->PreRender(2.0, 2);
  EXPECT_EQ(object->Width(), 6) << "not swapped before PublishUpdate";
  object->PublishUpdate();
  EXPECT_FALSE(object->IsPublishingDelayed());
  object->PreRender(3.0, 3);
  EXPECT_EQ(object->Width(), 4);
}

// A resize to sides whose buffer an int cannot count (the last pixels that fit are 536870847 x 1) is
// refused: nothing is filled or pending, the shown picture stays, and the next resize is taken.
TEST_F(TexObjBuffer, AResizePastAnIntsBytesIsRefusedAndTheNextTaken) {
  EXPECT_EQ(zeTexObj::BufferBytes(536870847, 1), 2147483644);
  EXPECT_EQ(zeTexObj::BufferBytes(536870848, 1), 0);
  EXPECT_EQ(zeTexObj::BufferBytes(-1, 1), 0);
  auto object = Object(8, 4);
  object->PreRender(0.0, 0);
  int calls = 0;
  LogCapture log;
  for (const auto& [w, h] : {std::pair{536870848, 1}, std::pair{1, 536870848}, std::pair{46341, 46341},
                             std::pair{65536, 65536}, std::pair{2147483647, 2147483647}}) {
    const int before = calls;
    object->LockBuffer(0, 0, w, h, true, false, Fill(1, &calls));
    EXPECT_EQ(calls, before) << w << " x " << h;
    EXPECT_EQ(object->pendingBuffer, nullptr) << w << " x " << h;
    EXPECT_EQ(object->bufferState, 0) << w << " x " << h;
    object->PreRender(1.0, 1);
    EXPECT_NE(object->Width(), w) << w << " x " << h;
    const int side = 5 + calls;
    object->LockBuffer(3, 2, side, 5, true, false, Fill(0xFF00FF00u, &calls));
    EXPECT_EQ(calls, before + 1) << "after " << w << " x " << h;
    object->PreRender(2.0, 2);
    EXPECT_EQ(object->Width(), side) << "after " << w << " x " << h;
  }
}

TEST_F(TexObjBuffer, BufferWithoutTextureChecksItsSize) {
  zeTexObj object(dev());
  object.Create(nullptr, 0, 0, 4, 4, 0.0f, 4, 4, 0);
  int calls = 0;
  object.LockBuffer(0, 0, 4, 4, false, false, Fill(7, &calls));
  EXPECT_EQ(calls, 1) << "a missing buffer is made and filled";
  object.m_BufferSize = 12;
  LogCapture log;
  object.LockBuffer(0, 0, 4, 4, false, false, Fill(7, &calls));
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(log.Count(kMessageTypeError,
                      "ZE_ASSERT virtual void zeTexObj::LockBuffer(int, int, int, int, bool, bool, const "
                      "std::function<void(int, int, void*)>&): Unexpected m_BufferSize: 12, m_TWidth: 4, "
                      "m_THeight: 4"),
            1u)
      << testing::PrintToString(log.Texts());
}

TEST_F(TexObjBuffer, GarbageCollectedObjectsTakeNoWrites) {
  auto object = Object(4, 4);
  object->SetIsInGarbageCollection();
  int calls = 0;
  object->LockBuffer(0, 0, 4, 4, false, false, Fill(7, &calls));
  EXPECT_EQ(calls, 0);
  EXPECT_THROW(Object(4, 4)->LockBuffer(0, 0, 4, 4, false, false, {}), std::bad_function_call);
}

class MaskObject : public zeTexObj {
 public:
  using zeTexObj::zeTexObj;
  bool UseMask() const override { return true; }
};

TEST_F(TexObjBuffer, MaskWritesAndRefusedMaskResize) {
  MaskObject object(dev());
  object.Create(nullptr, 0, 0, 4, 4, 0.0f, 4, 4, 0);
  int calls = 0;
  object.LockBuffer(0, 0, 4, 4, true, false, Fill(9, &calls));
  EXPECT_EQ(calls, 1);
  EXPECT_TRUE(object.maskValid);
  EXPECT_EQ(object.maskWidth, 4);
  LogCapture log;
  object.LockBuffer(0, 0, 8, 8, true, false, Fill(9, &calls));
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(log.Count(kMessageTypeError, "Mask resizing not supported"), 1u);
}

TEST_F(TexObjBuffer, ReleaseWaitsForABusyObjectLock) {
  auto object = Object(4, 4);
  object->PreRender(0.0, 0);
  std::atomic<bool> held{false}, done{false};
  std::thread holder([&] {
    object->objectLock.Lock();
    held = true;
    while (!done) std::this_thread::yield();
    object->objectLock.Unlock();
  });
  while (!held) std::this_thread::yield();
  object->ReleaseGfxResources();
  EXPECT_TRUE(object->NeedsGfxResourcesReleased());
  EXPECT_NE(object->bufferTexture, nullptr);
  EXPECT_FALSE(object->IsReadyForRelease());
  done = true;
  holder.join();
  object->SetIsInGarbageCollection();
  object->ReleaseGfxResources();
  EXPECT_FALSE(object->NeedsGfxResourcesReleased());
  EXPECT_EQ(object->bufferTexture, nullptr);
  EXPECT_TRUE(object->IsReadyForRelease());
}

}  // namespace
