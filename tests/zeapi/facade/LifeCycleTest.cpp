// Construction, start-up on llvmpipe, the frame driver on the main display output and the ways down.
#include <gtest/gtest.h>

#include "FacadeFixture.h"

namespace {

TEST_F(FacadeTest, StartsOnOpenGLAfterTheDirect3DFallbackAndDrivesFrames) {
  Make(2);
  EXPECT_EQ(log.Count("GPU does not meet DX11 requirements. Falling back to OpenGL"), 1);
  EXPECT_EQ(log.Count("Rendering mode set to 0"), 1);
  EXPECT_EQ(facade->GetRenderAPI(), kRenderAPIOpenGL);
  ASSERT_EQ(facade->Startup(), kErrorNone);
  ASSERT_NE(facade->MainOutput(), nullptr);
  EXPECT_EQ(facade->DisplayOutputCount(), 1);
  EXPECT_TRUE(facade->MainOutput()->IsMainOutput());
  EXPECT_TRUE(RunFrames(3));
}

TEST_F(FacadeTest, WithoutAMonitorStartsButComposesNothing) {
  auto& platform = tavplatform::display::Platform::Instance();
  for (const auto& monitor : platform.Monitors()) platform.RemoveMonitor(monitor.interfacePath);
  Make();
  ASSERT_EQ(facade->Startup(), kErrorNone);
  EXPECT_EQ(log.Count("Failed to setup render loop due to no output devices"), 1);
  EXPECT_EQ(facade->MainOutput(), nullptr);
  const int before = facade->FramesStarted();
  for (int i = 0; i < 10; ++i) clock->Advance(16'666'667);
  EXPECT_EQ(facade->FramesStarted(), before);
}

TEST_F(FacadeTest, AnEmptyInstallPathIsReportedOnce) {
  zeRenderCreateOptions options;
  zeBHRender made(options);
  EXPECT_EQ(log.Count("ZE_ASSERT zeBHRender::zeBHRender(const zeRenderCreateOptions &): "
                      "createOptions.installPath not initialized"),
            1);
  EXPECT_TRUE(made.GetInstallPath().empty());
}

TEST_F(FacadeTest, RepeatedLivesLeaveNoThreadBehind) {
  Make();
  ASSERT_EQ(facade->Startup(), kErrorNone);
  Destroy();
  const int threads = ThreadCount();
  for (int i = 0; i < 20; ++i) {
    Make();
    ASSERT_EQ(facade->Startup(), kErrorNone);
    ASSERT_TRUE(RunFrames(1));
    Destroy();
  }
  EXPECT_EQ(ThreadCount(), threads);
}

}  // namespace
