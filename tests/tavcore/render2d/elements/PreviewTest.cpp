// Slide previews: the slide fitted into the texture, element order, the framing shape, media
// thumbnails asked of the host once per key and drawing, and the bounded wait for them.
#include <google/protobuf/util/json_util.h>
#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <thread>

#include "../LibraryTestSupport.h"
#include "ElementTestSupport.h"
#include "platform/clock/Clock.h"
#include "support/Command.h"
#include "support/ScratchDir.h"
#include "tavcore/render2d/elements/SlidePreviewRenderer.h"

namespace {

using bh2d::raster::Pixel;
using elementtest::SetColor;

struct Host {
  enum class Mode { Green, Silent, Short };
  Mode mode = Mode::Green;
  std::mutex mutex;
  std::vector<std::string> requests;
  std::vector<std::unique_ptr<bh2d::IMediaPreview>> kept;

  bool Answer(const bh::data::MediaPreview& record, bh2d::IMediaPreview* preview) {
    std::unique_ptr<bh2d::IMediaPreview> owned(preview);
    {
      std::lock_guard lock(mutex);
      requests.push_back(record.has_media() ? record.media().uuid().string() : record.action().uuid().string());
    }
    const int w = 8, h = 6;
    std::vector<uint8_t> pixels(size_t(w) * h * 4);
    for (size_t i = 0; i < pixels.size(); i += 4) pixels[i + 1] = pixels[i + 3] = 255;  // BGRA green
    switch (mode) {
      case Mode::Green: owned->SetImage(w, h, pixels.data(), pixels.size(), w * 4); break;
      case Mode::Short: owned->SetImage(w, h, pixels.data(), uint64_t(w) * 4 * (h - 1) + 4 * w - 1, w * 4); break;
      case Mode::Silent: {
        std::lock_guard lock(mutex);
        kept.push_back(std::move(owned));
        break;
      }
    }
    return true;
  }
};

struct Preview {
  Host host;
  std::unique_ptr<bh2d::IBH2DInternal> library;
  std::unique_ptr<bh2d::IRenderer> renderer;

