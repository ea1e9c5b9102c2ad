// Transitions and effect lists of a texture object, driven by render time with the shipped dissolve.
#include <algorithm>
#include <array>
#include <functional>

#include "../base/LogCapture.h"
#include "TexObjFixture.h"

namespace {

using TexObjTransition = TexObjTest;

// Runs the object's transition from `from` to `to` seconds in steps of `step`.
void RunTransition(zeTexObj& object, double from, double to, double step = 0.05) {
  for (double t = from; t <= to + 1e-9; t += step) object.HandleTransition(t);
}

TEST_F(TexObjTransition, InShownOutByRenderTime) {
  auto object = Object(4, 4);
  object->m_TransIn = owner->Transition("dissolve", 1.0f);
  object->m_TransOut = owner->Transition("dissolve", 0.5f);
  object->TriggerIn(10.0);
  EXPECT_EQ(object->GetTransitionState(), zeTexObj::kTransitionTriggered);
  EXPECT_EQ(object->inEnd, 11.0);
  EXPECT_EQ(object->HandleTransition(9.0), -1) << "not before its start";
  EXPECT_EQ(object->HandleTransition(10.5), 0);
  EXPECT_EQ(object->GetTransitionState(), zeTexObj::kTransitionIn);
  EXPECT_NEAR(object->effectiveOpacity, 0.5, 1e-6);
  EXPECT_NEAR(object->m_TransIn->transitionProgress, 0.5, 1e-6) << "eased halfway is halfway";
  object->HandleTransition(11.01);
  EXPECT_EQ(object->GetTransitionState(), zeTexObj::kTransitionShown);
  EXPECT_EQ(object->currentTransition, object->m_NoTrans) << "the default transition holds the picture";
  object->TriggerOut(12.0, false, std::nullopt);
  EXPECT_EQ(object->GetTransitionState(), zeTexObj::kTransitionOutRequested);
  EXPECT_EQ(object->outEnd, 12.5);
  object->HandleTransition(12.25);
  EXPECT_EQ(object->GetTransitionState(), zeTexObj::kTransitionOut);
  EXPECT_NEAR(object->effectiveOpacity, 0.5, 1e-6);
  EXPECT_NEAR(object->GetVideoTransitionAudioMultiplier(), 0.5, 1e-6) << "the sound follows the transition";
  object->HandleTransition(12.6);
  EXPECT_EQ(object->GetTransitionState(), zeTexObj::kTransitionFinished);
  EXPECT_EQ(object->HandleTransition(13.0), -1);
  object->Flatten(13.0, 0, 0);
  EXPECT_EQ(object->effectiveOpacity, 0.0f);
}

// The core sets the sound to 0 for any timed transition in: the default dissolve, when it takes time,
// raises it with the picture; without time it leaves the sound as it was set.
TEST_F(TexObjTransition, ADefaultDissolveInCarriesTheSoundOnlyWhenItTakesTime) {
  const struct {
    float seconds;
    double start, half, shown;
  } cases[] = {{1.0f, 0.0, 0.5, 1.0}, {0.0f, 0.3, 0.3, 0.3}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.seconds);
    auto object = Object(4, 4);
    object->m_TransIn = owner->Transition("dissolve", c.seconds);
    object->SetVideoTransitionAudioMultiplier(c.start);
    object->TriggerIn(10.0);
    object->HandleTransition(10.0);
    EXPECT_NEAR(object->GetVideoTransitionAudioMultiplier(), c.start, 1e-6);
    if (c.seconds > 0.0f) object->HandleTransition(10.5);
    EXPECT_NEAR(object->GetVideoTransitionAudioMultiplier(), c.half, 1e-6);
    object->HandleTransition(11.01);
    EXPECT_EQ(object->GetTransitionState(), zeTexObj::kTransitionShown);
    EXPECT_NEAR(object->GetVideoTransitionAudioMultiplier(), c.shown, 1e-6);
    object->HandleTransition(12.0);
    EXPECT_NEAR(object->GetVideoTransitionAudioMultiplier(), c.shown, 1e-6) << "shown, nothing changes";
  }
}

