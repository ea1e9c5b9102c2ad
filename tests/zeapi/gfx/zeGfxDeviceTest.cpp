// The device layer without a GPU: factories, the base device, size clamping, the texture cache,
// the blur fade, shader keys and the render-texture quad geometry.
#include <gtest/gtest.h>

#include "../base/LogCapture.h"
#include "zeapi/gfx/device/zeGfxDevice.h"
#include "zeapi/gfx/device/zeGfxObjectFactory.h"
#include "zeapi/gfx/device/zePrimitive.h"
#include "zeapi/gfx/device/zeQuadGeometry.h"
#include "zeapi/gfx/device/zeRenderTexture.h"
#include "zeapi/gfx/fx/zeBHFX.h"

namespace {

std::unique_ptr<zeGfxDevice> BaseDevice() {
  return std::unique_ptr<zeGfxDevice>(
      zeGfxObjectFactory::GetFactory(kGfxDeviceBase)->CreateDevice("/nonexistent", 64, 64, nullptr));
}

TEST(zeGfxObjectFactory, FactoriesByDeviceType) {
  LogCapture log;
  EXPECT_EQ(zeGfxObjectFactory::GetFactory(kGfxDeviceOpenGL),
            zeGfxObjectFactory::GetFactory(kGfxDeviceOpenGL));
  EXPECT_EQ(zeGfxObjectFactory::GetFactory(kGfxDeviceOpenGL)->GetDeviceType(), kGfxDeviceOpenGL);
  EXPECT_EQ(zeGfxObjectFactory::GetFactory(kGfxDeviceNone), nullptr);
  EXPECT_TRUE(log.Lines().empty());
  EXPECT_EQ(zeGfxObjectFactory::GetFactory(static_cast<zeGfxDeviceType>(7)), nullptr);
  EXPECT_EQ(log.Count(3, "GetFactory(zeGfxDeviceType): Invalid zeGfxDeviceType"), 1u);
}

TEST(zeGfxDevice, TheBaseDeviceDrawsNothing) {
  std::unique_ptr<zeGfxDevice> device = BaseDevice();
  EXPECT_EQ(device->name, "Base");
  EXPECT_TRUE(device->IsValid());
  EXPECT_EQ(device->GetMaxTextureSize(), 16384);
  EXPECT_NE(device->archiveManager, nullptr);
  EXPECT_EQ(zeTexture::Alloc(device.get(), "Sources\\gfx\\zeGFXDevice", 10), nullptr);
  EXPECT_EQ(zePrimitive::Alloc(kPrimitiveTriangleStrip, device.get(), "x", 1), nullptr);
  renderTextureDesc record;
  EXPECT_EQ(zeRenderTexture::Alloc(device.get(), &record, "x", 1), nullptr);
  textureDesc desc;
  desc.width = 8, desc.height = 8, desc.pitch = 32, desc.size = 256;
  EXPECT_EQ(device->CreateTexture(&desc, 0, "x", 1), nullptr);
  EXPECT_EQ(device->objectLocker->GetCount(), 0u);
  EXPECT_EQ(device->LoadFont("", "misc.ark"), nullptr);
  device->Initialize(1919, 1079, 32, nullptr);
  EXPECT_EQ(device->viewportScaleX, 959.5f);
  device->SetSize(1919, 1079);
  EXPECT_EQ(device->viewportScaleX, 959.0f);
}

TEST(zeGfxDevice, ClampKeepsTheAspectAndBytesPerPixel) {
  std::unique_ptr<zeGfxDevice> device = BaseDevice();
  struct Case {
    int w, h, pitch;
    int ew, eh, epitch, esize;
  };
  const Case cases[] = {
      {0, 100, 0, 1, 100, 4, 400},
      {20000, 10000, 80000, 16384, 8192, 65536, 536870912},
      {10000, 20000, 40000, 8192, 16384, 32768, 536870912},
      {100, 50, 300, 100, 50, 300, 0},  // inside the limits: untouched (size stays as given)
      // Each side at the limit, one below and one above; the smallest side at 1 and 0.
      {16383, 100, 65532, 16383, 100, 65532, 0},
      {16384, 100, 65536, 16384, 100, 65536, 0},
      {16385, 100, 65540, 16384, 99, 65536, 6488064},
      {100, 16383, 400, 100, 16383, 400, 0},
      {100, 16384, 400, 100, 16384, 400, 0},
      {100, 16385, 400, 99, 16384, 396, 6488064},
      {16384, 16384, 65536, 16384, 16384, 65536, 0},
      {1, 1, 4, 1, 1, 4, 0},
      {1, 0, 4, 1, 1, 4, 4},
      // A row whose bytes are the last a pitch holds, and the first two past it (the pitch saturated).
      {536870911, 1, 2147483644, 16384, 1, 65536, 65536},
      {536870912, 1, 2147483647, 16384, 1, 65536, 65536},
      {536870913, 1, 2147483647, 16384, 1, 65536, 65536},
      {2147483647, 1, 2147483647, 16384, 1, 65536, 65536},
  };
  for (const Case& c : cases) {
    textureDesc desc;
    desc.width = c.w, desc.height = c.h, desc.pitch = c.pitch, desc.size = 0;
    device->ClampTextureProps(&desc);
    EXPECT_EQ(std::vector<int>({desc.width, desc.height, desc.pitch, desc.size}),
              std::vector<int>({c.ew, c.eh, c.epitch, c.esize}))
        << c.w << "x" << c.h;
  }
}

TEST(zeGfxDevice, BlurFadesLinearly) {
  std::unique_ptr<zeGfxDevice> device = BaseDevice();
  EXPECT_EQ(device->GetBlurAmount(5), 0.0f);
  device->SetBlurAmount(1.0f, 10, 2);
  EXPECT_EQ(device->GetBlurAmount(9), 0.0f);
  EXPECT_EQ(device->GetBlurAmount(11), 0.5f);
  EXPECT_EQ(device->GetBlurAmount(12.5), 1.0f);
  EXPECT_FALSE(device->blurFading);
  EXPECT_EQ(device->GetBlurAmount(11), 1.0f);
}

TEST(zeGfxDevice, ShaderKeysAndAlphaDefines) {
  zeDefineList defines;
  zeGfxDevice::AddAlphaDefines(&defines, true, 1);
  zeGfxDevice::AddAlphaDefines(&defines, false, 1);
  zeGfxDevice::AddAlphaDefines(&defines, false, 2);
  zeGfxDevice::AddAlphaDefines(&defines, true, 0);
  zeGfxDevice::AddAlphaDefines(&defines, false, 0);
  ASSERT_EQ(defines.count, 4);
  EXPECT_STREQ(defines.defines[0], "LIMIT_RGB");
  EXPECT_STREQ(defines.defines[1], "DIVIDE_ALPHA");
  EXPECT_STREQ(defines.defines[2], "FORCE_ALPHA");
  EXPECT_STREQ(defines.defines[3], "MULTIPLY_ALPHA");
  EXPECT_EQ(zeGfxDevice::MakeShaderCacheKey("/glsl/pixCopy", std::filesystem::path("sub"), &defines),
            "/glsl/pixCopyLIMIT_RGBDIVIDE_ALPHAFORCE_ALPHAMULTIPLY_ALPHAsub");
  EXPECT_EQ(zeGfxDevice::MakeShaderCacheKey("/glsl/pixCopy", std::nullopt, nullptr), "/glsl/pixCopy");
  std::unique_ptr<zeGfxDevice> device = BaseDevice();
  device->AddCachedShader(std::make_shared<zeGfxDevice::CachedShader>("k1"));
  EXPECT_NE(device->FindCachedShader("k1"), nullptr);
  EXPECT_EQ(device->FindCachedShader("k"), nullptr);
}

// Textures without a device stand in for cached ones.
zeTexture* Cached(int w, int h, int size) {
  auto* texture = new zeTexture(nullptr);
  texture->desc.width = w, texture->desc.height = h, texture->desc.size = size, texture->desc.pitch = w * 4;
  return texture;
}

TEST(zeTextureCache, TakesTheOldestMatchAndTrimsFromTheOldest) {
  zeTextureCache cache;
  textureDesc request;
  request.width = 4, request.height = 4, request.size = 64;
  EXPECT_EQ(cache.Take(&request, 0), nullptr);
  EXPECT_EQ(cache.GetRequests(), 1);
  zeTexture* older = Cached(4, 4, 64);
  zeTexture* newer = Cached(4, 4, 64);
  cache.Add(older);
  cache.Add(newer);
  request.pitch = 12345;  // not part of the key
  EXPECT_EQ(cache.Take(&request, 0), older);
  EXPECT_EQ(cache.GetCount(), 1u);
  EXPECT_EQ(cache.GetHits(), 1);
  delete older;

  cache.Add(Cached(8, 8, 8 << 20));
  cache.Add(Cached(4, 8, 4 << 20));
  const int64_t total = cache.GetTotalBytes();
  cache.Trim(total + 1);  // under the limit: nothing
  EXPECT_EQ(cache.GetCount(), 3u);
  cache.Trim(total);  // at the limit: the oldest goes
  EXPECT_EQ(cache.GetCount(), 2u);
  cache.Trim(10 << 20);
  EXPECT_EQ(cache.GetCount(), 1u);
  EXPECT_EQ(cache.GetTotalBytes(), 4 << 20);
  cache.Trim(0);
  EXPECT_EQ(cache.GetSizeMB(), 0.0f);

  // Trimming stops once the cache is below the limit: with 8 MiB then 4 MiB cached, limits around
  // the whole and around what is left after the oldest goes.
  constexpr int64_t kMiB = 1 << 20;
  const struct {
    int64_t limit;
    size_t left;
  } cases[] = {{12 * kMiB + 1, 2}, {12 * kMiB, 1}, {12 * kMiB - 1, 1},
               {4 * kMiB + 1, 1},  {4 * kMiB, 0},  {4 * kMiB - 1, 0}};
  for (const auto& c : cases) {
    zeTextureCache trimmed;
    trimmed.Add(Cached(8, 8, 8 * kMiB));
    trimmed.Add(Cached(4, 8, 4 * kMiB));
    trimmed.Trim(c.limit);
    EXPECT_EQ(trimmed.GetCount(), c.left) << c.limit;
    trimmed.Clear();
  }
}

TEST(zeGfxDevice, QueuedTexturesArePurgedAfterTenSeconds) {
  std::unique_ptr<zeGfxDevice> device = BaseDevice();
  zeTexture* old = new zeTexture(nullptr);
  zeTexture* recent = new zeTexture(nullptr);
  device->QueueTextureForDeletion(old);
  device->QueueTextureForDeletion(recent);
  device->QueueTextureForDeletion(nullptr);
  old->releaseTime -= 10.5;
  recent->releaseTime -= 9.5;
  device->PurgeQueuedTextures();
  EXPECT_EQ(device->queuedTextures->textures, std::vector<zeTexture*>{recent});
}

TEST(zeRenderTexture, PlacedQuadBoxes) {
  zeRenderTexture target(nullptr);
  auto box = [&](int mode, int anchor) {
    float rect[4] = {0, 0, 1000, 500};
    target.BuildPlacedQuad(rect, mode, anchor, 1000, 500, 0, 1920, 1080, 0, nullptr, 0);
    const float* v = target.GetQuadVertices();
    // Vertex 1 holds (xMin, yMax), vertex 2 (xMax, yMin).
    return std::vector<float>{v[7 + 5], v[14 + 6], v[14 + 5], v[7 + 6]};
  };
  EXPECT_EQ(box(kScaleFit, 4), (std::vector<float>{0, 60, 1920, 1020}));
  EXPECT_EQ(box(kScaleFill, 4), (std::vector<float>{-120, 0, 2040, 1080}));
  EXPECT_EQ(box(kScaleFit, 0), (std::vector<float>{0, 120, 1920, 1080}));
  EXPECT_EQ(box(kScaleFit, 8), (std::vector<float>{0, 0, 1920, 960}));

  target.BuildQuad(1920, 1080);
  EXPECT_EQ(target.GetQuadVertices()[13], 1920.0f);
  EXPECT_EQ(target.GetQuadVertices()[14], 1080.0f);

  const float rect[4] = {0, 0, 10, 20};
  target.BuildRotatedQuad(rect, 10, 20, 89.6f, 0, nullptr, nullptr);
  // Turned by 90: the first vertex sits at (R, B) = (1, 1).
  EXPECT_EQ(target.GetQuadVertices()[0], 1.0f);
  EXPECT_EQ(target.GetQuadVertices()[1], 1.0f);
  target.SetFlipped(true);
  EXPECT_TRUE(target.flipped);
  target.SetOriginOffsetX(3);  // no target yet: nothing
}

// Only a draw whose pixel centres all fall on texel centres may read the nearest texel.
TEST(zeQuadGeometry, WhichQuadsMapTheirWindowOntoTheViewport) {
  float full[20], flipped[20], sized[20];
  ze::FullQuadVertices(full, 1920, 1080, true, false);
  ze::FullQuadVertices(flipped, 1920, 1080, true, true);
  ze::FullQuadVertices(sized, 1920, 1080, false, false);  // texel windows, not 0..1
  float mirrored[20];
  std::copy_n(full, 20, mirrored);
  for (int i = 0; i < 4; ++i) mirrored[i * 5 + 3] = 1.0f - mirrored[i * 5 + 3];
  float placed[28];
  ze::DualQuadVertices(placed, 1920, 1080, 1920, 1080, false, true, false);
  // A mesh like the fallback one: the whole quad, then a half meeting it at x = 0, u = 0.5.
  const float mesh[9][5] = {{-1, -1, 0, 0, 0},   {1, -1, 0, 1, 0},   {1, 1, 0, 1, 1},
                            {1, 1, 0, 1, 1},     {-1, 1, 0, 0, 1},   {-1, -1, 0, 0, 0},
                            {0, -1, 0, 0.5f, 0}, {0, 1, 0, 0.5f, 1}, {-1, 1, 0, 0, 1}};
  float crossed[9][5];
  std::copy_n(&mesh[0][0], 45, &crossed[0][0]);
  crossed[6][3] = crossed[7][3] = 0.49f;
  const zeMATRIX identity;
  zeMATRIX quarterTurn, shifted, halved, perspective;
  quarterTurn.m[0] = 0, quarterTurn.m[1] = 1, quarterTurn.m[4] = -1, quarterTurn.m[5] = 0;
  shifted.m[12] = 1.0f / 1920.0f;  // a pixel's half: centres land between texels
  halved.m[0] = halved.m[5] = 0.5f;
  perspective.m[15] = 2.0f;
  const struct {
    const char* name;
    const float* vertices;
    int stride, count;
    const float* matrix;
    bool exact;
  } cases[] = {
      {"full", full, 5, 4, nullptr, true},
      {"full, identity", full, 5, 4, identity.m, true},
      {"upside down", flipped, 5, 4, nullptr, true},
      {"mirrored", mirrored, 5, 4, nullptr, true},
      {"dual quad", placed, 7, 4, nullptr, true},
      {"mesh", &mesh[0][0], 5, 9, nullptr, true},
      {"mesh window bent at the centre", &crossed[0][0], 5, 9, nullptr, false},
      {"texel window", sized, 5, 4, nullptr, false},
      {"quarter turn", full, 5, 4, quarterTurn.m, false},
      {"half a pixel across", full, 5, 4, shifted.m, false},
      {"half size", full, 5, 4, halved.m, false},
      {"w of 2", full, 5, 4, perspective.m, false},
      {"a triangle short of a corner", full, 5, 3, nullptr, false},
      {"no vertices", nullptr, 5, 4, nullptr, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ze::MapsWindowOntoViewport(c.vertices, c.stride, c.count, c.matrix), c.exact) << c.name;
  }
}

TEST(zePrimitive, VertexStrides) {
  const std::pair<int, int> strides[] = {{0, 28}, {1, 0},  {2, 36}, {3, 28}, {4, 20},
                                         {5, 20}, {7, 16}, {8, 20}, {9, 36}, {10, 0}};
  for (auto [type, bytes] : strides) EXPECT_EQ(zePrimitive::VertexStride(type, 1), bytes) << type;
  EXPECT_EQ(zePrimitive::VertexStride(zePrimitive::kVertexPosTexN, 3), 36);
  EXPECT_EQ(zePrimitive::VertexStride(zePrimitive::kVertexPosTexN, 0), 12);
}

TEST(zeTexture, BaseDescriptorPixelsAndDump) {
  zeTexture texture(nullptr);
  const std::string dump = texture.desc.Dump();
  EXPECT_EQ(dump.rfind("textureDesc:\n  width: 0\n  pitch: 0\n  height: 0\n  size: 0\n  hasAlpha: 0\n", 0),
            0u)
      << dump;
  for (const char* line : {"\n  uploadFormat: 3", "\n  format: 3", "\n  access: 2", "\n  sampleMode: 1",
                           "\n  wrapMode: 0", "\n  canCache: 1", "\n  isSharedNoMutex: 0"}) {
    EXPECT_NE(dump.find(line), std::string::npos) << line;
  }
  texture.desc.width = 2, texture.desc.height = 1, texture.desc.pitch = 6, texture.desc.size = 6;
  uint8_t* pixels = texture.WriteLock(false);
  ASSERT_NE(pixels, nullptr);
  EXPECT_EQ(texture.WriteLock(false), pixels);
  const uint8_t rgb[6] = {1, 2, 3, 4, 5, 6};
  std::copy_n(rgb, 6, pixels);
  texture.ConvertRGBToRGBA();
  EXPECT_EQ(std::vector<uint8_t>(texture.desc.buffer, texture.desc.buffer + 8),
            (std::vector<uint8_t>{1, 2, 3, 255, 4, 5, 6, 255}));
}

// A layer strip writes every pixel of its target only with a corner at or past each of the four
// edges and its two triangles meeting on the diagonal between the middle vertices.
// Texture coordinates off the pixels by up to a 512th of a texel still lay each texel on its pixel;
// a hair more does not. The offsets are sums of powers of two, so the limit is met exactly.
TEST(zeQuadGeometry, TexelsLieOnPixelsWithinA512thOfATexel) {
  constexpr float kLimit = 1.0f / 512.0f, kHair = 1.0f / 8192.0f;
  const struct {
    const char* name;
    float off;
    bool onPixels;
  } cases[] = {
      {"none", 0.0f, true},
      {"a hair under a 512th", kLimit - kHair, true},
      {"a 512th", kLimit, true},
      {"a hair over a 512th", kLimit + kHair, false},
      {"a 128th", 1.0f / 128.0f, false},
  };
  for (const auto& c : cases) {
    for (const int texels : {1, 64}) {
      // A full-viewport strip (x, y, z, u, v) whose texels are as many as the viewport's pixels,
      // shifted by `off` texels across.
      const float u0 = c.off / texels, u1 = 1.0f + c.off / texels;
      const float strip[4][5] = {{-1, -1, 0, u0, 0}, {1, -1, 0, u1, 0}, {-1, 1, 0, u0, 1}, {1, 1, 0, u1, 1}};
      EXPECT_EQ(ze::TexelsOnPixels(&strip[0][0], 5, 4, 3, texels, texels, texels, texels), c.onPixels)
          << c.name << ", " << texels << " texels";
    }
  }
}

TEST(zeQuadGeometry, WhichStripsCoverTheViewport) {
  const float zigzag[4][2] = {{-1, -1}, {1, -1}, {-1, 1}, {1, 1}};
  const float beyond[4][2] = {{-1.5f, -1}, {1, -2}, {-1, 1}, {3, 1}};
  const float around[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};  // first and last adjacent
  const float inside[4][2] = {{-1, -1}, {0.999f, -1}, {-1, 1}, {0.999f, 1}};
  const float twice[4][2] = {{-1, -1}, {1, -1}, {-1, -1}, {1, 1}};
  const struct {
    const char* name;
    const float* vertices;
    int count;
    bool covers;
  } cases[] = {
      {"corners in strip order", &zigzag[0][0], 4, true},
      {"corners past the edges", &beyond[0][0], 4, true},
      {"corners round the edge", &around[0][0], 4, false},
      {"a pixel short of the right edge", &inside[0][0], 4, false},
      {"a corner twice", &twice[0][0], 4, false},
      {"three vertices", &zigzag[0][0], 3, false},
      {"no vertices", nullptr, 4, false},
  };
  for (const auto& c : cases) EXPECT_EQ(ze::StripCoversViewport(c.vertices, 2, c.count), c.covers) << c.name;
}

}  // namespace
