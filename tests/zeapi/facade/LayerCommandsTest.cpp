// The per-layer commands of a running facade: each reaches what its layer and slot address, on the
// compositor's background thread, once its time has come (frames stepped by the manual clock).
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "FacadeFixture.h"
#include "MediaChecks.h"
#include "support/Command.h"
#include "support/ScratchDir.h"
#include "zeapi/player/zeMediaPlayer.h"

namespace {

class FacadeCommands : public mediatest::RunningFacadeTest {
 protected:
  void SetUp() override {
    RunningFacadeTest::SetUp();
    const std::string clip = (scratch.path() / "clip.mp4").string();
    const auto made = tavtest::RunCommand("ffmpeg -nostdin -y -loglevel error -f lavfi -i testsrc2=s=160x120:r=25 -t 20 "
                                          "-c:v libx264 -preset ultrafast -g 25 -pix_fmt yuv420p '" + clip + "' 2>&1");
    ASSERT_EQ(made.exit_code, 0) << made.output;
    _prerollVideoProps video;
    video.path = clip;
    ASSERT_TRUE(OnCaller([&] { player = facade->AllocVideoPlayer(&video, nullptr); }));
    ASSERT_NE(player, nullptr);
    image = Image();
    ASSERT_NE(image, nullptr);
    _triggerProps trigger;
    ASSERT_EQ(facade->TriggerObject(player, 2, 0, &trigger, std::nullopt, {}), 0);
    ASSERT_EQ(facade->TriggerObject(image, 3, 0, &trigger, std::nullopt, {}), 0);
    ASSERT_TRUE(Eventually([&] { return RunFrames(1) && facade->IsActive(player, false) && facade->IsActive(image, false); },
                           20000));
  }
  zeBasePlayer& Player() { return *dynamic_cast<zeBasePlayer*>(player); }
  zeMediaPlayer& Video() { return *dynamic_cast<zeMediaPlayer*>(player); }
  zeTexObjRenderer& Compositor() { return *facade->Renderer(); }
  // A field the compositor's thread writes under the object's geometry lock.
  static int Geometry(zeTexObj* object, int zeTexObj::*field) {
    std::lock_guard<zeCriticalSection> guard(object->geometryLock);
    return object->*field;
  }
  layerProps& Layer(int layer) { return Compositor().Workspace().Layer(layer); }
  // Frames run until the condition holds (bounded).
  bool Applied(const std::function<bool()>& condition) {
    return Eventually([&] { return condition() || (RunFrames(1) && false); }, 20000);
  }
  // Commands apply in queue order: once a later one has, an earlier one has had its turn.
  bool Settled() {
    const float mark = static_cast<float>(++marks) / 1000.0f;
    facade->SetOpacity(mark, 7, 0.0);
    return Applied([&] { return Layer(7).opacity.load() == mark; });
  }

