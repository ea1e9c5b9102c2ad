#include <gtest/gtest.h>

#include <future>

#include "platform/clock/Clock.h"
#include "platform/display/Display.h"

namespace {

using namespace tavplatform::display;

TEST(Display, OnePrimaryFullHdMonitorByDefaultAndHotPlugs) {
  Platform& platform = Platform::Instance();
  platform.Reset();
  ASSERT_EQ(platform.Monitors().size(), 1u);
  const Monitor primary = platform.Monitors()[0];
  EXPECT_TRUE(primary.primary);
  EXPECT_EQ(primary.rect.Width(), 1920);
  EXPECT_EQ(primary.rect.Height(), 1080);
  EXPECT_EQ(primary.refreshHz, 60.0);

  std::vector<std::pair<std::string, bool>> heard;
  const int token = platform.Subscribe([&](const Monitor& m, bool arrived) { heard.emplace_back(m.interfacePath, arrived); });
  Monitor second;
  second.interfacePath = "path-2";
  second.rect = Rect{1920, 0, 1920 + 1280, 720};
  platform.AddMonitor(second);
  EXPECT_TRUE(platform.FindMonitor("path-2"));
  EXPECT_TRUE(platform.RemoveMonitor("path-2"));
  EXPECT_FALSE(platform.RemoveMonitor("path-2"));
  platform.Unsubscribe(token);
  platform.AddMonitor(second);
  EXPECT_EQ(heard, (std::vector<std::pair<std::string, bool>>{{"path-2", true}, {"path-2", false}}));
  platform.Reset();
}

TEST(Display, EdidNameRoundTripsAndOnlyTheNameDescriptorCounts) {
  const std::pair<std::string, std::string> cases[] = {
      {"DELL U2720Q", "DELL U2720Q"}, {"", ""}, {"ABCDEFGHIJKLMNOP", "ABCDEFGHIJKLM"}};
  for (const auto& [given, expected] : cases) EXPECT_EQ(EdidMonitorName(MakeEdid(given)), expected) << given;
  std::vector<uint8_t> edid = MakeEdid("X");
  edid[72 + 3] = 0xFE;  // a text descriptor, not the name
  EXPECT_FALSE(EdidMonitorName(edid));
  EXPECT_FALSE(EdidMonitorName(std::vector<uint8_t>(127, 0)));
}

TEST(Display, VerticalBlankTicksOnTheEngineClock) {
  tavplatform::clock::ScopedManualClock clock(0);
  Platform& platform = Platform::Instance();
  platform.Reset();
  const std::string path = platform.Monitors()[0].interfacePath;
  const int64_t period = 16'666'666;
  for (uint64_t tick = 1; tick <= 3; ++tick) {
    auto wait = std::async(std::launch::async, [&] { return platform.WaitForVerticalBlank(path); });
    ASSERT_TRUE(clock->AwaitWaiters(1));
    clock->AdvanceTo(static_cast<int64_t>(tick) * period - 1);
    EXPECT_EQ(wait.wait_for(std::chrono::seconds(0)), std::future_status::timeout);
    clock->AdvanceTo(static_cast<int64_t>(tick) * period);
    EXPECT_EQ(wait.get(), tick);
    EXPECT_EQ(platform.VerticalBlankCount(path), tick);
  }
}

TEST(Display, WindowsQueueEventsForTheirThreadAndKeepTheLastPicture) {
  Window window("out");
  EXPECT_FALSE(window.IsVisible());
  window.Show();
  window.Move(10, 20);
  window.Size(4, 2);
  EXPECT_EQ(window.Bounds().right, 14);
  window.InjectClick(1, 1);
  window.InjectKey(0x73, true);
  std::vector<EventType> pumped;
  std::thread owner([&] { window.Pump([&](const Event& e) { pumped.push_back(e.type); }); });
  owner.join();
  EXPECT_EQ(pumped, (std::vector<EventType>{EventType::Size, EventType::Mouse, EventType::Mouse, EventType::Key}));
  EXPECT_EQ(window.PresentCount(), 0u);
  const std::vector<uint8_t> picture(4 * 2 * 4, 7);
  window.Present(picture.data(), 4, 2);
  int w = 0, h = 0;
  EXPECT_EQ(window.LastPicture(&w, &h), picture);
  EXPECT_EQ(w * h, 8);
  EXPECT_EQ(window.PresentCount(), 1u);
  bool listed = false;
  for (Window* each : Platform::Instance().Windows()) listed = listed || each == &window;
  EXPECT_TRUE(listed);
}

TEST(Display, ThePresentHookHearsEveryPictureOfEveryWindowUntilRemoved) {
  Window first("first"), second("second");
  std::vector<std::pair<std::string, uint8_t>> heard;
  Platform::Instance().SetPresentHook([&](Window& window, const uint8_t* rgba, int width, int height) {
    EXPECT_EQ(window.PresentCount(), 1u) << "the window keeps the picture before the hook hears it";
    heard.emplace_back(window.Title(), rgba[static_cast<size_t>(width) * height * 4 - 1]);
  });
  const std::vector<uint8_t> one(4, 1), two(2 * 2 * 4, 2);
  first.Present(one.data(), 1, 1);
  second.Present(two.data(), 2, 2);
  Platform::Instance().SetPresentHook({});
  first.Present(one.data(), 1, 1);
  EXPECT_EQ(heard, (std::vector<std::pair<std::string, uint8_t>>{{"first", 1}, {"second", 2}}));
}

}  // namespace
