// Render engine type 1: frame records of the 2D renderer uploaded by an engine-like loop on its own
// thread into OpenGL rectangle textures and read back equal to what the renderer drew.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <thread>

#include "LibraryTestSupport.h"
#include "tavcore/render2d/RendererBase.h"
#include "tavcore/render2d/raster/Surface.h"
#include "zeapi/gfx/device/zeGfxObjectFactory.h"
#include "zeapi/gfx/gl/zeExternalFrameGL.h"
#include "zeapi/gfx/gl/zeGLContext.h"
#include "zeapi/gfx/gl/zeGfxDeviceGL.h"

// Named, not anonymous: its using-directives stay out of the files batched with it.
namespace hand_off_test {

using namespace bh2d;

// The known picture of a frame value on a layer.
void DrawPicture(raster::Canvas& canvas, int32_t value, uint32_t layer) {
  canvas.clear({static_cast<float>(value % 7) / 7.0f, layer ? 0.5f : 0.25f, 1.0f - static_cast<float>(value % 5) / 5.0f,
                0.75f});
  raster::Paint paint;
  paint.color = {1, 1, 0.25f, 0.5f};
  canvas.drawOval(raster::Rect::MakeXYWH(static_cast<float>(value % 20), 3.5f, 17.25f, 11), paint);
}

class Pattern final : public renderer::RendererBase<> {
 public:
  using RendererBase::RendererBase;
  bool OnInit(int32_t, int32_t, uint32_t) override { return true; }
  void OnRender(double, int32_t value, uint32_t layer) override {
    raster::Canvas* canvas = GetTextureState(layer)->textures[CurrentIndex(layer)]->GetCanvas();
    DrawPicture(*canvas, value, layer);
  }
};

std::vector<uint8_t> Expected(int32_t width, int32_t height, int32_t value, uint32_t layer) {
  auto surface = raster::Surface::Make(width, height);
  DrawPicture(surface->getCanvas(), value, layer);
  const raster::PixelBuffer& pixels = surface->pixels();
  std::vector<uint8_t> rows;
  for (int32_t y = 0; y < height; ++y)
    rows.insert(rows.end(), pixels.data.begin() + y * pixels.stride, pixels.data.begin() + y * pixels.stride + width * 4);
  return rows;
}

TEST(FrameHandOff, EveryFrameReachesAnOpenGLTexture) {
  auto library = render2dtest::MakeLibrary(kRenderEngineOpenGL);
  render2dtest::Reports::Take();
  Pattern renderer(library.get());
  const int32_t sizes[2][2] = {{64, 48}, {33, 40}};  // an odd width: rows padded in the record
  for (uint32_t layer : {0u, 1u}) ASSERT_TRUE(renderer.ExternalInit(sizes[layer][0], sizes[layer][1], layer));

  constexpr int kFrames = 200;
  std::string failure;
  int uploaded[2] = {0, 0};
  std::thread engine([&] {
    zeGLContextObj* base = CreateBaseContext();
    if (!base) {
      failure = "no OpenGL context on EGL";
      return;
    }
    zeGLContextObj* context = CloneContext(base);
    MakeContextCurrent(context);
    {
      std::unique_ptr<zeGfxDevice> device(
          zeGfxObjectFactory::GetFactory(kGfxDeviceOpenGL)->CreateDevice(ZE_GLSL_DIR, 64, 64, context));
      std::unique_ptr<zeTexture> textures[2];
      for (uint32_t layer : {0u, 1u}) {
        textureDesc desc;
        desc.width = sizes[layer][0];
        desc.height = sizes[layer][1];
        desc.pitch = desc.width * 4;
        desc.size = desc.pitch * desc.height;
        desc.uploadFormat = desc.format = texturePixelFormatBGRA;
        desc.access = 2;
        desc.canCache = 0;
        textures[layer].reset(device->CreateTexture(&desc, 0, "handoff", 1));
      }
      uint64_t lastSerial[2] = {0, 0};
      int32_t drawnValue[2] = {0, 0};  // the first frame is drawn at initialisation
      for (int frame = 1; frame <= kFrames && failure.empty(); ++frame) {
        for (uint32_t layer : {0u, 1u}) {
          Texture* texture = nullptr;
          // The layer takes a frame once its last one is drawn; bounded, so a stuck layer fails.
          const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
          while (!(texture = renderer.ExternalRender(frame, frame, layer))) {
            if (std::chrono::steady_clock::now() > deadline) {
              failure = "layer stuck at frame " + std::to_string(frame);
              break;
            }
            std::this_thread::yield();
          }
          if (!texture) break;
          const auto* record = reinterpret_cast<const zeExternalFrame*>(texture);
          auto& gl = static_cast<zeTextureGL&>(*textures[layer]);
          if (!UploadExternalFrame(gl, *record)) {
            failure = "upload refused";
            break;
          }
          const uint8_t* read = gl.ReadLock();
          const auto expected = Expected(sizes[layer][0], sizes[layer][1], drawnValue[layer], layer);
          if (!read || std::memcmp(read, expected.data(), expected.size()) != 0)
            failure = "layer " + std::to_string(layer) + " frame " + std::to_string(frame) + " differs";
          gl.ReadUnlock();
          // Each record of a layer is a frame finished after the last one it handed over.
          if (record->premultiplied != 1 || record->serial <= lastSerial[layer]) failure = "record fields";
          lastSerial[layer] = record->serial;
          drawnValue[layer] = frame;
          ++uploaded[layer];
        }
      }
      for (auto& t : textures) t.reset();
      device.reset();
    }
    MakeContextCurrent(nullptr);
    DestroyContext(context);
  });
  engine.join();
  EXPECT_EQ(failure, "");
  EXPECT_EQ(uploaded[0], kFrames);
  EXPECT_EQ(uploaded[1], kFrames);
  for (uint32_t layer : {0u, 1u}) renderer.ExternalReleaseResources(layer);
  EXPECT_TRUE(render2dtest::Reports::Take().empty());
}

TEST(FrameHandOff, RecordsAndUploadChecks) {
  auto library = render2dtest::MakeLibrary(kRenderEngineOpenGL);
  auto wrapper = TextureWrapper::Create(kRenderEngineOpenGL, nullptr, nullptr, 5, 3, library.get());
  ASSERT_TRUE(wrapper);
  EXPECT_EQ(wrapper->GetNativeTexture(), nullptr);  // nothing finished yet
  wrapper->BeginDraw();
  wrapper->GetCanvas()->clear({1, 0, 0, 1});
  wrapper->EndDraw();
  const auto* first = reinterpret_cast<const zeExternalFrame*>(wrapper->GetNativeTexture());
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->width, 5);
  EXPECT_EQ(first->height, 3);
  EXPECT_GE(first->stride, 20);
  EXPECT_EQ(first->pixels[2], 255);  // B, G, R, A in memory
  const uint64_t serial = first->serial;
  wrapper->BeginDraw();
  wrapper->EndDraw();
  EXPECT_GT(first->serial, serial);
  wrapper->Release();
}

}  // namespace hand_off_test
