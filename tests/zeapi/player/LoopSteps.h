#pragma once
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
#include <cstdlib>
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
// none), in the container named by its file extension. "stream.mkv", "stream.webm": written to a pipe,
// as a live encoder writes, so that neither the segment nor any track says its length and no cues follow.
// "h264.mkv": H.264 (one key frame) and AAC at 32 kHz in Matroska, whose muxer keeps the AAC priming
// (1024 samples) ahead of the picture: the frames lie 32 ms, more than half a frame, off the grid of
// the sound's start, as a 25 fps clip's do with 48 kHz AAC.
inline std::string Clip(double seconds, double sound, const std::string& container) {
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
  const auto ends = [&](const std::string& tail) {
    return container.size() >= tail.size() &&
           container.compare(container.size() - tail.size(), tail.size(), tail) == 0;
  };
  const bool webm = ends("webm"), piped = container.rfind("stream.", 0) == 0,
             h264 = container.rfind("h264.", 0) == 0;
  if (sound > 0.0)
    command += " -f lavfi -i sine=frequency=440:sample_rate=" + std::string(h264 ? "32000" : "48000") +
               ":duration=" + std::to_string(sound) + (webm ? " -c:a libopus" : " -c:a aac") + " -ac 2";
  if (h264)
    command += " -c:v libx264 -preset ultrafast -pix_fmt yuv420p";
  else
    command += webm ? " -c:v libvpx -g 1 -b:v 200k" : " -c:v mjpeg -q:v 5 -pix_fmt yuvj420p";
  if (piped)
    command += std::string(webm ? " -f webm" : " -f matroska") + " pipe: > '" + path + "' 2>/dev/null";
  else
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
    double out = 0.0;                                   // the run's out point, 0 for the file's end
    double step = kFrame;                               // the display's clock step a render
    int heldTurn = 0;  // the demuxer's turn held until the test opens it (0: none)
    const char* container = "mp4";
    bool loop = true;  // false: one pass
    bool heldFirstDecode = false;  // the second set's first decoded frame held until the test opens it
  };

  LoopPlayer(zeGfxDevice* device, ze::ScopedManualAudioClients& clients, const Options& options)
      : options_(options), gate_(options.heldTurn, 3 * kWaitMs) {
    player = std::make_unique<zeMediaPlayer>(device);
    player->handToGPU = false;
#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
    player->seekWaitMs = 30000;
#endif
    if (options.heldTurn > 0) player->beforeNextPass = [this] { gate_.Hold(); };
    // The first decoder to hand out a frame is the first set's (the second gets packets only at the
    // demuxer's first turn): the first frame another one hands out is the next pass's first.
    if (options.heldFirstDecode)
      player->afterFrameDecoded = [this] {
        {
          std::lock_guard<std::mutex> lock(decodeLock_);
          const std::thread::id me = std::this_thread::get_id();
          if (firstDecoder_ == std::thread::id()) firstDecoder_ = me;
          if (me == firstDecoder_ || decodeHoldTaken_) return;
          decodeHoldTaken_ = true;
        }
        decodeGate_.Hold();
      };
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
    decodeGate_.Open();
    player.reset();
  }

  void Play() {
    player->Play();
    ResetSound();
  }
  void Pause() { player->Pause(); }
  void Stop() { player->Stop(); }
  void Jump(double seconds) {
    player->SeekToTime(seconds);
    ResetSound();
    jumped_ = true;
  }
  void OpenGate() { gate_.Open(); }
  void OpenDecodeGate() { decodeGate_.Open(); }
  bool DecodeHeld() { return decodeGate_.Held(); }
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
  // The display stalls (a loaded machine): the clock runs on without a render.
  void Stall(double seconds) { Advance(seconds); }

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
    if (client->running.load()) Advance(options_.step);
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
  int silenceInSound = 0;  // buffers of silence the client took inside the tone's time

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
          // the display) the out point's, which the display goes to before it loops. A crossfade
          // display already there that has not looped runs on into the tail a frame a render on that
          // clock: the tail's next frame, which the old pass's decoder may be late with.
          double due = std::min(clock, tailEnd);
          if (clock < Shown() - 1.0)
            due = player->crossfadeLoop && Shown() > out - kFrame / 2.0 ? Shown() + kFrame : out;
          if (Newest(set) < std::min(due, tailEnd) - kFrame / 2.0) return false;
          // A plain loop's clock looped: the next pass's frame of the clock, which its one set decodes
          // behind the pass's end (on a clock at the in point, the pass's first frame, which lies up to
          // a frame past it where the picture starts after the sound).
          // (A full queue of the pass's end, a display behind its clock, counts as up to date.)
          const bool full = Newest(set) == std::numeric_limits<double>::infinity();
          if (!player->crossfadeLoop && clock < Shown() - 1.0 && !full &&
              !Holds(set, std::max(clock, in + kFrame / 2.0)))
            return false;
          if (player->crossfadeLoop && atOut && phase < 3 && !gate_.Held() && !decodeGate_.Held() &&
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
  void Advance(double step) {
    if (player->audioStreamCount == 0) {
      client->clock = client->clock.load() + step;
      return;
    }
    if (client->timeSets.load() != timeSets_) ResetSound();
    double left = step;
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
        if (SilentInsideTheSound(*buffer, queue->mode)) ++silenceInSound;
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
  // A buffer of nothing but silence stamped well inside the tone's own time and the run's (past the out
  // point the sound is what the pass keeps beyond its last frame's start): silence put in where the tone
  // plays.
  bool SilentInsideTheSound(const mediaSampleBuffer& buffer, int channels) const {
    const double end = std::min(options_.sound, Out()) - 0.1;
    if (buffer.time < 0.1 || buffer.time > end || buffer.dwBytes < 8 * channels) return false;
    const int count = buffer.dwBytes / 8;
    for (int i = 0; i < count; ++i)
      if (std::fabs(buffer.lpData[i]) > 1e-6) return false;
    return true;
  }
  void ResetSound() {
    packetLeft_ = 0.0;
    soundTime_ = client->clock.load();
    timeSets_ = client->timeSets.load();
  }

  Options options_;
  playertest::NextPassGate gate_;
  playertest::NextPassGate decodeGate_{1, 3 * kWaitMs};
  std::mutex decodeLock_;
  std::thread::id firstDecoder_;
  bool decodeHoldTaken_ = false;
  double soundTime_ = 0.0, packetLeft_ = 0.0;
  double converted_[2] = {-1.0, -1.0};
  bool jumped_ = false;
  int settledLoop_ = -1;
  int timeSets_ = 0;
};

// The loop points of a run, judged from its renders. `late`: the renders the tail may show alone at a
// loop point (the demuxer held there); `pausedBlend`: a loop point whose blend a pause interrupts.
inline void JudgeLoops(const LoopPlayer& run, int wanted, int late = 0) {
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
    const double step = run.StepLength();
    std::vector<const Render*> blend;
    size_t j = k + 1;
    // A display faster than the clip loops on the out point's frame a render or two before the clock's
    // jump, which the next pass's first frame waits for: those renders still show the out point's frame.
    for (; j < r.size() && r[j].phase == 3 && r[j].factor < 1.0f; ++j)
      if (r[j].playing && !(step < kFrame && r[j].shown > out - kFrame / 2.0)) blend.push_back(&r[j]);
    if (j >= r.size()) break;   // the run ended inside it
    if (r[j].jumped) continue;  // a jump ended it
    ASSERT_FALSE(blend.empty()) << "a hard cut: no blend";
    EXPECT_EQ(r[j].phase, 3) << "the blend ended before its factor reached 1";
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

// What an operator's action must leave: the run plays on through its next two loop points, each one
// blending, and no render waits in vain for its frames.
inline void PlayOnThroughTwoLoopPoints(LoopPlayer& run) {
  const int loops = run.Loops();
  ASSERT_TRUE(run.StepUntil([&] { return run.Loops() >= loops + 2 && run.player->loopPhase.load() != 3; }));
  run.Step();
  JudgeLoops(run, loops + 2);
  EXPECT_EQ(run.stalls, 0) << "a render waited in vain for its frames";
}

// A 4 s clip (silent, or with sound of its length) played into one of the loop's states: the display
// stands in the pass, then the demuxer comes to the state (it reads the rest of a pass into its
// queues without the display). 0: reading the pass shown; 1: held at that pass's tail (the demuxer's
// second turn, into the first set for the third pass, held: the display shows the second pass with
// its tail read and the next pass unread); 2: the next pass read; 3: the display blending, a third
// of the way in.
inline testing::AssertionResult PlayIntoLoopState(std::unique_ptr<LoopPlayer>* made, zeGfxDevice* device,
                                                  ze::ScopedManualAudioClients& clients, int phase,
                                                  double sound) {
  LoopPlayer::Options options;
  options.sound = sound;
  if (phase == 1) options.heldTurn = 2;
  *made = std::make_unique<LoopPlayer>(device, clients, options);
  LoopPlayer& run = **made;
  if (!run.opened) return testing::AssertionFailure() << "the loop did not open";
  run.Play();
  const double in = run.In();
  auto reached = [&] {
    switch (phase) {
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
  if (!run.StepUntil(reached)) return testing::AssertionFailure() << "the display never came there";
  // Held at its tail, the demuxer has the phase at 1 where it read the tail after the blend (0), and
  // leaves it where it read it before (2, 3).
  zeMediaPlayer& p = *run.player;
  if (WaitFor([&] { return phase == 1 ? run.GateHeld() : p.loopPhase.load() == phase; }, kWaitMs))
    return testing::AssertionSuccess();
  return testing::AssertionFailure() << "the demuxer never came to the state: phase " << p.loopPhase.load()
                                     << ", demux set " << p.demuxSet << ", shown set " << p.currentSet.load()
                                     << ", flushes " << p.flushRequest[0].load() << p.flushRequest[1].load()
                                     << ", packets " << p.videoSets[0].packetQueue->GetCount() << "/"
                                     << p.videoSets[1].packetQueue->GetCount() << ", frames "
                                     << p.FrameQueue(0)->GetCount() << "/" << p.FrameQueue(1)->GetCount();
}

// A road to a loop point: the clip, its sound and its display, the loop points it must pass, and the
// renders the demuxer is late by at its second turn.
struct LoopRoad {
  const char* what;
  LoopPlayer::Options options;
  int loops, late;
};

// Plays the road to its loop points and judges them (zeMediaPlayerLoopTest.cpp).
void RunLoopRoad(zeGfxDevice* device, ze::ScopedManualAudioClients& clients, const LoopRoad& c);

}  // namespace crossfadesteps