TEST_F(TexObjTransition, OutDuringTheInTransitionFadesByItsEnd) {
  auto object = Object(4, 4);
  object->m_TransIn = owner->Transition("dissolve", 1.0f);
  object->TriggerIn(0.0);
  object->HandleTransition(0.2);
  object->TriggerOut(0.5, false, std::nullopt);
  EXPECT_TRUE(object->outDeferred);
  EXPECT_EQ(object->deferredOutStart, 1.0);
  object->HandleTransition(0.75);
  EXPECT_NEAR(object->opacity, 0.5, 1e-6);
  RunTransition(*object, 0.8, 1.2);
  EXPECT_EQ(object->GetTransitionState(), zeTexObj::kTransitionFinished) << "no out transition of its own";
}

TEST_F(TexObjTransition, ContinuousInSchedulesItsOut) {
  // F = speed - 80 clamped to 0..20; the out lasts (20 - F) x 2 + 6 seconds.
  const struct {
    float speed;
    double seconds;
  } cases[] = {{79, 46}, {80, 46}, {81, 44}, {90, 26}, {99, 8}, {100, 6}, {101, 6}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.speed);
    auto object = Object(4, 4);
    object->m_TransIn = owner->Transition("dissolve", 1.0f);
    object->m_TransIn->motionEnabled = 1;
    object->m_TransIn->motionSpeed = c.speed;
    object->TriggerIn(0.0);
    object->HandleTransition(0.5);
    object->HandleTransition(1.5);
    EXPECT_EQ(object->GetTransitionState(), zeTexObj::kTransitionShown);
    EXPECT_EQ(object->outDuration, c.seconds);
    EXPECT_EQ(object->outEnd, 1.5 + c.seconds);
    object->HandleTransition(1.5 + c.seconds + 0.01);
    EXPECT_EQ(object->GetTransitionState(), zeTexObj::kTransitionFinished);
  }
}

TEST_F(TexObjTransition, PartnerHandOverEndsThePartner) {
  auto old = Object(4, 4);
  auto incoming = Object(4, 4);
  old->TriggerIn(0.0);
  RunTransition(*old, 0.0, 0.2);
  ASSERT_EQ(old->GetTransitionState(), zeTexObj::kTransitionShown);
  incoming->m_TransIn = owner->Transition("dissolve", 1.0f);
  incoming->abTransition = true;
  incoming->pendingPartner = old.get();
  incoming->TriggerIn(1.0);
  incoming->PreRender(1.0, 0);  // Init takes the partner over
  EXPECT_EQ(incoming->partner, old.get());
  EXPECT_EQ(old->GetTransitionState(), zeTexObj::kTransitionOutRequested);
  ASSERT_NE(old->m_TransOut, nullptr);
  EXPECT_EQ(old->m_TransOut->TransitionDuration(), 1.0f) << "a clone of the incoming in transition";
  incoming->HandleTransition(1.5);
  EXPECT_EQ(old->GetTransitionState(), zeTexObj::kTransitionOutRequested);
  incoming->HandleTransition(2.1);
  EXPECT_EQ(old->GetTransitionState(), zeTexObj::kTransitionFinished);
}

