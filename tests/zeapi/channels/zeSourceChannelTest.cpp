// Source channels on a real compositor: one target per distinct size shared by the fills that ask
// for it, channels growing to the highest number used, the blank texture while a channel is empty,
// a replacement starting both transitions with one effect, and sources that leave without a
// partner handed to the collector once their out transition ends.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "CompositorFixture.h"
#include "zeapi/channels/zeSourceChannelController.h"
#include "zeapi/channels/zeSourceChannelFill.h"
#include "zeapi/gfx/device/zeRenderTexture.h"
#include "zeapi/gfx/device/zeTexture.h"
#include "zeapi/texobj/zeTexObj.h"

namespace {

// The objects handed to the compositor's collector (which may delete them at once).
std::vector<const void*> collected;

class CollectedSource : public zeTexObj {
 public:
  using zeTexObj::zeTexObj;
  void SetIsInGarbageCollection() override {
    collected.push_back(this);
    zeTexObj::SetIsInGarbageCollection();
  }
};

int Collections(const void* object) {
  return static_cast<int>(std::count(collected.begin(), collected.end(), object));
}

class SourceChannels : public CompositorTest {
 protected:
  void SetUp() override {
    CompositorTest::SetUp();
    collected.clear();
    Make();
    controller = std::make_unique<zeSourceChannelController>(renderer.get());
  }
  void TearDown() override {
    fills.clear();
    controller.reset();
    CompositorTest::TearDown();
  }
  zeSourceChannelFill* Fill(int channel, int width, int height) {
    fills.push_back(std::make_unique<zeSourceChannelFill>(renderer->GfxDevice()));
    fills.back()->Create(channel, controller.get(), 0, 0, width, height, 0.0f,
                         static_cast<zeTexScaleMode>(0));
    return fills.back().get();
  }
  // A source with the library's first transition as its in transition (1 s, ten frames), owned by
  // the compositor.
  zeTexObj* Source() {
    auto* source = new CollectedSource(renderer->GfxDevice());
    source->SetOwner(renderer.get());
    source->Create(0, 0, 64, 36, 0.0f, static_cast<zeTexScaleMode>(0));
    source->m_TransIn = renderer->GetTX("", true);
    if (source->m_TransIn) source->m_TransIn->SetTransitionDuration(1.0f);
    return source;
  }
  // The compositor's per-frame calls, on the render time of the manual clock's frames.
  void Frames(int n) {
    for (int i = 0; i < n; ++i, time += 0.1, ++frame) {
      controller->RenderSetupAll(time, frame);
      controller->PreRenderAll(time, frame);
      controller->FlattenAll(time, 0.0f, frame);
      controller->RenderForTargetsAll(time, frame, true);
    }
  }

