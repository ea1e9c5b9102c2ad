// The crossfade loop's handshake rows the roads of zeMediaPlayerLoopTest.cpp leave out, on the stepped
// player of LoopSteps.h: a stop in each of the loop's states, then play or a jump back to the in point;
// a pass so short that the demuxer reads all of the next one while the display still shows the pass
// before; and the demuxer reading nothing past a pass's tail while it waits there to turn.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "LoopSteps.h"

extern "C" {
#include <libavformat/avformat.h>
}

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
    PlayOnThroughTwoLoopPoints(run);
    EXPECT_EQ(SkippedFrames(run, resumed), 0) << "frames were lost to the stop";
    EXPECT_EQ(run.underruns, 0) << "the sound ran out";
    // No worker is left waiting on the stop: each ends within its own bound.
    EXPECT_EQ(run.player->StopWorkers(), 0);
  }
}

// Runs short enough (the shortest a crossfade loop plays: its soft loop fits three seconds before its
// out point) that the demuxer reads the whole of the next pass, its tail included, into the other set
// while the display still shows the pass before: it turns back to the set shown only once the display
// has looped into the set it read, or it would queue a third pass behind the shown pass's tail and
// have the next pass it read flushed with the blend's leftovers.
TEST_F(LoopSteps, APassWithinTheReadAheadBlendsAtEveryLoopPoint) {
  const LoopRoad roads[] = {
      {"a run of 3.3 s", {3.3, 0.0, 0.25}, 3, 0},
      {"an out point at 3.3 s in a 10 s clip", {10.0, 0.0, 0.25, 3.3}, 3, 0},
      {"sound, a run of 3.3 s", {3.3, 3.3, 0.25}, 3, 0},
  };
  for (const LoopRoad& road : roads) RunLoopRoad(device.get(), clients, road);
}

// A plain loop (no soft loop) of a clip with sound, in every container, with sound as long as the picture,
// a little and half a second longer, and 40 % shorter: the client plays the tone through every pass (no
// silence where the tone is: a Matroska or WebM track, which FFmpeg gives no length, had a whole picture's
// length of silence put in after its sound), its clock runs a step a render and goes back a pass at each
// loop point (the short sound filled with silence to the picture's end, not cut to the next pass), and
// the display loops once at each of its clock's loops (a loop mark left standing lost every other one).
TEST_F(LoopSteps, APlainLoopWithSoundKeepsTheClipsSpeedAndCountsEveryLoop) {
  constexpr double kSeconds = 2.0;
  struct Sound {
    const char* what;
    double length;
  } sounds[] = {{"as long", kSeconds}, {"0.1 s longer", kSeconds + 0.1}, {"0.5 s longer", kSeconds + 0.5},
                {"40 % shorter", 0.6 * kSeconds}};
  for (const char* container : {"mp4", "mov", "mkv", "webm", "stream.mkv", "h264.mkv"}) {
    for (const Sound& sound : sounds) {
      SCOPED_TRACE(std::string(container) + ", sound " + sound.what);
      // The short sound's rows jump once, into the pass after the first loop point: the passes after it
      // are filled out as every other.
      const bool jump = sound.length < kSeconds;
      LoopPlayer::Options options;
      options.seconds = kSeconds;
      options.sound = sound.length;
      options.softLoop = 0.0;
      options.container = container;
      LoopPlayer run(device.get(), clients, options);
      ASSERT_TRUE(run.opened);
      run.Play();
      if (jump) {
        ASSERT_TRUE(run.StepUntil([&] { return run.Loops() == 1 && run.Shown() >= run.In() + 0.3; }));
        // A jump's time counts over the whole run: the second pass's middle.
        run.Jump(run.Out() + 0.5 * kSeconds);
      }
      constexpr int kLoops = 4;
      // Past the fourth loop point by half a pass.
      EXPECT_TRUE(run.StepUntil([&] {
        return run.Loops() >= kLoops && run.Shown() > run.In() + kSeconds / 2 && run.Shown() < run.Out();
      }, 800));
      JudgeLoops(run, kLoops);
      int wraps = 0;
      for (size_t k = 2; k < run.renders.size(); ++k) {
        const Render &a = run.renders[k - 1], &b = run.renders[k];
        // A jump's clock is set, not looped (the render after it stands on the sound the seek found).
        if (!b.jumped && !a.jumped && !run.renders[k - 2].jumped && b.clock < a.clock - kSeconds / 2) ++wraps;
      }
      EXPECT_EQ(run.Loops(), wraps) << "the display loops once at each of the clock's loops";
      EXPECT_EQ(run.silenceInSound, 0) << "silence played where the tone is";
      EXPECT_EQ(run.stalls, 0) << "a render waited in vain for its frames";
      EXPECT_EQ(run.underruns, 0) << "the sound ran out";
    }
  }
}

