// Worker threads, frame selection on the test clock, queue sizes, codec opening and the fill player.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "PlayerFixture.h"
#include "support/ThreadState.h"
#include "zeapi/base/zeBufferQueue.h"
#include "zeapi/gfx/device/zeTexture.h"
#include "zeapi/player/zeMediaFFmpeg.h"

namespace {

using playertest::LogCapture;
using playertest::Media;
using playertest::PlayerTest;
using playertest::WaitFor;

using MediaPlayerThreads = PlayerTest;

// Pops every frame the decoder queues (releasing its hold) and returns their times.
std::vector<double> TakeFrames(zeMediaPlayer& player, int set, int count, int milliseconds = 10000) {
  std::vector<double> times;
  WaitFor(
      [&] {
        void* pointer = nullptr;
        while (player.FrameQueue(set)->TryPop(&pointer) == 0) {
          auto* slot = static_cast<videoFrameSlot*>(pointer);
          times.push_back(slot->time);
          player.ReleaseFrameHold(slot->buffer);
        }
        return static_cast<int>(times.size()) >= count;
      },
      milliseconds);
  return times;
}

// The drop case: clock 10.100, frames 10.000/10.040/10.080 at 25 fps (slack 0.041): the first two
// are late by more than their limits and dropped, 10.080 is shown.
TEST_F(MediaPlayerThreads, LateFramesAreDroppedUntilOneWithinTheSlack) {
  auto player = Open("h264_aac.mp4");
  player->Seek(9.96, true);
  ASSERT_EQ(player->UpdateShownFrame(false), 0);
  EXPECT_NEAR(player->ShownFrame()->time, 9.96, 1e-6);
  ASSERT_TRUE(WaitFor([&] { return player->FrameQueue(0)->GetCount() >= 3; }));
  Client()->clock = 10.100;
  player->Play();
  ASSERT_EQ(player->UpdateShownFrame(false), 0);
  EXPECT_NEAR(player->ShownFrame()->time, 10.08, 1e-6);
  EXPECT_EQ(player->GetDropCount(), 2);
  EXPECT_NEAR(player->GetPosition(), 10.08, 1e-6);
  // A frame half a frame or more ahead of the clock waits.
  ASSERT_TRUE(WaitFor([&] { return player->FrameQueue(0)->GetCount() >= 1; }));
  EXPECT_NE(player->UpdateShownFrame(false), 0);
  Client()->clock = 10.12;
  EXPECT_EQ(player->UpdateShownFrame(false), 0);
  EXPECT_NEAR(player->ShownFrame()->time, 10.12, 1e-6);
}

// The clock far ahead of every decoded frame (a starved decoder on a loaded machine): the queue
// runs empty while late frames are dropped. The last one is shown, and the position names the frame
// shown: a pause now holds the picture its status reports.
TEST_F(MediaPlayerThreads, TheLastLateFrameIsShownWhenTheQueueRunsEmpty) {
  auto player = Open("h264_aac.mp4");
  player->Seek(4.0, true);
  ASSERT_EQ(player->UpdateShownFrame(false), 0);
  ASSERT_TRUE(WaitFor([&] { return player->FrameQueue(0)->GetCount() >= 3; }));
  Client()->clock = 11.0;
  player->Play();
  ASSERT_EQ(player->UpdateShownFrame(false), 0);
  EXPECT_GT(player->ShownFrame()->time, 4.0);
  EXPECT_LT(player->ShownFrame()->time, 11.0);
  EXPECT_DOUBLE_EQ(player->GetPosition(), player->ShownFrame()->time);
  EXPECT_GE(player->GetDropCount(), 2);
  player->Pause();
  EXPECT_NE(player->UpdateShownFrame(false), 0) << "paused: the picture stays";
  EXPECT_DOUBLE_EQ(player->GetPosition(), player->ShownFrame()->time);
}

// Paused after an exact seek, exactly one frame (the target's) is shown, equal to ffmpeg's at 4.0.
TEST_F(MediaPlayerThreads, ExactSeekShowsTheTargetFrameOnce) {
  auto player = Open("h264_aac.mp4");
  player->Seek(4.0, true);
  ASSERT_EQ(player->UpdateShownFrame(false), 0);
  EXPECT_NEAR(player->ShownFrame()->time, 4.0, 1e-6);
  tavtest::ScratchDir scratch;
  const auto reference = tavtest::RunCommand("ffmpeg -v error -ss 4.0 -i '" + Media("h264_aac.mp4") +
                                             "' -frames:v 1 -f rawvideo -pix_fmt yuv420p -");
  const zeTexture* luma = player->ShownFrame()->buffer->planeTextures[0];
  ASSERT_EQ(reference.output.size(), 160u * 120u * 3 / 2);
  int differing = 0;
  for (int y = 0; y < 120; ++y)
    for (int x = 0; x < 160; ++x)
      differing += luma->desc.buffer[y * luma->desc.pitch + x] != static_cast<uint8_t>(reference.output[y * 160 + x]);
  EXPECT_EQ(differing, 0);
  // The clock stands (paused): no second frame.
  ASSERT_TRUE(WaitFor([&] { return player->FrameQueue(0)->GetCount() >= 2; }));
  Client()->clock = 0.0;
  EXPECT_NE(player->UpdateShownFrame(false), 0);
}

// Plain loop with the out point in a group of pictures, and a loop at the end of the file (which
// ends before its own out point would be passed): frames never go beyond out + 1.25 frames and the
// next pass starts at the in point.
TEST_F(MediaPlayerThreads, PlainLoopsStayInsideTheWindow) {
  struct Case {
    double out;  // 0: the file's own
  } cases[] = {{1.5}, {0.0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.out);
    auto player = std::make_unique<zeMediaPlayer>(device.get());
    _playbackBehaviorProps loop;
    loop.behavior = 1;
    player->SetPlaybackBehavior(&loop);
    if (c.out > 0) player->SetInOut(0.0, c.out);
    ASSERT_EQ(player->Open(Media("vp9.webm")), 0);
    const double out = player->outPoint.load();
    player->Play();
    const std::vector<double> times = TakeFrames(*player, 0, 200);
    ASSERT_GE(times.size(), 200u);
    int passes = 1;
    for (size_t i = 0; i < times.size(); ++i) {
      EXPECT_LE(times[i], out + 1.25 * player->frameDuration + 1e-9);
      if (i > 0 && times[i] < times[i - 1]) {
        ++passes;
        EXPECT_NEAR(times[i], 0.0, 1e-9);
      }
    }
    EXPECT_GE(passes, 2);
  }
}

// Crossfade loop: two decoder sets; the old set drains past the out point, the new one starts at
// the in point; neither queues a frame beyond out + 1.25 frames + the crossfade.
TEST_F(MediaPlayerThreads, CrossfadeLoopFillsBothSets) {
  auto player = std::make_unique<zeMediaPlayer>(device.get());
  player->SetHardwareDecodeRequested(true);
  _playbackBehaviorProps loop;
  loop.behavior = 1;
  loop.softLoop = 1;
  loop.softLoopDuration = 0.5f;
  player->SetPlaybackBehavior(&loop);
  LogCapture log;
  ASSERT_EQ(player->Open(Media("h264_aac.mp4")), 0);
  ASSERT_TRUE(player->crossfadeLoop);
  const double out = player->outPoint.load();
  const double limit = out + 1.25 * player->frameDuration + player->crossfadeDuration + 1e-9;
  player->Play();
  std::vector<double> set0, set1;
  ASSERT_TRUE(WaitFor(
      [&] {
        for (int set = 0; set < 2; ++set) {
          auto& times = set == 0 ? set0 : set1;
          void* pointer = nullptr;
          while (player->FrameQueue(set)->TryPop(&pointer) == 0) {
            auto* slot = static_cast<videoFrameSlot*>(pointer);
            times.push_back(slot->time);
            player->ReleaseFrameHold(slot->buffer);
          }
        }
        return set1.size() >= 20;
      },
      20000));
  for (double t : set0) EXPECT_LE(t, limit);
  for (double t : set1) EXPECT_LE(t, limit);
  EXPECT_NEAR(set1.front(), 0.0, 1e-9);
  // Crossfade loops never ask for hardware decoding.
  EXPECT_EQ(log.Count("Max HW decode limit exceeded"), 0);
  EXPECT_GT(player->GetAudioPacketDepth(), 0);
  EXPECT_EQ(player->GetAudioPacketDepth(), static_cast<int>(25 * 8 * 5));
}

// Play once: the end of the file drains the decoder, so the last frame arrives.
TEST_F(MediaPlayerThreads, PlayOnceDrainsTheDecoderAtTheEnd) {
  auto player = Open("h264_10bit.mp4");
  player->Play();
  const std::vector<double> times = TakeFrames(*player, 0, 75);
  ASSERT_EQ(times.size(), 75u);
  EXPECT_NEAR(times.back(), 2.96, 1e-9);
}

// Holds a player's buffer lock on a thread of its own (a decode thread takes it on its way out)
// until `letGo` holds, or for at most a minute; `last` runs just before it lets go. Joined at the
// latest by the destructor, before the player can be freed.
class BufferLockHolder {
 public:
  BufferLockHolder(std::recursive_mutex& lock, std::function<bool()> letGo, std::function<void()> last = {})
      : thread_([this, &lock, letGo, last] {
          std::unique_lock<std::recursive_mutex> held(lock);
          held_ = true;
          WaitFor(letGo, 60000);
          if (last) last();
        }) {}
  ~BufferLockHolder() { Join(); }
  bool WaitHeld() { return WaitFor([&] { return held_.load(); }, 60000); }
  void Join() {
    if (thread_.joinable()) thread_.join();
  }

