// The slide element renderer's layer cache, by its count of fresh drawings, and what its layers
// hold.
#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <thread>

#include "../LibraryTestSupport.h"
#include "ElementTestSupport.h"
#include "platform/webview/WebView.h"
#include "tavcore/render2d/elements/SlideElementRenderer.h"
#include "zeapi/public/zeExternalFrame.h"

namespace {

using bh2d::renderer::SlideElementRenderer;
using elementtest::ElementBuilder;

struct Fixture {
  std::unique_ptr<bh2d::IBH2DInternal> library = render2dtest::MakeLibrary();
  std::unique_ptr<bh2d::ISlideElementRenderer> renderer;
  SlideElementRenderer* elements = nullptr;

  explicit Fixture(const bh::data::SlideElement& element) {
    elementtest::InitFonts();
    renderer = library->CreateSlideElementRenderer(element);
    elements = dynamic_cast<SlideElementRenderer*>(renderer.get());
    const auto& layers = renderer->GetRenderLayers();
    for (uint32_t i = 0; i < layers.size(); ++i)
      EXPECT_TRUE(renderer->ExternalInit(int(std::ceil(layers[i].bounds().size().width())),
                                         int(std::ceil(layers[i].bounds().size().height())), i));
  }
  ~Fixture() {
    for (uint32_t i = 0; i < renderer->GetRenderLayers().size(); ++i) renderer->ExternalReleaseResources(i);
  }
  // Draws every layer once (on this thread) and gives the count of fresh drawings it took.
  uint64_t Frame(double time = 1) {
    const uint64_t before = elements->FreshDrawCount();
    for (uint32_t i = 0; i < renderer->GetRenderLayers().size(); ++i) renderer->Render(time, 0, true, i);
    return elements->FreshDrawCount() - before;
  }
};

TEST(ElementLayerCache, OnlyWhatChangedIsDrawnAgain) {
  ElementBuilder builder;
  builder.Fill(0, 0, 1).Text("Hello").Flash();
  Fixture f(builder.Build());
  ASSERT_EQ(f.renderer->GetRenderLayers().size(), 2u);  // body (flash) and text
  EXPECT_EQ(f.Frame(), 0u) << "the first frames were drawn at init";
  f.renderer->ApplySettings(builder.Build());
  EXPECT_EQ(f.Frame(), 0u) << "identical settings redraw nothing";

  bh::data::SlideElement next = builder.Build();
  next.set_build_index(1);
  f.renderer->ApplySettings(next);
  EXPECT_EQ(f.Frame(), 1u) << "a new build step redraws the build-0 body layer only";

  next.add_cookies()->set_name("session");
  f.renderer->ApplySettings(next);
  EXPECT_EQ(f.Frame(), 0u) << "cookies alone redraw nothing";

  builder.Fill(1, 0, 0);
  f.renderer->ApplySettings(builder.Build());
  EXPECT_EQ(f.Frame(), 2u) << "a changed element redraws every layer";
}

TEST(ElementLayerCache, AWebFillRedrawsItsBodyEveryFrameAndNewCookiesReloadIt) {
  ElementBuilder builder;
  builder.E()->mutable_fill()->set_enable(true);
  builder.E()->mutable_fill()->mutable_media()->mutable_web_content()->mutable_url()->set_absolute_string(
      "file:///nonexistent/page.html");
  Fixture f(builder.Build());
  ASSERT_EQ(f.renderer->GetRenderLayers().size(), 1u);
  EXPECT_EQ(f.Frame(), 1u);
  EXPECT_EQ(f.Frame(), 1u);

  bh::data::SlideElement withCookie = builder.Build();
  auto* cookie = withCookie.add_cookies();
  cookie->set_name("session");
  cookie->set_value("abc");
  cookie->set_domain("example.org");
  f.renderer->ApplySettings(withCookie);
  bh2d::renderer::WebRenderer::WaitIdle(f.library.get());
  const auto cookies = tavplatform::webview::Runtime::Get().Cookies(f.elements->GetWebRenderer().UserDataFolder());
  ASSERT_EQ(cookies.size(), 1u);
  EXPECT_EQ(cookies[0].name, "session");
  EXPECT_EQ(f.Frame(), 1u) << "still only the body, as on every frame";
}

TEST(ElementLayers, ALayerPastTheListDrawsNothing) {
  Fixture f(ElementBuilder().Fill(0, 0, 1).Build());
  ASSERT_EQ(f.renderer->GetRenderLayers().size(), 1u);
  f.renderer->Render(1, 0, true, 1);
  EXPECT_EQ(f.elements->FreshDrawCount(), 1u);
  EXPECT_EQ(render2dtest::Reports::Count("Unable to find texture for layer"), 1u);
  render2dtest::Reports::Take();
}

TEST(ElementLayers, FlashPulsesOverTheBodyAndEnds) {
  ElementBuilder builder;
  builder.Fill(0, 0, 0).Flash();
  builder.Text("first");
  Fixture f(builder.Build());
  EXPECT_EQ(f.Frame(10), 0u);
  builder.Text("second message");
  f.renderer->ApplySettings(builder.Build());
  f.Frame(10);  // the flash starts at the last frame's time
  struct Row {
    double time;
    int red;
  };
  for (const Row& row : std::vector<Row>{{10.2, 255}, {10.4, 0}, {12.41, 0}}) {
    f.renderer->Render(row.time, 0, true, 0);
    const auto picture = f.renderer->GetRasterImage(0);
    ASSERT_TRUE(picture);
    EXPECT_NEAR(picture->pixels().At(200, 100).r, row.red, 2) << row.time;
  }
}

}  // namespace

