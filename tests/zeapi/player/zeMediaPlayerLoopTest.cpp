// The crossfade loop's handshake (zeapi/player/README.md, "The crossfade loop") on a stepped player:
// the display's renders are the test's own, on a clock it moves a step a render (a file with sound:
// the time of the sound the test takes out of the mix queues, as the mixer's client reads it), each
// render waiting (bounded) for the frames it is due, and the demuxer held where it turns to the next
// pass when a case asks. Every loop point is judged from the renders: it blends over the soft loop,
// the factor following the new pass's frame and the old pass's frame a pass ahead of it, the tail
// never shown alone beyond the renders the demuxer was held, and the passes between going forward at
// the clip's own speed.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "PlayerFixture.h"
#include "zeapi/base/zeBufferQueue.h"

namespace crossfadesteps {

using playertest::PlayerTest;
using playertest::WaitFor;
using tavtest::RunCommand;

constexpr double kRate = 20.0, kFrame = 1.0 / kRate;
#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
constexpr int kWaitMs = 20000;
#else
constexpr int kWaitMs = 8000;
#endif

// A 64 x 36 clip at 20 fps, every frame a key frame (MJPEG, VP8 in WebM: a pass's tail is found by its
// packets where the out point lies before the file's end), with a 440 Hz tone of its own length (0:
// none), in the container named by its file extension.
std::string Clip(double seconds, double sound, const std::string& container) {
  static tavtest::ScratchDir folder;
  static std::map<std::string, std::string> made;
  static std::mutex lock;
  char name[64];
  std::snprintf(name, sizeof name, "clip_%.2f_%.2f.%s", seconds, sound, container.c_str());
  std::lock_guard<std::mutex> guard(lock);
  auto found = made.find(name);
  if (found != made.end()) return found->second;
  const std::string path = (folder / name).string();
  std::string command =
      "ffmpeg -v error -y -nostdin -f lavfi -i testsrc2=s=64x36:r=20:d=" + std::to_string(seconds);
  const bool webm = container == "webm";
  if (sound > 0.0)
    command += " -f lavfi -i sine=frequency=440:sample_rate=48000:duration=" + std::to_string(sound) +
               (webm ? " -c:a libopus" : " -c:a aac") + " -ac 2";
  command += webm ? " -c:v libvpx -g 1 -b:v 200k" : " -c:v mjpeg -q:v 5 -pix_fmt yuvj420p";
  command += " '" + path + "' 2>&1";
  const auto result = RunCommand(command);
  EXPECT_EQ(result.exit_code, 0) << result.output;
  made[name] = path;
  return path;
}

// What one render showed.
struct Render {          // NOLINT
  double clock = 0.0;    // the clock the render ran on
  bool playing = false;  // the player played (a paused render is not judged for pace)
  int phase = 0;         // loopPhase at the render's start
  double shown = -1.0;   // the time of the frame shown
  double old = -1.0;     // under a blend, the old pass's frame
  float factor = -1.0f;  // under a blend, its factor
  int loops = 0;         // the loop count after the render
  bool jumped = false;   // the first render after a jump
};

// A crossfade loop player on the stepped display.
class LoopPlayer {
 public:
  struct Options {
    double seconds = 4.0, sound = 0.0, softLoop = 0.5;  // a soft loop of 0: a plain loop
    double out = 0.0;      // the run's out point, 0 for the file's end
    double step = kFrame;  // the display's clock step a render
    int heldTurn = 0;      // the demuxer's turn held until the test opens it (0: none)
    const char* container = "mp4";
    bool loop = true;  // false: one pass
  };