 private:
  std::atomic<bool> held_{false};
  std::thread thread_;
};

// A playing player whose stop waits only a few milliseconds for each worker.
std::unique_ptr<zeMediaPlayer> PlayingWithAShortStop(std::unique_ptr<zeMediaPlayer> player) {
  player->stopWaitMs = 5;
  player->Play();
  EXPECT_TRUE(WaitFor([&] { return player->FrameQueue(0)->GetCount() >= 1; }, 60000));
  return player;
}

// A worker that outlasts the stop's bounded wait (its decode thread is held on the buffer lock) is
// waited for: the player's memory, the queues and the device the thread uses go only after it has
// ended.
TEST_F(MediaPlayerThreads, DestroyingWaitsForAWorkerThatOutlastsTheStopWait) {
  LogCapture log;
  auto player = PlayingWithAShortStop(Open("h264_aac.mp4"));
  std::atomic<bool> destroyed{false}, destroyedWhileHeld{false};
  BufferLockHolder holder(
      player->BufferLock(), [&] { return log.Count("did not stop in time; waiting for them") == 1; },
      [&] { destroyedWhileHeld = destroyed.load(); });
  ASSERT_TRUE(holder.WaitHeld());
  player.reset();
  destroyed = true;
  holder.Join();
  EXPECT_EQ(log.Count("did not stop in time; waiting for them"), 1);
  EXPECT_FALSE(destroyedWhileHeld.load()) << "the player went while its decode thread still ran";
}

// The collector's release pass never frees what a worker still uses: after a stop that ran out of
// time it keeps the player's resources, a further pass only looks (no new wait), and the first pass
// after the worker has ended lets everything go.
TEST_F(MediaPlayerThreads, ReleaseWaitsOnceAndFreesOnlyAfterTheWorkersEnded) {
  LogCapture log;
  auto player = PlayingWithAShortStop(Open("h264_aac.mp4"));
  std::atomic<bool> release{false};
  BufferLockHolder holder(player->BufferLock(), [&] { return release.load(); });
  ASSERT_TRUE(holder.WaitHeld());
  const std::string late = "Thread is taking too long to exit";
  player->ReleaseGfxResources();
  const int lateAfterFirst = log.Count(late);
  player->ReleaseGfxResources();
  const int lateAfterSecond = log.Count(late);
  const bool keptWhileRunning = player->NeedsGfxResourcesReleased() && !player->WorkersEnded();
  release = true;
  holder.Join();
  EXPECT_GT(lateAfterFirst, 0);
  EXPECT_EQ(lateAfterSecond, lateAfterFirst) << "a pass after the stop ran out waited again";
  EXPECT_TRUE(keptWhileRunning);
  ASSERT_TRUE(WaitFor([&] { return player->WorkersEnded(); }, 60000));
  player->ReleaseGfxResources();
  EXPECT_FALSE(player->NeedsGfxResourcesReleased());
  EXPECT_TRUE(player->IsReadyForRelease());
}

TEST_F(MediaPlayerThreads, QueueSizesFollowTheFrameRate) {
  auto progressive = Open("h264_aac.mp4");
  EXPECT_EQ(progressive->FrameQueue(0)->GetCapacity(), 6);
  EXPECT_EQ(progressive->VideoPacketQueue(0)->GetCapacity(), static_cast<int>(25 * 3.5));
  EXPECT_EQ(progressive->GetAudioPacketDepth(), 25 * 8);
  EXPECT_EQ(progressive->SampleQueue(0, 0)->GetCapacity(), 25 * 8 / 2);
  // The field order is known once the decoder opened.
  auto interlaced = std::make_unique<zeMediaPlayer>(device.get());
  zeRendererProps output;
  output.frameRate = 60.0f;
  interlaced->SetRendererProps(&output);
  ASSERT_EQ(interlaced->Open(Media("interlaced.mpg")), 0);
  ASSERT_TRUE(WaitFor([&] { return interlaced->deinterlaceMode != 0; }));
  EXPECT_EQ(interlaced->deinterlaceMode, 1);  // top field first
  EXPECT_EQ(interlaced->FrameQueue(0)->GetCapacity(), 12);
  EXPECT_TRUE(interlaced->frameDoubling);     // 25 fps on a 60 Hz output
}

// The decode thread flushes its packet queue while the demux thread is writing a packet into a slot
// it acquired: the packets queued before go, the one being written arrives whole.
TEST(MediaPacketQueue, AFlushKeepsThePacketBeingWritten) {
  zeBufferQueue queue;
  constexpr int kSlots = 8;
  queue.Init(kSlots);
  std::vector<mediaPacketEntry> entries(kSlots);
  for (int i = 0; i < kSlots; ++i) {
    entries[i].packet = av_packet_alloc();
    queue.SetBuffer(&entries[i], i);
  }
  AVBufferRef* payload = av_buffer_alloc(16);
  auto write = [&](void* slot, int64_t pts) {
    auto* entry = static_cast<mediaPacketEntry*>(slot);
    entry->packet->buf = av_buffer_ref(payload);
    entry->packet->data = entry->packet->buf->data;
    entry->packet->size = 16;
    entry->packet->pts = pts;
    entry->hasPacket = 1;
  };
  for (int pts = 0; pts < 3; ++pts) {
    void* slot = nullptr;
    ASSERT_EQ(queue.AcquireWrite(&slot, 10, 1), 0);
    write(slot, pts);
    queue.ReleaseWrite(false);
  }
  void* held = nullptr;
  ASSERT_EQ(queue.AcquireWrite(&held, 10, 1), 0);
  EXPECT_EQ(ze::media::DiscardQueuedPackets(&queue), 3);
  write(held, 3);
  queue.ReleaseWrite(false);
  void* popped = nullptr;
  ASSERT_EQ(queue.Pop(&popped, 10), 0);
  EXPECT_EQ(popped, held);
  EXPECT_EQ(static_cast<mediaPacketEntry*>(popped)->packet->pts, 3);
  EXPECT_EQ(av_buffer_get_ref_count(payload), 2);  // ours and the packet still queued
  EXPECT_NE(queue.Pop(&popped, 1), 0);
  for (auto& entry : entries) av_packet_free(&entry.packet);
  av_buffer_unref(&payload);
}

// With hardware decoding requested, an OpenGL device refuses the claim: the fallback line once per
// open and software decoding. Interlaced MPEG-2 clears the request before asking.
TEST_F(MediaPlayerThreads, HardwareRequestsFallBackToSoftware) {
  struct Case {
    const char* file;
    int fallbackLines;
  } cases[] = {{"h264_aac.mp4", 1}, {"vp9.webm", 1}, {"interlaced.mpg", 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    LogCapture log;
    auto player = std::make_unique<zeMediaPlayer>(device.get());
    player->SetHardwareDecodeRequested(true);
    ASSERT_EQ(player->Open(Media(c.file)), 0);
    EXPECT_TRUE(player->WaitUntilReady());
    EXPECT_EQ(log.Count("Max HW decode limit exceeded, falling back to SW"), c.fallbackLines);
    EXPECT_FALSE(player->hwDecodeActive);
    EXPECT_EQ(player->videoSets[0].hwDecodeClaim.load(), 0);
  }
}

// A device that grants the claim: FFmpeg has no D3D11VA device here, so the fallback returns the
// claim to the device at once and decodes in software.
class GrantingDevice : public zeGfxDeviceGL {
 public:
  explicit GrantingDevice(zeGLContextObj* context)
      : zeGfxDeviceGL(zeGfxObjectFactory::GetFactory(kGfxDeviceOpenGL), context, ZE_GLSL_DIR) {
    Initialize(64, 64, 32, nullptr);
  }
  int64_t ReserveHardwareDecode(int width, int height, int) override {
    ++granted;
    return int64_t{width} * height + 1;
  }
  void ReleaseHardwareDecode(int64_t claim, int, int) override {
    if (claim != 0) ++released;
  }
  std::atomic<int> granted{0}, released{0};
};

TEST_F(MediaPlayerThreads, AGrantedClaimWithoutAHardwareDeviceIsReturned) {
  GrantingDevice granting(context->get());
  LogCapture log;
  auto player = std::make_unique<zeMediaPlayer>(&granting);
  player->handToGPU = false;
  player->SetHardwareDecodeRequested(true);
  ASSERT_EQ(player->Open(Media("h264_aac.mp4")), 0);
  EXPECT_TRUE(player->WaitUntilReady());
  EXPECT_EQ(granting.granted.load(), 1);
  EXPECT_EQ(granting.released.load(), 1);
  EXPECT_EQ(player->videoSets[0].hwDecodeClaim.load(), 0);
  EXPECT_EQ(log.Count("Max HW decode limit exceeded, falling back to SW"), 1);
  player.reset();
  EXPECT_EQ(granting.released.load(), 1);
}

TEST_F(MediaPlayerThreads, EightPlayersNeverOverlapInsideTheCodecLock) {
  std::vector<std::unique_ptr<zeMediaPlayer>> players;
  for (int i = 0; i < 8; ++i) players.push_back(std::make_unique<zeMediaPlayer>(device.get()));
  std::vector<std::thread> threads;
  std::atomic<int> opened{0};
  for (auto& player : players)
    threads.emplace_back([&] { opened += player->Open(Media(opened.load() % 2 ? "vp9.webm" : "h264_aac.mp4")) == 0; });
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(opened.load(), 8);
  for (auto& player : players) EXPECT_TRUE(player->WaitUntilReady());
  EXPECT_EQ(zeMediaPlayer::CodecOpenMaxInside(), 1);
}

// Two fills sharing a player do its per-frame work once per frame number.
TEST_F(MediaPlayerThreads, FillPlayerRunsOncePerFrameNumber) {
  zeMediaFillBasePlayer player(device.get());
  player.handToGPU = false;
  ASSERT_EQ(player.Open(Media("vp9.webm")), 0);
  for (long frame : {10L, 10L, 11L, 11L, 11L, 12L}) {
    player.RenderSetup(frame / 25.0, frame);
    player.PreRender(frame / 25.0, frame);
  }
  EXPECT_EQ(player.renderSetupRuns, 3);
  EXPECT_EQ(player.preRenderRuns, 3);
}

// Audio: an exact seek drops what lies before the target less half a frame; play rate 2 resamples
// to 24 kHz (half as many samples per second of media); audio 2 s short of its looping video is
// followed by 20 silent chunks of 0.1 s.
TEST_F(MediaPlayerThreads, ExactSeekDropsAudioBeforeTheTarget) {
  auto player = Open("h264_aac.mp4");
  player->Seek(10.0, true);
  // Play clears the seek's drop flags, and the seek returns once the video has its frame: on a loaded
  // machine the audio may not have reached the target by then. What this checks is the drop, so the
  // audio is let reach the target first.
  ASSERT_TRUE(WaitFor([&] {
    std::lock_guard<zeCriticalSection> guard(player->scrubFlagsLock);
    return (player->scrubFlags & 2) == 0;
  }));
  player->Play();
  double first = -1.0;
  ASSERT_TRUE(WaitFor([&] {
    Client()->Drain(0, [&](const double*, int, double time) {
      if (first < 0) first = time;
    });
    TakeFrames(*player, 0, 0, 0);
    return first >= 0;
  }));
  EXPECT_GE(first, 9.98);
  EXPECT_LT(first, 10.05);
}

TEST_F(MediaPlayerThreads, PlayRateTwoResamplesTo24kHz) {
  auto withAudio = Open("h264_aac.mp4");
  withAudio->SetPlayRate(2.0f);
  withAudio->Play();
  int64_t frames = 0;
  ASSERT_TRUE(WaitFor([&] {
    Client()->Drain(0, [&](const double*, int bytes, double) { frames += bytes / 16; });
    TakeFrames(*withAudio, 0, 0, 0);
    return frames >= 24000 * 4;
  }, 20000));
  int64_t rate = 0;
  ASSERT_TRUE(withAudio->audioSets[0].resamplers[0]);
  av_opt_get_int(withAudio->audioSets[0].resamplers[0], "out_sample_rate", 0, &rate);
  EXPECT_EQ(rate, 24000);
  EXPECT_FLOAT_EQ(withAudio->GetPlayRate(), 2.0f);
}

// The decode thread of a cued player fills its sample queue (4 s of sound at 25 fps) and waits on it
// full: a rate set now finds seconds of sound made at the old rate. None of it plays: from the rate's
// setting on, every buffer holds 24 kHz worth of its media time (an AAC frame of 1024 samples at
// 44.1 kHz: 557 samples, against 1115 at rate 1), from the player's position on.
TEST_F(MediaPlayerThreads, ARateSetWhileTheSoundQueueIsFullReachesEverySampleAfterIt) {
  auto player = Open("h264_aac.mp4");
  zeBufferQueue* queue = player->SampleQueue(0, 0);
  ASSERT_TRUE(WaitFor([&] { return queue->GetFreeCount() == 0; }, 20000));
  pid_t decoder = 0;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    std::ifstream comm(task.path() / "comm");
    std::string name;
    std::getline(comm, name);
    if (name.rfind("decodeAudio", 0) == 0) decoder = static_cast<pid_t>(std::stoi(task.path().filename().string()));
  }
  ASSERT_NE(decoder, 0);
  ASSERT_TRUE(tavtest::WaitUntilSleeping(decoder));
  player->SetPlayRate(2.0f);
  player->Play();
  int buffers = 0, atTheOldRate = 0;
  double first = -1.0;
  int64_t frames = 0;
  ASSERT_TRUE(WaitFor(
      [&] {
        Client()->Drain(0, [&](const double*, int bytes, double time) {
          if (first < 0.0) first = time;
          atTheOldRate += bytes / 16 >= 600;
          frames += bytes / 16;
          ++buffers;
        });
        TakeFrames(*player, 0, 0, 0);
        return frames >= 24000 * 2;
      },
      20000));
  EXPECT_EQ(atTheOldRate, 0) << "of " << buffers;
  EXPECT_LT(first, 0.05);
  EXPECT_FLOAT_EQ(player->GetPlayRate(), 2.0f);
  EXPECT_DOUBLE_EQ(Client()->rate.load(), 2.0);
}

TEST_F(MediaPlayerThreads, ShortAudioIsFollowedBySilenceWhenLooping) {
  auto player = std::make_unique<zeMediaPlayer>(device.get());
  _playbackBehaviorProps loop;
  loop.behavior = 1;
  player->SetPlaybackBehavior(&loop);
  ASSERT_EQ(player->Open(Media("short_audio.mp4")), 0);
  player->Play();
  // The silence runs from where the 2 s of sound ended to the picture's end at 4 s, and the next pass's
  // sound follows it: the run is judged once it has ended, in seconds (its last buffer is as long as what
  // is left, the sound's end lying a few samples off 2 s after the codec's priming).
  double run = 0.0, ended = 0.0;
  ASSERT_TRUE(WaitFor(
      [&] {
        Client()->Drain(0, [&](const double* samples, int bytes, double) {
          bool zero = bytes > 0;
          for (int i = 0; zero && i < bytes / 8; ++i) zero = samples[i] == 0.0;
          if (zero) {
            run += bytes / 8 / 48000.0;
          } else {
            if (run > ended) ended = run;
            run = 0.0;
          }
        });
        TakeFrames(*player, 0, 0, 0);
        return ended >= 1.5;
      },
      20000));
  EXPECT_NEAR(ended, 2.0, 0.01);
}

// The audio client holds a file's clock: a loop set or ended after the open reaches it.
TEST_F(MediaPlayerThreads, ALoopSetAfterTheOpenReachesTheAudioClock) {
  auto player = std::make_unique<zeMediaPlayer>(device.get());
  ASSERT_EQ(player->Open(Media("short_audio.mp4")), 0);
  ASSERT_NE(Client(), nullptr);
  EXPECT_EQ(Client()->looping.load(), 0);
  _playbackBehaviorProps behaviour;
  behaviour.behavior = 1;
  player->SetPlaybackBehavior(&behaviour);
  EXPECT_EQ(Client()->looping.load(), 1);
  behaviour.behavior = 0;
  player->SetPlaybackBehavior(&behaviour);
  EXPECT_EQ(Client()->looping.load(), 0);
}

// The crossfade mix: the old set's samples up to the out point, then the new set's from the in
// point; the buffer that covers the in point reaches the mix once.
TEST_F(MediaPlayerThreads, CrossfadeMixSwitchesSetsAtTheOutPoint) {
  auto player = std::make_unique<zeMediaPlayer>(device.get());
  _playbackBehaviorProps loop;
  loop.behavior = 1;
  loop.softLoop = 1;
  loop.softLoopDuration = 0.5f;
  player->SetPlaybackBehavior(&loop);
  player->SetInOut(0.0, 4.0);
  ASSERT_EQ(player->Open(Media("h264_aac.mp4")), 0);
  player->Play();
  struct Piece {
    double time, end;
  };
  std::vector<Piece> pieces;
  const double perByte = 1.0 / (2 * 384000.0);  // stereo at rate 1
  size_t switchAt = 0;
  ASSERT_TRUE(WaitFor(
      [&] {
        Client()->Drain(0, [&](const double*, int bytes, double time) {
          pieces.push_back({time, time + bytes * perByte});
          if (!switchAt && pieces.size() > 1 && time < pieces[pieces.size() - 2].time) switchAt = pieces.size() - 1;
        });
        TakeFrames(*player, 0, 0, 0);
        TakeFrames(*player, 1, 0, 0);
        return switchAt && pieces.size() > switchAt + 20;
      },
      20000));
  const double out = player->outPoint.load();
  EXPECT_NEAR(pieces[switchAt - 1].end, out, 1.0 / 48000);
  EXPECT_EQ(pieces[switchAt].time, player->inPoint.load());
  for (size_t i = switchAt + 1; i < pieces.size(); ++i) {
    EXPECT_GT(pieces[i].time, pieces[i - 1].time) << i;
    // The buffer stamped with the in point may have started up to a frame before it.
    EXPECT_NEAR(pieces[i].time, pieces[i - 1].end, i == switchAt + 1 ? 0.025 : 2.0 / 48000) << i;
  }
}

}  // namespace
