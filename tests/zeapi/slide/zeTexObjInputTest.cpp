// Live input objects over an input renderer double: one picture per frame, re-initialisation on a
// size change, the mask pass (against ImageMagick's DstIn), the shared renderer's life, statistics.
#include <set>

#include "MaskCheck.h"
#include "TexObjFixture.h"
#include "FontDouble.h"
#include "zeapi/slide/zeInputRenderer.h"
#include "zeapi/slide/zeTexObjInput.h"

namespace {

class RendererDouble : public zeInputRenderer {
 public:
  explicit RendererDouble(bool* deleted = nullptr) : deleted_(deleted) {}
  ~RendererDouble() override {
    if (deleted_) *deleted_ = true;
  }
  zeTexture* GetVideoTexture(int, int* w, int* h) override {
    ++fetched;
    *w = width, *h = height;
    return texture;
  }
  int GetFieldOrder() override { return 1; }
  int AddAudioObj(zeAudioObj* object) override {
    clients.insert(object);
    return static_cast<int>(clients.size()) - 1;
  }
  bool RemoveAudioObj(zeAudioObj* object) override {
    clients.erase(object);
    return clients.empty();
  }
  void SetAudioInput(zeBaseInput* input) override { audio = input; }
  void SetVideoInput(zeBaseInput* input) override { video = input; }
  zeBaseInput* GetAudioInput() override { return audio; }
  zeBaseInput* GetVideoInput() override { return video; }
  std::string GetVideoInputName() override { return "Camera 2"; }
  void ReleaseGpuObjects() override { ++gpuReleases; }
  uint64_t VideoTextureGeneration() override { return generation; }

  zeTexture* texture = nullptr;
  uint64_t generation = 0;
  int width = 0, height = 0;
  int fetched = 0, gpuReleases = 0;
  std::set<zeAudioObj*> clients;
  zeBaseInput* audio = nullptr;
  zeBaseInput* video = nullptr;

