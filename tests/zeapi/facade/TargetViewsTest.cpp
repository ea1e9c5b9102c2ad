// What the compositor draws for the facade outside the hardware outputs: a slide element that shows
// one target of the workspace, the background effect views, and the inspector's object in the
// inspector's render view.
#include <gtest/gtest.h>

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
    main = facade->MainOutput();
    ASSERT_NE(main, nullptr);
    ASSERT_TRUE(OnCaller([&] {
      facade->SetOutputs(1, [&] {
        facade->AddOutput(main);
        facade->SetOutput(0, 0, main, 0, nullptr, 0, 0, 0, 0, kAlphaKeyNone, {});
      });
      facade->EnableTheOutput(main, 1);
    }));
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
  zeDVIOutput* main = nullptr;
};

// A slide on layer 2 shows, bottom right, what layer 1's slide shows top left: upright, not mirrored.
TEST_F(TargetViews, ASlideElementShowsItsTargetUpright) {
  ShowOnTheMainOutput();
  constexpr int w = 640, h = 360;
  zeTexObj* source = facade->CreateSlide(kW, kH, kScaleFit);
  const zeSlideElement sourceRecord = Element(0, 0, w, h);
  zeTexObj* banded = facade->CreateSlideElement(source, &sourceRecord);
  ASSERT_NE(banded, nullptr);
  facade->SetExternalRenderer(banded, new BandedRenderer(w, h), 0);
  ASSERT_EQ(facade->TriggerSlide(source, 1, 0, {0, 0, 0, 1}, std::nullopt, 0.0), 0);

  zeTexObj* viewer = facade->CreateSlide(kW, kH, kScaleFit);
  const zeSlideElement viewRecord = Element(kW - w, kH - h, w, h);
  const zeTarget target = Target(0, 0, w, h);
  zeTexObj* element = facade->CreateSlideTargetPreviewElement(viewer, &viewRecord, &target);
  ASSERT_NE(element, nullptr);
  // Clear around its element, so that layer 1 shows through.
  ASSERT_EQ(facade->TriggerSlide(viewer, 2, 0, {0, 0, 0, 0}, std::nullopt, 0.0), 0);
  // Past the renderers' first frames and the preview's first frame start.
  ASSERT_TRUE(RunFrames(40));
  EXPECT_EQ(ActivePreviewTypes(), std::vector<int>{2});

  int fw = 0, fh = 0;
  const std::vector<uint8_t> frame = main->GetWindow() ? main->GetWindow()->LastPicture(&fw, &fh) : std::vector<uint8_t>{};
  ASSERT_EQ(fw, kW);
  ASSERT_EQ(fh, kH);
  const std::vector<uint32_t> picture = BandedPicture(w, h);
  long near = 0, counted = 0;
  for (int y = 4; y < h - 4; ++y) {
    if (std::abs(y - h / 4) < 4) continue;
    for (int x = 4; x < w - 4; ++x) {
      if (std::abs(x - w / 2) < 4) continue;
      const uint32_t want = picture[static_cast<size_t>(y) * w + x];
      const uint8_t* got = &frame[(static_cast<size_t>(kH - h + y) * kW + (kW - w + x)) * 4];
      const int r = static_cast<int>((want >> 16) & 0xFF), g = static_cast<int>((want >> 8) & 0xFF),
                b = static_cast<int>(want & 0xFF);
      near += std::abs(got[0] - r) <= 8 && std::abs(got[1] - g) <= 8 && std::abs(got[2] - b) <= 8;
      ++counted;
    }
  }
  EXPECT_GE(static_cast<double>(near) / static_cast<double>(counted), 0.99) << near << " of " << counted;

  facade->ClearLayer(2, 0, 0.0, std::nullopt);
  EXPECT_TRUE(Eventually([&] { return ActivePreviewTypes().empty(); }, 20000)) << "the slide's preview goes with it";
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
                       [](void* user, const zeHostFrameSink*) { static_cast<std::atomic<int>*>(user)->fetch_add(1); },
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

  ASSERT_EQ(facade->DestroyRenderView(view), 0);
  ASSERT_TRUE(RunFrames(2));
  const int afterDestroy = written.load();
  ASSERT_TRUE(RunFrames(3));
  EXPECT_EQ(written.load(), afterDestroy);
}

}  // namespace
