// Choosing and switching patterns, on the engine's road and on the host's; thumbnails through the
// library checked by pngcheck and ImageMagick.
#include <future>

#include "../RasterTestSupport.h"
#include "PatternTestSupport.h"
#include "support/Command.h"
#include "tavcore/render2d/RenderThread.h"
#include "tavcore/support/InstanceDoor.h"
#include "testPattern.pb.h"

namespace patterntest {
namespace {

using namespace std::chrono_literals;

bh::data::TestPatternRenderSettings Solid(float r, float g, float b) {
  auto settings = SettingsOf(Color::Definition());
  auto* value = settings.mutable_pattern()->mutable_properties(0)->mutable_color_property()->mutable_value();
  value->set_red(r);
  value->set_green(g);
  value->set_blue(b);
  return settings;
}

// Holds every render thread of the library in a task until released.
class BusyRenderThreads {
 public:
  explicit BusyRenderThreads(bh2d::IBH2DInternal* library) {
    for (auto& thread : library->Context<bh2d::RenderThread::StaticData>().threads)
      done_.push_back(thread->Execute([gate = gate_] { gate.wait(); }));
  }
  ~BusyRenderThreads() { Release(); }
  void Release() {
    if (!released_) release_.set_value();
    released_ = true;
    for (auto& d : done_) d.wait();
  }

