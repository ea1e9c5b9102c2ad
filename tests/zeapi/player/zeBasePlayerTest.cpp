// The player base: sound fades at both ends of the run, the published position, the transport
// status and its event, and the defaults of the player operations.
#include <gtest/gtest.h>

#include "PlayerFixture.h"
#include "zeapi/base/zeEventManager.h"
#include "zeapi/player/zeBasePlayer.h"

namespace {

class CountingPlayer : public zeBasePlayer {
 public:
  using zeBasePlayer::zeBasePlayer;
  int Play() override {
    ++plays;
    return 0;
  }
  double GetPlaybackDuration() const override {
    if (playbackBehavior.behavior == 2) return playbackBehavior.loopCount * (outPoint.load() - inPoint.load());
    return outPoint.load() - inPoint.load();
  }
  void SetPosition(double seconds) { position = seconds; }
  int plays = 0;
};

int g_statusEvents = 0;
void CountStatus(const void*, const void*, int32_t, int32_t, const _transportStatus*) { ++g_statusEvents; }

using BasePlayer = GLTest;

TEST_F(BasePlayer, FadeFactors) {
  CountingPlayer player(device.get());
  player.SetInOut(0.0, 10.0);
  struct Case {
    double fadeIn, fadeOut, p, factor;
  } cases[] = {
      {2, 0, -0.1, 0.0}, {0, 0, -0.1, 1.0},  {0, 2, 10.0, 0.0}, {0, 0, 10.0, 1.0}, {2, 0, 0.5, 0.25},
      {0, 2, 9.5, 0.25}, {2, 2, 5.0, 1.0},   {0, 2, 8.0, 1.0},  {2, 0, 2.0, 1.0},
  };
  for (const Case& c : cases) {
    player.duration = 10.0;
    player.SetInOut(0.0, 10.0);
    player.SetAudioFade(c.fadeIn, c.fadeOut);
    EXPECT_DOUBLE_EQ(player.GetAudioFadeFactor(c.p), c.factor) << c.fadeIn << " " << c.fadeOut << " " << c.p;
  }
  // Looping three times: the fades span the whole run, not each pass.
  _playbackBehaviorProps loops;
  loops.behavior = 2;
  loops.loopCount = 3;
  player.SetPlaybackBehavior(&loops);
  player.SetAudioFade(0.0, 2.0);
  EXPECT_DOUBLE_EQ(player.GetAudioFadeFactor(15.0), 1.0);
  EXPECT_DOUBLE_EQ(player.GetAudioFadeFactor(29.5), 0.25);
}

TEST_F(BasePlayer, PositionAndTransportStatus) {
  CountingPlayer player(device.get());
  player.duration = 20.0;
  player.SetInOut(5.0, 15.0);
  _playbackBehaviorProps loops;
  loops.behavior = 2;
  loops.loopCount = 3;
  player.SetPlaybackBehavior(&loops);
  player.loopIteration = 1;
  player.SetPosition(7.0);
  player.UpdatePlaybackPosition();
  EXPECT_DOUBLE_EQ(player.GetPlaybackPosition(), 12.0);  // 7 - 5 + 10 x 1

  zeBaseEvent event;
  event.type = zeBaseEvent::kTransportStatus;
  event.callback = reinterpret_cast<void*>(&CountStatus);
  player.events->AddEvent(event);
  g_statusEvents = 0;
  player.PublishTransportStatus();
  player.PublishTransportStatus();
  EXPECT_EQ(g_statusEvents, 1);
  // Without an audio client every level reads -100 dB.
  for (int i = 0; i < 64; ++i) {
    EXPECT_EQ(player.TransportStatus().peakLevels[i], -100.0);
    EXPECT_EQ(player.TransportStatus().rmsLevels[i], -100.0);
  }
  EXPECT_DOUBLE_EQ(player.TransportStatus().remaining, 30.0 - 12.0);
  player.loopIteration = 2;
  player.PublishTransportStatus();
  EXPECT_EQ(g_statusEvents, 2);
  EXPECT_EQ(player.TransportStatus().loopIteration, 2);
}

TEST_F(BasePlayer, DefaultsOfThePlayerOperations) {
  CountingPlayer player(device.get());
  EXPECT_EQ(player.TogglePlayback(), 0);
  EXPECT_EQ(player.plays, 1);  // the base IsPlaying answers 0
  EXPECT_EQ(player.GetFrameRate(), 30.0f);
  EXPECT_EQ(player.GetPlayRate(), 1.0f);
  EXPECT_TRUE(player.WaitUntilReady());
  player.triggerProps.autoPlay = true;
  player.OnTransitionIn();
  EXPECT_EQ(player.plays, 2);
  EXPECT_EQ(player.GetAudioChannelCount(), 0);
}

}  // namespace