 private:
  bool* deleted_;
};


using maskcheck::Bytes;

class InputObjectTest : public TexObjTest {
 protected:
  std::unique_ptr<zeTexture> Texture(const Bytes& rgba, int w, int h) {
    textureDesc desc = Describe(w, h, texturePixelFormatRGBA, const_cast<uint8_t*>(rgba.data()));
    desc.canCache = 0;
    return std::unique_ptr<zeTexture>(dev()->CreateTexture(&desc, 0, "test", __LINE__));
  }
  std::unique_ptr<zeTexObjDirect> Input(zeInputRenderer* renderer) {
    auto object = std::make_unique<zeTexObjDirect>(dev());
    object->SetOwner(owner.get());
    object->CreateForInput(renderer, 0, 0, 64, 64, 0.0f);
    object->SetBaseSize(1280, 720);
    return object;
  }
  static void GiveMask(zeTexObj& object, const Bytes& mask, int w, int h) {
    object.LockBuffer(0, 0, w, h, false, false,
                      [&](int, int, void* pixels) { std::memcpy(pixels, mask.data(), mask.size()); });
  }
};

TEST_F(InputObjectTest, OnePicturePerFrameAndOneInitialisationPerSizeChange) {
  const Bytes small = maskcheck::Picture(16, 8), large = maskcheck::Picture(32, 16);
  auto a = Texture(small, 16, 8), b = Texture(large, 32, 16);
  RendererDouble renderer;
  renderer.texture = a.get(), renderer.width = 16, renderer.height = 8;
  auto object = Input(&renderer);
  EXPECT_EQ(object->objectKind, 4);
  EXPECT_EQ(object->GetFieldOrder(), 1);
  EXPECT_EQ(object->blendMode, 2);
  EXPECT_TRUE(object->IsDynamic());
  GiveMask(*object, maskcheck::Mask(16, 8), 16, 8);
  object->RenderSetup(1.0, 0);
  object->RenderSetup(1.0, 0);
  EXPECT_EQ(renderer.fetched, 1) << "the picture of a frame is fetched once";
  EXPECT_EQ(object->InitCount(), 1);
  ASSERT_TRUE(object->Mask().HasBuffer());
  EXPECT_EQ(object->Mask().Buffer()->width, 16);
  object->PreRender(1.0, 0);
  for (double t : {2.0, 3.0}) {
    object->RenderSetup(t, 0);
    object->PreRender(t, 0);
  }
  EXPECT_EQ(object->InitCount(), 1) << "same size, no new initialisation";
  renderer.texture = b.get(), renderer.width = 32, renderer.height = 16;
  for (double t : {4.0, 5.0, 6.0}) {
    object->RenderSetup(t, 0);
    object->PreRender(t, 0);
  }
  EXPECT_EQ(object->InitCount(), 2) << "one re-initialisation for the new size";
  EXPECT_EQ(object->GetTextureWidth(), 32);
  EXPECT_EQ(object->GetWidth(), 32) << "the display size follows";
  EXPECT_EQ(object->Mask().Buffer()->width, 32) << "the mask buffer is made at the new size";
  EXPECT_EQ(object->currentTexture, object->Mask().LastMasked());
  EXPECT_EQ(object->Mask().Passes(), 6) << "a live picture is masked every frame";
}

TEST_F(InputObjectTest, MaskPassEqualsImageMagicksDstInAndCanBeLeftToOthers) {
  const int w = 24, h = 16;
  const Bytes picture = maskcheck::Picture(w, h), mask = maskcheck::Mask(w, h);
  auto texture = Texture(picture, w, h);
  const struct {
    bool withMask, disabled;
  } cases[] = {{false, false}, {true, true}, {true, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.withMask << c.disabled);
    RendererDouble renderer;
    renderer.texture = texture.get(), renderer.width = w, renderer.height = h;
    auto object = Input(&renderer);
    object->SetMaskBufferDisabled(c.disabled);
    if (c.withMask) GiveMask(*object, mask, w, h);
    object->RenderSetup(1.0, 0);
    object->PreRender(1.0, 0);
    const bool masked = c.withMask && !c.disabled;
    EXPECT_EQ(object->Mask().HasBuffer(), masked);
    if (!masked) {
      EXPECT_EQ(object->currentTexture, texture.get()) << "drawn as the renderer gives it";
      continue;
    }
    EXPECT_LE(maskcheck::WorstAgainstDstIn(picture, mask, Read(object->currentTexture), w, h), 1);
  }
}

TEST_F(InputObjectTest, PreviewIsThePictureAtHalfSize) {
  const int w = 16, h = 8;
  const Bytes picture = maskcheck::Picture(w, h);
  auto texture = Texture(picture, w, h);
  RendererDouble renderer;
  renderer.texture = texture.get(), renderer.width = w, renderer.height = h;
  auto object = Input(&renderer);
  object->RenderSetup(1.0, 0);
  object->PreRender(1.0, 0);
  zeTexture* previewTexture = object->PreviewTexture();
  ASSERT_NE(previewTexture, nullptr);
  ASSERT_EQ(previewTexture->desc.width, w / 2);
  const Bytes preview = Read(previewTexture);
  int worst = 0;
  for (int y = 0; y < h / 2; ++y)
    for (int x = 0; x < w / 2; ++x)
      for (int c = 0; c < 4; ++c) {
        // The picture is RGBA, the preview BGRA.
        const int from = c == 3 ? 3 : 2 - c;
        int sum = 0;
        for (int dy = 0; dy < 2; ++dy)
          for (int dx = 0; dx < 2; ++dx) sum += picture[((2 * y + dy) * static_cast<size_t>(w) + 2 * x + dx) * 4 + from];
        worst = std::max(worst, std::abs(sum / 4 - preview[(static_cast<size_t>(y) * (w / 2) + x) * 4 + c]));
      }
  EXPECT_LE(worst, 1);
}

// The preview pass is drawn again only when its picture can have changed: the renderer handed out a
// new picture (its count moved, or another texture), it does not count its pictures, or a mask pass
// drew into its own texture. A picture changed in place without a new count shows that a pass was left
// out; every other row shows the new picture as a fresh object previews it.
TEST_F(InputObjectTest, ThePreviewIsDrawnAgainOnlyWhenItsPictureCanHaveChanged) {
  const int w = 16, h = 8;
  const Bytes first = maskcheck::Picture(w, h), mask = maskcheck::Mask(w, h);
  Bytes second = first;
  for (uint8_t& byte : second) byte = static_cast<uint8_t>(255 - byte);
  const struct {
    const char* name;
    uint64_t generation;  // 0: not counted
    bool newCount, otherTexture, masked, drawnAgain;
  } rows[] = {
      {"same count, same texture", 5, false, false, false, false},
      {"new count", 5, true, false, false, true},
      {"another texture", 5, false, true, false, true},
      {"not counted", 0, false, false, false, true},
      {"masked", 5, false, false, true, true},
  };
  // What an object previews of a picture, on its first frame.
  const auto previewOf = [&](const Bytes& picture, bool masked) {
    auto texture = Texture(picture, w, h);
    RendererDouble renderer;
    renderer.texture = texture.get(), renderer.width = w, renderer.height = h;
    auto object = Input(&renderer);
    if (masked) GiveMask(*object, mask, w, h);
    object->RenderSetup(1.0, 0);
    object->PreRender(1.0, 0);
    zeTexture* preview = object->PreviewTexture();
    return preview ? Read(preview) : Bytes();
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    auto texture = Texture(first, w, h), other = Texture(second, w, h);
    RendererDouble renderer;
    renderer.texture = texture.get(), renderer.width = w, renderer.height = h;
    renderer.generation = row.generation;
    auto object = Input(&renderer);
    if (row.masked) GiveMask(*object, mask, w, h);
    object->RenderSetup(1.0, 0);
    object->PreRender(1.0, 0);
    ASSERT_NE(object->PreviewTexture(), nullptr);
    const Bytes before = Read(object->PreviewTexture());
    ASSERT_EQ(before, previewOf(first, row.masked));
    if (row.otherTexture) {
      renderer.texture = other.get();
    } else {
      dev()->BindTexture(texture.get(), 0, textureShaderPath3);
      texture->Upload(second.data(), w, h, w * 4);
      texture->UnbindUnit(0);
    }
    if (row.newCount) ++renderer.generation;
    object->RenderSetup(2.0, 0);
    object->PreRender(2.0, 0);
    const Bytes after = Read(object->PreviewTexture());
    if (row.drawnAgain) {
      EXPECT_EQ(after, previewOf(second, row.masked));
    } else {
      EXPECT_EQ(after, before);
    }
    ASSERT_NE(before, previewOf(second, row.masked)) << "the two pictures preview apart";
  }
}

// Frames nobody takes the preview of draw no preview pass: its buffer keeps the picture it was
// last asked for through new pictures, and shows the newest once asked again.
TEST_F(InputObjectTest, ThePreviewIsDrawnOnlyWhenItIsAskedFor) {
  const int w = 16, h = 8;
  const Bytes first = maskcheck::Picture(w, h);
  Bytes second = first;
  for (uint8_t& byte : second) byte = static_cast<uint8_t>(255 - byte);
  auto a = Texture(first, w, h), b = Texture(second, w, h);
  const auto previewOf = [&](zeTexture* texture) {
    RendererDouble renderer;
    renderer.texture = texture, renderer.width = w, renderer.height = h;
    auto object = Input(&renderer);
    object->RenderSetup(1.0, 0);
    object->PreRender(1.0, 0);
    return Read(object->PreviewTexture());
  };
  const Bytes firstPreview = previewOf(a.get()), secondPreview = previewOf(b.get());
  ASSERT_NE(firstPreview, secondPreview);
  RendererDouble renderer;
  renderer.texture = a.get(), renderer.width = w, renderer.height = h, renderer.generation = 1;
  auto object = Input(&renderer);
  object->RenderSetup(1.0, 0);
  object->PreRender(1.0, 0);
  ASSERT_EQ(Read(object->PreviewTexture()), firstPreview);
  zeTexture* buffer = object->previewTarget->GetTexture(0);
  for (double t : {2.0, 3.0, 4.0}) {
    renderer.texture = t == 3.0 ? a.get() : b.get();
    ++renderer.generation;
    object->RenderSetup(t, 0);
    object->PreRender(t, 0);
    object->Render(t, 0);
    EXPECT_EQ(Read(buffer), firstPreview) << "frame " << t << " drew the preview unasked";
  }
  EXPECT_EQ(Read(object->PreviewTexture()), secondPreview);
}

TEST_F(InputObjectTest, TheLastObjectToLetGoDeletesTheSharedRenderer) {
  bool deleted = false;
  auto* renderer = new RendererDouble(&deleted);
  auto first = Input(renderer), second = Input(renderer);
  EXPECT_EQ(renderer->clients.size(), 2u);
  first->ReleaseGfxResources();
  EXPECT_FALSE(deleted);
  EXPECT_FALSE(first->NeedsGfxResourcesReleased());
  EXPECT_EQ(renderer->gpuReleases, 0);
  EXPECT_TRUE(second->NeedsGfxResourcesReleased()) << "attached until released";
  second->ReleaseGfxResources();
  EXPECT_TRUE(deleted);
  EXPECT_EQ(second->GetInputRenderer(), nullptr);
  second->ReleaseGfxResources();  // a second call finds nothing left to do
}

TEST_F(InputObjectTest, StatisticsAndDetachingInputs) {
  RendererDouble renderer;
  auto object = Input(&renderer);
  auto font = std::make_shared<FontDouble>(12);
  int x = 3, y = 4;
  object->RenderSetup(1.0, 0);  // no picture yet: a repeat
  object->ShowStats(x, y, font);
  EXPECT_EQ(y, 4 + 3 * 12) << "three line heights";
  EXPECT_EQ(x, 3);
  ASSERT_EQ(font->lines.size(), 2u);
  EXPECT_EQ(font->lines[0].text, "") << "no input, an empty line";
  EXPECT_EQ(font->lines[1].text, "Repeats: 1");
  EXPECT_EQ(font->lines[1].x, 3 + 24);
  EXPECT_EQ(font->lines[1].y, 4 + 12);
  auto* input = reinterpret_cast<zeBaseInput*>(&renderer);
  renderer.video = renderer.audio = input;
  font->lines.clear();
  object->ShowStats(x, y, font);
  EXPECT_EQ(font->lines[0].text, "Input: Camera 2");
  object->DeviceWillBeDestroyed(reinterpret_cast<zeBaseInput*>(&font));
  EXPECT_EQ(renderer.video, input) << "another device changes nothing";
  object->DeviceWillBeDestroyed(input);
  EXPECT_EQ(renderer.video, nullptr);
  EXPECT_EQ(renderer.audio, nullptr);
}

}  // namespace
