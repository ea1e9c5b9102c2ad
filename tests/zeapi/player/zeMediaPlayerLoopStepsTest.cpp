// The crossfade loop's handshake rows the roads of zeMediaPlayerLoopTest.cpp leave out, on the stepped
// player of LoopSteps.h: a stop in each of the loop's states, then play or a jump back to the in point.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <string>
#include <thread>
#include <vector>

#include "LoopSteps.h"

namespace crossfadesteps {

using LoopSteps = PlayerTest;

// Frames lost between a stop and the next loop point: played renders one frame a render apart should
// show consecutive frames (a frame a render, or the same one again), the new pass's under a blend too.
// A loop point, a jump and the display going straight to the out point's frame are passed over.
int SkippedFrames(const LoopPlayer& run, size_t from) {
  const std::vector<Render>& r = run.renders;
  const double out = run.Out();
  int skipped = 0;
  for (size_t k = std::max<size_t>(from, 1) + 1; k < r.size(); ++k) {
    const Render &a = r[k - 1], &b = r[k];
    if (!a.playing || !b.playing || a.shown < 0.0 || b.jumped || a.jumped || a.loops != b.loops) continue;
    if (b.shown > out - kFrame / 2.0 - 1e-6) continue;
    if (b.shown - a.shown > 1.01 * kFrame) {
      ADD_FAILURE() << "render " << k << " showed " << b.shown << " after " << a.shown << " (clock "
                    << b.clock << ")";
      ++skipped;
    }
  }
  return skipped;
}

// A stop (the workers idle, the clock standing) in each of the loop's states, then play, which goes on
// from the frame the stop left (the stop keeps its place, as a pause does), or a jump to the in point
// and play, which starts the pass there: each frame after it comes in its turn, none lost to the stop,
// nothing of the stopped pass shows after the jump, and the next two loop points blend.
TEST_F(LoopSteps, AStopInEachStateThenPlayOrAJumpBackGoesOnWithNothingLost) {
  struct Case {
    const char* what;
    int phase;
    double sound;
    bool jumpBack;
  } cases[] = {
      {"reading the pass shown, play", 0, 0.0, false},
      {"reading the pass shown, jump back", 0, 0.0, true},
      {"holding at the pass's tail, play", 1, 0.0, false},
      {"holding at the pass's tail, jump back", 1, 0.0, true},
      {"the next pass read, play", 2, 0.0, false},
      {"the next pass read, jump back", 2, 0.0, true},
      {"blending, play", 3, 0.0, false},
      {"blending, jump back", 3, 0.0, true},
      {"sound, reading the pass shown, play", 0, 4.0, false},
      {"sound, holding at the pass's tail, jump back", 1, 4.0, true},
      {"sound, the next pass read, play", 2, 4.0, false},
      {"sound, blending, play", 3, 4.0, false},
      {"sound, blending, jump back", 3, 4.0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::unique_ptr<LoopPlayer> made;
    ASSERT_TRUE(PlayIntoLoopState(&made, device.get(), clients, c.phase, c.sound));
    LoopPlayer& run = *made;
    const int phase = run.player->loopPhase.load();
    const Render before = run.renders.back();
    run.Stop();
    // The workers answer the stop within a few of their waits; the renders meanwhile show the frame
    // the stop left.
    for (int i = 0; i < 5; ++i) {
      run.Step();
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    for (size_t i = run.renders.size() - 5; i < run.renders.size(); ++i) {
      const Render& stopped = run.renders[i];
      EXPECT_FALSE(stopped.playing);
      EXPECT_EQ(stopped.loops, before.loops);
      if (phase >= 2) {
        EXPECT_EQ(stopped.phase, phase) << "the stop kept the loop's state";
      }
      EXPECT_NEAR(stopped.shown, before.shown, 1.01 * kFrame) << "the stopped picture stays";
    }
    // The demuxer held at its turn goes on with it while the player stands stopped.
    if (c.phase == 1) run.OpenGate();
    const size_t resumed = run.renders.size();
    if (c.jumpBack) run.Jump(0.0);
    run.Play();
    run.Step();
    const Render first = run.renders.back();
    if (c.jumpBack) {
      EXPECT_NEAR(first.shown, run.In(), kFrame / 2.0) << "the jump back landed elsewhere";
      EXPECT_NEAR(first.clock, run.In(), kFrame / 2.0);
    } else {
      EXPECT_GE(first.shown, before.shown - 1e-6) << "play went back";
      EXPECT_LE(first.shown, before.shown + 1.01 * kFrame) << "play went on elsewhere than the stop left";
    }
    const int loops = run.Loops();
    ASSERT_TRUE(run.StepUntil([&] { return run.Loops() >= loops + 2 && run.player->loopPhase.load() != 3; }));
    run.Step();
    JudgeLoops(run, loops + 2);
    EXPECT_EQ(SkippedFrames(run, resumed), 0) << "frames were lost to the stop";
    EXPECT_EQ(run.stalls, 0) << "a render waited in vain for its frames";
    EXPECT_EQ(run.underruns, 0) << "the sound ran out";
    // No worker is left waiting on the stop: each ends within its own bound.
    EXPECT_EQ(run.player->StopWorkers(), 0);
  }
}

}  // namespace crossfadesteps
