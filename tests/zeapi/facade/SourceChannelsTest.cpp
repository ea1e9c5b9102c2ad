// Source channels through the facade of a started engine: nothing without a controller on the
// compositor; with one, an object becomes a channel's source with the transition and effects it
// was given, and the compositor going first takes the channels' sources along.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "FacadeFixture.h"
#include "zeapi/channels/zeSourceChannelController.h"

namespace {

int destroyed = 0;

class CountedSource : public zeTexObj {
 public:
  using zeTexObj::zeTexObj;
  ~CountedSource() override { ++destroyed; }
};

class FacadeSourceChannels : public FacadeTest {
 protected:
  void SetUp() override {
    destroyed = 0;
    Make();
    ASSERT_EQ(facade->Startup(), kErrorNone);
    facade->Restart();
    ASSERT_TRUE(RunUntilComposing());
  }
  zeTexObj* Object() {
    const std::vector<uint32_t> pixels(16 * 9, 0xFF204080u);
    auto* object = new CountedSource(facade->Renderer()->GfxDevice());
    object->Create(reinterpret_cast<const unsigned char*>(pixels.data()), 0, 0, 160, 90, 0.0f, 16, 9, 0);
    return object;
  }
  // Made after the facade and gone after it (members outlive TearDown): the compositor goes first.
  std::unique_ptr<zeSourceChannelController> channels;
};

TEST_F(FacadeSourceChannels, WithoutAControllerNothingHappens) {
  zeTexObj* object = Object();
  EXPECT_FALSE(facade->SetSourceChannel(object, 0, std::nullopt, {}));
  facade->ClearSourceChannel(0);
  facade->ClearAllSourceChannels();
  EXPECT_EQ(object->GetTransitionState(), zeTexObj::kTransitionNone);
  delete object;
  EXPECT_EQ(destroyed, 1);
}

TEST_F(FacadeSourceChannels, AnObjectBecomesTheSourceWithItsTransitionAndEffects) {
  channels = std::make_unique<zeSourceChannelController>(facade->Renderer());
  facade->Renderer()->SetSourceChannelController(channels.get());
  const std::vector<zeEffect> library = facade->GetAvailableEffects();
  ASSERT_FALSE(library.empty());
  zeTransition dissolve;
  dissolve.renderId = "AB29D07B-E9E2-4E0A-93BD-AD3EA58120FA";
  dissolve.duration = 0.5f;

  zeTexObj* object = Object();
  zeTexObj stranger(nullptr);  // never tracked by the compositor's device
  EXPECT_FALSE(facade->SetSourceChannel(object, -1, dissolve, {}));
  EXPECT_FALSE(facade->SetSourceChannel(&stranger, 0, dissolve, {}));
  EXPECT_FALSE(facade->SetSourceChannel(nullptr, 0, dissolve, {}));
  EXPECT_EQ(channels->Source(0), nullptr);

  ASSERT_TRUE(facade->SetSourceChannel(object, 2, dissolve, {library.front()}));
  EXPECT_EQ(channels->Source(2), object);
  EXPECT_EQ(channels->ChannelCount(), 3);
  ASSERT_NE(object->m_TransIn, nullptr);
  ASSERT_NE(object->m_TransIn->definition, nullptr);
  EXPECT_EQ(object->m_TransIn->definition->uuid, dissolve.renderId);
  EXPECT_FLOAT_EQ(object->m_TransIn->TransitionDuration(), 0.5f);
  EXPECT_EQ(object->fxLists[0].size(), 1u);
  EXPECT_EQ(object->GetTransitionState(), zeTexObj::kTransitionTriggered);

  // Unnamed: the first transition of the library, as for layers.
  zeTexObj* other = Object();
  ASSERT_TRUE(facade->SetSourceChannel(other, 0, std::nullopt, {}));
  EXPECT_NE(other->m_TransIn, nullptr);

  ASSERT_TRUE(RunFrames(3));
  facade->ClearSourceChannel(2);
  EXPECT_TRUE(object->IsTransitioningOut());
  EXPECT_FALSE(other->IsTransitioningOut());
  facade->ClearAllSourceChannels();
  EXPECT_TRUE(other->IsTransitioningOut());
  EXPECT_EQ(channels->Source(2), object) << "a cleared source stays until replaced";

  // The compositor goes first (TearDown), the controller after it: both sources deleted.
  Destroy();
  EXPECT_EQ(destroyed, 2);
  EXPECT_FALSE(channels->SetSource(0, &stranger));
}

}  // namespace