namespace {

// The shadow layer of a video-filled element casts the slide image when there is one; pixels that
// the buffer does not hold are refused, not read.
TEST(ElementLayers, SlideImageFeedsTheShadowAndShortBuffersAreRefused) {
  ElementBuilder builder(0, 0, 40, 30);
  builder.VideoFill().Shadow(0, 0, 0);
  struct Row {
    uint64_t missing;
    int alpha;
  };
  for (const Row& row : std::vector<Row>{{0, 128}, {1, 255}}) {
    Fixture f(builder.Build());
    ASSERT_EQ(f.elements->GetLayerRecords().at(0).flags, 1u);
    const int w = 20, h = 10;
    std::vector<uint8_t> half(size_t(w) * h * 4, 128);  // premultiplied grey at half alpha
    f.renderer->SetSlideImage(w, h, half.data(), half.size() - row.missing, w * 4);
    f.renderer->ApplySettings(builder.Build());
    bh::data::SlideElement changed = builder.Build();
    changed.mutable_element()->mutable_element()->set_opacity(0.5);  // any change redraws the layers
    f.renderer->ApplySettings(changed);
    f.Frame();
    const auto picture = f.renderer->GetRasterImage(0);
    ASSERT_TRUE(picture);
    EXPECT_NEAR(picture->pixels().At(20, 15).a, row.alpha, 2) << "missing " << row.missing;
  }
}

}  // namespace