// An A/B dissolve reads the outgoing object's target as its picture: that target follows the
// outgoing object's frames after the hand-over, not the last one drawn before it, masked or not.
TEST_F(TexObjTransition, ABDissolveReadsTheOutgoingPictureOfThisFrame) {
  constexpr int kS = 8;
  using Pixel = std::array<int, 4>;
  // BGRA of the target at column x of the middle row.
  auto frame = [this](zeTexObj& object, double t, int x) {
    object.RenderSetup(t, 0);
    object.PreRender(t, 0);
    object.RenderForTargets(t, 0, true, false, *owner);
    const std::vector<uint8_t> bytes = Read(object.targetTextures[0].texture);
    const uint8_t* p = &bytes[(static_cast<size_t>(kS / 2) * kS + x) * 4];
    return Pixel{p[0], p[1], p[2], p[3]};
  };
  // The outgoing object's mask: opaque on the left half, clear on the right.
  std::vector<uint32_t> maskPixels(kS * kS);
  for (int i = 0; i < kS * kS; ++i) maskPixels[static_cast<size_t>(i)] = (i % kS) < kS / 2 ? 0xFFFFFFFFu : 0;
  textureDesc maskDesc = Describe(kS, kS, texturePixelFormatBGRA, maskPixels.data());
  maskDesc.canCache = 0;
  std::unique_ptr<zeTexture> mask(dev()->CreateTexture(&maskDesc, 0, "test", __LINE__));
  ASSERT_NE(mask, nullptr);
  const struct {
    const char* name;
    bool masked;
    Pixel left, right;  // at the dissolve's midpoint
  } cases[] = {
      // Blue of the outgoing picture as it is now and green of the incoming one; nothing of the
      // red frame drawn before the hand-over.
      {"unmasked", false, {128, 128, 0, 255}, {128, 128, 0, 255}},
      // Where the mask is clear only the incoming half shows (straight alpha).
      {"masked", true, {128, 128, 0, 255}, {0, 255, 0, 128}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto old = Object(kS, kS, [](int, int) { return 0xFFFF0000u; });  // red
    PlaceInTarget(*old, kS, kS);
    if (c.masked) old->targetTextures[0].mask = mask.get();
    old->TriggerIn(0.0);
    frame(*old, 0.0, 0);
    EXPECT_EQ(frame(*old, 0.5, 0), (Pixel{0, 0, 255, 255}));
    // The outgoing picture turns blue, then the green object dissolves over it.
    old->LockBuffer(0, 0, kS, kS, true, false, [](int w, int h, void* pixels) {
      std::fill_n(static_cast<uint32_t*>(pixels), static_cast<size_t>(w) * h, 0xFF0000FFu);
    });
    auto incoming = Object(kS, kS, [](int, int) { return 0xFF00FF00u; });
    PlaceInTarget(*incoming, kS, kS);
    incoming->m_TransIn = owner->Transition("dissolve", 1.0f);
    incoming->abTransition = true;
    incoming->pendingPartner = old.get();
    incoming->TriggerIn(1.0);
    frame(*incoming, 1.5, 0);
    const std::vector<uint8_t> bytes = Read(incoming->targetTextures[0].texture);
    for (const auto& [x, want] : {std::pair{1, c.left}, std::pair{kS - 2, c.right}}) {
      SCOPED_TRACE(x);
      const uint8_t* p = &bytes[(static_cast<size_t>(kS / 2) * kS + x) * 4];
      for (int k = 0; k < 4; ++k) EXPECT_NEAR(p[k], want[static_cast<size_t>(k)], 2) << "channel " << k;
    }
  }
}

// The outgoing picture of an A/B dissolve is drawn again only when something it is drawn from
// changes. The frame after a change equals, byte for byte in the outgoing picture and in the mix,
// the same frame of a hand-over that had the change from its start.
TEST_F(TexObjTransition, OutgoingPictureIsRedrawnOnlyWhenItsInputsChange) {
  static constexpr int kS = 8;
  struct Pair {
    std::unique_ptr<zeTexObj> old, incoming;
  };
  auto handOver = [&] {
    Pair p;
    // Red on the left, half-transparent blue on the right: a draw over an uncleared target shows.
    p.old = Object(kS, kS, [](int x, int) { return x < kS / 2 ? 0xFFFF0000u : 0x80000080u; });
    PlaceInTarget(*p.old, kS, kS);
    p.old->TriggerIn(0.0);
    for (double t : {0.0, 0.5}) {
      p.old->RenderSetup(t, 0);
      p.old->PreRender(t, 0);
      p.old->RenderForTargets(t, 0, true, false, *owner);
    }
    p.incoming = Object(kS, kS, [](int, int) { return 0xFF00FF00u; });
    PlaceInTarget(*p.incoming, kS, kS);
    p.incoming->m_TransIn = owner->Transition("dissolve", 1.0f);
    p.incoming->abTransition = true;
    p.incoming->pendingPartner = p.old.get();
    p.incoming->TriggerIn(1.0);
    // As the compositor hands over: the outgoing object leaves by the same transition.
    p.old->m_TransOut = p.incoming->m_TransIn->ReleaseAndClone(p.old->m_TransOut);
    p.old->abOutTransition = true;
    p.old->TriggerOut(1.0, false, std::nullopt);
    return p;
  };
  auto frame = [this](Pair& p, double t) {
    p.incoming->RenderSetup(t, 0);
    p.incoming->PreRender(t, 0);
    p.incoming->RenderForTargets(t, 0, true, false, *owner);
  };
  auto outgoingSerial = [](Pair& p) {
    return p.old->targetTextures[0].target->GetTexture(0)->ContentSerial();
  };
  std::vector<uint32_t> maskPixels(kS * kS);
  for (int i = 0; i < kS * kS; ++i) maskPixels[static_cast<size_t>(i)] = (i / kS) < kS / 2 ? 0xFFFFFFFFu : 0;
  textureDesc maskDesc = Describe(kS, kS, texturePixelFormatBGRA, maskPixels.data());
  maskDesc.canCache = 0;
  std::unique_ptr<zeTexture> mask(dev()->CreateTexture(&maskDesc, 0, "test", __LINE__));
  ASSERT_NE(mask, nullptr);
  const float white[4] = {1, 1, 1, 1};
  const struct {
    const char* name;
    std::function<void(Pair&)> change;
    bool redrawn;
    bool sameAsFromTheStart;  // a target drawn over uncleared keeps what it held before
  } cases[] = {
      {"nothing", [](Pair&) {}, false, true},
      {"new pixels",
       [](Pair& p) {
         p.old->LockBuffer(0, 0, kS, kS, true, false, [](int w, int h, void* pixels) {
           std::fill_n(static_cast<uint32_t*>(pixels), static_cast<size_t>(w) * h, 0xFF0000FFu);
         });
       },
       true, true},
      {"opacity", [](Pair& p) { p.old->SetOpacity(0.5f); }, true, true},
      {"a mask", [&](Pair& p) { p.old->targetTextures[0].mask = mask.get(); }, true, true},
      {"its target drawn over",
       [&](Pair& p) {
         zeRenderTexture& target = *p.old->targetTextures[0].target;
         target.BeginTargetIndex(0, white, true, 0, "test");
         target.EndTarget(false);
       },
       true, true},
      {"new vertices",
       [](Pair& p) {
         _targetTexture entry = p.old->targetTextures[0];
         entry.primitive = nullptr;
         p.old->SetTargetTexture(0, &entry, zeRect<float>{0, 0, 0.5f, 1});
       },
       true, true},
      {"its target not cleared", [&](Pair&) { owner->clearTargets = false; }, true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    owner->clearTargets = true;
    Pair a = handOver();
    frame(a, 1.1);
    frame(a, 1.2);
    const uint64_t shown = outgoingSerial(a);
    frame(a, 1.3);
    EXPECT_EQ(outgoingSerial(a), shown) << "nothing changed: the picture is still there";
    c.change(a);
    const uint64_t changed = outgoingSerial(a);
    frame(a, 1.4);
    EXPECT_EQ(outgoingSerial(a) != changed, c.redrawn);
    if (!c.sameAsFromTheStart) continue;
    owner->clearTargets = true;
    Pair b = handOver();
    c.change(b);
    frame(b, 1.4);
    EXPECT_EQ(Read(a.old->targetTextures[0].texture), Read(b.old->targetTextures[0].texture));
    EXPECT_EQ(Read(a.incoming->targetTextures[0].texture), Read(b.incoming->targetTextures[0].texture));
  }
  owner->clearTargets = true;
}

TEST_F(TexObjTransition, MissingDefaultsWithoutOwnerOrLibrary) {
  zeTexObj object(dev());
  object.TriggerIn(0.0);
  EXPECT_EQ(object.HandleTransition(0.0), -1) << "no owner, no default transition";
  struct EmptyOwner : zeBasicRenderer {
    zeBHFX* CreateTX(const zeTransition*) override { return nullptr; }
    zeBHFX* LoadPrivateFX(std::string_view) override { return nullptr; }
  } empty;
  object.SetOwner(&empty);
  EXPECT_FALSE(object.SetOwner(owner.get())) << "the first owner stays";
  LogCapture log;
  object.HandleTransition(0.0);
  EXPECT_EQ(log.Count(kMessageTypeError, "Unable to load default transition for m_NoTrans"), 1u);
  EXPECT_EQ(log.Count(kMessageTypeError, "Unable to load default transition for m_TransIn"), 1u);
}

TEST_F(TexObjTransition, EffectListsFadeUpdateAndClean) {
  auto object = Object(16, 16);
  std::unique_ptr<zeBHFX> blur(zeBHFX::Alloc(dev(), "test", 0));
  ASSERT_EQ(blur->Load(std::filesystem::path(ZE_GLSL_DIR) / "GaussianBlur.bhfx"), 0);
  blur->definition->instanceUuid = "one";
  object->TriggerIn(0.0);
  object->AddFX(blur.get(), 0);
  object->AddFX(blur.get(), 3);
  ASSERT_EQ(object->fxLists[0].size(), 1u);
  EXPECT_EQ(object->fxLists[0][0]->TransitionState(), 3);

  // The same UUID again updates the values instead of adding a second instance.
  blur->definition->variables[0].value[0] = 7.0f;
  object->SetNewFXList({blur.get()}, 0, 0.5f);
  ASSERT_EQ(object->fxLists[0].size(), 1u);
  EXPECT_EQ(object->fxLists[0][0]->definition->variables[0].value[0], 7.0f);

  // An empty list fades every effect out over 0.5 s; finished ones go at the next clean-up.
  object->renderTime = 2.0f;
  object->SetNewFXList({}, 0, 0.5f);
  EXPECT_EQ(object->fxLists[0][0]->TransitionState(), 5);
  object->renderTime = 2.25f;
  object->PreRender(2.25, 0);
  EXPECT_EQ(object->fxLists[0].size(), 1u) << "still fading";
  EXPECT_NE(object->currentTexture, object->baseTexture) << "drawn from the FX buffer";
  object->renderTime = 2.6f;
  object->PreRender(2.6, 1);
  EXPECT_TRUE(object->fxLists[0].empty());
  object->PreRender(2.7, 2);
  EXPECT_EQ(object->currentTexture, object->baseTexture);

  // With duration 0 the effects are removed at the next clean-up.
  object->AddFX(blur.get(), 1);
  object->SetNewFXList({}, 1, 0.0f);
  object->CleanupFX();
  EXPECT_TRUE(object->fxLists[1].empty());
}

void OnTime(const void* observer, const void*, int32_t, int32_t, double) {
  ++*static_cast<int*>(const_cast<void*>(observer));
}

TEST_F(TexObjTransition, TimeEventsFireOnce) {
  auto object = Object(4, 4);
  object->duration = 10.0;
  int fired = 0;
  zeBaseEvent event;
  event.type = zeBaseEvent::kInterestingTime;
  event.observer = &fired;
  event.callback = reinterpret_cast<void*>(&OnTime);
  event.value.time = 2.0;
  object->events->AddEvent(event);
  for (double t : {1.0, 1.9, 2.0, 2.1, 3.0}) object->ProcessTimeEvents(t);
  EXPECT_EQ(fired, 1);
  object->SetIsInGarbageCollection();
  object->ProcessTimeEvents(2.0);
  EXPECT_EQ(fired, 1);
  EXPECT_EQ(object->SetInOut(-1, 1e9), 0);
  EXPECT_EQ(object->inPoint.load(), 0.0);
  EXPECT_EQ(object->outPoint.load(), 10.0);
}

}  // namespace
