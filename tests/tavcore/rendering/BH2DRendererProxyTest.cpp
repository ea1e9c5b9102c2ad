#include "tavcore/rendering/BH2DRendererProxy.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>

#include "MockBHRender.h"

namespace rendering {
namespace {

using ::testing::_;
using ::testing::Return;

class MockRenderer : public bh2d::IRenderer {
 public:
  MOCK_METHOD(bool, ExternalInit, (int32_t, int32_t, uint32_t), (override));
  MOCK_METHOD(bh2d::Texture*, ExternalRender, (double, int32_t, uint32_t), (override));
  MOCK_METHOD(void, ExternalReleaseResources, (uint32_t), (override));
  MOCK_METHOD(void, SetAudioCallback, (bh2d::AudioCallback), (override));
  MOCK_METHOD(bool, Init, (uint32_t, void*, void*, int32_t, int32_t, uint32_t), (override));
  MOCK_METHOD(void, Render, (double, int32_t, bool, uint32_t), (override));
  MOCK_METHOD(void, ReleaseResources, (uint32_t), (override));
  MOCK_METHOD(void, RenderAudio, (double, int32_t, const bh2d::AudioCallback&), (override));
  MOCK_METHOD(void, ApplySettings, (const google::protobuf::Message&), (override));
  MOCK_METHOD(std::shared_ptr<bh2d::raster::Image>, GetRasterImage, (uint32_t), (override));
};

TEST(BH2DRendererProxyTest, PassesEveryCallToItsLayer) {
  auto renderer = std::make_shared<MockRenderer>();
  auto* texture = reinterpret_cast<bh2d::Texture*>(0x1234);
  EXPECT_CALL(*renderer, ExternalInit(1152, 648, 3u)).WillOnce(Return(true));
  EXPECT_CALL(*renderer, ExternalRender(2.5, 7, 3u)).WillOnce(Return(texture));
  EXPECT_CALL(*renderer, ExternalReleaseResources(3u));
  bh2d::AudioCallback delivered;
  EXPECT_CALL(*renderer, SetAudioCallback(_)).WillOnce([&](bh2d::AudioCallback f) { delivered = std::move(f); });

  BH2DRendererProxy proxy(renderer, 3);
  IExternalRenderer& engineSide = proxy;
  engineSide.Init(1152, 648);
  EXPECT_TRUE(proxy.Initialized());
  EXPECT_EQ(engineSide.Render(2.5, 7), texture);
  engineSide.ReleaseResources();

  std::vector<float> heard;
  engineSide.SetAudioCallback([&](const float* samples, int count, int channels) {
    heard.assign(samples, samples + count * channels);
  });
  ASSERT_TRUE(delivered);
  const double samples[4] = {0.5, -0.25, 1.0, 0.0};
  delivered(samples, 2, 2);
  EXPECT_EQ(heard, (std::vector<float>{0.5f, -0.25f, 1.0f, 0.0f}));
}

TEST(BH2DRendererProxyTest, WithoutRendererNothingIsDrawn) {
  BH2DRendererProxy proxy(nullptr, 0);
  proxy.Init(10, 10);
  EXPECT_FALSE(proxy.Initialized());
  EXPECT_EQ(proxy.Render(0, 0), nullptr);
  proxy.ReleaseResources();
  proxy.SetAudioCallback([](const float*, int, int) {});
}

TEST(BH2DRendererProxyTest, TheRendererOutlivesItsOwnerWhileTheEngineHoldsTheProxy) {
  auto renderer = std::make_shared<MockRenderer>();
  std::weak_ptr<MockRenderer> watch = renderer;
  auto proxy = std::make_unique<BH2DRendererProxy>(std::move(renderer), 0);
  EXPECT_FALSE(watch.expired());
  proxy.reset();
  EXPECT_TRUE(watch.expired());
}

// Who deletes the proxy: its maker when the engine refuses it, the engine once it made an object.
TEST(BH2DRendererProxyTest, ARefusedProxyIsDeletedByItsMakerAnAcceptedOneIsTheEngines) {
  const struct {
    const char* name;
    int width;
    bool engineAsked, accepted;
  } cases[] = {{"refused", 640, true, false}, {"accepted", 640, true, true}, {"empty size", 0, false, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing::NiceMock<MockBHRender> engine;
    auto renderer = std::make_shared<testing::NiceMock<MockRenderer>>();
    std::weak_ptr<MockRenderer> watch = renderer;
    std::unique_ptr<IExternalRenderer> held;  // what the engine keeps
    auto* object = reinterpret_cast<zeTexObj*>(0x40);
    if (c.engineAsked) {
      EXPECT_CALL(engine, CreateExternallyRenderedObject(_, c.width, 360))
          .WillOnce([&](IExternalRenderer* proxy, int, int) -> zeTexObj* {
            if (!c.accepted) return nullptr;
            held.reset(proxy);
            return object;
          });
    } else {
      EXPECT_CALL(engine, CreateExternallyRenderedObject(_, _, _)).Times(0);
    }
    EXPECT_EQ(MakeExternallyRenderedObject(engine, std::move(renderer), c.width, 360), c.accepted ? object : nullptr);
    EXPECT_EQ(watch.expired(), !c.accepted) << "the proxy keeps the renderer while it lives";
    held.reset();
    EXPECT_TRUE(watch.expired());
  }
}

}  // namespace
}  // namespace rendering