  tavtest::ScratchDir scratch;
  zeTexObj* player = nullptr;
  zeTexObj* image = nullptr;
  int marks = 0;
};

TEST_F(FacadeCommands, EachCommandReachesWhatItAddresses) {
  std::vector<zeEffect> effects = facade->GetAvailableEffects();
  ASSERT_FALSE(effects.empty());
  effects.resize(1);
  struct Case {
    const char* name;
    std::function<void()> act;
    std::function<bool()> applied;
  };
  const auto near = [](double a, double b) { return std::abs(a - b) < 0.25; };
  // Layers 4 to 6 are empty: a command for every object of an empty layer runs nothing, one for a
  // slot runs once without an object, which is what the layer-level ones need.
  const Case cases[] = {
      {"pause", [&] { facade->Pause(2, -1, 0.0); }, [&] { return !Player().IsPlaying(); }},
      {"play", [&] { facade->Play(2, -1, 0.0); }, [&] { return Player().IsPlaying() != 0; }},
      {"play rate", [&] { facade->SetPlayRate(2.0f, 2, -1, 0.0); }, [&] { return Video().GetRequestedPlayRate() == 2.0f; }},
      {"a low play rate is taken as 1", [&] { facade->SetPlayRate(0.05f, 2, -1, 0.0); },
       [&] { return Video().GetRequestedPlayRate() == 1.0f; }},
      {"play rate again", [&] { facade->SetPlayRate(2.0f, 2, -1, 0.0); },
       [&] { return Video().GetRequestedPlayRate() == 2.0f; }},
      {"toggle", [&] { facade->TogglePlayback(2, -1, 0.0); }, [&] { return !Player().IsPlaying(); }},
      {"seek to a time", [&] { facade->SeekToTime(3.0, 2, -1, 0.0); },
       [&] { return near(Player().GetPlaybackPosition(), 3.0); }},
      {"skip", [&] { facade->Skip(2.0, 2, 0, 0.0); }, [&] { return near(Player().GetPlaybackPosition(), 5.0); }},
      {"seek to a share", [&] { facade->SeekToPercent(0.5, 2, -1, 0.0); },
       [&] { return near(Player().GetPlaybackPosition(), 10.0); }},
      {"to the end", [&] { facade->GoToEnd(4.0, 2, -1, 0.0); },
       [&] { return near(Player().GetPlaybackPosition(), 16.0); }},
      {"to the beginning", [&] { facade->GoToBeginning(1.0, 2, -1, 0.0); },
       [&] { return near(Player().GetPlaybackPosition(), 1.0); }},
      {"audio fades", [&] { facade->SetAudioFade(1.5, 2.5, 2, -1, 0.0); },
       [&] { return Player().GetAudioFadeIn() == 1.5 && Player().GetAudioFadeOut() == 2.5; }},
      {"flip", [&] { facade->SetFlipMode(1, 3, -1, 0.0); }, [&] { return Geometry(image, &zeTexObj::flipMode) == 1; }},
      {"native rotation", [&] { facade->SetNativeRotation(90, 3, 0, 0.0); },
       [&] { return Geometry(image, &zeTexObj::requestedNativeRotation) == 90; }},
      {"every layer", [&] { facade->SetFlipMode(2, -1, -1, 0.0); },
       [&] { return Geometry(image, &zeTexObj::flipMode) == 2 && Geometry(player, &zeTexObj::flipMode) == 2; }},
      {"hide a layer", [&] { facade->SetHidden(true, 5, 0, 0.0); }, [&] { return Compositor().Mixer().LayerHidden(5); }},
      {"hide the workspace", [&] { facade->SetHidden(true, -1, -1, 0.0); }, [&] { return Compositor().Stage().AllHidden(); }},
      {"show the workspace", [&] { facade->SetHidden(false, -1, -1, 0.0); }, [&] { return !Compositor().Stage().AllHidden(); }},
      {"mute a layer", [&] { facade->SetMuted(true, 4, 0, 0.0); }, [&] { return Compositor().Stage().LayerMuted(4); }},
      {"opacity", [&] { facade->SetOpacity(0.5f, 6, 0.0); }, [&] { return Layer(6).opacity.load() == 0.5f; }},
      {"blend mode", [&] { facade->SetBlendMode(3, 6, 0.0); }, [&] { return Compositor().Mixer().LayerBlendMode(6) == 3; }},
      {"blend mode and opacity", [&] { facade->SetBlendMode(2, 0.25f, 6, 0.0); },
       [&] { return Compositor().Mixer().LayerBlendMode(6) == 2 && Layer(6).opacity.load() == 0.25f; }},
      {"effects, no duration kept", [&] { facade->SetEffects(effects, 4, 0, 0.0); },
       [&] { return Compositor().Stage().LayerFXDuration(4) == 1.0f; }},
      {"effects, a duration kept",
       [&] {
         facade->SetEffectTransitionDuration(0.25, 4);
         facade->SetEffects(effects, 4, 0, 0.0);
       },
       [&] { return Compositor().Stage().LayerFXDuration(4) == 0.25f; }},
      {"workspace effects", [&] { facade->SetEffects(effects, -1, -1, 0.0); },
       [&] { return Compositor().Stage().WorkspaceEffectCount() == 1; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.act();
    EXPECT_TRUE(Applied(c.applied));
  }

  // What changes nothing: a layer-level command on every layer, transport on a picture, a layer
  // past the last.
  const int blend = Compositor().Mixer().LayerBlendMode(6);
  facade->SetBlendMode(7, -1, 0.0);
  facade->SetPlayRate(3.0f, 3, -1, 0.0);
  facade->SetHidden(true, facade->Renderer()->GetNumLayers(), -1, 0.0);
  ASSERT_TRUE(Settled());
  EXPECT_EQ(Compositor().Mixer().LayerBlendMode(6), blend);
  EXPECT_EQ(Video().GetRequestedPlayRate(), 2.0f);
}

TEST_F(FacadeCommands, ACommandWaitsForItsTime) {
  const double due = facade->GetCurrentRenderTime() + 0.5;
  facade->SetHidden(true, 8, 0, due);
  ASSERT_TRUE(Settled());
  // Only this test steps the clock: the render time holds between these reads.
  if (Compositor().GetRenderTime() + 1.0 / 59.0 < due) {
    EXPECT_FALSE(Compositor().Mixer().LayerHidden(8)) << "a later command that is due goes ahead";
  }
  // Applied once the render time is within 1/59 s of its time, never before.
  ASSERT_TRUE(Eventually(
      [&] {
        const bool hidden = Compositor().Mixer().LayerHidden(8);
        const double now = Compositor().GetRenderTime();
        if (hidden) {
          EXPECT_GE(now + 1.0 / 59.0 + 1e-9, due);
        }
        return hidden || (RunFrames(1) && false);
      },
      30000));
}

TEST_F(FacadeCommands, SetVolumeOnlyWritesItsLine) {
  testing::internal::CaptureStdout();
  facade->SetVolume(0.5, 2, -1);
  facade->SetVolume(0.5, -1, -1);
  std::fflush(stdout);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("SetVolume 0.500000\t Layer: 2\n"), std::string::npos) << out;
  EXPECT_NE(out.find("SetVolume Workspace"), std::string::npos) << out;
  EXPECT_EQ(Compositor().Stage().LayerVolume(2), 1.0);
}

}  // namespace
