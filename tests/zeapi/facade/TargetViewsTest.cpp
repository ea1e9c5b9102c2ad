// What the compositor draws for the facade outside the hardware outputs: a slide element that shows
// one target of the workspace, the background effect views, and the inspector's object in the
// inspector's render view.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "BandedPicture.h"
#include "FacadeFixture.h"
#include "support/Command.h"
#include "support/ScratchDir.h"
#include "zeapi/output/zeHostFrameSink.h"

namespace {

constexpr int kW = 1920, kH = 1080;

class TargetViews : public FacadeTest {
 protected:
  void SetUp() override { StartRunning(); }
  void ShowOnTheMainOutput() {
    main = ShowLayersOnTheMainOutput();
    ASSERT_NE(main, nullptr);
  }
  static zeSlideElement Element(float x, float y, float w, float h) {
    zeSlideElement record;
    record.x = x, record.y = y, record.width = w, record.height = h;
    record.pixelWidth = static_cast<int>(w), record.pixelHeight = static_cast<int>(h);
    return record;
  }
  // A target showing the workspace rectangle (x, y, w, h) at its own size.
  static zeTarget Target(float x, float y, float w, float h, std::array<float, 4> colour = {0, 0, 0, 1}) {
    zeTarget target{};
    target.srcRect[2] = target.rect[2] = target.srcSize[0] = w;
    target.srcRect[3] = target.rect[3] = target.srcSize[1] = h;
    target.rect[0] = x, target.rect[1] = y;
    target.scale = target.opacity = 1.0f;
    for (int k = 0; k < 4; ++k) target.backgroundColor[k] = colour[k];
    return target;
  }
  std::vector<int> ActivePreviewTypes() {
    EXPECT_TRUE(RunFrames(2));
    std::vector<int> types;
    for (const auto& preview : facade->Renderer()->GetTargetPreviews()) types.push_back(preview.type);
    return types;
  }
  // The element's own mask, at its size as the core's elements have it: none, opaque, or opaque over its
  // top half only (rows top first), which shows where the mask lies on the picture.
  enum class Mask { kNone, kOpaque, kTopHalf };
  void ShowsTheTargetInTheElement(int sourceWidth, int sourceHeight, int scaleMode = 1, Mask mask = Mask::kNone);
  zeDVIOutput* main = nullptr;
};

// A slide on layer 2 shows, bottom right, what layer 1's slide shows top left at (sw, sh): upright, not
// mirrored, brought to the element's size.
void TargetViews::ShowsTheTargetInTheElement(int sw, int sh, int scaleMode, Mask mask) {
  ShowOnTheMainOutput();
  constexpr int w = 640, h = 360;
  zeTexObj* source = facade->CreateSlide(kW, kH, kScaleFit);
  const zeSlideElement sourceRecord = Element(0, 0, static_cast<float>(sw), static_cast<float>(sh));
  zeTexObj* banded = facade->CreateSlideElement(source, &sourceRecord);
  ASSERT_NE(banded, nullptr);
  facade->SetExternalRenderer(banded, new BandedRenderer(sw, sh), 0);
  ASSERT_EQ(facade->TriggerSlide(source, 1, 0, {0, 0, 0, 1}, std::nullopt, 0.0), 0);

  zeTexObj* viewer = facade->CreateSlide(kW, kH, kScaleFit);
  zeSlideElement viewRecord = Element(kW - w, kH - h, w, h);
  viewRecord.scaleMode = scaleMode;
  const zeTarget target = Target(0, 0, static_cast<float>(sw), static_cast<float>(sh));
  zeTexObj* element = facade->CreateSlideTargetPreviewElement(viewer, &viewRecord, &target);
  ASSERT_NE(element, nullptr);
  if (mask != Mask::kNone) {
    const bool half = mask == Mask::kTopHalf;
    facade->LockBuffer(element, kW - w, kH - h, w, h, false, false, [half](int mw, int mh, void* pixels) {
      const size_t opaque = static_cast<size_t>(mw) * (half ? mh / 2 : mh);
      std::fill_n(static_cast<uint32_t*>(pixels), opaque, 0xFFFFFFFFu);
      std::fill_n(static_cast<uint32_t*>(pixels) + opaque, static_cast<size_t>(mw) * mh - opaque, 0u);
    });
  }
  // Clear around its element, so that layer 1 shows through.
  ASSERT_EQ(facade->TriggerSlide(viewer, 2, 0, {0, 0, 0, 0}, std::nullopt, 0.0), 0);
  // Past the renderers' first frames and the preview's first frame start.
  ASSERT_TRUE(RunFrames(40));
  EXPECT_EQ(ActivePreviewTypes(), std::vector<int>{2});

  // The banded picture keeps its proportions at any size: at the element's size it is what fills the element.
  const std::vector<uint32_t> picture = BandedPicture(w, h);
  long near = 0, counted = 0;
  auto compare = [&] {
    int fw = 0, fh = 0;
    const std::vector<uint8_t> frame =
        main->GetWindow() ? main->GetWindow()->LastPicture(&fw, &fh) : std::vector<uint8_t>{};
    near = counted = 0;
    if (fw != kW || fh != kH) return false;
    for (int y = 4; y < h - 4; ++y) {
      if (std::abs(y - h / 4) < 4 || std::abs(y - h / 2) < 4) continue;
      // Below the half mask layer 1's black shows through.
      const bool cut = mask == Mask::kTopHalf && y >= h / 2;
      for (int x = 4; x < w - 4; ++x) {
        if (std::abs(x - w / 2) < 4) continue;
        const uint32_t want = cut ? 0u : picture[static_cast<size_t>(y) * w + x];
        const uint8_t* got = &frame[(static_cast<size_t>(kH - h + y) * kW + (kW - w + x)) * 4];
        const int r = static_cast<int>((want >> 16) & 0xFF), g = static_cast<int>((want >> 8) & 0xFF),
                  b = static_cast<int>(want & 0xFF);
        near += std::abs(got[0] - r) <= 8 && std::abs(got[1] - g) <= 8 && std::abs(got[2] - b) <= 8;
        ++counted;
      }
    }
    return static_cast<double>(near) >= 0.99 * static_cast<double>(counted);
  };
  // A busy run's steps can pass frames the external renderer had not drawn yet: later frames are
  // waited for, and the picture must then be right.
  EXPECT_TRUE(Eventually([&] {
    if (compare()) return true;
    RunFrames(5);
    return false;
  })) << near << " of " << counted;

  facade->ClearLayer(2, 0, 0.0, std::nullopt);
  EXPECT_TRUE(Eventually([&] { return ActivePreviewTypes().empty(); }, 20000)) << "the slide's preview goes with it";
}

TEST_F(TargetViews, ASlideElementShowsItsTargetUpright) { ShowsTheTargetInTheElement(640, 360); }

// A larger target than the element (kept clear of the element, which it would show again): its picture fills
// the element, scaled down once, fitted, filled or stretched (the same shape).
TEST_F(TargetViews, ALargerTargetFillsTheElementFitted) { ShowsTheTargetInTheElement(kW - 640, kH - 360, 0); }
TEST_F(TargetViews, ALargerTargetFillsTheElementFilled) { ShowsTheTargetInTheElement(kW - 640, kH - 360, 1); }
TEST_F(TargetViews, ALargerTargetFillsTheElementStretched) { ShowsTheTargetInTheElement(kW - 640, kH - 360, 3); }
// The mask is read at its own size, not at the target's: the picture still fills the element.
TEST_F(TargetViews, ALargerTargetFillsAMaskedElement) {
  ShowsTheTargetInTheElement(kW - 640, kH - 360, 3, Mask::kOpaque);
}
// The mask lies on the picture upright and at the element's size, fitted or filled.
TEST_F(TargetViews, AHalfMaskShowsTheTopOfAFittedElement) {
  ShowsTheTargetInTheElement(kW - 640, kH - 360, 0, Mask::kTopHalf);
}
TEST_F(TargetViews, AHalfMaskShowsTheTopOfAFilledElement) {
  ShowsTheTargetInTheElement(kW - 640, kH - 360, 1, Mask::kTopHalf);
}
TEST_F(TargetViews, AHalfMaskShowsTheTopOfAnElementOfItsTargetsSize) {
  ShowsTheTargetInTheElement(640, 360, 1, Mask::kTopHalf);
}

// Slanted stripes over a slow gradient, BGRA, opaque: a blur changes them a lot.
class StripedRenderer : public IExternalRenderer {
 public:
  // `white`: the whole picture opaque white instead.
  StripedRenderer(int width, int height, bool white = false)
      : w(width), h(height), pixels(static_cast<size_t>(width) * height, 0xFFFFFFFFu) {
    for (int y = 0; y < h && !white; ++y)
      for (int x = 0; x < w; ++x) {
        const bool light = ((x + y / 4) / 16) % 2 == 0;
        const uint32_t base = light ? 0xE0u : static_cast<uint32_t>(0x20 + y * 0x40 / h);
        pixels[static_cast<size_t>(y) * w + x] = 0xFF000000u | base << 16 | base << 8 | base;
      }
  }
  void Init(int, int) override {}
  // The same serial every frame: the picture never changes, so it goes up once.
  void* Render(double, long) override {
    record.pixels = reinterpret_cast<const uint8_t*>(pixels.data());
    record.width = w, record.height = h, record.stride = w * 4;
    record.serial = 1;
    return &record;
  }
  void ReleaseResources() override {}
  void SetAudioCallback(zeExternalAudioCallback) override {}
  int w, h;
  std::vector<uint32_t> pixels;
  zeExternalFrame record;
};

// A Background Blur element over a striped layer 1 shows that layer blurred, with the core's view of
// the screen (its horizontal position negated, as the core makes it) behind another preview: not
// black, not upside down, not sharp.
TEST_F(TargetViews, ABackgroundBlurElementShowsTheLayersBeneathItBlurred) {
  ShowOnTheMainOutput();
  zeTexObj* below = facade->CreateSlide(kW, kH, kScaleFit);
  const zeSlideElement whole = Element(0, 0, kW, kH);
  zeTexObj* stripes = facade->CreateSlideElement(below, &whole);
  ASSERT_NE(stripes, nullptr);
  auto* striped = new StripedRenderer(kW, kH);
  facade->SetExternalRenderer(stripes, striped, 0);
  ASSERT_EQ(facade->TriggerSlide(below, 1, 0, {0, 0, 0, 1}, std::nullopt, 0.0), 0);

  // Another preview first, as the sidebar's: the view is not the first preview.
  ASSERT_NE(facade->Renderer()->CreateTargetPreview(_targetProps(), nullptr, 3), 0);
  // As the core's look and workspace make them: layer 1 also at the screen's mirrored place, which
  // the view shows.
  zeTarget view = Target(0, 0, kW, kH);
  view.rect[0] = -(view.rect[0] + view.rect[2]);
  ASSERT_EQ(facade->SetLayerTargets({{1, {Target(0, 0, kW, kH), view}}}, 0.0), 0);
  facade->CreateBackgroundEffectView(&view);
  std::optional<zeEffect> blur;
  for (const zeEffect& effect : facade->GetBackgroundEffects())
    if (effect.name == "Background Blur") blur = effect;
  ASSERT_TRUE(blur.has_value());
  ASSERT_GE(blur->variables.size(), 2u);
  blur->variables[0].value[0] = 0.0f;  // saturation: the background only
  blur->variables[1].value[0] = 1.0f;
  constexpr int bx = 1000, by = 560, bw = 400, bh = 240;
  zeSlideElement frosted = Element(bx, by, bw, bh);
  frosted.effects = {*blur};
  zeTexObj* slide = facade->CreateSlide(kW, kH, kScaleFit);
  zeTexObj* element = facade->CreateSlideElement(slide, &frosted);
  ASSERT_NE(element, nullptr);
  facade->SetExternalRenderer(element, new StripedRenderer(bw, bh, true), 0);
  ASSERT_EQ(facade->TriggerSlide(slide, 2, 0, {0, 0, 0, 0}, std::nullopt, 0.0), 0);
  ASSERT_TRUE(RunFrames(12));

  int fw = 0, fh = 0;
  const std::vector<uint8_t> frame = main->GetWindow() ? main->GetWindow()->LastPicture(&fw, &fh) : std::vector<uint8_t>{};
  ASSERT_EQ(fw, kW);
  ASSERT_EQ(fh, kH);
  // Inside the element, away from its edges, against layer 1 there and against layer 1 mirrored about
  // the middle row: like the first (not black, not upside down), and with less spread (blurred).
  const auto green = [&](int x, int y) { return double((striped->pixels[static_cast<size_t>(y) * kW + x] >> 8) & 0xFF); };
  struct Moments {
    double n = 0, a = 0, b = 0, aa = 0, bb = 0, ab = 0;
    void Add(double x, double y) { n += 1, a += x, b += y, aa += x * x, bb += y * y, ab += x * y; }
    double Spread(bool second) const {
      const double m = (second ? b : a) / n;
      return std::sqrt((second ? bb : aa) / n - m * m);
    }
    double Correlation() const { return (ab / n - (a / n) * (b / n)) / (Spread(false) * Spread(true)); }
  } upright, mirrored;
  for (int y = by + 8; y < by + bh - 8; ++y)
    for (int x = bx + 8; x < bx + bw - 8; ++x) {
      const double got = frame[(static_cast<size_t>(y) * kW + x) * 4 + 1];
      upright.Add(got, green(x, y));
      mirrored.Add(got, green(x, kH - 1 - y));
    }
  EXPECT_NEAR(upright.a / upright.n, upright.b / upright.n, 12.0) << "the layer beneath, not black";
  EXPECT_GT(upright.Correlation(), 0.8) << "upright";
  EXPECT_LT(mirrored.Correlation(), 0.3) << "not mirrored";
  EXPECT_LT(upright.Spread(false), 0.9 * upright.Spread(true)) << "blurred";
  // Outside it, layer 1 as it is.
  const uint8_t* outside = &frame[(static_cast<size_t>(100) * kW + 100) * 4];
  EXPECT_NEAR(outside[1], (striped->pixels[static_cast<size_t>(100) * kW + 100] >> 8) & 0xFF, 8);
}

TEST_F(TargetViews, ATargetElementIsRefusedWithoutARecordASlideASizeOrRoom) {
  zeTexObj* slide = facade->CreateSlide(kW, kH, kScaleFit);
  const zeSlideElement record = Element(0, 0, 320, 180);
  const zeTarget target = Target(0, 0, 320, 180), empty = Target(0, 0, 0, 0);
  int stranger = 0;
  EXPECT_EQ(facade->CreateSlideTargetPreviewElement(slide, nullptr, &target), nullptr);
  EXPECT_EQ(facade->CreateSlideTargetPreviewElement(reinterpret_cast<zeTexObj*>(&stranger), &record, &target), nullptr);
  EXPECT_EQ(facade->CreateSlideTargetPreviewElement(slide, &record, &empty), nullptr);
  // Previews and displays together take at most 31 places.
  int filled = 0;
  while (facade->Renderer()->CreateTargetPreview(_targetProps(), nullptr, 3) != 0) ++filled;
  EXPECT_GT(filled, 0);
  EXPECT_EQ(facade->CreateSlideTargetPreviewElement(slide, &record, &target), nullptr);
  const std::vector<int> types = ActivePreviewTypes();
  EXPECT_EQ(std::count(types.begin(), types.end(), 2), 0) << "nothing left behind";
  EXPECT_EQ(static_cast<int>(types.size()), filled);
  facade->ReleaseObject(slide);
}

TEST_F(TargetViews, BackgroundEffectViewsAreMadeOncePerSizeAndColourAndRemovedTogether) {
  struct Step {
    const char* what;
    std::optional<zeTarget> target;  // none: remove them all
    size_t views;
  };
  const Step steps[] = {
      {"a first view", Target(0, 0, 640, 360), 1},
      {"the same size and colour again", Target(640, 0, 640, 360), 1},
      {"another colour", Target(0, 0, 640, 360, {0.2f, 0, 0, 1}), 2},
      {"another shape", Target(0, 0, 360, 360), 3},
      {"all removed", std::nullopt, 0},
      {"one made again", Target(0, 0, 640, 360), 1},
  };
  facade->CreateBackgroundEffectView(nullptr);
  EXPECT_TRUE(ActivePreviewTypes().empty()) << "no target, no view";
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    if (step.target) {
      facade->CreateBackgroundEffectView(&*step.target);
    } else {
      facade->RemoveBackgroundEffectViews();
    }
    EXPECT_EQ(ActivePreviewTypes(), std::vector<int>(step.views, 4));
  }
}

