// The web renderer on the virtual web view runtime, under a manual clock: creation and closing,
// navigation, cookies per view, the capture timetable, failures, and views that go mid-capture.
#include <gtest/gtest.h>

#include <cstdarg>
#include <filesystem>
#include <fstream>

#include "LibraryTestSupport.h"
#include "RasterTestSupport.h"
#include "graphicsData.pb.h"
#include "platform/clock/Clock.h"
#include "platform/webview/WebView.h"
#include "support/Command.h"
#include "support/ScratchDir.h"
#include "tavcore/render2d/raster/Surface.h"
#include "tavcore/render2d/WebRenderer.h"
#include "tavcore/support/InstanceDoor.h"
#include "tavCore.pb.h"

// Named, not anonymous: its using-directives stay out of the files batched with it.
namespace web_renderer_test {

using namespace bh2d;
using renderer::WebRenderer;
using tavplatform::webview::Runtime;
namespace clk = tavplatform::clock;

std::mutex logMutex;
std::vector<std::string> logLines;

void Level2(const char* format, ...) {
  char text[512];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  std::lock_guard lock(logMutex);
  logLines.push_back(text);
}

std::vector<std::string> TakeLog() {
  std::lock_guard lock(logMutex);
  std::vector<std::string> out;
  out.swap(logLines);
  return out;
}

class WebRendererTest : public testing::Test {
 protected:
  void SetUp() override {
    Runtime::Get().Reset();
    TakeLog();
    render2dtest::Reports::Take();
    CreateInfo info;
    info.logCallbacks.level2 = &Level2;
    info.logCallbacks.exception = &render2dtest::Reports::Record;
    info.webCacheFolder = (dir / "cache").u16string();
    library.reset(static_cast<IBH2DInternal*>(Create(info)));
    ASSERT_EQ(tavtest::RunCommand("convert -size 40x30 xc:'#3366cc' -fill '#ff8800' -draw 'rectangle 5,5 20,20' '" +
                                  (dir / "page.png").string() + "' && convert -size 40x30 xc:none -fill '#00ff00'"
                                  " -draw 'rectangle 0,0 19,29' '" + (dir / "clear.png").string() + "'")
                  .exit_code,
              0);
  }
  void TearDown() override {
    library.reset();
    Runtime::Get().Reset();
  }

  static bh::data::Media_WebContentTypeProperties Page(const std::string& address) {
    bh::data::Media_WebContentTypeProperties properties;
    properties.mutable_url()->set_absolute_string(address);
    return properties;
  }
  std::string FileUrl(const char* name) { return "file://" + (dir / name).string(); }
  void Idle() { WebRenderer::WaitIdle(library.get()); }

  // The picture as RGBA, drawn through the shader.
  std::vector<uint8_t> Picture(WebRenderer& view, int w = 40, int h = 30) {
    auto shader = view.MakeShader(raster::Matrix());
    EXPECT_TRUE(shader);
    auto surface = raster::Surface::Make(w, h);
    if (!shader) return {};
    raster::Paint paint;
    paint.shader = shader;
    paint.blendMode = raster::BlendMode::Src;
    surface->getCanvas().drawPaint(paint);
    return render2dtest::ToRgba(surface->pixels());
  }

