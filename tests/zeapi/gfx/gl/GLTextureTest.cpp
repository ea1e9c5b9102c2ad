// OpenGL textures: every format through upload and read-back, the write-lock hand-over between a
// producer thread and the render thread, read-back through the pack buffer, and the texture cache.
#include <epoxy/gl.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <functional>
#include <thread>

#include "../../base/LogCapture.h"
#include "GLFixture.h"
#include "zeapi/gfx/device/zeRenderTexture.h"
#include "zeapi/gfx/gl/zeTextureGL.h"

namespace {

class GLTextureTest : public GLTest {
 protected:
  // A texture that is not offered to the cache when it goes.
  std::unique_ptr<zeTexture> Make(textureDesc desc, int mode = 0) {
    desc.canCache = 0;
    return std::unique_ptr<zeTexture>(device->CreateTexture(&desc, mode, "test", 1));
  }
};

uint16_t Half(float value) {
  // Exact for the small values used here.
  uint32_t bits;
  std::memcpy(&bits, &value, 4);
  const uint32_t sign = (bits >> 16) & 0x8000, exponent = ((bits >> 23) & 0xFF) - 127 + 15,
                 mantissa = bits & 0x7FFFFF;
  return value == 0 ? 0 : static_cast<uint16_t>(sign | (exponent << 10) | (mantissa >> 13));
}

TEST_F(GLTextureTest, EveryFormatRoundTrips) {
  while (glGetError() != GL_NO_ERROR) {
  }
  constexpr int W = 5, H = 3;  // odd sizes: rows are not 4-byte aligned
  struct Case {
    int32_t format;
    const char* name;
  };
  const Case cases[] = {{texturePixelFormatR8, "R8"},
                        {texturePixelFormatR16, "R16"},
                        {texturePixelFormatRGB, "RGB"},
                        {texturePixelFormatRGBA, "RGBA"},
                        {texturePixelFormatBGRA, "BGRA"},
                        {texturePixelFormatR16F, "R16F"},
                        {texturePixelFormatDepth32, "D32"},
                        {texturePixelFormatRGBA16, "RGBA16"},
                        {texturePixelFormatBGRASRGB, "BGRA sRGB"},
                        {texturePixelFormatRG8, "RG8"},
                        {texturePixelFormatRG16, "RG16"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const int bpp = BytesPerPixel(c.format);
    std::vector<uint8_t> pixels(static_cast<size_t>(W) * H * bpp);
    for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<uint8_t>(i * 37 + 11);
    if (c.format == texturePixelFormatR16F) {
      auto* halves = reinterpret_cast<uint16_t*>(pixels.data());
      for (int i = 0; i < W * H; ++i) halves[i] = Half(0.25f * static_cast<float>(i));
    }
    if (c.format == texturePixelFormatDepth32) {
      auto* depths = reinterpret_cast<uint32_t*>(pixels.data());
      for (int i = 0; i < W * H; ++i) depths[i] = static_cast<uint32_t>(i) << 27;  // exact in a float depth
    }
    std::vector<uint8_t> expected = pixels;
    if (c.format == texturePixelFormatRGBA) {
      // Read back in BGRA order.
      for (size_t i = 0; i < expected.size(); i += 4) std::swap(expected[i], expected[i + 2]);
    }
    std::unique_ptr<zeTexture> texture = Make(Describe(W, H, c.format, pixels.data()));
    ASSERT_TRUE(texture);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    const uint8_t* read = texture->ReadLock();
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(std::vector<uint8_t>(read, read + expected.size()), expected);
    texture->ReadUnlock();
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
  }
}

TEST_F(GLTextureTest, PlanarFormatsAreNotOpenGLFormats) {
  LogCapture log;
  std::unique_ptr<zeTexture> texture = Make(Describe(4, 4, texturePixelFormatNV12));
  EXPECT_EQ(log.Count(3, "Texture pixel format 11 not used in OpenGL"), 1u);
}

TEST_F(GLTextureTest, WrapModesAndDeferredCreation) {
  LogCapture log;
  std::unique_ptr<zeTexture> texture = Make(Describe(2, 2, texturePixelFormatRGBA), 4);
  auto* gl = static_cast<zeTextureGL*>(texture.get());
  EXPECT_TRUE(gl->IsCreationPending());
  texture->Bind(device.get(), 0, textureShaderPath3);
  EXPECT_FALSE(gl->IsCreationPending());
  texture->SetWrapMode(zeTextureWrapClampToZero);
  GLint wrap = 0;
  glGetTexParameteriv(GL_TEXTURE_RECTANGLE, GL_TEXTURE_WRAP_S, &wrap);
  EXPECT_EQ(wrap, GL_CLAMP_TO_BORDER);
  texture->SetWrapMode(zeTextureWrapClamp);
  glGetTexParameteriv(GL_TEXTURE_RECTANGLE, GL_TEXTURE_WRAP_T, &wrap);
  EXPECT_EQ(wrap, GL_CLAMP_TO_EDGE);
  texture->SetWrapMode(zeTextureWrapMirrorOnce);  // rectangle textures cannot repeat: left as it was
  glGetTexParameteriv(GL_TEXTURE_RECTANGLE, GL_TEXTURE_WRAP_T, &wrap);
  EXPECT_EQ(wrap, GL_CLAMP_TO_EDGE);
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
  EXPECT_EQ(log.Count(3, "ClampToZero not supported"), 1u);
  EXPECT_EQ(log.Count(3, "MirrorOnce not supported"), 1u);
  EXPECT_EQ(log.Count(3, "Wrap mode 4 not supported by rectangle textures"), 1u);
  float l, r, y0, y1, u, v;
  texture->GetQuadCoords(&l, &r, &y0, &y1, &u, &v);
  EXPECT_EQ(std::vector<float>({l, r, y0, y1, u, v}), std::vector<float>({-1, 1, -1, 1, 2, 2}));
}

TEST_F(GLTextureTest, WriteLockStates) {
  std::vector<uint8_t> initial(16, 0);
  std::unique_ptr<zeTexture> texture = Make(Describe(2, 2, texturePixelFormatBGRA, initial.data()), 2);
  texture->Bind(device.get(), 0, textureShaderPath3);  // makes the GL texture (and resets the state)
  uint8_t* pixels = texture->WriteLock(false);
  ASSERT_NE(pixels, nullptr);
  EXPECT_NE(pixels, initial.data());  // mode 2 keeps a private, aligned copy
  EXPECT_EQ(reinterpret_cast<uintptr_t>(pixels) % 32, 0u);
  EXPECT_EQ(texture->WriteLock(false), nullptr);
  std::memset(pixels, 9, 16);
  texture->WriteUnlock(true);
  EXPECT_EQ(texture->GetWriteState(), kWriteHeld);
  texture->Bind(device.get(), 0, textureShaderPath3);
  EXPECT_EQ(texture->GetWriteState(), kWriteHeld);  // held back: nothing uploaded
  texture->WriteCommit();
  EXPECT_EQ(texture->WriteLock(false), nullptr);  // ready: a non-waiting writer gets nothing
  texture->Bind(device.get(), 0, textureShaderPath3);
  EXPECT_EQ(texture->GetWriteState(), kWriteIdle);
  const uint8_t* read = texture->ReadLock();
  EXPECT_EQ(std::vector<uint8_t>(read, read + 16), std::vector<uint8_t>(16, 9));
  texture->ReadUnlock();
  EXPECT_NE(texture->WriteLock(false), nullptr);
  EXPECT_EQ(texture->WriteCancel(), kWriteLocked);
  EXPECT_EQ(texture->GetWriteState(), kWriteIdle);
}

// A texture's serial changes with every way its picture can change and with nothing else; a
// render target's texture changes each time it is begun, cleared or not.
TEST_F(GLTextureTest, ContentSerialFollowsEveryWrite) {
  std::vector<uint8_t> pixels(16, 7);
  std::unique_ptr<zeTexture> texture = Make(Describe(2, 2, texturePixelFormatBGRA, pixels.data()), 2);
  texture->Bind(device.get(), 0, textureShaderPath3);
  renderTextureDesc record;
  record.desc = Describe(2, 2, texturePixelFormatRGBA, nullptr, textureAccessRenderTarget);
  record.desc.canCache = 0;
  std::unique_ptr<zeRenderTexture> target(zeRenderTexture::Alloc(device.get(), &record, "test", __LINE__));
  ASSERT_NE(target, nullptr);
  zeTexture* drawn = target->GetTexture(0);
  const float clear[4] = {0, 0, 0, 0};
  const struct {
    const char* name;
    zeTexture* texture;
    std::function<void()> step;
    bool changes;
  } cases[] = {
      {"bind with nothing waiting", texture.get(),
       [&] { texture->Bind(device.get(), 0, textureShaderPath3); }, false},
      {"read back", texture.get(),
       [&] {
         texture->ReadLock();
         texture->ReadUnlock();
       },
       false},
      {"write lock alone", texture.get(), [&] { texture->WriteLock(false); }, false},
      {"write unlock", texture.get(), [&] { texture->WriteUnlock(false); }, true},
      {"the waiting upload's bind", texture.get(),
       [&] { texture->Bind(device.get(), 0, textureShaderPath3); }, false},
      {"held write", texture.get(),
       [&] {
         texture->WriteLock(false);
         texture->WriteUnlock(true);
       },
       true},
      {"commit", texture.get(), [&] { texture->WriteCommit(); }, true},
      {"upload", texture.get(), [&] { texture->Upload(pixels.data(), 2, 2, 8); }, true},
      {"update", texture.get(),
       [&] { texture->Update(Describe(2, 2, texturePixelFormatBGRA, pixels.data()), 0); }, true},
      {"wrap mode", texture.get(), [&] { texture->SetWrapMode(zeTextureWrapClamp); }, false},
      {"begun and cleared", drawn,
       [&] {
         target->BeginTargetIndex(0, clear, true, 0, "test");
         target->EndTarget(false);
       },
       true},
      {"begun, not cleared", drawn,
       [&] {
         target->BeginTargetIndex(0, clear, false, 0, "test");
         target->EndTarget(false);
       },
       true},
      {"sampled", drawn, [&] { drawn->Bind(device.get(), 0, textureShaderPath3); }, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const uint64_t before = c.texture->ContentSerial();
    c.step();
    EXPECT_EQ(c.texture->ContentSerial() != before, c.changes);
  }
  EXPECT_NE(texture->ContentSerial(), drawn->ContentSerial());
}

// A producer writes numbered frames while this thread binds (uploads) and reads them back: every
// upload shows one whole frame, frames arrive in order, and the last one lands.
TEST_F(GLTextureTest, ProducerAndRenderThreadHandOverFrames) {
  constexpr int W = 16, H = 16, kFrames = 200;
  std::vector<uint8_t> blank(W * H * 4, 0);
  std::unique_ptr<zeTexture> texture = Make(Describe(W, H, texturePixelFormatBGRA, blank.data()), 2);
  texture->Bind(device.get(), 0, textureShaderPath3);  // the deferred creation happens before streaming
  std::atomic<bool> done{false};
  std::thread producer([&] {
    for (int frame = 1; frame <= kFrames; ++frame) {
      uint8_t* pixels = texture->WriteLock(true);
      std::memset(pixels, frame, W * H * 4);
      texture->WriteUnlock(false);
    }
    done = true;
  });
  int last = 0;
  for (;;) {
    const bool finished = done.load();
    texture->Bind(device.get(), 0, textureShaderPath3);
    const uint8_t* read = texture->ReadLock();
    const int frame = read[0];
    for (int i = 0; i < W * H * 4; ++i) ASSERT_EQ(read[i], frame) << "torn upload at byte " << i;
    texture->ReadUnlock();
    ASSERT_GE(frame, last);
    last = frame;
    if (finished && texture->GetWriteState() == kWriteIdle) break;
  }
  producer.join();
  EXPECT_EQ(last, kFrames);
}

TEST_F(GLTextureTest, ReadbackThroughThePackBuffer) {
  renderTextureDesc record;
  record.desc = Describe(4, 2, texturePixelFormatRGBA, nullptr, textureAccessRenderTarget);
  std::unique_ptr<zeRenderTexture> target(zeRenderTexture::Alloc(device.get(), &record, "target", 1));
  const float colour[4] = {1, 0.5f, 0, 1};
  target->BeginTargetIndex(0, colour, true, 0, "fill");
  zeTexture* texture = target->GetTexture(0);
  target->EndTarget(false);
  texture->StartReadback(texturePixelFormatRGBA, true);
  const uint8_t* rgba = texture->ReadLock();
  ASSERT_NE(rgba, nullptr);
  EXPECT_EQ(std::vector<uint8_t>(rgba, rgba + 4), (std::vector<uint8_t>{255, 128, 0, 255}));
  texture->ReadUnlock();
  texture->StartReadback(texturePixelFormatBGRA, false);
  const uint8_t* bgra = texture->ReadLock();
  EXPECT_EQ(std::vector<uint8_t>(bgra, bgra + 4), (std::vector<uint8_t>{0, 128, 255, 255}));
  texture->ReadUnlock();
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

// A converted picture reaches the ring's textures by copy: its pass's own target is copied whole into
// a texture never bound as a framebuffer, and a texture of another size or format is left alone.
TEST_F(GLTextureTest, CopyFromTakesAWholeTextureOfTheSameShape) {
  renderTextureDesc record;
  record.desc = Describe(5, 3, texturePixelFormatRGBA, nullptr, textureAccessRenderTarget);
  record.count = 2;
  std::unique_ptr<zeRenderTexture> pass(zeRenderTexture::Alloc(device.get(), &record, "pass", 1));
  std::unique_ptr<zeRenderTexture> ring(zeRenderTexture::Alloc(device.get(), &record, "ring", 1));
  const float colour[4] = {0, 0.5f, 1, 1};
  ASSERT_TRUE(pass->BeginTargetIndex(0, colour, true, 0, "fill"));
  pass->EndTarget(true);
  auto* into = static_cast<zeTextureGL*>(ring->GetTexture(1));
  ASSERT_TRUE(into->CopyFrom(static_cast<zeTextureGL*>(pass->GetTexture(0))));
  into->StartReadback(texturePixelFormatRGBA, true);
  const uint8_t* rgba = into->ReadLock();
  ASSERT_NE(rgba, nullptr);
  for (int i = 0; i < 5 * 3; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(std::vector<uint8_t>(rgba + 4 * i, rgba + 4 * i + 4), (std::vector<uint8_t>{0, 128, 255, 255}));
  }
  into->ReadUnlock();

  std::vector<uint8_t> pixels(4 * 5 * 3, 7);
  std::unique_ptr<zeTexture> narrower = Make(Describe(4, 3, texturePixelFormatRGBA, pixels.data()));
  std::unique_ptr<zeTexture> deeper = Make(Describe(5, 3, texturePixelFormatRGBA16, nullptr));
  std::unique_ptr<zeTexture> same = Make(Describe(5, 3, texturePixelFormatRGBA, pixels.data()));
  EXPECT_FALSE(into->CopyFrom(static_cast<zeTextureGL*>(narrower.get())));
  EXPECT_FALSE(into->CopyFrom(static_cast<zeTextureGL*>(deeper.get())));
  EXPECT_FALSE(into->CopyFrom(nullptr));
  into->StartReadback(texturePixelFormatRGBA, true);
  rgba = into->ReadLock();
  EXPECT_EQ(std::vector<uint8_t>(rgba, rgba + 4), (std::vector<uint8_t>{0, 128, 255, 255}));
  into->ReadUnlock();
  ASSERT_TRUE(into->CopyFrom(static_cast<zeTextureGL*>(same.get())));
  into->StartReadback(texturePixelFormatRGBA, true);
  rgba = into->ReadLock();
  EXPECT_EQ(std::vector<uint8_t>(rgba, rgba + 4 * 15), pixels);
  into->ReadUnlock();
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(GLTextureTest, CacheReusesReleasedTextures) {
  device->SetTextureCacheSizeMB(1);
  std::vector<uint8_t> pixels(8 * 8 * 4, 1);
  textureDesc desc = Describe(8, 8, texturePixelFormatBGRA, pixels.data());
  zeTexture* first = device->CreateTexture(&desc, 0, "test", 1);
  const uint32_t name = static_cast<zeTextureGL*>(first)->GetName();
  delete first;  // goes to the cache with its GL texture
  EXPECT_EQ(device->textureCache.GetCount(), 1u);
  EXPECT_EQ(device->textureCache.GetTotalBytes(), 256);

  std::vector<uint8_t> other(8 * 8 * 4, 7);
  textureDesc again = Describe(8, 8, texturePixelFormatBGRA, other.data());
  again.pitch = 999;  // pitch is not part of the key
  again.canCache = 0;
  std::unique_ptr<zeTexture> reused(device->CreateTexture(&again, 0, "test", 2));
  EXPECT_EQ(static_cast<zeTextureGL*>(reused.get())->GetName(), name);
  EXPECT_EQ(device->textureCache.GetHits(), 1);
  EXPECT_EQ(device->textureCache.GetRequests(), 2);
  const uint8_t* read = reused->ReadLock();
  EXPECT_EQ(read[0], 7);  // the new pixels were uploaded into the reused texture
  reused->ReadUnlock();

  textureDesc miss = Describe(4, 4, texturePixelFormatBGRA);
  miss.canCache = 0;
  std::unique_ptr<zeTexture> fresh(device->CreateTexture(&miss, 0, "test", 3));
  EXPECT_EQ(device->textureCache.GetRequests(), 3);
  EXPECT_EQ(device->textureCache.GetHits(), 1);

  device->SetTextureCacheSizeMB(0);
  textureDesc off = Describe(4, 4, texturePixelFormatBGRA);
  std::unique_ptr<zeTexture> uncached(device->CreateTexture(&off, 0, "test", 4));
  EXPECT_FALSE(device->ReturnTextureToCache(uncached.get()));
}

// A cached texture taken for deferred creation is made again at its first bind: it keeps its GL
// texture rather than leaving it behind unowned.
TEST_F(GLTextureTest, DeferredReuseKeepsTheGLTexture) {
  device->SetTextureCacheSizeMB(1);
  std::vector<uint8_t> pixels(8 * 8 * 4, 3);
  textureDesc desc = Describe(8, 8, texturePixelFormatBGRA, pixels.data());
  zeTexture* first = device->CreateTexture(&desc, 0, "test", 1);
  const uint32_t name = static_cast<zeTextureGL*>(first)->GetName();
  delete first;
  for (int mode : {1, 4}) {
    SCOPED_TRACE(mode);
    textureDesc again = Describe(8, 8, texturePixelFormatBGRA);
    zeTexture* reused = device->CreateTexture(&again, mode, "test", 2);
    ASSERT_EQ(device->textureCache.GetHits(), mode == 1 ? 1 : 2);
    reused->Bind(device.get(), 0, textureShaderPath0);
    EXPECT_EQ(static_cast<zeTextureGL*>(reused)->GetName(), name);
    delete reused;  // back to the cache, still with the one GL texture
  }
  device->EmptyTextureCache();
  EXPECT_FALSE(glIsTexture(name));
}

TEST_F(GLTextureTest, CacheTrimsOldestFirst) {
  device->SetTextureCacheSizeMB(64);
  // 8 MB, 4 MB and 4 MB, of different shapes so that none takes another from the cache.
  for (auto [w, h] : {std::pair{2048, 1024}, std::pair{1024, 1024}, std::pair{2048, 512}}) {
    textureDesc desc = Describe(w, h, texturePixelFormatBGRA, nullptr, textureAccessRenderTarget);
    delete device->CreateTexture(&desc, 4, "test", 1);
  }
  EXPECT_EQ(device->textureCache.GetSizeMB(), 16.0f);
  device->textureCache.Trim(16LL << 20);  // equal to the limit: the oldest goes
  EXPECT_EQ(device->textureCache.GetSizeMB(), 8.0f);
  device->textureCache.Trim((8LL << 20) + 1);  // below the limit: nothing
  EXPECT_EQ(device->textureCache.GetCount(), 2u);
  device->textureCache.Trim(0);
  EXPECT_EQ(device->textureCache.GetSizeMB(), 0.0f);
  EXPECT_EQ(device->textureCache.GetCount(), 0u);
}

TEST_F(GLTextureTest, QueuedTexturesWaitTenSeconds) {
  textureDesc desc = Describe(2, 2, texturePixelFormatBGRA);
  desc.canCache = 0;
  zeTexture* old = device->CreateTexture(&desc, 0, "old", 1);
  zeTexture* recent = device->CreateTexture(&desc, 0, "recent", 2);
  device->QueueTextureForDeletion(old);
  device->QueueTextureForDeletion(recent);
  old->releaseTime -= 10.5;
  recent->releaseTime -= 9.5;
  const size_t before = device->objectLocker->GetCountOfKind(kGfxObjectTexture);
  device->PurgeQueuedTextures();
  EXPECT_EQ(device->objectLocker->GetCountOfKind(kGfxObjectTexture), before - 1);
  EXPECT_EQ(device->queuedTextures->textures, std::vector<zeTexture*>{recent});
}

// RGB pixels shown as an RGBA texture: a read-back in the texture's format needs more bytes than the
// descriptor's rows hold, and nothing is written past them.
TEST_F(GLTextureTest, ReadbackNeverWritesPastTheDescribedPixels) {
  std::vector<uint8_t> rgb(4 * 4 * 3, 9);
  textureDesc desc = Describe(4, 4, texturePixelFormatRGB, rgb.data());
  desc.format = texturePixelFormatRGBA;
  std::unique_ptr<zeTexture> texture = Make(desc);
  const size_t size = static_cast<size_t>(texture->desc.size);
  texture->pixels = static_cast<uint8_t*>(std::malloc(size + 64));
  std::memset(texture->pixels, 0xAB, size + 64);
  LogCapture log;
  EXPECT_EQ(texture->ReadLock(), texture->pixels);
  texture->ReadUnlock();
  EXPECT_EQ(std::vector<uint8_t>(texture->pixels + size, texture->pixels + size + 64),
            std::vector<uint8_t>(64, 0xAB));
  EXPECT_EQ(log.Count(kMessageTypeError, "Readback needs 64 bytes, the texture holds 48"), 1u);
}

// RGB rows described as RGBA uploads: creating, binding after a write and updating would read 64
// bytes from a buffer of 48, so none of them reads it.
TEST_F(GLTextureTest, UploadsNeverReadPastTheDescribedPixels) {
  std::vector<uint8_t> rgb(4 * 4 * 3, 9);
  textureDesc desc = Describe(4, 4, texturePixelFormatRGB, rgb.data());
  desc.uploadFormat = desc.format = texturePixelFormatRGBA;
  const char* const message = "Upload needs 64 bytes, the texture holds 48";
  LogCapture log;
  std::unique_ptr<zeTexture> texture = Make(desc);
  ASSERT_TRUE(texture);
  EXPECT_EQ(log.Count(kMessageTypeError, message), 1u);
  ASSERT_NE(texture->WriteLock(false), nullptr);
  texture->WriteUnlock(false);
  texture->Bind(device.get(), 0, textureShaderPath{});
  EXPECT_EQ(log.Count(kMessageTypeError, message), 2u);
  texture->Update(desc, 0);
  EXPECT_EQ(log.Count(kMessageTypeError, message), 3u);
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

// A decoded picture's pixels member shares the texture's own pixels; the texture frees that memory
// once whether it goes to the cache or releases itself.
TEST_F(GLTextureTest, PixelsSharedWithTheBufferAreFreedOnce) {
  std::vector<uint8_t> source(4 * 4 * 4, 5);
  for (int cacheMB : {1, 0}) {
    SCOPED_TRACE(cacheMB);
    device->SetTextureCacheSizeMB(cacheMB);
    textureDesc desc = Describe(4, 4, texturePixelFormatBGRA, source.data());
    zeTexture* texture = device->CreateTexture(&desc, 2, "decoded", 1);
    ASSERT_NE(texture->desc.base, nullptr);
    texture->pixels = texture->desc.buffer;
    delete texture;
  }
  device->EmptyTextureCache();
}

// A device going away with the cache on frees the textures still queued and cached: none of their
// GL textures is left behind.
TEST_F(GLTextureTest, DestroyedDeviceLeavesNoQueuedOrCachedTextures) {
  device->SetTextureCacheSizeMB(1);
  textureDesc desc = Describe(4, 4, texturePixelFormatBGRA);
  zeTexture* queued = device->CreateTexture(&desc, 0, "queued", 1);
  zeTexture* cached = device->CreateTexture(&desc, 0, "cached", 2);
  const uint32_t queuedName = static_cast<zeTextureGL*>(queued)->GetName();
  const uint32_t cachedName = static_cast<zeTextureGL*>(cached)->GetName();
  delete cached;
  device->QueueTextureForDeletion(queued);
  device.reset();
  EXPECT_FALSE(glIsTexture(queuedName));
  EXPECT_FALSE(glIsTexture(cachedName));
}

TEST_F(GLTextureTest, AClonesQueuedTexturesGoWithTheClone) {
  std::unique_ptr<zeGfxDevice> clone(device->Clone());
  ASSERT_TRUE(clone);
  ASSERT_EQ(clone->queuedTextures, device->queuedTextures);
  textureDesc desc = Describe(4, 4, texturePixelFormatBGRA);
  desc.canCache = 0;
  zeTexture* queued = clone->CreateTexture(&desc, 0, "queued", 1);
  ASSERT_TRUE(queued);
  const uint32_t name = static_cast<zeTextureGL*>(queued)->GetName();
  clone->QueueTextureForDeletion(queued);
  zeGLContextObj* cloneContext = static_cast<zeGfxDeviceGL*>(clone.get())->GetContext();
  clone.reset();
  MakeContextCurrent(context->get());
  DestroyContext(cloneContext);
  // Left in the shared queue, the texture would call the deleted clone when the queue lets it go.
  EXPECT_TRUE(device->queuedTextures->textures.empty());
  EXPECT_FALSE(glIsTexture(name));
}

}  // namespace