// A plain loop with sound on a display slower than the clip (a render every three frames) that stalls
// for 0.6 s in its first pass, as a loaded machine's does: it drops the frames it is late for, and is
// still behind its clock when the sound loops the clock at the out point. It goes to the out point's
// frame at once and on into the next pass with the clock, so that each later pass is shown with its
// clock at the clip's speed. (Taken a frame a render, the old pass's last frames held the display ever
// further behind at each loop point, until the picture's full queues held up the sound too.)
TEST_F(LoopSteps, APlainLoopsDisplayBehindItsClockAtTheLoopPointCatchesUp) {
  LoopPlayer::Options options;
  options.sound = options.seconds;
  options.softLoop = 0.0;
  options.step = 3.0 * kFrame;
  LoopPlayer run(device.get(), clients, options);
  ASSERT_TRUE(run.opened);
  run.Play();
  ASSERT_TRUE(run.StepUntil([&] { return run.Shown() >= run.In() + 2.5; }));
  run.Stall(0.6);
  constexpr int kLoops = 4;
  EXPECT_TRUE(run.StepUntil([&] { return run.Loops() >= kLoops && run.Shown() > run.In() + 1.0; }, 400));
  // From the second loop point on, each render shows the frame of its clock (two frames behind at
  // most), but for the render whose clock has looped, which may show the out point's frame.
  const std::vector<Render>& r = run.renders;
  int judged = 0;
  for (size_t k = 1; k < r.size(); ++k) {
    if (r[k].loops < 2) continue;
    SCOPED_TRACE("render " + std::to_string(k) + ", clock " + std::to_string(r[k].clock) + ", shown " +
                 std::to_string(r[k].shown));
    ++judged;
    if (r[k].clock < r[k - 1].clock && r[k].shown > run.Out() - 1.5 * kFrame) continue;
    EXPECT_LE(r[k].shown, r[k].clock + kFrame / 2.0) << "a frame ahead of its clock";
    EXPECT_GE(r[k].shown, r[k].clock - 2.0 * kFrame) << "the display behind its clock";
  }
  EXPECT_GT(judged, 40);
  EXPECT_EQ(run.stalls, 0) << "a render waited in vain for its frames";
  EXPECT_EQ(run.underruns, 0) << "the sound ran out";
}

// The demuxer has read the next pass into the other set, but that set's first frame is not decoded yet
// (its decoder held past the out point, as a loaded machine makes it late): the display runs on into the
// pass's tail rather than loop into a set with no picture, and loops at the first render after that frame
// comes; the loop points after blend as every other.
TEST_F(LoopSteps, TheDisplayLoopsOnlyOnceTheNextPassesFirstFrameIsDecoded) {
  for (const double sound : {0.0, 4.0}) {
    SCOPED_TRACE(sound > 0.0 ? "sound as long as the picture" : "silent");
    LoopPlayer::Options options;
    options.sound = sound;
    options.heldFirstDecode = true;
    LoopPlayer run(device.get(), clients, options);
    ASSERT_TRUE(run.opened);
    run.Play();
    ASSERT_TRUE(run.StepUntil([&] { return run.DecodeHeld() && run.Shown() >= run.Out() - 1e-6; }));
    constexpr int kLate = 4;
    for (int i = 0; i < kLate - 2; ++i) run.Step();
    EXPECT_EQ(run.player->loopPhase.load(), 2) << "the next pass is read";
    EXPECT_EQ(run.Loops(), 0) << "a loop into a set without its first frame";
    EXPECT_GT(run.Shown(), run.Out() + kFrame / 2.0) << "the pass runs on into its tail";
    run.OpenDecodeGate();
    ASSERT_TRUE(run.StepUntil([&] { return run.Loops() >= 3 && run.player->loopPhase.load() != 3; }));
    run.Step();
    JudgeLoops(run, 3, kLate);
    EXPECT_EQ(run.stalls, 0) << "a render waited in vain for its frames";
  }
}

