// Lives of the facade on the real clock: the display threads draw and wait on their own while the
// caller takes the engine down, so teardown must end them before what they use goes.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <ostream>
#include <thread>

#include "CompositorFixture.h"
#include "FacadeFixture.h"
#include "platform/display/Display.h"
#include "zeapi/facade/zeBHRender.h"

namespace {

struct Ending {
  const char* name;
  bool shutdownFirst;  // the core terminates and deletes; a host may also shut down first
};

void PrintTo(const Ending& ending, std::ostream* out) { *out << ending.name; }

class RealClockLivesTest : public testing::TestWithParam<Ending> {
 protected:
  void TearDown() override { tavplatform::display::Platform::Instance().Reset(); }

  // Runs `count` lives on a thread of their own; false when they did not end within the bound (a
  // teardown waiting on a display thread that never ends must fail here, not hang the suite).
  bool Lives(int count) {
    const bool shutdownFirst = GetParam().shutdownFirst;
    auto done = std::make_shared<std::promise<void>>();
    std::future<void> ended = done->get_future();
    auto framesSeen = framesSeen_;
    std::thread lives([done, framesSeen, count, shutdownFirst] {
      for (int life = 0; life < count; ++life) {
        zeRenderCreateOptions options;
        options.installPath = ZE_GLSL_DIR;
        options.blendGroups = false;
        auto facade = std::make_unique<zeBHRender>(options);
        if (facade->Startup() != kErrorNone) break;
        if (Eventually([&] { return facade->FramesStarted() >= 2; }, 10000)) framesSeen->fetch_add(1);
        facade->Terminate();
        if (shutdownFirst) facade->Shutdown();
        facade.reset();
      }
      done->set_value();
    });
#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
    // Under a sanitizer on a loaded machine each life's first frames take seconds; a thread left
    // running past the bound races the exit handlers, so the bound stays a hang guard only.
    constexpr auto kBound = std::chrono::seconds(100);
#else
    constexpr auto kBound = std::chrono::seconds(40);
#endif
    if (ended.wait_for(kBound) != std::future_status::ready) {
      lives.detach();
      return false;
    }
    lives.join();
    return true;
  }

  std::shared_ptr<std::atomic<int>> framesSeen_ = std::make_shared<std::atomic<int>>(0);
};

TEST_P(RealClockLivesTest, RepeatedLivesEndTheirThreadsWithThem) {
  // The first life starts the process-wide workers (the GL driver's) that stay.
  ASSERT_TRUE(Lives(1));
  const int threads = ThreadCount();
  ASSERT_TRUE(Lives(4)) << "the lives did not end";
  EXPECT_EQ(framesSeen_->load(), 5);
  EXPECT_EQ(ThreadCount(), threads) << "every display thread ended with its life";
}

INSTANTIATE_TEST_SUITE_P(Endings, RealClockLivesTest,
                         testing::Values(Ending{"TerminateThenDelete", false}, Ending{"TerminateShutdownDelete", true}),
                         [](const testing::TestParamInfo<Ending>& info) { return info.param.name; });

}  // namespace