namespace {

// Each tile of a ticker's text, drawn at the size the engine gives it (its length along the scroll,
// the element across), holds ink: the text's clip along its endless side once came out empty.
TEST(ElementLayers, EveryTileOfAScrollingTextHoldsInk) {
  struct Row {
    const char* name;
    int direction;  // -1: not scrolling
    bool sideways;
  };
  for (const Row& row : std::vector<Row>{{"standing", -1, true}, {"left", 0, true}, {"up", 2, false}}) {
    ElementBuilder builder(100, 100, 300, 120);
    builder.Text("IIIIII IIIIII IIIIII IIIIII IIIIII IIIIII");
    if (row.direction >= 0) builder.Scroll(row.direction);
    elementtest::InitFonts();
    std::unique_ptr<bh2d::IBH2DInternal> library = render2dtest::MakeLibrary();
    std::unique_ptr<bh2d::ISlideElementRenderer> renderer = library->CreateSlideElementRenderer(builder.Build());
    const auto& layers = renderer->GetRenderLayers();
    ASSERT_FALSE(layers.empty()) << row.name;
    for (uint32_t i = 0; i < layers.size(); ++i) {
      const auto& size = layers[i].bounds().size();
      int w = int(std::ceil(size.width())), h = int(std::ceil(size.height()));
      if (layers[i].has_scrolling()) (row.sideways ? w : h) = layers[i].scrolling().segment_size();
      ASSERT_TRUE(renderer->ExternalInit(w, h, i)) << row.name << " layer " << i;
      renderer->Render(1, 0, true, i);
      const auto picture = renderer->GetRasterImage(i);
      ASSERT_TRUE(picture) << row.name << " layer " << i;
      long ink = 0;
      for (int y = 0; y < picture->height(); ++y)
        for (int x = 0; x < picture->width(); ++x) ink += picture->pixels().At(x, y).a > 128;
      EXPECT_GT(ink, 50) << row.name << " layer " << i << " of " << layers.size() << ", " << w << " x " << h;
    }
    for (uint32_t i = 0; i < layers.size(); ++i) renderer->ExternalReleaseResources(i);
  }
}

}  // namespace

namespace {

// The frames an OpenGL engine takes of a layer: an unchanged picture keeps its serial however the two
// surfaces alternate (the engine keeps its copy), a changed one takes a new serial, and a flashing
// body takes a new one every frame.
TEST(ElementLayers, FramesOfAnUnchangedPictureKeepTheirSerial) {
  elementtest::InitFonts();
  std::unique_ptr<bh2d::IBH2DInternal> library = render2dtest::MakeLibrary(bh2d::kRenderEngineOpenGL);
  // The serial of each of `count` frames the engine would take, in turn.
  auto serials = [](bh2d::ISlideElementRenderer& renderer, int count) {
    std::vector<uint64_t> seen;
    for (int k = 0; static_cast<int>(seen.size()) < count && k < 100000; ++k) {
      auto* frame = reinterpret_cast<const zeExternalFrame*>(renderer.ExternalRender(1.0 + k, 0, 0));
      if (frame) seen.push_back(frame->serial);
      else std::this_thread::yield();  // the layer's thread is still drawing the other surface
    }
    return seen;
  };
  ElementBuilder builder(0, 0, 40, 30);
  builder.Fill(0, 0, 1);
  std::unique_ptr<bh2d::ISlideElementRenderer> standing = library->CreateSlideElementRenderer(builder.Build());
  ASSERT_TRUE(standing->ExternalInit(40, 30, 0));
  const std::vector<uint64_t> first = serials(*standing, 4);
  ASSERT_EQ(first.size(), 4u);
  EXPECT_EQ(std::set<uint64_t>(first.begin(), first.end()).size(), 1u) << "one picture, one serial";
  builder.Fill(1, 0, 0);
  standing->ApplySettings(builder.Build());
  // The frame drawn before the change may still come once.
  const std::vector<uint64_t> changed = serials(*standing, 4);
  ASSERT_EQ(changed.size(), 4u);
  EXPECT_NE(changed.back(), first.back()) << "a changed picture, a new serial";
  EXPECT_EQ(changed[2], changed[3]);
  standing->ExternalReleaseResources(0);

  builder.Flash();
  std::unique_ptr<bh2d::ISlideElementRenderer> flashing = library->CreateSlideElementRenderer(builder.Build());
  ASSERT_TRUE(flashing->ExternalInit(40, 30, 0));
  const std::vector<uint64_t> flashes = serials(*flashing, 4);
  ASSERT_EQ(flashes.size(), 4u);
  EXPECT_EQ(std::set<uint64_t>(flashes.begin(), flashes.end()).size(), 4u) << "drawn again every frame";
  flashing->ExternalReleaseResources(0);
}

}  // namespace
