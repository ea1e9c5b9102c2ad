#include "tavcore/runtime/Controller.h"

#include <gtest/gtest.h>

namespace tav {
namespace {

class ScriptedController : public Controller {
 public:
  explicit ScriptedController(TavResult startResult) : Controller(3, "Scripted"), startResult_(startResult) {}
  TavResult OnStartup(const TavCoreInstanceCreateInfo* info, const char* installPath) override {
    seenInfo = info;
    seenPath = installPath;
    return startResult_;
  }
  TavResult OnShutdown() override {
    ++shutdowns;
    startedDuringShutdown = IsStarted();
    return 7;
  }
  const TavCoreInstanceCreateInfo* seenInfo = nullptr;
  const char* seenPath = nullptr;
  int shutdowns = 0;
  bool startedDuringShutdown = true;

 private:
  TavResult startResult_;
};

TEST(Controller, KeepsIndexAndName) {
  Controller c(6, "Test Pattern Controller");
  EXPECT_EQ(c.Index(), 6);
  EXPECT_STREQ(c.Name(), "Test Pattern Controller");
  EXPECT_FALSE(c.IsStarted());
  EXPECT_EQ(c.Start(nullptr, ""), 0);  // the base starts
  EXPECT_TRUE(c.IsStarted());
  EXPECT_EQ(c.Stop(), 0);
  EXPECT_FALSE(c.IsStarted());
}

TEST(Controller, StartCountsOnlyZeroAsStarted) {
  const struct {
    TavResult result;
    bool started;
  } cases[] = {{0, true}, {5, false}, {1, false}, {-9, false}, {kControllerFailed, false}};
  for (const auto& c : cases) {
    ScriptedController controller(c.result);
    TavCoreInstanceCreateInfo info{};
    EXPECT_EQ(controller.Start(&info, "/opt/tav"), c.result);
    EXPECT_EQ(controller.IsStarted(), c.started) << c.result;
    EXPECT_EQ(controller.seenInfo, &info);
    EXPECT_STREQ(controller.seenPath, "/opt/tav");
  }
}

TEST(Controller, StopClearsStartedFirstAndAlwaysRunsShutdown) {
  ScriptedController started(0);
  started.Start(nullptr, "");
  EXPECT_EQ(started.Stop(), 7);  // the shut-down's result is passed on unchanged
  EXPECT_FALSE(started.startedDuringShutdown);

  ScriptedController never(5);
  EXPECT_EQ(never.Stop(), 7);
  EXPECT_EQ(never.shutdowns, 1);
  EXPECT_FALSE(never.IsStarted());
}

}  // namespace
}  // namespace tav