  std::unique_ptr<zeSourceChannelController> controller;
  std::vector<std::unique_ptr<zeSourceChannelFill>> fills;
  double time = 0.0;
};

TEST_F(SourceChannels, FillsOfOneSizeShareATarget) {
  zeSourceChannelFill* big = Fill(2, 1920, 1080);
  zeSourceChannelFill* same = Fill(2, 1920, 1080);
  zeSourceChannelFill* small = Fill(2, 640, 360);
  EXPECT_EQ(controller->TargetCount(2), 2);
  EXPECT_EQ(big->Target(), same->Target());
  EXPECT_NE(big->Target(), small->Target());
  ASSERT_TRUE(small->Target() && small->Target()->target);
  const zeTexture* picture = small->Target()->target->GetTexture(0);
  ASSERT_NE(picture, nullptr);
  EXPECT_EQ(picture->desc.width, 640);
  EXPECT_EQ(picture->desc.height, 360);
  EXPECT_EQ(controller->ChannelCount(), 3);
  // A channel first used above the others grows the lists to it; a negative one is ignored.
  Fill(5, 320, 180);
  EXPECT_EQ(controller->ChannelCount(), 6);
  EXPECT_EQ(controller->GetTargetTexture(-1, 320, 180), nullptr);
  EXPECT_EQ(controller->ChannelCount(), 6);
}

TEST_F(SourceChannels, AnEmptyChannelDrawsTheBlankTexture) {
  zeSourceChannelFill* fill = Fill(1, 640, 360);
  controller->ClearSource(1);  // nothing to clear
  controller->ClearSource(-3);
  fill->Render(0.0, 0);
  EXPECT_EQ(fill->currentTexture, renderer->GetClearTexture());
  EXPECT_EQ(controller->GetChannelTexture(-1, fill->Target()), renderer->GetClearTexture());
  zeTexObj* source = Source();
  controller->SetSource(1, source);
  fill->Render(0.0, 1);
  EXPECT_EQ(fill->currentTexture, fill->Target()->target->GetTexture(0));
  EXPECT_EQ(source->targetTextures.size(), 1u) << "the source renders into the channel's target";
  const void* id = source;
  controller.reset();
  EXPECT_EQ(Collections(id), 1) << "the channels' sources go with them";
}

// A shown source replaced: the new one starts its in transition with the old one as its partner,
// the old one its out transition with a clone of the same effect.
TEST_F(SourceChannels, AReplacementStartsBothTransitions) {
  Fill(0, 640, 360);
  zeTexObj* first = Source();
  controller->SetSource(0, first);
  Frames(40);
  ASSERT_EQ(first->GetTransitionState(), zeTexObj::kTransitionShown);
  zeTexObj* second = Source();
  controller->SetSource(0, second);
  EXPECT_EQ(controller->Source(0), second);
  EXPECT_EQ(second->GetTransitionState(), zeTexObj::kTransitionTriggered);
  EXPECT_EQ(second->pendingPartner, first);
  EXPECT_TRUE(first->IsTransitioningOut());
  ASSERT_NE(first->m_TransOut, nullptr);
  EXPECT_NE(first->m_TransOut, second->m_TransIn);
  EXPECT_EQ(first->m_TransOut->TransitionDuration(), second->m_TransIn->TransitionDuration());
  ASSERT_TRUE(first->m_TransOut->definition && second->m_TransIn->definition);
  EXPECT_EQ(first->m_TransOut->definition->uuid, second->m_TransIn->definition->uuid);
  // The next replacement hands the partner of the shown source to the collector.
  Frames(40);
  ASSERT_EQ(second->GetTransitionState(), zeTexObj::kTransitionShown);
  zeTexObj* third = Source();
  controller->SetSource(0, third);
  EXPECT_EQ(Collections(first), 1);
  EXPECT_EQ(Collections(second), 0);
  controller.reset();
  EXPECT_EQ(Collections(second), 1);
  EXPECT_EQ(Collections(third), 1);
}

// A shown source replaced, and its replacement replaced again before it was ever drawn: nothing
// draws either of them any more, so both go to the collector at once.
TEST_F(SourceChannels, AReplacementNeverDrawnTakesTheSourceItReplacedAlong) {
  Fill(0, 640, 360);
  zeTexObj* shown = Source();
  controller->SetSource(0, shown);
  Frames(40);
  ASSERT_EQ(shown->GetTransitionState(), zeTexObj::kTransitionShown);
  zeTexObj* undrawn = Source();
  controller->SetSource(0, undrawn);
  zeTexObj* last = Source();
  controller->SetSource(0, last);
  EXPECT_EQ(Collections(undrawn), 1);
  EXPECT_EQ(Collections(shown), 1);
  EXPECT_EQ(Collections(last), 0);
  EXPECT_EQ(last->pendingPartner, nullptr);
  Frames(20);
  EXPECT_EQ(Collections(shown), 1) << "once";
}

// Sources leaving without a partner to draw them (replaced while still coming in, or cleared and
// then replaced) are driven to the end of their out transition and collected, not dropped; one
// replaced before it was ever drawn is collected at once.
TEST_F(SourceChannels, LeavingSourcesAreCollected) {
  Fill(3, 320, 180);
  struct Case {
    const char* name;
    int framesBefore;
    bool clear;
  } cases[] = {{"replaced before it came in", 0, false},
               {"replaced while coming in", 2, false},
               {"cleared while coming in, then replaced", 2, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    time = 0.0;  // the render time the compositor stands at when the channel is switched
    zeTexObj* leaving = Source();
    controller->SetSource(3, leaving);
    Frames(c.framesBefore);
    if (c.clear) {
      controller->ClearSource(3);
      EXPECT_TRUE(leaving->IsTransitioningOut());
      EXPECT_EQ(controller->Source(3), leaving) << "a cleared source stays until replaced";
    }
    const void* id = leaving;
    zeTexObj* next = Source();
    controller->SetSource(3, next);
    if (c.framesBefore == 0) {
      EXPECT_EQ(Collections(id), 1);
      continue;
    }
    EXPECT_EQ(Collections(id), 0) << "not before its out transition";
    for (int i = 0; i < 60 && Collections(id) == 0; ++i) Frames(1);
    EXPECT_EQ(Collections(id), 1) << "collected once its out transition ended";
    Frames(2);
    EXPECT_EQ(Collections(id), 1) << "and only once";
  }
  const void* last = controller->Source(3);
  controller.reset();
  EXPECT_EQ(Collections(last), 1);
}

}  // namespace
