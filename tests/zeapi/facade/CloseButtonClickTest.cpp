// A click inside the main display's close button, delivered through its window, reaches the
// observer the core registered; once cleared, the next click reaches nobody. The button the click
// hits is drawn over the display's frame once the pointer moves over the window.
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cstdlib>
#include <string>
#include <vector>

#include "FacadeFixture.h"

namespace {

struct Clicks {
  std::atomic<int> count{0};
  std::string uuid;
};

void OnCloseClicked(const void* context, const zeIODevice* device) {
  auto* clicks = static_cast<Clicks*>(const_cast<void*>(context));
  clicks->uuid = device->uuid;
  ++clicks->count;
}

TEST_F(FacadeTest, AClickInTheDisplaysCloseButtonReachesTheCoresObserver) {
  Make();
  ASSERT_EQ(facade->Startup(), kErrorNone);
  zeDVIOutput* display = facade->MainOutput();
  ASSERT_NE(display, nullptr);
  tavplatform::display::Window* window = display->GetWindow();
  ASSERT_NE(window, nullptr);
  const int height = display->GetSize().second;
  Clicks clicks;
  facade->SetOutputCloseButtonClickedObserver(&clicks, OnCloseClicked);
  const auto click = [&] {
    tavplatform::display::Event move;
    move.type = tavplatform::display::EventType::Mouse;
    window->Post(move);
    window->InjectClick(20, height - 20);  // inside the button at (10, 10, 50, 50) from the bottom
  };
  click();
  ASSERT_TRUE(Eventually([&] {
    stepper.Step();
    return clicks.count.load() == 1;
  }, 20000));
  EXPECT_EQ(clicks.uuid, display->GetUUID());

  facade->ClearOutputCloseButtonClickedObserver();
  click();
  // Events are handled in order: once a size event posted behind the click shows, the click has
  // been handled, and heard by no one.
  tavplatform::display::Event size;
  size.type = tavplatform::display::EventType::Size;
  size.x = display->GetSize().first;
  size.y = height - 1;
  window->Post(size);
  ASSERT_TRUE(Eventually([&] {
    stepper.Step();
    return display->GetSize().second == height - 1;
  }, 20000));
  EXPECT_EQ(clicks.count.load(), 1);
}

// The button of the main display at (10, 10, 50, 50) from the bottom-left corner: a white disc with
// a dark grey cross, absent until the pointer moves.
TEST_F(FacadeTest, TheDisplaysCloseButtonIsDrawnOnceThePointerMoves) {
  StartRunning();
  zeDVIOutput* display = ShowLayersOnTheMainOutput();
  ASSERT_NE(display, nullptr);
  tavplatform::display::Window* window = display->GetWindow();
  ASSERT_NE(window, nullptr);
  // The pixel at (x, y) counted from the bottom-left corner of the last presented picture.
  const auto pixel = [&](int x, int y) {
    int w = 0, h = 0;
    const std::vector<uint8_t> picture = window->LastPicture(&w, &h);
    std::array<int, 3> rgb{-1, -1, -1};
    if (x >= w || y >= h || picture.empty()) return rgb;
    const uint8_t* p = &picture[(static_cast<size_t>(h - 1 - y) * w + x) * 4];
    return std::array<int, 3>{p[0], p[1], p[2]};
  };
  const auto white = [](const std::array<int, 3>& c) { return c[0] > 240 && c[1] > 240 && c[2] > 240; };
  const auto grey = [](const std::array<int, 3>& c) {
    return std::abs(c[0] - 59) < 12 && std::abs(c[1] - 59) < 12 && std::abs(c[2] - 59) < 12;
  };
  ASSERT_TRUE(Eventually([&] { return RunFrames(1) && pixel(35, 35)[0] >= 0; }, 20000));
  EXPECT_FALSE(white(pixel(35 + 15, 35))) << "no button before the pointer moves";
  tavplatform::display::Event move;
  move.type = tavplatform::display::EventType::Mouse;
  window->Post(move);
  // On the disc off the cross it is white; at its centre the cross is grey.
  EXPECT_TRUE(Eventually([&] {
    return RunFrames(1) && white(pixel(35 + 15, 35)) && white(pixel(35, 35 - 15)) && grey(pixel(35, 35));
  }, 20000)) << pixel(35 + 15, 35)[0] << " " << pixel(35, 35)[0];
  // Outside its rectangle the frame stays as it was.
  EXPECT_FALSE(white(pixel(70, 35)));
}

}  // namespace
