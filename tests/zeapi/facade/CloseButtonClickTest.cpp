// A click inside the main display's close button, delivered through its window, reaches the
// observer the core registered; once cleared, the next click reaches nobody.
#include <gtest/gtest.h>

#include <atomic>
#include <string>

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

}  // namespace