// A Matroska clip whose picture starts 32 ms after its sound (more than half a frame off the grid), on a
// display faster than the clip, whose clock stands anywhere between two frames: under every blend render,
// from the first on, the old pass shows the frame nearest its clock a pass on, as the new pass's frame is
// the nearest one, not the one that started last (at the blend's first render the out point's frame, where
// the tail's first is nearer).
TEST_F(LoopSteps, TheBlendsOldPassShowsTheFrameNearestItsClockOffTheGrid) {
  for (const double step : {0.8 * kFrame, 0.4 * kFrame}) {
  SCOPED_TRACE("a render every " + std::to_string(step) + " s");
  LoopPlayer::Options options;
  options.sound = 4.5;
  options.container = "h264.mkv";
  options.step = step;
  LoopPlayer run(device.get(), clients, options);
  ASSERT_TRUE(run.opened);
  run.Play();
  ASSERT_TRUE(run.StepUntil([&] { return run.Loops() >= 3 && run.player->loopPhase.load() != 3; }));
  run.Step();
  JudgeLoops(run, 3);
  int firsts = 0;
  for (size_t k = 1; k < run.renders.size(); ++k) {
    const Render& r = run.renders[k];
    if (r.phase != 3 || r.old < 0.0 || !r.playing) continue;
    if (run.renders[k - 1].phase != 3) ++firsts;
    const double due = r.clock - run.In() + run.Out();
    // Past the tail's last frame (the file's) the old pass holds that one.
    if (due > run.Out() + run.SoftLoop() - kFrame / 2.0) continue;
    SCOPED_TRACE("blend render " + std::to_string(k) + ": clock " + std::to_string(r.clock) + ", old " +
                 std::to_string(r.old) + ", due " + std::to_string(due));
    EXPECT_LE(std::fabs(r.old - due), kFrame / 2.0 + 1e-6) << "the old pass's frame is not the nearest";
  }
  EXPECT_GE(firsts, 3) << "blends judged from their first render";
  EXPECT_EQ(run.stalls, 0) << "a render waited in vain for its frames";
  }
}

// ffprobe's video packets of the file: each one's time and where it ends in the file.
struct FilePacket {
  double time;
  long long end;
};
std::vector<FilePacket> VideoPackets(const std::string& path) {
  const auto result = tavtest::RunCommand(
      "ffprobe -v error -select_streams v -show_entries packet=pts_time,pos,size "
      "-of csv=p=0 '" +
      path + "'");
  std::vector<FilePacket> packets;
  std::istringstream lines(result.output);
  std::string line;
  while (std::getline(lines, line)) {
    double time = 0.0;
    long long size = 0, pos = 0;
    if (std::sscanf(line.c_str(), "%lf,%lld,%lld", &time, &size, &pos) == 3)
      packets.push_back({time, pos + size});
  }
  return packets;
}

// While the demuxer waits at a pass's tail for the display to loop into its set and blend, it reads
// nothing more of the file: held where it turns to the next pass, it stands just past the tail's
// packet (the first key frame past the out point and the soft loop; one second further where it read
// the tail during a blend). The pass is short enough that it read that tail while the display still
// showed the pass before, and waited out the display's loop and blend there.
TEST_F(LoopSteps, TheDemuxerReadsNothingPastAPassTailWhileItWaitsToTurn) {
  LoopPlayer::Options options;
  options.seconds = 10.0;
  options.softLoop = 0.275;  // the tail's bound between two frames
  options.out = 3.3;
  options.heldTurn = 2;
  LoopPlayer run(device.get(), clients, options);
  ASSERT_TRUE(run.opened);
  const std::vector<FilePacket> packets = VideoPackets(Clip(10.0, 0.0, "mp4"));
  ASSERT_GT(packets.size(), 150u);
  run.Play();
  ASSERT_TRUE(run.StepUntil([&] { return run.GateHeld(); }));
  // Held inside the turn (the gate's lock orders what the demuxer read before it): where it stands.
  const long long at = avio_tell(run.player->formatContext->pb);
  std::vector<long long> tails;
  for (const double bound : {run.Out() + run.SoftLoop(), run.Out() + run.SoftLoop() + 1.0})
    for (const FilePacket& p : packets)
      if (p.time > bound) {
        tails.push_back(p.end);
        break;
      }
  ASSERT_EQ(tails.size(), 2u);
  EXPECT_TRUE(at == tails[0] || at == tails[1])
      << "the demuxer stands at " << at << ", its tail's packet ends at " << tails[0] << " or " << tails[1];
  run.OpenGate();
  ASSERT_TRUE(run.StepUntil([&] { return run.Loops() >= 3 && run.player->loopPhase.load() != 3; }));
  run.Step();
  JudgeLoops(run, 3);
  EXPECT_EQ(run.stalls, 0) << "a render waited in vain for its frames";
}

}  // namespace crossfadesteps