  LoopPlayer(zeGfxDevice* device, ze::ScopedManualAudioClients& clients, const Options& options)
      : options_(options), gate_(options.heldTurn, 3 * kWaitMs) {
    player = std::make_unique<zeMediaPlayer>(device);
    player->handToGPU = false;
#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
    player->seekWaitMs = 30000;
#endif
    if (options.heldTurn > 0) player->beforeNextPass = [this] { gate_.Hold(); };
    _playbackBehaviorProps loop;
    loop.behavior = options.loop ? 1 : 0;
    loop.softLoop = options.softLoop > 0.0 ? 1 : 0;
    loop.softLoopDuration = static_cast<float>(options.softLoop);
    player->SetPlaybackBehavior(&loop);
    // The run's points come before the open, as a show's cue gives them (the demux thread takes them
    // up before it reads): set once the workers run, the mix thread may already have queued the first
    // pass's sound past the new out point under its own times, and that sound then plays as the start
    // of the next pass, its clock going back part of a pass at the turn.
    if (options.out > 0.0) player->SetInOut(0.0, options.out);
    opened = player->Open(Clip(options.seconds, options.sound, options.container)) == 0 &&
             player->crossfadeLoop == (options.loop && options.softLoop > 0.0) &&
             playertest::WaitForRunPoints(*player, kWaitMs);
    client = clients.last.load();
    opened = opened && client != nullptr;
  }
  ~LoopPlayer() {
    gate_.Open();
    player.reset();
  }

  void Play() {
    player->Play();
    ResetSound();
  }
  void Pause() { player->Pause(); }
  void Jump(double seconds) {
    player->SeekToTime(seconds);
    ResetSound();
    jumped_ = true;
  }
  void OpenGate() { gate_.Open(); }
  // The run's points moved while it plays, as a stage's command moves them: a sound made again from
  // where the player stands sets the clock, and the render after it stands on the first sound found.
  void MovePoints(double in, double out) {
    const int sets = client->timeSets.load();
    player->SetInOut(in, out);
    if (client->timeSets.load() == sets) return;
    ResetSound();
    jumped_ = true;
  }
  // Whether the sound queued for the client leaves the run's points: it reaches past the out point, or
  // it has turned to a pass from an in point other than the run's.
  bool QueuedSoundLeaves(double in, double out) {
    zeBufferQueue* queue = ClientQueue();
    void* pointer = nullptr;
    double last = -1.0;
    const double s = player->appliedPlayRate.load() / (8.0 * queue->mode * 48000.0);
    for (int k = 0; queue->PeekAt(k, &pointer) == 0; ++k) {
      const auto* buffer = static_cast<const mediaSampleBuffer*>(pointer);
      if (buffer->time + buffer->dwBytes * s > out + 1e-3) return true;
      if (buffer->time < last - 0.5 && std::fabs(buffer->time - in) > 1e-3) return true;
      last = buffer->time;
    }
    return false;
  }
  bool GateHeld() { return gate_.Held(); }

  // One render of the display, after its frames are there (bounded), then the clock's step. Once a
  // pass, two seconds in, the display waits for the demuxer to read all it can (a display at the
  // clip's speed leaves it seconds): a pass shorter than the read-ahead then has the next pass's end
  // read while the display still shows the pass before.
  void Step() {
    if (Shown() >= In() + 2.0 && Shown() < Out() - 0.5 && Loops() != settledLoop_) {
      settledLoop_ = Loops();
      Settle();
    }
    WaitForFrames();
    Render r;
    r.clock = client->clock.load();
    r.playing = player->IsPlaying() != 0;
    r.phase = player->loopPhase.load();
    r.jumped = jumped_;
    jumped_ = false;
    const long k = static_cast<long>(renders.size());
    const int set = player->currentSet.load();
    const double oldBefore = player->blendSourceFrame ? player->blendSourceFrame->time : -1.0;
    player->RenderSetup(static_cast<double>(k) * options_.step, k);
    player->PreRender(static_cast<double>(k) * options_.step, k);
    {
      std::lock_guard<zeCriticalSection> guard(player->ShownFrameLock());
      if (player->ShownFrame()) r.shown = player->ShownFrame()->time;
    }
    // Each set's picture is the frame it converted last: the old pass's under a blend is the one the
    // blend took, else the one it showed at the out point.
    if (r.phase == 3) {
      r.factor = player->lastBlendFactor;
      if (player->blendSourceFrame && player->blendSourceFrame->time != oldBefore)
        converted_[set ^ 1] = player->blendSourceFrame->time;
      r.old = converted_[set ^ 1];
    }
    converted_[set] = r.shown;
    player->UpdatePlayback();
    // Looped into the other set: what it converted last was the pass before's tail, not this pass.
    if (player->currentSet.load() != set) converted_[set ^ 1] = -1.0;
    r.loops = player->loopIteration;
    renders.push_back(r);
    if (client->running.load()) Advance();
  }
  // Renders until the condition holds after a render (at most `limit` renders); whether it came.
  bool StepUntil(const std::function<bool()>& condition, int limit = 2000) {
    // A run whose renders wait in vain has failed: it ends there rather than wait on.
    for (int i = 0; i < limit && stalls < 3; ++i) {
      Step();
      if (condition()) return true;
    }
    return false;
  }
  int Loops() const { return renders.empty() ? 0 : renders.back().loops; }
  double Shown() const { return renders.empty() ? -1.0 : renders.back().shown; }