// The inspector's render view, made as the host makes it, shows the inspector's object fitted as
// ImageMagick fits it; once the view is destroyed nothing more reaches the host.
TEST_F(TargetViews, TheInspectorViewShowsTheInspectorsObject) {
  constexpr int vw = 720, vh = 405, pw = 64, ph = 48;
  std::vector<uint8_t> host(static_cast<size_t>(vw) * vh * 4);
  std::atomic<int> written{0};
  zeHostFrameSink sink{vw, vh, vw * 4, host.data(),
                       [](void* user, const zeHostFrameSink* told) {
                         if (told != nullptr) static_cast<std::atomic<int>*>(user)->fetch_add(1);
                       },
                       &written};
  zeRenderPreviewOptions options;
  options.location = kPreviewInspector;
  options.parentView = &sink;
  void* view = facade->CreateRenderView(options);
  ASSERT_NE(view, nullptr);
  std::vector<uint8_t> bgra(static_cast<size_t>(pw) * ph * 4);
  for (int y = 0; y < ph; ++y)
    for (int x = 0; x < pw; ++x) {
      uint8_t* p = &bgra[(static_cast<size_t>(y) * pw + x) * 4];
      p[0] = static_cast<uint8_t>(x * 4), p[1] = static_cast<uint8_t>(y * 5), p[2] = 150, p[3] = 255;
    }
  _prerollImageProps image;
  image.pixels = bgra.data();
  image.width = pw, image.height = ph;
  zeTexObj* object = facade->AllocImagePlayer(&image);
  ASSERT_NE(object, nullptr);
  _triggerProps trigger;
  trigger.width = pw, trigger.height = ph;
  facade->TriggerCIObject(object, &trigger);
  const int before = written.load();
  ASSERT_TRUE(Eventually([&] { return RunFrames(1) && written.load() > before + 3; }, 20000));
  // Destroyed before its picture is read: once the destroy has returned, nothing more is written there.
  ASSERT_EQ(facade->DestroyRenderView(view), 0);
  ASSERT_TRUE(RunFrames(2));
  const int afterDestroy = written.load();

  tavtest::ScratchDir scratch;
  const std::string in = (scratch / "in.bgra").string(), out = (scratch / "out.bgra").string();
  FILE* file = std::fopen(in.c_str(), "wb");
  ASSERT_NE(file, nullptr);
  std::fwrite(bgra.data(), 1, bgra.size(), file);
  std::fclose(file);
  const tavtest::CommandResult made = tavtest::RunCommand(
      "convert -size " + std::to_string(pw) + "x" + std::to_string(ph) + " -depth 8 bgra:" + in +
      " -filter Triangle -resize " + std::to_string(vw) + "x" + std::to_string(vh) +
      " -background black -gravity center -extent " + std::to_string(vw) + "x" + std::to_string(vh) +
      " -depth 8 bgra:" + out + " 2>&1");
  ASSERT_EQ(made.exit_code, 0) << made.output;
  std::vector<uint8_t> reference(host.size());
  file = std::fopen(out.c_str(), "rb");
  ASSERT_NE(file, nullptr);
  ASSERT_EQ(std::fread(reference.data(), 1, reference.size(), file), reference.size());
  std::fclose(file);
  // The picture fills 540 x 405 from x = 90; along its own edges the two filters meet black differently.
  long near = 0, counted = 0;
  for (int y = 0; y < vh; ++y) {
    for (int x = 0; x < vw; ++x) {
      if (y < 6 || y >= vh - 6 || std::abs(x - 90) < 6 || std::abs(x - 630) < 6) continue;
      const size_t k = (static_cast<size_t>(y) * vw + x) * 4;
      bool same = true;
      for (int ch = 0; ch < 3; ++ch) same = same && std::abs(host[k + ch] - reference[k + ch]) <= 8;
      near += same, ++counted;
    }
  }
  EXPECT_GE(static_cast<double>(near) / static_cast<double>(counted), 0.99) << near << " of " << counted;

  ASSERT_TRUE(RunFrames(3));
  EXPECT_EQ(written.load(), afterDestroy);
}

}  // namespace