namespace crossfadesteps {

// The run's points of a crossfade loop whose cue names a point at or past the picture's end (a file's
// length, which counts the sound that runs on past the picture): the soft loop, and the three seconds
// it leaves, are measured back from the picture's end on the frame grid, and what else reads the out
// point (the sound's loop, the run's length the status reports) follows it. The points given before the
// open, as a cue gives them, and again after it.
TEST_F(LoopSteps, AnOutPointPastThePictureIsTheSameRunAsThePicturesEnd) {
  struct Case {
    const char* container;
    double out;
    float softLoop;
    double softLoopAfter, outPoint;  // the player's soft loop and out point
  } cases[] = {
      // A frame before the picture's end (4 s), at it, a frame past it, the file's length.
      {"mp4", 3.95, 0.5f, 0.5, 3.45},
      {"mp4", 4.0, 0.5f, 0.5, 3.5},
      {"mp4", 4.05, 0.5f, 0.5, 3.5},
      {"mp4", 4.5, 0.5f, 0.5, 3.5},
      // The longest soft loop that leaves three seconds: a pass of 4 s leaves 1 s.
      {"mp4", 3.95, 1.0f, 0.95, 3.0},
      {"mp4", 4.0, 1.0f, 1.0, 3.0},
      {"mp4", 4.05, 1.0f, 1.0, 3.0},
      {"mp4", 4.5, 1.5f, 1.0, 3.0},
      // A picture from 32 ms to 4.032 s, off the grid: its end on the grid is 4 s, a frame before its end
      // 3.982 s (3.482 snaps to 3.5); the picture's own end and the file's length loop as 4 s does.
      {"h264.mkv", 3.982, 0.5f, 0.5, 3.5},
      {"h264.mkv", 4.0, 0.5f, 0.5, 3.5},
      {"h264.mkv", 4.032, 0.5f, 0.5, 3.5},
      {"h264.mkv", 4.532, 0.5f, 0.5, 3.5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.container << ", out " << c.out << ", soft loop " << c.softLoop);
    auto player = std::make_unique<zeMediaPlayer>(device.get());
    player->handToGPU = false;
    _playbackBehaviorProps loop;
    loop.behavior = 1;
    loop.softLoop = 1;
    loop.softLoopDuration = c.softLoop;
    player->SetPlaybackBehavior(&loop);
    player->SetInOut(0.0, c.out);
    ASSERT_EQ(player->Open(Clip(4.0, 4.5, c.container)), 0);
    ASSERT_TRUE(playertest::WaitForRunPoints(*player, kWaitMs));
    ASSERT_NEAR(player->duration, c.container[0] == 'h' ? 4.032 : 4.0, 1e-6) << "the picture's end";
    zeManualAudioClient* client = clients.last.load();
    ASSERT_NE(client, nullptr);
    for (const char* when : {"before the open", "after it"}) {
      SCOPED_TRACE(when);
      if (when[0] == 'a') player->SetInOut(0.0, c.out);
      ASSERT_TRUE(player->crossfadeLoop);
      EXPECT_NEAR(player->crossfadeDuration, c.softLoopAfter, 1e-6);
      EXPECT_NEAR(player->outPoint.load(), c.outPoint, 1e-6);
      EXPECT_NEAR(player->inPoint.load(), 0.0, 1e-9);
      EXPECT_EQ(client->endTime.load(), player->outPoint.load()) << "the sound loops with the picture";
      EXPECT_EQ(client->startTime.load(), player->inPoint.load());
      EXPECT_NEAR(player->GetPlaybackDuration(), c.outPoint, 1e-6) << "the run's length";
    }
  }
}

// Crossfade loops whose out point is the file's length, its sound running on past the picture: every
// loop point blends the old pass's frames going on under the new pass's (not the last frame standing),
// and the sound's clock goes back with the picture.
TEST_F(LoopSteps, AnOutPointAtTheFilesLengthBlendsMovingPictures) {
  const LoopRoad roads[] = {
      {"sound 0.5 s longer", {4.0, 4.5, 0.5, 4.5}, 3, 0},
      {"sound 0.1 s longer, a soft loop of 1 s", {4.0, 4.1, 1.0, 4.1}, 3, 0},
      {"MKV, sound 2 s longer, a soft loop of 1 s", {4.0, 6.0, 1.0, 6.0, kFrame, 0, "mkv"}, 3, 0},
      {"H.264 in MKV, picture 32 ms after sound, sound 0.5 s longer",
       {4.0, 4.5, 0.5, 4.5, kFrame, 0, "h264.mkv"}, 3, 0},
  };
  for (const LoopRoad& road : roads) RunLoopRoad(device.get(), clients, road);
}

// A plain loop of 3 s whose tone plays from 1 s to 2 s, cued: the demuxer reads the pass to its end,
// which marks the next pass's first sound packet as following it (the silence from the tone's end to
// the pass's end goes before it), and on into the next pass's picture, 3.8 s of it, short of that
// pass's tone. A jump into the tone then plays the tone from there: the mark of the pass read ahead is
// no mark of the sound after the jump, which had that second of silence put in ahead of it.
TEST_F(LoopSteps, AJumpWhileThePassIsReadToItsEndPlaysTheToneAfterIt) {
  tavtest::ScratchDir scratch;
  const std::string clip = (scratch / "late_tone.mp4").string();
  ASSERT_EQ(
      RunCommand("ffmpeg -v error -y -nostdin -f lavfi -i testsrc2=s=64x36:r=20:d=3 -itsoffset 1 -f lavfi "
                 "-i sine=frequency=440:sample_rate=48000:duration=1 -c:a aac -ac 2 -c:v mjpeg -q:v 5 "
                 "-pix_fmt yuvj420p '" +
                 clip + "'")
          .exit_code,
      0);
  auto player = std::make_unique<zeMediaPlayer>(device.get());
  player->handToGPU = false;
  _playbackBehaviorProps loop;
  loop.behavior = 1;
  player->SetPlaybackBehavior(&loop);
  ASSERT_EQ(player->Open(clip), 0);
  ASSERT_TRUE(playertest::WaitForRunPoints(*player, kWaitMs));
  zeManualAudioClient* client = clients.last.load();
  ASSERT_NE(client, nullptr);
  // The read-ahead stands still, the picture's packet queue full, the pass's end read before it.
  zeBufferQueue* packets = player->videoSets[0].packetQueue.get();
  ASSERT_TRUE(WaitFor([&] { return !packets->HasFreeSlot(); }, kWaitMs));
  constexpr double kJump = 1.2;
  ASSERT_EQ(player->Seek(kJump, true), 0);
  const int channels = client->SourceChannels(0);
  ASSERT_GT(channels, 0);
  double first = -1.0, reach = -1.0;
  int silent = 0;
  ASSERT_TRUE(WaitFor(
      [&] {
        client->Drain(0, [&](const double* samples, int bytes, double time) {
          if (first < 0.0) first = time;
          reach = time + bytes / (8.0 * channels * 48000.0);
          bool quiet = true;
          for (int i = 0; i < bytes / 8 && quiet; ++i) quiet = std::fabs(samples[i]) < 1e-6;
          if (quiet && time < 1.9) ++silent;
        });
        return reach >= 1.9;
      },
      kWaitMs))
      << "the sound reached " << reach;
  EXPECT_NEAR(first, kJump, 0.03) << "the first sound after the jump is another time's";
  EXPECT_EQ(silent, 0) << "buffers of silence where the tone plays";
}

}  // namespace crossfadesteps