  double In() const { return player->inPoint.load(); }
  double Out() const { return player->outPoint.load(); }
  double SoftLoop() const { return player->crossfadeDuration; }
  double StepLength() const { return options_.step; }

  std::unique_ptr<zeMediaPlayer> player;
  zeManualAudioClient* client = nullptr;
  bool opened = false;
  std::vector<Render> renders;
  int underruns = 0, stalls = 0;

 private:
  // The queue the client takes its sound from: the mix thread's in a crossfade loop, else the decoder's.
  zeBufferQueue* ClientQueue() {
    return player->crossfadeLoop ? player->mixQueues[0].get() : player->audioSets[0].sampleQueues[0].get();
  }
  // Whether a set has queued or taken the frame of a time (a frame behind it at most).
  bool Holds(int set, double time) {
    zeBufferQueue* queue = player->FrameQueue(set);
    void* pointer = nullptr;
    for (int k = 0; queue->PeekAt(k, &pointer) == 0; ++k) {
      const double t = static_cast<videoFrameSlot*>(pointer)->time;
      if (t >= time - 1.5 * kFrame && t <= time + kFrame / 2.0) return true;
    }
    return std::fabs(converted_[set] - time) <= 1.5 * kFrame;
  }
  static double NewestTime(zeBufferQueue* queue) {
    double newest = -std::numeric_limits<double>::infinity();
    void* pointer = nullptr;
    for (int k = 0; queue && queue->PeekAt(k, &pointer) == 0; ++k)
      newest = std::max(newest, static_cast<videoFrameSlot*>(pointer)->time);
    return newest;
  }

  // Waits (bounded) until the demuxer and the decoders stand still: no queue of either set has moved for
  // a while, its reads held by the full queues or at a pass's end.
  void Settle() {
    auto counts = [this] {
      std::vector<int> c;
      for (int set = 0; set < (player->crossfadeLoop ? 2 : 1); ++set) {
        c.push_back(player->FrameQueue(set)->GetCount());
        c.push_back(player->videoSets[set].packetQueue->GetCount());
        if (player->audioStreamCount > 0) c.push_back(player->audioSets[set].packetQueues[0]->GetCount());
      }
      c.push_back(player->loopPhase.load());
      return c;
    };
    std::vector<int> last = counts();
    for (int quiet = 0, waited = 0; quiet < 100 && waited < 3000; waited += 5) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
      const std::vector<int> now = counts();
      quiet = now == last ? quiet + 5 : 0;
      last = now;
    }
  }

  // The latest frame a set has queued or has taken.
  // A full queue counts as up to date: its decoder waits for the render to take (or drop) its frames.
  double Newest(int set) {
    zeBufferQueue* queue = player->FrameQueue(set);
    if (queue->GetCount() >= queue->GetCapacity() - 2) return std::numeric_limits<double>::infinity();
    return std::max(NewestTime(queue), converted_[set]);
  }