  clk::ScopedManualClock clock;
  tavtest::ScratchDir dir;
  std::unique_ptr<IBH2DInternal> library;
};

TEST_F(WebRendererTest, ShowsThePageServedThenCapturesEvery500Ms) {
  WebRenderer view(library.get());
  view.Load(Page(FileUrl("page.png")), {});  // before the view exists: stored
  ASSERT_TRUE(view.Create(40, 30));
  Idle();
  // The first picture comes right after the navigation, without the timer.
  EXPECT_EQ(Runtime::Get().Captures(), 1u);
  EXPECT_EQ(Picture(view), render2dtest::ReadRgba(dir / "page.png", 40, 30));

  int64_t lastTick = 0;
  for (uint64_t tick = 1; tick <= 3; ++tick) {
    ASSERT_TRUE(clock->AwaitWaiters(1));
    clock->AdvanceMs(WebRenderer::kSnapshotPeriodMs - 1);
    Idle();
    EXPECT_EQ(Runtime::Get().Captures(), tick) << "no capture before the period ends";
    clock->AdvanceMs(1);
    Idle();
    EXPECT_EQ(Runtime::Get().Captures(), tick + 1);
    if (lastTick) {
      EXPECT_EQ(clock->NowNs() - lastTick, WebRenderer::kSnapshotPeriodMs * 1'000'000);
    }
    lastTick = clock->NowNs();
  }
  EXPECT_TRUE(TakeLog().empty());
}

TEST_F(WebRendererTest, FailedNavigationKeepsThePictureAndStopsCaptures) {
  WebRenderer view(library.get());
  ASSERT_TRUE(view.Create(40, 30));
  view.Load(Page(FileUrl("page.png")), {});
  Idle();
  const auto shown = Picture(view);
  for (const std::string& address : {std::string("http://127.0.0.1:9/"), FileUrl("missing.png"), std::string("")}) {
    view.Load(Page(address), {});
    Idle();
    const uint64_t captures = Runtime::Get().Captures();
    clock->AdvanceMs(3 * WebRenderer::kSnapshotPeriodMs);
    Idle();
    EXPECT_EQ(Runtime::Get().Captures(), captures) << address;
    EXPECT_EQ(Picture(view), shown) << address;
  }
  // A good page again brings captures back.
  view.Load(Page(FileUrl("clear.png")), {});
  Idle();
  const auto clear = Picture(view);
  // Transparent areas of the page stay transparent; the rest is the page's green.
  EXPECT_EQ(clear[(10 * 40 + 30) * 4 + 3], 0);
  EXPECT_EQ((std::vector<uint8_t>(clear.begin() + (10 * 40 + 5) * 4, clear.begin() + (10 * 40 + 6) * 4)),
            (std::vector<uint8_t>{0, 255, 0, 255}));
}

TEST_F(WebRendererTest, CookiesAndFoldersBelongToOneView) {
  WebRenderer a(library.get()), b(library.get());
  WebRenderer::Cookie ca, cb;
  ca.set_name("session");
  ca.set_value("alpha");
  ca.set_domain("example.com");
  ca.set_expiry(0);
  cb.set_name("other");
  cb.set_value("beta");
  cb.set_domain("example.org");
  cb.set_expiry(1700000000);
  a.Load(Page(FileUrl("page.png")), {ca});
  b.Load(Page(FileUrl("page.png")), {cb});
  ASSERT_TRUE(a.Create(40, 30));
  ASSERT_TRUE(b.Create(40, 30));
  Idle();
  const std::string fa = a.UserDataFolder(), fb = b.UserDataFolder();
  ASSERT_NE(fa, fb);
  EXPECT_EQ(std::filesystem::path(fa).parent_path(), dir / "cache");
  EXPECT_EQ(std::filesystem::path(fa).filename().string().size(), 36u);
  EXPECT_TRUE(std::filesystem::is_directory(fa));
  using tavplatform::webview::Cookie;
  EXPECT_EQ(Runtime::Get().Cookies(fa), (std::vector<Cookie>{{"session", "alpha", "example.com", "/", 0.0}}));
  EXPECT_EQ(Runtime::Get().Cookies(fb), (std::vector<Cookie>{{"other", "beta", "example.org", "/", 1700000000.0}}));
  a.Close();
  EXPECT_FALSE(std::filesystem::exists(fa));
  EXPECT_TRUE(std::filesystem::exists(fb));
  // A closed view only stores what it is given and is no longer captured.
  const uint64_t captures = Runtime::Get().Captures();
  a.Load(Page(FileUrl("clear.png")), {});
  Idle();
  b.Close();
  clock->AdvanceMs(2 * WebRenderer::kSnapshotPeriodMs);
  Idle();
  EXPECT_EQ(Runtime::Get().Captures(), captures);
  EXPECT_FALSE(std::filesystem::exists(fb));
}

TEST_F(WebRendererTest, FailuresBeforeTheViewExistsFailCreate) {
  using Step = Runtime::Step;
  struct Case {
    Step step;
    const char* message;
  } cases[] = {
      {Step::Environment, "[BH2D] Failed to create CoreWebView2 environment: 0x80004005"},
      {Step::EnvironmentCompletion, "[BH2D] Failed to create CoreWebView2 environment: 0x80004005"},
      {Step::Controller, "[BH2D] Failed to create CoreWebView2 controller: 0x80004005"},
      {Step::ControllerCompletion, "[BH2D] Failed to create CoreWebView2 controller: 0x80004005"},
      {Step::Bounds, "[BH2D] Failed to set CoreWebView2 controller bounds: 0x80004005"},
      {Step::WebView, "[BH2D] Failed to get CoreWebView2: 0x80004005"},
  };
  for (const Case& c : cases) {
    Runtime::Get().Reset();
    Runtime::Get().Fail(c.step, tavplatform::webview::kFail);
    WebRenderer view(library.get());
    EXPECT_FALSE(view.Create(40, 30)) << c.message;
    EXPECT_FALSE(view.Create(40, 30)) << "a second call gives the first result";
    EXPECT_EQ(TakeLog(), std::vector<std::string>{c.message});
    // The initial, all-transparent picture.
    const auto picture = Picture(view);
    EXPECT_TRUE(std::all_of(picture.begin(), picture.end(), [](uint8_t v) { return v == 0; })) << c.message;
  }
  Runtime::Get().Reset();
  Runtime::Get().Fail(Step::Navigate, static_cast<int32_t>(0x80070005));
  WebRenderer view(library.get());
  view.Load(Page("file:///x.png"), {});
  EXPECT_TRUE(view.Create(40, 30));
  Idle();
  EXPECT_EQ(TakeLog(), std::vector<std::string>{"[BH2D] Failed to navigate to \"file:///x.png\": 0x80070005"});
  Runtime::Get().Reset();
  Runtime::Get().Fail(Step::Capture, tavplatform::webview::kFail);
  view.Load(Page(FileUrl("page.png")), {});
  Idle();
  EXPECT_EQ(TakeLog(), std::vector<std::string>{"[BH2D] Failed to capture CoreWebView2 preview image: 0x80004005"});
  view.Close();
}

// Two instances' libraries, the newer instance's door current; their views are driven from a thread
// bound to no door. What each library's host thread finds reaches its own instance's host.
TEST_F(WebRendererTest, TheHostThreadReportsToTheLibrarysInstance) {
  tav::test::TwoInstanceDoors doors;
  auto& [earlier, newer] = doors;
  CreateInfo info;
  info.webCacheFolder = (dir / "cache").u16string();
  auto first = render2dtest::MakeInstanceLibrary(earlier.door, info);
  auto second = render2dtest::MakeInstanceLibrary(newer.door, info);
  for (IBH2DInternal* library : {first.get(), second.get()}) {
    Runtime::Get().Reset();
    Runtime::Get().Fail(Runtime::Step::Navigate, static_cast<int32_t>(0x80070005));
    WebRenderer view(library);
    view.Load(Page("file:///x.png"), {});
    EXPECT_TRUE(view.Create(40, 30));
    WebRenderer::WaitIdle(library);
    view.Close();
    WebRenderer::WaitIdle(library);
  }
  const std::vector<std::string> failed{"[BH2D] Failed to navigate to \"file:///x.png\": 0x80070005"};
  EXPECT_EQ(earlier.Lines(), failed);
  EXPECT_EQ(newer.Lines(), failed);
}

TEST_F(WebRendererTest, WithoutTheHostThreadCallsReturnAtOnce) {
  WebRenderer::Shutdown(library.get());
  WebRenderer view(library.get());
  EXPECT_FALSE(view.Create(40, 30));
  view.Load(Page(FileUrl("page.png")), {});
  view.Close();
  EXPECT_EQ(render2dtest::Reports::Take(),
            std::vector<std::string>(3, "WebRenderer::Initialize was not called at startup"));
  EXPECT_EQ(view.MakeShader(raster::Matrix(0, 0, 0, 0, 0, 0)), nullptr);
}

TEST_F(WebRendererTest, ViewsThatGoMidCaptureAreNotTouched) {
  Runtime::Get().HoldCaptures(true);
  std::string folder;
  {
    WebRenderer view(library.get());
    view.Load(Page(FileUrl("page.png")), {});
    ASSERT_TRUE(view.Create(40, 30));
    Idle();
    EXPECT_EQ(Runtime::Get().HeldCaptures(), 1u);
    folder = view.UserDataFolder();
  }
  Idle();
  EXPECT_FALSE(std::filesystem::exists(folder));
  Runtime::Get().HoldCaptures(false);  // the completion finds its view gone
  Idle();
  // A view closed while its capture is held waits only for the host to close it.
  Runtime::Get().HoldCaptures(true);
  WebRenderer closing(library.get());
  closing.Load(Page(FileUrl("page.png")), {});
  ASSERT_TRUE(closing.Create(40, 30));
  Idle();
  closing.Close();
  Runtime::Get().HoldCaptures(false);
  Idle();
  // And a library that goes with views still open.
  auto last = std::make_unique<WebRenderer>(library.get());
  last->Load(Page(FileUrl("page.png")), {});
  ASSERT_TRUE(last->Create(40, 30));
  WebRenderer::Shutdown(library.get());
  last.reset();
}

}  // namespace web_renderer_test
