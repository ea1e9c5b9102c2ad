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

// The run's points moved while a loop plays (a stage's command reaching the player while its workers
// run), once before the sound queued for the client (by the mix thread in a crossfade loop, else by
// the audio decoder; seconds ahead of the client) reaches past them and once after, and without sound
// once the demuxer has read the pass's tail or the next pass: the picture stays where it stands, the
// clock goes on, and every loop point after it blends (or cuts, a plain loop) at the new points, the
// clock going back a pass there and no more. One pass ends at the new out point.
TEST_F(CrossfadeLoopSteps, PointsMovedWhileTheSoundIsQueuedAheadKeepTheClockAndTheBlend) {
  struct Case {
    const char* what;
    double seconds, out;    // the clip (its sound as long) and the out point it opens with (0: its end)
    double at;              // the clock at which the points move
    double in2, out2;       // the points they move to (out2 0: the clip's end)
    bool past;              // whether what is read or queued ahead by then lies outside them
    double softLoop = 0.5;  // 0: a plain loop
    bool loop = true;       // false: one pass, which ends at the out point
    int loops = 0;          // the loop points before the move
    bool sound = true;      // the clip's sound as long as its picture, else none
    int phase = -1;         // the loop's state the demuxer is waited for in before the move (-1: none)
  } cases[] = {
      {"the out point earlier, the mix short of it", 10.0, 8.0, 0.5, 0.0, 6.0, false},
      {"the out point earlier, the mix past it", 10.0, 8.0, 3.0, 0.0, 6.0, true},
      {"the in point later, the mix into the next pass", 4.0, 0.0, 2.0, 0.5, 0.0, true},
      {"the out point later, the mix turned", 10.0, 6.0, 4.0, 0.0, 8.0, true},
      {"silent, the in point later, the next pass read", 4.0, 0.0, 2.5, 0.5, 0.0, true, 0.5, true, 0, false,
       2},
      {"silent, the out point later, the tail read", 10.0, 6.0, 4.0, 0.0, 8.0, true, 0.5, true, 0, false, 1},
      {"the second pass, the out point earlier, the mix short of it", 10.0, 8.0, 0.5, 0.0, 6.0, false, 0.5,
       true, 1},
      {"a plain loop, the out point earlier, the sound decoded short of it", 10.0, 8.0, 0.5, 0.0, 6.0, false,
       0.0},
      {"a plain loop, the out point earlier, the sound decoded past it", 10.0, 8.0, 5.0, 0.0, 6.0, true, 0.0},
      {"a plain loop, the in point later, the sound decoded into the next pass", 4.0, 0.0, 3.0, 0.5, 0.0,
       true, 0.0},
      {"one pass, the out point earlier, the sound decoded past it", 10.0, 8.0, 5.0, 0.0, 6.0, true, 0.0,
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    LoopPlayer::Options options;
    options.seconds = c.seconds;
    options.sound = c.sound ? c.seconds : 0.0;
    options.out = c.out;
    options.softLoop = c.softLoop;
    options.loop = c.loop;
    LoopPlayer run(device.get(), clients, options);
    ASSERT_TRUE(run.opened);
    run.Play();
    const double out2 = c.out2 > 0.0 ? c.out2 : run.player->playTo.load();
    ASSERT_TRUE(run.StepUntil([&] {
      return run.Loops() == c.loops && run.player->loopPhase.load() != 3 && run.renders.back().clock >= c.at;
    }));
    if (c.phase >= 0) {
      ASSERT_TRUE(WaitFor([&] { return run.player->loopPhase.load() >= c.phase; }, kWaitMs))
          << "the demuxer never came to the state";
    } else if (c.past) {
      // An out point moved later leaves sound that has turned at the old one, whatever its in point.
      const bool later = out2 > run.player->playTo.load();
      ASSERT_TRUE(WaitFor(
          [&] { return later ? run.QueuedSoundLeaves(-1.0, out2) : run.QueuedSoundLeaves(c.in2, out2); },
          kWaitMs))
          << "the mix never queued sound past the new points";
    } else {
      ASSERT_FALSE(run.QueuedSoundLeaves(c.in2, out2)) << "the mix had queued sound past the new points";
    }
    const Render before = run.renders.back();
    const size_t movedAt = run.renders.size() - 1;
    const int stops = run.client->stops.load();
    run.MovePoints(c.in2, out2);
    // Sound that fits the new points plays on as it was queued: a restart would be heard.
    if (!c.past) {
      EXPECT_EQ(run.client->stops.load(), stops) << "the sound was made again";
    }
    run.Step();
    const Render after = run.renders.back();
    EXPECT_GE(after.shown, before.shown - 1e-6) << "the picture went back";
    EXPECT_LE(after.shown, before.shown + 1.01 * kFrame) << "the picture jumped";
    EXPECT_GE(after.clock, before.clock - 1.01 * kFrame) << "the clock went back";
    EXPECT_NEAR(run.In(), c.in2, 1e-6);
    if (!c.loop) {
      ASSERT_TRUE(run.StepUntil([&] { return !run.player->IsPlaying(); })) << "the pass never ended";
      EXPECT_NEAR(run.Shown(), run.Out(), 1.01 * kFrame) << "the pass ended elsewhere";
      run.Step();
      EXPECT_NEAR(run.Shown(), run.Out(), 1.01 * kFrame) << "the ended pass's picture moved";
    } else {
      ASSERT_TRUE(
          run.StepUntil([&] { return run.Loops() >= c.loops + 2 && run.player->loopPhase.load() != 3; }));
      run.Step();
    }
    // Judged from the move on, by the new points (the render before it kept for the clock's pace).
    run.renders.erase(run.renders.begin(), run.renders.begin() + static_cast<long>(movedAt));
    JudgeLoops(run, c.loop ? 2 : 0);
    EXPECT_EQ(run.stalls, 0) << "a render waited in vain for its frames";
    EXPECT_EQ(run.underruns, 0) << "the sound ran out";
  }
}

}  // namespace crossfadesteps