  // What the render takes: the shown set's frame due (up to the pass's tail), at the out point the
  // next pass's first frame once the demuxer has read it (unless the test holds it), under a blend the
  // old pass's frame due. A wait that runs out is counted (the render goes on, and the judge sees it).
  void WaitForFrames() {
    if (!player->IsPlaying()) return;
    const double clock = client->clock.load(), in = In(), out = Out(), c = SoftLoop();
    const double tailEnd = out + c - kFrame / 2.0 - 1e-6;
    const int set = player->currentSet.load();
    // This render reaches the out point: by the frame shown last, by its clock, or by a sound clock
    // already looped (at the out point, a render before the display loops).
    const bool atOut = Shown() > out - kFrame / 2.0 - options_.step || clock > out - kFrame / 2.0 - 1e-6 ||
                       (!renders.empty() && clock < renders.back().clock && Shown() > out - 1.0);
    const bool ready = WaitFor(
        [&] {
          const int phase = player->loopPhase.load();
          // The shown set's frame due: the clock's, or (a sound clock looped at the out point ahead of
          // the display) the out point's, which the display goes to before it loops.
          const double due = clock < Shown() - 1.0 ? out : std::min(clock, tailEnd);
          if (Newest(set) < std::min(due, tailEnd) - kFrame / 2.0) return false;
          // A plain loop's clock looped: the next pass's frame of the clock, which its one set decodes
          // behind the pass's end.
          if (!player->crossfadeLoop && clock < Shown() - 1.0 && !Holds(set, clock)) return false;
          if (player->crossfadeLoop && atOut && phase < 3 && !gate_.Held() &&
              (phase != 2 || player->FrameQueue(set ^ 1)->GetCount() < 2))
            return false;
          if (phase == 3 && Newest(set ^ 1) < std::min(clock - in + out, tailEnd) - kFrame / 2.0)
            return false;
          return true;
        },
        stalls > 0 ? 200 : kWaitMs);
    if (!ready) ++stalls;
  }

  // The clock a step on: a silent file's runs on (the player takes it back at a loop itself); a file
  // with sound's is the time of the sound played, taken out of the mix queue as the mixer's client does
  // (the packet's time, then what has played of it; back to the loop's start past its end).
  void Advance() {
    if (player->audioStreamCount == 0) {
      client->clock = client->clock.load() + options_.step;
      return;
    }
    if (client->timeSets.load() != timeSets_) ResetSound();
    double left = options_.step;
    zeBufferQueue* queue = ClientQueue();
    while (left > 1e-9) {
      if (packetLeft_ <= 1e-9) {
        void* pointer = nullptr;
        const bool came =
            WaitFor([&] { return queue->TryPeek(&pointer) == 0; }, underruns > 0 ? 50 : kWaitMs);
        if (!came) {
          // An underrun: the client's clock runs on through the silence.
          ++underruns;
          soundTime_ += left;
          break;
        }
        const auto* buffer = static_cast<const mediaSampleBuffer*>(pointer);
        soundTime_ = buffer->time;
        packetLeft_ = buffer->dwBytes / (8.0 * queue->mode) / 48000.0 * player->appliedPlayRate.load();
        queue->ReleaseRead(false);
      }
      const double d = std::min(left, packetLeft_);
      soundTime_ += d;
      packetLeft_ -= d;
      left -= d;
    }
    double t = soundTime_;
    const double end = client->endTime.load(), start = client->startTime.load();
    const bool wrapped = client->looping.load() && t >= end;
    if (wrapped) t = start + (t - end);
    // A plain loop's client plays the sound kept past the out point (a frame and a quarter) after its
    // clock has looped, then the next pass's from the in point: the mixer's client holds a clock that
    // would step back that little (up to 0.1 s, zeAudioClient's hold) until it catches up.
    const double held = client->clock.load();
    if (!player->crossfadeLoop && !wrapped && t < held && held - t <= 0.1) t = held;
    client->clock = t;
    timeSets_ = client->timeSets.load();
  }
  void ResetSound() {
    packetLeft_ = 0.0;
    soundTime_ = client->clock.load();
    timeSets_ = client->timeSets.load();
  }