  Preview() {
    elementtest::InitFonts();
    bh2d::CreateInfo info;
    info.logCallbacks.exception = &render2dtest::Reports::Record;
    info.mediaPreviewCallback = [this](const bh::data::MediaPreview& r, bh2d::IMediaPreview* p) {
      return host.Answer(r, p);
    };
    library.reset(static_cast<bh2d::IBH2DInternal*>(bh2d::Create(info)));
  }
  ~Preview() {
    if (renderer) renderer->ExternalReleaseResources(0);
  }
  void Apply(const bh::data::SlidePreview& record) {
    if (!renderer) renderer = library->CreateSlidePreviewRenderer(record);
    else renderer->ApplySettings(record);
  }
  std::shared_ptr<bh2d::raster::Image> Draw(int w, int h) {
    if (!initialised) EXPECT_TRUE(renderer->ExternalInit(w, h, 0));
    else renderer->Render(0, 0, true, 0);
    initialised = true;
    return renderer->GetRasterImage(0);
  }
  bool initialised = false;
};

bh::data::Slide_Element Element(float x, float y, float w, float h, float r, float g, float b) {
  elementtest::ElementBuilder builder(x, y, w, h);
  builder.Fill(r, g, b);
  return builder.Build().element();
}

bh::data::SlidePreview Record(const std::vector<bh::data::Slide_Element>& elements, float width = 1920,
                              float height = 1080) {
  bh::data::SlidePreview record;
  auto* action = record.mutable_cue()->add_actions();
  action->set_type(bh::data::Action::ACTION_TYPE_PRESENTATION_SLIDE);
  auto* slide = action->mutable_slide()->mutable_presentation()->mutable_base_slide();
  slide->mutable_size()->set_width(width);
  slide->mutable_size()->set_height(height);
  for (const auto& e : elements) *slide->add_elements() = e;
  return record;
}

bh::data::Slide_Element VideoElement(const std::string& uuid, int scale = 0) {
  elementtest::ElementBuilder builder(0, 0, 960, 540);
  builder.VideoFill();
  auto* media = builder.E()->mutable_fill()->mutable_media();
  media->mutable_uuid()->set_string(uuid);
  media->mutable_video()->mutable_drawing()->set_scale_behavior(bh::data::Media_ScaleBehavior(scale));
  return builder.Build().element();
}

constexpr Pixel kRed{0, 0, 255, 255}, kBlue{255, 0, 0, 255}, kGreen{0, 255, 0, 255}, kClear{0, 0, 0, 0};

TEST(SlidePreview, FitsTheSlideCentredAndDrawsTheFirstElementOnTop) {
  Preview p;
  p.Apply(Record({Element(0, 0, 1920, 1080, 1, 0, 0), Element(960, 0, 960, 1080, 0, 0, 1)}));
  auto picture = p.Draw(480, 360);
  ASSERT_TRUE(picture);
  const auto& px = picture->pixels();
  // s = min(360 / 1080, 480 / 1920) = 0.25: the slide covers (0, 45) to (480, 315).
  // The layer pictures are resampled (Mitchell), so the edge rows are nearly, not exactly, whole.
  for (int y : {43, 46, 180, 313, 316}) {
    const bool inside = y > 45 && y < 314;
    for (int x : {100, 400}) {
      const Pixel p = px.At(x, y);
      if (!inside) {
        EXPECT_LT(p.a, 8) << x << "," << y;
        continue;
      }
      EXPECT_GT(p.r, 245) << x << "," << y;
      EXPECT_LT(p.b, 10) << "the first element lies on top at " << x << "," << y;
    }
  }
}

TEST(SlidePreview, ACueWithoutASlideDrawsNothingAndAsksNothing) {
  Preview p;
  bh::data::SlidePreview record;
  *record.mutable_element() = Element(0, 0, 480, 360, 1, 1, 1);
  SetColor(record.mutable_background(), 1, 1, 1);
  p.Apply(record);
  auto picture = p.Draw(480, 360);
  EXPECT_EQ(picture->pixels().At(240, 180), kClear);
  EXPECT_TRUE(p.host.requests.empty());
}

TEST(SlidePreview, BackgroundMediaUnderTheSlideColourInsideAnEllipse) {
  for (bool background : {true, false}) {
    Preview p;
    bh::data::SlidePreview record = Record({}, 480, 360);
    auto* slide = record.mutable_cue()->mutable_actions(0)->mutable_slide()->mutable_presentation()->mutable_base_slide();
    slide->set_draws_background_color(true);
    SetColor(slide->mutable_background_color(), 0, 0, 1);
    auto* media = record.mutable_cue()->add_actions();
    media->set_type(bh::data::Action::ACTION_TYPE_MEDIA);
    media->mutable_uuid()->set_string("action-1");
    media->mutable_media()->mutable_element()->mutable_video();
    media->mutable_media()->set_layer_type(background ? bh::data::Action::LAYER_TYPE_BACKGROUND
                                                       : bh::data::Action::LayerType(1));
    elementtest::ElementBuilder frame(0, 0, 480, 360);
    frame.E()->mutable_path()->mutable_shape()->set_type(bh::data::Graphics_Path_Shape::TYPE_ELLIPSE);
    *record.mutable_element() = frame.Build().element();
    p.Apply(record);
    ASSERT_EQ(p.host.requests, std::vector<std::string>{"action-1"});
    auto picture = p.Draw(480, 360);
    EXPECT_EQ(picture->pixels().At(240, 180), background ? kBlue : kGreen) << background;
    EXPECT_EQ(picture->pixels().At(2, 2), kClear) << "outside the ellipse";
  }
}

TEST(SlidePreview, ThumbnailsAreAskedOncePerKeyAndDrawing) {
  // On a clock that never moves, a wait for an answer that never comes would hang (ctest's limit).
  tavplatform::clock::ScopedManualClock clock;
  Preview p;
  p.Apply(Record({VideoElement("clip"), VideoElement("clip")}));
  EXPECT_EQ(p.host.requests, std::vector<std::string>{"clip"}) << "two elements, one media";
  auto picture = p.Draw(480, 360);
  EXPECT_EQ(picture->pixels().At(100, 100), kGreen) << "the thumbnail in the media layer's shape";
  EXPECT_EQ(picture->pixels().At(300, 200), kClear);

  p.host.mode = Host::Mode::Silent;
  p.Apply(Record({VideoElement("clip")}));
  EXPECT_EQ(p.host.requests.size(), 1u) << "an identical record asks nothing and does not wait";
  EXPECT_EQ(p.Draw(480, 360)->pixels().At(100, 100), kGreen) << "the thumbnail survives the rebuild";

  p.host.mode = Host::Mode::Green;
  p.Apply(Record({VideoElement("clip", 1)}));
  EXPECT_EQ(p.host.requests.size(), 2u) << "a changed drawing asks again";
}

TEST(SlidePreview, AReplacedThumbnailDropsTheOldOne) {
  Preview p;
  p.Apply(Record({VideoElement("clip")}));
  ASSERT_EQ(p.Draw(480, 360)->pixels().At(100, 100), kGreen);
  // The new drawing's answer is refused: the old picture, made for the other drawing, must not
  // stand in for it.
  render2dtest::Reports::Take();
  p.host.mode = Host::Mode::Short;
  p.Apply(Record({VideoElement("clip", 1)}));
  EXPECT_EQ(p.host.requests.size(), 2u);
  EXPECT_EQ(p.Draw(480, 360)->pixels().At(100, 100), (Pixel{0, 0, 0, 255})) << "black placeholder";
  render2dtest::Reports::Take();
  p.host.mode = Host::Mode::Green;
  p.Apply(Record({VideoElement("clip")}));
  EXPECT_EQ(p.host.requests.size(), 3u) << "the first drawing is asked for again";
  EXPECT_EQ(p.Draw(480, 360)->pixels().At(100, 100), kGreen);
}

// Text the engine composes (here cut out of a red shape) shows in a still picture painted with
// the placeholder hatch: opaque, never the shape's red and never punched through.
TEST(SlidePreview, EngineComposedTextIsPaintedWithTheMask) {
  elementtest::ElementBuilder builder(0, 0, 1920, 1080);
  builder.Fill(1, 0, 0).Text("I", 600);
  auto* cut = builder.E()->mutable_text()->mutable_attributes()->add_custom_attributes();
  cut->mutable_range()->set_start(0);
  cut->mutable_range()->set_end(1);
  cut->mutable_cut_out_fill();
  Preview p;
  p.Apply(Record({builder.Build().element()}));
  auto picture = p.Draw(480, 360);
  size_t masked = 0;
  // The slide fills (0, 45)-(480, 315); its anti-aliased rim is left out.
  for (int y = 47; y < 313; ++y) {
    for (int x = 2; x < 478; ++x) {
      const Pixel px = picture->pixels().At(x, y);
      ASSERT_EQ(px.a, 255) << x << "," << y;
      if (px == kRed) continue;
      ++masked;
      // Black, the hatch's olive or their anti-aliased mix with the red edge.
      if (px.r == px.g) {
        EXPECT_LE(px.b, 30) << x << "," << y;
      }
    }
  }
  EXPECT_GT(masked, 1000u) << "the glyph's area (about 15 × 110)";
}

TEST(SlidePreview, TheThumbnailWaitEndsAfterTwoSecondsOnTheEngineClock) {
  tavplatform::clock::ScopedManualClock clock;
  Preview p;
  p.host.mode = Host::Mode::Silent;
  std::atomic<bool> done{false};
  std::thread update([&] {
    p.Apply(Record({VideoElement("late")}));
    done = true;
  });
  // Other threads of the library wait on the clock too: this update's wait is the one ending
  // exactly two seconds from now.
  ASSERT_TRUE(clock->AwaitWaitersAt(1, clock->NowNs() + 2'000'000'000));
  clock->AdvanceMs(1999);
  EXPECT_FALSE(done.load());
  clock->AdvanceMs(1);
  update.join();
  EXPECT_TRUE(done.load());
  EXPECT_EQ(p.Draw(480, 360)->pixels().At(100, 100), (Pixel{0, 0, 0, 255})) << "no thumbnail: black placeholder";
  // The late answer still counts for that update alone and is used at a later rebuild.
  std::unique_ptr<bh2d::IMediaPreview> late = std::move(p.host.kept.at(0));
  std::vector<uint8_t> blue(4 * 4 * 4, 0);
  for (size_t i = 0; i < blue.size(); i += 4) blue[i] = blue[i + 3] = 255;
  late->SetImage(4, 4, blue.data(), blue.size(), 16);
  p.Apply(Record({VideoElement("late")}));
  EXPECT_EQ(p.Draw(480, 360)->pixels().At(100, 100), kBlue);
}

TEST(SlidePreview, AShortRawBufferIsRefused) {
  render2dtest::Reports::Take();
  Preview p;
  p.host.mode = Host::Mode::Short;
  p.Apply(Record({VideoElement("short")}));
  EXPECT_EQ(render2dtest::Reports::Count("Invalid image passed"), 1u);
  EXPECT_EQ(p.Draw(480, 360)->pixels().At(100, 100), (Pixel{0, 0, 0, 255}));
  render2dtest::Reports::Take();
}

}  // namespace

namespace {

TEST(SlidePreview, ScrollingTilesLieEndToEndFromTheirAlignment) {
  using R = bh2d::renderer::SlidePreviewRenderer;
  using Places = std::vector<std::pair<size_t, double>>;
  const int top = bh::data::Graphics_Text::VERTICAL_ALIGNMENT_TOP;
  const int bottom = bh::data::Graphics_Text::VERTICAL_ALIGNMENT_BOTTOM;
  const int middle = bh::data::Graphics_Text::VERTICAL_ALIGNMENT_MIDDLE;
  // Upwards, bottom-aligned, extent 200, tiles 512 and 300: starts at 200 - 812 = -612; the first
  // tile ends at -100 and is left out.
  EXPECT_EQ(R::PlaceTiles({512, 300}, 200, true, bottom), (Places{{1, -100}}));
  EXPECT_EQ(R::PlaceTiles({512, 300}, 200, true, middle), (Places{{0, -306}})) << "the second starts past the end";
  EXPECT_EQ(R::PlaceTiles({512, 300}, 200, true, top), (Places{{0, 0}}));
  EXPECT_EQ(R::PlaceTiles({512, 300}, 200, false, bottom), (Places{{0, 0}})) << "alignment is for vertical runs";
  // A tile that starts exactly at the extent's end is kept, one past it is not.
  EXPECT_EQ(R::PlaceTiles({200, 10}, 200, false, top), (Places{{0, 0}, {1, 200}}));
  EXPECT_EQ(R::PlaceTiles({201, 10}, 200, false, top), (Places{{0, 0}}));
}

// The layer tool with thumbnails ImageMagick made: raw BGRA rows for one media, PNG for another.
TEST(SlidePreview, ToolAnswersFromImageMagickThumbnails) {
  tavtest::ScratchDir dir;
  const auto d = dir.path().string();
  ASSERT_EQ(tavtest::RunCommand("convert -size 8x6 xc:'#00ff00' -depth 8 BGRA:'" + d + "/raw.8x6.bgra'").exit_code, 0);
  ASSERT_EQ(tavtest::RunCommand("convert -size 8x6 xc:'#0000ff' '" + d + "/encoded.png'").exit_code, 0);
  bh::data::SlidePreview record = Record({VideoElement("raw"), VideoElement("encoded")});
  auto* second = record.mutable_cue()->mutable_actions(0)->mutable_slide()->mutable_presentation()
                     ->mutable_base_slide()->mutable_elements(1)->mutable_element();
  second->mutable_bounds()->mutable_origin()->set_x(960);
  second->mutable_bounds()->mutable_origin()->set_y(540);
  std::string json;
  ASSERT_TRUE(google::protobuf::util::MessageToJsonString(record, &json).ok());
  std::ofstream(d + "/preview.json") << json;
  const std::string tool = std::string(TAV_LIBRARY_DIR) + "/../bin/render2d";
  const auto run = tavtest::RunCommand(tool + " preview '" + d + "/preview.json' --size 480x270 --thumbnails '" + d +
                                       "' -o '" + d + "/out.png' 2>&1");
  ASSERT_EQ(run.exit_code, 0) << run.output;
  EXPECT_EQ(run.output, "request raw 960x540\nrequest encoded 960x540\n");
  auto pixel = [&](int x, int y) {
    return tavtest::RunCommand("convert '" + d + "/out.png' -format '%[pixel:p{" + std::to_string(x) + "," +
                               std::to_string(y) + "}]' info:")
        .output;
  };
  EXPECT_EQ(pixel(100, 60), "srgba(0,255,0,1)") << "raw thumbnail in the first element";
  EXPECT_EQ(pixel(360, 200), "srgba(0,0,255,1)") << "encoded thumbnail in the second";
}

}  // namespace
