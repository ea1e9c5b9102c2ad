// The crossfade loop's roads on the stepped player of LoopSteps.h: a loop point reached on every
// road, a pause in each of the loop's states, a jump in each pass.
#include <gtest/gtest.h>

#include "LoopSteps.h"

namespace crossfadesteps {

using CrossfadeLoopSteps = PlayerTest;

void RunLoopRoad(zeGfxDevice* device, ze::ScopedManualAudioClients& clients, const LoopRoad& c) {
  SCOPED_TRACE(c.what);
  LoopPlayer run(device, clients, c.options);
  ASSERT_TRUE(run.opened);
  run.Play();
  if (c.options.heldTurn > 0) {
    // Held at its second turn, which comes once the display has blended into the second pass: the
    // display comes to that pass's out point and runs `late` renders into its tail.
    ASSERT_TRUE(run.StepUntil([&] { return run.GateHeld() && run.Shown() >= run.Out() - 1e-6; }));
    for (int i = 0; i < c.late - 2; ++i) run.Step();
    EXPECT_EQ(run.Loops(), 1) << "no loop while the next pass is unread";
    run.OpenGate();
  }
  run.StepUntil([&] { return run.Loops() >= c.loops && run.player->loopPhase.load() != 3; });
  run.Step();
  JudgeLoops(run, c.loops, c.late);
  EXPECT_EQ(run.stalls, 0) << "a render waited in vain for its frames";
  EXPECT_EQ(run.underruns, 0) << "the sound ran out";
}

// Every road to a loop point: a pass shorter than the demuxer's read-ahead (the demuxer reads the next
// pass's end while the display still shows the pass before), one longer, an out point before the
// file's end (the tail found by its packets, and its sound read past the out point), a display slower
// than the clip, the demuxer late at the out point, the shortest soft loop, and sound as long as the
// picture, longer and shorter.
TEST_F(CrossfadeLoopSteps, EveryLoopPointBlendsOnEveryRoad) {
  const LoopRoad roads[] = {
      {"a pass shorter than the read-ahead", {3.6, 0.0, 0.25}, 3, 0},
      {"a 4 s clip with a soft loop of 0.5 s", {4.0, 0.0, 0.5}, 3, 0},
      {"a pass longer than the read-ahead", {7.0, 0.0, 1.0}, 2, 0},
      {"an out point before the file's end", {10.0, 0.0, 0.5, 3.6}, 3, 0},
      {"a display at 2.5 frames a render", {4.0, 0.0, 0.5, 0.0, 2.5 * kFrame}, 3, 0},
      {"a soft loop of 0.25 s", {4.0, 0.0, 0.25}, 3, 0},
      {"the demuxer late at the second loop point", {4.0, 0.0, 0.5, 0.0, kFrame, 2}, 3, 5},
      {"sound as long as the picture", {4.0, 4.0, 0.5}, 3, 0},
      {"sound, a pass shorter than the read-ahead", {3.6, 3.6, 0.25}, 3, 0},
      {"sound 0.5 s longer", {4.0, 4.5, 0.5}, 3, 0},
      {"sound 2 s longer", {4.0, 6.0, 0.5}, 3, 0},
      {"sound 40 % shorter", {4.0, 2.4, 0.5}, 3, 0},
      {"MKV, sound 0.5 s longer", {4.0, 4.5, 0.5, 0.0, kFrame, 0, "mkv"}, 3, 0},
      {"MKV, sound 2 s longer", {4.0, 6.0, 0.5, 0.0, kFrame, 0, "mkv"}, 3, 0},
      {"WebM, sound 0.5 s longer", {4.0, 4.5, 0.5, 0.0, kFrame, 0, "webm"}, 3, 0},
      {"MKV written as a stream, sound 0.5 s longer", {4.0, 4.5, 0.5, 0.0, kFrame, 0, "stream.mkv"}, 3, 0},
      {"MKV written as a stream, silent", {4.0, 0.0, 0.5, 0.0, kFrame, 0, "stream.mkv"}, 3, 0},
      {"WebM written as a stream, sound 0.5 s longer", {4.0, 4.5, 0.5, 0.0, kFrame, 0, "stream.webm"}, 3, 0},
      {"H.264 in MKV, picture 32 ms after sound", {4.0, 4.5, 0.5, 0.0, kFrame, 0, "h264.mkv"}, 3, 0},
      {"the same, out point at 4 s as a cue's", {4.0, 4.5, 0.5, 4.0, kFrame, 0, "h264.mkv"}, 3, 0},
      {"MOV, sound 0.5 s longer", {4.0, 4.5, 0.5, 0.0, kFrame, 0, "mov"}, 3, 0},
      {"MOV, sound 2 s longer", {4.0, 6.0, 0.5, 0.0, kFrame, 0, "mov"}, 3, 0},
      {"sound, a display at 2.5 frames a render", {4.0, 4.0, 0.5, 0.0, 2.5 * kFrame}, 3, 0},
      {"sound, an out point before the file's end", {10.0, 10.0, 0.5, 3.6}, 3, 0},
  };
  for (const LoopRoad& road : roads) RunLoopRoad(device.get(), clients, road);
}

// A blend that a pause interrupts goes on from its factor on play, and the next loop point blends: a
// pause and a play in each of the loop's states (the demuxer reading the pass shown, holding at its
// tail, having read the next pass, the display blending), without sound and with it.
TEST_F(CrossfadeLoopSteps, APauseInEachStateThenPlayGoesOnWhereItStood) {
  struct Case {
    const char* what;
    int phase;
    double sound;
  } cases[] = {
      {"reading the pass shown", 0, 0.0},
      {"holding at the pass's tail", 1, 0.0},
      {"sound, reading the pass shown", 0, 4.0},
      {"the next pass read", 2, 0.0},
      {"blending", 3, 0.0},
      {"sound, the next pass read", 2, 4.0},
      {"sound, blending", 3, 4.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::unique_ptr<LoopPlayer> made;
    ASSERT_TRUE(PlayIntoLoopState(&made, device.get(), clients, c.phase, c.sound));
    LoopPlayer& run = *made;
    const int phase = run.player->loopPhase.load();
    const Render before = run.renders.back();
    run.Pause();
    for (int i = 0; i < 5; ++i) run.Step();
    for (size_t i = run.renders.size() - 4; i < run.renders.size(); ++i) {
      const Render& paused = run.renders[i];
      EXPECT_FALSE(paused.playing);
      // A next pass read (2) and a blend (3) are what a pause must keep; 0 and 1 say only whether the
      // demuxer read the tail before or after the blend's end.
      if (phase >= 2) {
        EXPECT_EQ(paused.phase, phase) << "the pause kept the loop's state";
      }
      EXPECT_NEAR(paused.shown, before.shown, 1.01 * kFrame) << "the paused picture stays";
      if (c.phase == 3) {
        EXPECT_NEAR(paused.factor, before.factor, 0.11f) << "the paused blend stays";
      }
    }
    run.Play();
    if (c.phase == 1) run.OpenGate();
    PlayOnThroughTwoLoopPoints(run);
  }
}

// A jump (the operator's seek within the run) lands where it was asked, in the first pass and in the
// second (each decoder set), with the next pass read or not and inside a blend, and the loop points
// after it blend: without sound and with it.
TEST_F(CrossfadeLoopSteps, AJumpInEachPassLandsWhereAskedAndTheNextLoopPointBlends) {
  struct Case {
    const char* what;
    int loops;  // the loop points before the jump
    double at;  // and where the pass stands then (or, in a blend, its factor)
    double target;
    double sound;
  } cases[] = {
      {"the first pass, the next pass unread", 0, 0.3, 2.0, 0.0},
      {"the first pass, the next pass read", 0, 2.5, 0.8, 0.0},
      {"the second pass, to 0.8 s", 1, 1.5, 0.8, 0.0},
      {"the second pass, to 2.0 s", 1, 1.0, 2.0, 0.0},
      {"inside a blend", 1, -0.4, 2.0, 0.0},
      {"sound, the first pass", 0, 2.5, 0.8, 4.0},
      {"sound, the second pass, to 0.8 s", 1, 1.5, 0.8, 4.0},
      {"sound, the second pass, to 2.0 s", 1, 1.0, 2.0, 4.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    LoopPlayer::Options options;
    options.sound = c.sound;
    LoopPlayer run(device.get(), clients, options);
    ASSERT_TRUE(run.opened);
    run.Play();
    const double in = run.In();
    ASSERT_TRUE(run.StepUntil([&] {
      if (run.Loops() != c.loops) return false;
      if (c.at < 0.0) return run.player->loopPhase.load() == 3 && run.renders.back().factor >= -c.at;
      return run.player->loopPhase.load() != 3 && run.Shown() >= in + c.at;
    })) << "the state never came";
    const int set = run.player->currentSet.load();
    run.Jump(c.target);
    run.Step();
    const Render landed = run.renders.back();
    EXPECT_NEAR(landed.shown, in + c.target, kFrame / 2.0) << "the jump landed elsewhere, in set " << set;
    EXPECT_NEAR(landed.clock, in + c.target, kFrame / 2.0);
    ASSERT_TRUE(run.StepUntil([&] { return run.Loops() >= 2 && run.player->loopPhase.load() != 3; }));
    run.Step();
    JudgeLoops(run, 2);
    EXPECT_EQ(run.stalls, 0) << "a render waited in vain for its frames";
    EXPECT_EQ(run.underruns, 0) << "the sound ran out";
  }
}

}  // namespace crossfadesteps