  Options options_;
  playertest::NextPassGate gate_;
  double soundTime_ = 0.0, packetLeft_ = 0.0;
  double converted_[2] = {-1.0, -1.0};
  bool jumped_ = false;
  int settledLoop_ = -1;
  int timeSets_ = 0;
};

// The loop points of a run, judged from its renders. `late`: the renders the tail may show alone at a
// loop point (the demuxer held there); `pausedBlend`: a loop point whose blend a pause interrupts.
void JudgeLoops(const LoopPlayer& run, int wanted, int late = 0) {
  const std::vector<Render>& r = run.renders;
  const double in = run.In(), out = run.Out(), c = run.SoftLoop(), pass = out - in;
  int loops = 0;
  for (size_t k = 1; k < r.size(); ++k) {
    if (r[k].loops == r[k - 1].loops || r[k].loops < r[k - 1].loops) continue;
    ++loops;
    SCOPED_TRACE("loop point " + std::to_string(loops) + " at render " + std::to_string(k));
    // The pass before it ran on into its tail only for the renders the demuxer was held.
    int alone = 0;
    for (size_t j = k; j > 0 && r[j].phase != 3 && r[j].shown > out + kFrame / 2.0; --j) ++alone;
    EXPECT_LE(alone, late) << "the tail was shown alone";
    // A late loop starts the new pass where the clock stands, as far past the in point as the clock ran
    // past the out point (the sound's clock loops at the out point, and a silent file's is taken back a
    // pass): its blend begins that far in.
    const double overshoot = late > 0 ? alone * run.StepLength() : 0.0;
    if (c <= 0.0) continue;  // a plain loop cuts
    // The blend: every render from the loop's on until the factor reaches 1.
    std::vector<const Render*> blend;
    size_t j = k + 1;
    for (; j < r.size() && r[j].phase == 3 && r[j].factor < 1.0f; ++j)
      if (r[j].playing) blend.push_back(&r[j]);
    if (j >= r.size()) break;   // the run ended inside it
    if (r[j].jumped) continue;  // a jump ended it
    ASSERT_FALSE(blend.empty()) << "a hard cut: no blend";
    EXPECT_EQ(r[j].phase, 3) << "the blend ended before its factor reached 1";
    const double step = run.StepLength();
    EXPECT_GE(static_cast<double>(blend.size()) + 2.0, (c - overshoot) / step) << "the blend ended early";
    EXPECT_LT(blend.front()->factor, (overshoot + 2.0 * step + kFrame) / c) << "the blend began late";
    for (size_t b = 0; b < blend.size(); ++b) {
      const Render& x = *blend[b];
      SCOPED_TRACE("blend render " + std::to_string(b) + ": new " + std::to_string(x.shown) + ", old " +
                   std::to_string(x.old) + ", factor " + std::to_string(x.factor));
      EXPECT_NEAR(x.factor, (x.shown - in) / c, 1.01 * kFrame / c) << "the factor follows the new pass";
      EXPECT_NEAR(x.old - x.shown, pass, std::max(1.01 * kFrame, step) + overshoot)
          << "the old pass keeps a pass ahead";
      if (b > 0) {
        EXPECT_GE(x.factor, blend[b - 1]->factor);
      }
    }
  }
  EXPECT_GE(loops, wanted);
  // Between loop points each played render shows the frame of its clock (a frame behind at most),
  // and the clock moves at the clip's speed: a step a render, back a pass at a loop.
  for (size_t k = 2; k < r.size(); ++k) {
    // The two renders after a jump stand on the first sound the seek found (a packet's start).
    if (!r[k].playing || !r[k - 1].playing || r[k].shown < 0.0 || r[k].jumped || r[k - 1].jumped) continue;
    // The render whose clock has looped and the next may still show the pass's end.
    const bool looping = r[k].clock < r[k - 1].clock || r[k - 1].clock < r[k - 2].clock;
    SCOPED_TRACE("render " + std::to_string(k) + ", clock " + std::to_string(r[k].clock) + ", shown " +
                 std::to_string(r[k].shown));
    const double moved = r[k].clock - r[k - 1].clock;
    const double step = run.StepLength();
    // A plain loop's clock stands for a render or two once it has gone back (the client's hold while
    // the sound kept past the out point plays).
    const bool held = c <= 0.0 && k >= 3 && (looping || r[k - 2].clock < r[k - 3].clock);
    if (held && moved >= -1e-9 && moved < step) continue;
    if (moved < 0.0) {
      EXPECT_NEAR(moved, step - pass, 1.5 * kFrame) << "the clock went back other than a pass";
    } else {
      EXPECT_NEAR(moved, step, 0.5 * kFrame) << "the clock ran at another speed";
    }
    if (!looping && r[k].phase != 3 && r[k].shown <= out && r[k].clock <= out) {
      EXPECT_NEAR(r[k].shown, r[k].clock - kFrame / 2.0, 1.01 * kFrame) << "not the frame of the clock";
    }
  }
}