 private:
  std::promise<void> release_;
  std::shared_future<void> gate_ = release_.get_future().share();
  std::vector<std::future<void>> done_;
  bool released_ = false;
};

TEST(Composite, ChoosesByUpperCasedUuidAndStaysEmptyForUnknownOnes) {
  PatternLibrary library;
  auto lower = SettingsOf(ColorBars::Definition(), 320, 180);
  std::string uuid = lower.pattern().uuid().string();
  for (char& c : uuid) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  lower.mutable_pattern()->mutable_uuid()->set_string(uuid);
  Composite composite(library.get());
  composite.ApplySettings(lower);
  EXPECT_EQ(composite.CurrentUuid(), "47B7533A-4561-444C-896A-952BA32F32AC");
  auto image = DrawFrame(composite, 320, 180);
  ASSERT_TRUE(image);
  EXPECT_EQ(Argb(*image, 10, 10), 0xFF666666u);

  auto unknown = lower;
  unknown.mutable_pattern()->mutable_uuid()->set_string("00000000-0000-0000-0000-000000000000");
  Composite empty(library.get());
  empty.ApplySettings(unknown);
  EXPECT_FALSE(empty.ExternalInit(320, 180, 0));
  EXPECT_EQ(empty.ExternalRender(0, 0, 0), nullptr);
  EXPECT_TRUE(empty.RenderThumbnail(320, 180).empty());
  EXPECT_TRUE(library.get()->RenderTestPatternThumbnail(unknown, 160, 90).empty());
}

TEST(Composite, EngineSwitchNeverBlocksTheFrameLoopAndTheLastSettingsWin) {
  PatternLibrary library;
  auto renderer = library.get()->CreateTestPattern(Solid(1, 0, 0));
  auto& composite = static_cast<Composite&>(*renderer);
  ASSERT_TRUE(composite.ExternalInit(64, 36, 0));
  EXPECT_EQ(Argb(*composite.GetRasterImage(0), 5, 5), 0xFFFF0000u);
  {
    BusyRenderThreads busy(library.get());
    composite.ApplySettings(SettingsOf(Grayscale::Definition(), 64, 36));
    // The old pattern stays until the next frame.
    EXPECT_EQ(composite.CurrentUuid(), Color::Definition().uuid().string());
    auto frame = std::async(std::launch::async, [&] { return composite.ExternalRender(0.1, 0, 0); });
    ASSERT_EQ(frame.wait_for(5s), std::future_status::ready) << "the frame loop waited for a render thread";
    EXPECT_EQ(frame.get(), nullptr);
    // While the switch waits: frames keep coming back at once, settings wait for the next frame.
    auto again = std::async(std::launch::async, [&] { return composite.ExternalRender(0.2, 0, 0); });
    ASSERT_EQ(again.wait_for(5s), std::future_status::ready);
    composite.ApplySettings(Solid(0, 1, 0));
    composite.ApplySettings(Solid(0, 0, 1));
    EXPECT_FALSE(composite.WaitForSwitch(0ms));
    busy.Release();
  }
  ASSERT_TRUE(composite.WaitForSwitch(5s));
  EXPECT_EQ(composite.CurrentUuid(), Grayscale::Definition().uuid().string());
  // The next frame takes the two waiting settings: only the last counts.
  composite.ExternalRender(0.3, 0, 0);
  ASSERT_TRUE(composite.WaitForSwitch(5s));
  EXPECT_EQ(composite.CurrentUuid(), Color::Definition().uuid().string());
  EXPECT_EQ(Argb(*composite.GetRasterImage(0), 5, 5), 0xFF0000FFu);
  // Settings for the pattern on screen apply at once, with a switch still waiting.
  composite.ApplySettings(SettingsOf(Lines::Definition(), 64, 36));
  composite.ApplySettings(Solid(1, 1, 1));
  composite.ExternalRender(0.4, 0, 0);
  composite.ExternalRender(0.5, 0, 0);
  ASSERT_TRUE(composite.WaitForSwitch(5s));
  EXPECT_EQ(composite.CurrentUuid(), Lines::Definition().uuid().string());
  composite.ExternalReleaseResources(0);
  // After a release the same UUID makes a fresh pattern that has no texture until initialised.
  composite.ApplySettings(Solid(1, 1, 1));
  EXPECT_EQ(composite.GetRasterImage(0), nullptr);
  ASSERT_TRUE(composite.ExternalInit(64, 36, 0));
  composite.ExternalRender(0.6, 0, 0);
  ASSERT_TRUE(composite.WaitForSwitch(5s));
  EXPECT_EQ(composite.CurrentUuid(), Color::Definition().uuid().string());
  composite.ExternalReleaseResources(0);
}

TEST(Composite, HostRoadSwitchesAtTheNextRenderWithTheLastInitSize) {
  PatternLibrary library;
  Composite composite(library.get());
  composite.ApplySettings(Solid(1, 0, 0));
  ASSERT_TRUE(composite.Init(bh2d::kRenderEngineSoftware, nullptr, nullptr, 48, 27, 0));
  composite.Render(0, 0, true, 0);
  composite.ApplySettings(SettingsOf(ColorBars::Definition()));
  // A message for the pattern on screen is taken at once and leaves the switch waiting.
  composite.ApplySettings(Solid(0, 1, 0));
  EXPECT_EQ(Argb(*composite.GetRasterImage(0), 5, 5), 0xFFFF0000u);
  composite.Render(0.1, 0, true, 0);
  auto image = composite.GetRasterImage(0);
  ASSERT_TRUE(image);
  EXPECT_EQ(image->width(), 48);
  EXPECT_EQ(Argb(*image, 1, 1), 0xFF666666u);
  composite.ReleaseResources(0);
}

// Two instances' libraries, the newer instance's door current; the frames come from a thread bound to
// no door, as the engine's are. Each library's switch thread reports to its own instance's host: with
// no render thread left, the new pattern cannot be set up.
TEST(Composite, TheSwitchThreadReportsToTheLibrarysInstance) {
  tav::test::TwoInstanceDoors doors;
  auto& [earlier, newer] = doors;
  auto first = render2dtest::MakeInstanceLibrary(earlier.door);
  auto second = render2dtest::MakeInstanceLibrary(newer.door);
  for (auto* library : {first.get(), second.get()}) {
    bh2d::RenderThread::StopThreads(library);
    Composite composite(library);
    composite.ApplySettings(Solid(1, 0, 0));
    composite.ApplySettings(SettingsOf(Grayscale::Definition(), 64, 36));
    EXPECT_EQ(composite.ExternalRender(0, 0, 0), nullptr);
    ASSERT_TRUE(composite.WaitForSwitch(60s));
    EXPECT_EQ(composite.CurrentUuid(), Grayscale::Definition().uuid().string());
    EXPECT_EQ(composite.GetRasterImage(0), nullptr);
  }
  EXPECT_EQ(earlier.Lines(), std::vector<std::string>{"Render thread not allocated"});
  EXPECT_EQ(newer.Lines(), std::vector<std::string>{"Render thread not allocated"});
}

TEST(Thumbnails, PngOfTwiceTheSizeThatToolsRead) {
  PatternLibrary library;
  tavtest::ScratchDir dir;
  const std::string tool = std::string(TAV_LIBRARY_DIR) + "/../bin/render2d";
  for (const auto& [name, size] : {std::pair{"ColorBars", "320x180"}, {"Radar", "320x180"}, {"Text", "1920x1080"},
                                   {"VideoSync", "320x180"}, {"LogoBounce", "320x180"}}) {
    SCOPED_TRACE(name);
    const auto png = dir / (std::string(name) + ".png");
    const auto made = tavtest::RunCommand(tool + " thumbnail " + name + " 160x90 --fonts " + library.fonts.path().string() +
                                          " -o " + png.string());
    ASSERT_EQ(made.exit_code, 0);
    EXPECT_EQ(tavtest::RunCommand("pngcheck -q " + png.string()).exit_code, 0);
    EXPECT_EQ(tavtest::RunCommand("identify -format %wx%h " + png.string()).output, size);
  }
  const auto none = tavtest::RunCommand(tool + " thumbnail 00000000-0000-0000-0000-000000000001 160x90 -o " +
                                        (dir / "none.png").string() + " 2>/dev/null");
  EXPECT_EQ(none.exit_code, 3);
  EXPECT_EQ(std::filesystem::file_size(dir / "none.png"), 0u);
  // The solid colour at alpha 0.5 reads back 128 with its colour unchanged.
  auto half = Solid(1, 0.5f, 0);
  half.mutable_pattern()->mutable_properties(0)->mutable_color_property()->mutable_value()->set_alpha(0.5f);
  const auto bytes = library.get()->RenderTestPatternThumbnail(half, 16, 9);
  const auto file = dir.Write("half.png", std::string(bytes.begin(), bytes.end()));
  const auto rgba = render2dtest::ReadRgba(file, 32, 18);
  ASSERT_EQ(rgba.size(), 32u * 18 * 4);
  EXPECT_EQ(rgba[0], 255);
  EXPECT_NEAR(rgba[1], 128, 1);
  EXPECT_EQ(rgba[2], 0);
  EXPECT_NEAR(rgba[3], 128, 1);
}

}  // namespace
}  // namespace patterntest
