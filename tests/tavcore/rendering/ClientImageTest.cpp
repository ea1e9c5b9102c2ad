// Client images on the mock engine: made empty at a size that fits, filled only once prerolled,
// triggered stretched and flipped into the slot of the layer, and released or let go as the layer
// owns them.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>

#include "AdoptedMock.h"
#include "WorkspaceFixtures.h"
#include "tavcore/rendering/ClientImage.h"
#include "tavcore/runtime/Uuid.h"
#include "zeapi/public/zeRenderRecords.h"
#include "zeapi/public/zeTexObjRecords.h"

namespace rendering {
namespace {

using testing::_;
using testing::Return;

zeTexObj* Fake(uintptr_t n) { return reinterpret_cast<zeTexObj*>(n); }

class ClientImageOnMock : public ControllerOnMock {
 protected:
  void SetUp() override {
    Start();
    controller.SetStartWait([](const std::function<bool()>&) { return true; });
  }
  // A prerolled image of the shared layer of a kind; the engine object is `object`.
  std::unique_ptr<IClientImage> Prerolled(TavLayerIndex kind, uintptr_t object, const TavUUID& uuid = {}) {
    auto image = controller.CreateClientImage(64, 32, kind, uuid);
    EXPECT_NE(image, nullptr);
    if (!image) return nullptr;
    EXPECT_CALL(engine, AllocImagePlayer(_)).WillOnce(Return(Fake(object)));
    EXPECT_TRUE(image->Preroll());
    return image;
  }
};

TEST_F(ClientImageOnMock, SizesUpToSixteenBitsAreMade) {
  const struct {
    int32_t width, height;
    bool made;
  } cases[] = {{1920, 1080, true}, {65535, 1, true},  {1, 65535, true},  {65536, 1, false},
               {1, 65536, false}, {0, 1080, false},  {1920, 0, false},  {-1, 1, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.width << "x" << c.height);
    const auto image = controller.CreateClientImage(c.width, c.height, TavLayerIndexMessages, {});
    ASSERT_EQ(image != nullptr, c.made);
    if (!image) continue;
    EXPECT_EQ(image->GetWidth(), c.width);
    EXPECT_EQ(image->GetHeight(), c.height);
    EXPECT_EQ(image->GetRowBytes(), c.width * 4);
    EXPECT_EQ(image->GetLayer(), TavLayerIndexMessages);
    EXPECT_EQ(image->GetObjectIndex(), -1);
  }
  EXPECT_EQ(Handled().size(), 5u);
}

TEST_F(ClientImageOnMock, PrerolledOnceEmptyAtItsSizeAndFilledOnlyThen) {
  auto image = controller.CreateClientImage(1920, 1080, TavLayerIndexProps, {});
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(image->GetRowBytes(), 7680);
  EXPECT_CALL(engine, LockBuffer(_, _, _, _, _, _, _, _)).Times(0);
  image->LockImageBuffer([](int, int, void*) {});
  EXPECT_EQ(Handled(), std::vector<std::string>{"Can't lock before prerolling."});
  testing::Mock::VerifyAndClearExpectations(&engine);

  _prerollImageProps asked;
  EXPECT_CALL(engine, AllocImagePlayer(_)).WillOnce([&](const _prerollImageProps* props) {
    asked = *props;
    return Fake(0x40);
  });
  EXPECT_TRUE(image->Preroll());
  EXPECT_FALSE(image->Preroll()) << "made once";
  EXPECT_EQ(asked.pixels, nullptr);
  EXPECT_EQ(asked.width, 1920);
  EXPECT_EQ(asked.height, 1080);
  EXPECT_EQ(image->GetEngineObject(), Fake(0x40));

  EXPECT_CALL(engine, LockBuffer(Fake(0x40), 0, 0, 1920, 1080, false, false, _));
  image->LockImageBuffer([](int, int, void*) {});
  testing::Mock::VerifyAndClearExpectations(&engine);
  EXPECT_CALL(engine, ReleaseObject(Fake(0x40)));
}

TEST_F(ClientImageOnMock, AFailedPrerollMayBeTriedAgain) {
  auto image = controller.CreateClientImage(8, 8, TavLayerIndexProps, {});
  ASSERT_NE(image, nullptr);
  EXPECT_CALL(engine, AllocImagePlayer(_)).WillOnce(Return(nullptr)).WillOnce(Return(Fake(0x44)));
  EXPECT_FALSE(image->Preroll());
  EXPECT_TRUE(image->Preroll()) << "a failed preroll may be tried again";
  EXPECT_CALL(engine, ReleaseObject(Fake(0x44)));
}

TEST_F(ClientImageOnMock, TriggeredStretchedAndFlippedIntoTheNextSlotOrTheReplacedOne) {
  const int32_t propsLayer = *LayersWithoutScreens().EngineLayerFor(TavLayerIndexProps);
  auto first = Prerolled(TavLayerIndexProps, 0x10);
  auto second = Prerolled(TavLayerIndexProps, 0x20);
  auto third = Prerolled(TavLayerIndexProps, 0x30);
  auto other = Prerolled(TavLayerIndexMessages, 0x50);
  _triggerProps sent;
  {
    testing::InSequence order;
    EXPECT_CALL(engine, RemoveAllObserversForLayer(propsLayer, 0));
    EXPECT_CALL(engine, TriggerObject(Fake(0x10), propsLayer, 0, _, testing::Eq(std::nullopt), testing::IsEmpty()))
        .WillOnce(testing::DoAll(testing::SaveArgPointee<3>(&sent), Return(0)));
    EXPECT_CALL(engine, RemoveAllObserversForLayer(propsLayer, 0));
    EXPECT_CALL(engine, TriggerObject(Fake(0x20), propsLayer, 0, _, _, _));
    EXPECT_CALL(engine, RemoveAllObserversForLayer(propsLayer, 1));  // replaces one of another kind
    EXPECT_CALL(engine, TriggerObject(Fake(0x30), propsLayer, 1, _, _, _));
  }
  controller.TriggerClientImage(first.get(), nullptr);
  controller.TriggerClientImage(second.get(), first.get());
  controller.TriggerClientImage(third.get(), other.get());
  EXPECT_EQ(sent.scaleMode, 3);
  EXPECT_EQ(sent.flipMode, 1);
  EXPECT_EQ(first->GetObjectIndex(), 0);
  EXPECT_EQ(third->GetObjectIndex(), 1);
  EXPECT_TRUE(Handled().empty());
  testing::Mock::VerifyAndClearExpectations(&engine);

  // Triggered ones belong to their layer; only the one never triggered is released.
  EXPECT_CALL(engine, RemoveAllObserversForObject(Fake(0x10)));
  EXPECT_CALL(engine, RemoveAllObserversForObject(Fake(0x20)));
  EXPECT_CALL(engine, RemoveAllObserversForObject(Fake(0x30)));
  EXPECT_CALL(engine, ReleaseObject(Fake(0x50)));
  EXPECT_CALL(engine, ReleaseObject(Fake(0x10))).Times(0);
  first.reset();
  second.reset();
  third.reset();
  other.reset();
}

TEST_F(ClientImageOnMock, AnImageForAScreenWithoutLayersIsNotTriggered) {
  TavUUID unknown{};
  ASSERT_TRUE(tav::uuid::FromString(fixtures::ScreenId(9), &unknown));
  auto image = Prerolled(TavLayerIndexTestPattern, 0x60, unknown);
  EXPECT_CALL(engine, TriggerObject(_, _, _, _, _, _)).Times(0);
  controller.TriggerClientImage(image.get(), nullptr);
  EXPECT_EQ(Handled(), std::vector<std::string>{"Couldn't find destination layer for client image"});
  EXPECT_EQ(image->GetObjectIndex(), -1);
  EXPECT_CALL(engine, ReleaseObject(Fake(0x60)));
}

}  // namespace
}  // namespace rendering