using CrossfadeLoopSteps = PlayerTest;

// A road to a loop point: the clip, its sound and its display, the loop points it must pass, and the
// renders the demuxer is late by at its second turn.
struct LoopRoad {
  const char* what;
  LoopPlayer::Options options;
  int loops, late;
};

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
    LoopPlayer::Options options;
    options.sound = c.sound;
    // The demuxer's second turn (into the first set, for the third pass) held: the display shows the
    // second pass with its tail read and the next pass unread.
    if (c.phase == 1) options.heldTurn = 2;
    LoopPlayer run(device.get(), clients, options);
    ASSERT_TRUE(run.opened);
    run.Play();
    const double in = run.In();
    // The display stands in the pass, then the demuxer comes to the state (it reads the rest of a pass
    // into its queues without the display).
    auto reached = [&] {
      switch (c.phase) {
        case 0:
          return run.Loops() == 0 && run.Shown() >= in + 0.2;
        case 1:
          return run.Loops() == 1 && run.Shown() >= in + 1.0 && run.Shown() < in + 2.0;
        case 2:
          return run.Loops() == 0 && run.Shown() >= in + 2.0;
        default:
          return run.player->loopPhase.load() == 3 && run.renders.back().factor >= 0.35f;
      }
    };
    ASSERT_TRUE(run.StepUntil(reached)) << "the display never came there";
    // Held at its tail, the demuxer has the phase at 1 where it read the tail after the blend (0), and
    // leaves it where it read it before (2, 3).
    const bool came = WaitFor(
        [&] { return c.phase == 1 ? run.GateHeld() : run.player->loopPhase.load() == c.phase; }, kWaitMs);
    ASSERT_TRUE(came) << "the demuxer never came to the state: phase " << run.player->loopPhase.load()
                      << ", demux set " << run.player->demuxSet << ", shown set "
                      << run.player->currentSet.load() << ", flushes " << run.player->flushRequest[0].load()
                      << run.player->flushRequest[1].load() << ", packets "
                      << run.player->videoSets[0].packetQueue->GetCount() << "/"
                      << run.player->videoSets[1].packetQueue->GetCount() << ", frames "
                      << run.player->FrameQueue(0)->GetCount() << "/"
                      << run.player->FrameQueue(1)->GetCount();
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
    const int loops = run.Loops();
    ASSERT_TRUE(run.StepUntil([&] { return run.Loops() >= loops + 2 && run.player->loopPhase.load() != 3; }));
    run.Step();
    JudgeLoops(run, loops + 2);
    EXPECT_EQ(run.stalls, 0) << "a render waited in vain for its frames";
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
    double seconds, out;  // the clip (its sound as long) and the out point it opens with (0: its end)
    double at;            // the clock at which the points move
    double in2, out2;     // the points they move to (out2 0: the clip's end)
    bool past;            // whether what is read or queued ahead by then lies outside them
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
