// The player record: construction and release, the start and stop of the worker threads, the
// transport operations the workers and frame selection need, and the fill-player variant.
#include "zeapi/player/zeMediaPlayer.h"

#include <algorithm>
#include <cmath>
#include <mutex>

#include "zeapi/base/zeFile.h"
#include "zeapi/base/zeMessage.h"
#include "zeapi/gfx/device/zeGfxDevice.h"
#include "zeapi/gfx/device/zeTexture.h"
#include "zeapi/gfx/image/zeHEIC.h"
#include "zeapi/gfx/image/zeICCProfileInfo.h"
#include "zeapi/gfx/image/zeJPG.h"
#include "zeapi/player/zeMediaFFmpeg.h"

zeMediaPlayer::zeMediaPlayer(zeGfxDevice* device) : zeBasePlayer(device) {
  iccProfile = std::make_unique<zeICCProfileInfo>();
  objectKind = 1;
  seekTarget = -10.0;
  // The conversion multiplies the alpha in when the device composes premultiplied: drawn with straight
  // blending, a picture with alpha would be multiplied twice.
  blendMode = device && device->alphaDefinesFlag ? 2 : 1;
}

zeMediaPlayer::~zeMediaPlayer() {
  UnlistLive();
  // The workers stop first: they use every queue, codec context and buffer below, the frame
  // allocator reads the colour profile holder, and the decoders call the device.
  if (streamInfoRead) {
    seekDoneEvent.Signal();
    if (StopWorkers() != 0) {
      zeMessage(kMessageTypeError, "Media workers of %s did not stop in time; waiting for them",
                utf8Path.c_str());
      JoinWorkers();
    }
  }
  DeleteConversion();
  if (demuxerOpen) {
    CloseFile();
    demuxerOpen = 0;
  }
  audioClient.reset();
  FreeQueuesAndEntries();
  FreeBufferGroups();
  iccProfile.reset();
  delete stillSource;
  stillSource = nullptr;
}

void zeMediaPlayer::StopForExit() {
  seekDoneEvent.Signal();
  if (StopWorkers() == 0) CloseDecoders();
}

void zeMediaPlayer::CloseDecoders() {
  std::lock_guard<zeCriticalSection> codec(CodecOpenLock());
  for (auto& set : videoSets) {
    if (set.codecContext) avcodec_free_context(&set.codecContext);
    if (set.scaler) sws_freeContext(set.scaler);
    set.scaler = nullptr;
  }
  for (auto& set : audioSets)
    for (AVCodecContext*& context : set.codecContexts)
      if (context) avcodec_free_context(&context);
}

void zeMediaPlayer::FreeQueuesAndEntries() {
  CloseDecoders();
  for (auto& set : videoSets) {
    for (auto& entry : set.packetEntries) av_packet_free(&entry.packet);
    set.packetEntries.clear();
    set.frameQueue.reset();
    set.packetQueue.reset();
    av_frame_free(&set.frame);
  }
  for (auto& set : audioSets) {
    for (auto& entry : set.packetEntries) av_packet_free(&entry.packet);
    set.packetEntries.clear();
    for (int i = 0; i < kMaxAudioStreams; ++i) {
      set.sampleQueues[i].reset();
      set.packetQueues[i].reset();
      for (auto& sample : set.sampleBuffers[i]) std::free(sample.lpData);
      set.sampleBuffers[i].clear();
      swr_free(&set.resamplers[i]);
    }
    av_frame_free(&set.frame);
  }
  for (int i = 0; i < kMaxAudioStreams; ++i) {
    mixQueues[i].reset();
    for (auto& sample : mixSamples[i]) std::free(sample.lpData);
    mixSamples[i].clear();
  }
  av_packet_free(&demuxPacket);
}

void zeMediaPlayer::CloseFile() {
  std::lock_guard<zeCriticalSection> codec(CodecOpenLock());
  ReleaseShownFrame();
  for (int set = 0; set < SetsInUse(); ++set) DrainVideoEntries(set);
  for (int set = 0; set < SetsInUse(); ++set)
    for (int i = 0; i < audioStreamCount; ++i) DrainAudioEntries(set, i);
  if (formatContext) avformat_close_input(&formatContext);
  if (ioContext) {
    av_freep(&ioContext->buffer);
    avio_context_free(&ioContext);
    ioBuffer = nullptr;
  }
}

int zeMediaPlayer::Create(int x, int y, int width, int height, float angle, zeTexScaleMode) {
  posX = x;
  posY = y;
  createdWidth = width;
  createdHeight = height;
  baseWidth = width;
  baseHeight = height;
  zeTexObj::rotation = angle;
  return 0;
}

// The decode thread sizes the output from the rotation once its decoder opens. A still is decoded
// by Open itself: a rotation given after it sizes the output at once, so that the picture is
// turned into a target of its turned size rather than stretched over the unturned one.
void zeMediaPlayer::SetInitialRotation(int degrees) {
  {
    std::lock_guard<zeCriticalSection> guard(geometryLock);
    nativeRotation = degrees;
    requestedNativeRotation = degrees;
  }
  if (stillImageKind != 0) UpdateOutputSize();
}

// The conversion turns the picture, then mirrors it: a turn after a mirrored orientation goes the
// other way before the mirror.
void zeMediaPlayer::OrientStill(int nativeDegrees) {
  if (stillImageKind == 0) return;
  const int turn = exifMirrored ? rotation - nativeDegrees : rotation + nativeDegrees;
  SetInitialRotation(((turn % 360) + 360) % 360);
}

int zeMediaPlayer::DemuxState() {
  std::lock_guard<zeCriticalSection> guard(stateLock);
  return demuxState;
}

void zeMediaPlayer::SetState(int value) {
  {
    std::lock_guard<zeCriticalSection> guard(stateLock);
    if (demuxState >= 99) return;
    demuxState = value;
    for (auto& set : videoSets)
      if (set.state < 100) set.state = value;
    for (auto& set : audioSets)
      if (set.state < 100) set.state = value;
  }
  stateEvent.Signal();
}

void zeMediaPlayer::StartWorkers() {
  ListLive();
  SetState(7);
  StartVideoDecodeThreads();
  StartAudioDecodeThreads();
  StartDemuxThread();
}

void zeMediaPlayer::StartVideoDecodeThreads() {
  // The queues are sized before a decoder opens: the field order comes from the stream information.
  if (formatContext && videoStreamIndex >= 0)
    deinterlaceMode = DeinterlaceModeFor(formatContext->streams[videoStreamIndex]->codecpar->field_order);
  for (int set = 0; set < SetsInUse(); ++set) {
    videoDecoderProcess& process = videoSets[set];
    int n = deinterlaceMode != 0 ? 12 : 6;
    if (frameRate > 61.0) n *= 2;
    // One frame ahead of the one shown (the reserve's two slots are never filled): each queued frame
    // of a huge canvas holds a canvas.
    if (HugeCanvas()) n = 3;
    process.frameQueue = std::make_unique<zeBufferQueue>();
    process.frameQueue->SetReserve(2);
    process.frameQueue->Init(n);
    const int m = std::max(n, static_cast<int>(frameRate * 3.5));
    process.packetQueue = std::make_unique<zeBufferQueue>();
    process.packetQueue->Init(m);
    process.packetEntries.assign(static_cast<size_t>(m), mediaPacketEntry{});
    for (int i = 0; i < m; ++i) {
      process.packetEntries[i].packet = av_packet_alloc();
      process.packetQueue->SetBuffer(&process.packetEntries[i], i);
    }
    process.thread = std::make_unique<zeThread>(
        80, this, [this, set](void*) { VideoDecodeThread(set); }, "decodeVideo:" + utf8Path);
  }
}

void zeMediaPlayer::StartAudioDecodeThreads() {
  if (audioStreamCount == 0) return;
  const int n = static_cast<int>(frameRate * 8.0 * (crossfadeLoop ? 5.0 : 1.0));
  audioPacketDepth = n;
  const int samples = crossfadeLoop ? n / 5 : n / 2;
  for (int set = 0; set < SetsInUse(); ++set) {
    audioDecoderProcess& process = audioSets[set];
    process.packetEntries.assign(static_cast<size_t>(n) * audioStreamCount, mediaPacketEntry{});
    for (int i = 0; i < audioStreamCount; ++i) {
      const int channels = process.codecContexts[i]->ch_layout.nb_channels;
      process.packetQueues[i] = std::make_unique<zeBufferQueue>();
      process.packetQueues[i]->Init(n);
      for (int k = 0; k < n; ++k) {
        mediaPacketEntry& entry = process.packetEntries[static_cast<size_t>(i) * n + k];
        entry.packet = av_packet_alloc();
        process.packetQueues[i]->SetBuffer(&entry, k);
      }
      auto makeSampleQueue = [samples, channels](std::unique_ptr<zeBufferQueue>& queue,
                                                 std::vector<mediaSampleBuffer>& buffers) {
        queue = std::make_unique<zeBufferQueue>();
        queue->Init(samples);
        queue->mode = channels;
        buffers.assign(static_cast<size_t>(samples), mediaSampleBuffer{});
        for (int k = 0; k < samples; ++k) queue->SetBuffer(&buffers[k], k);
      };
      makeSampleQueue(process.sampleQueues[i], process.sampleBuffers[i]);
      if (set == 0) {
        if (crossfadeLoop) {
          makeSampleQueue(mixQueues[i], mixSamples[i]);
          if (audioClient) audioClient->AddSource(i, mixQueues[i].get(), channels);
        } else if (audioClient) {
          audioClient->AddSource(i, process.sampleQueues[i].get(), channels);
        }
      }
    }
    process.thread = std::make_unique<zeThread>(
        51, this, [this, set](void*) { AudioDecodeThread(set); }, "decodeAudio:" + utf8Path);
  }
  if (crossfadeLoop)
    mixThread = std::make_unique<zeThread>(
        51, this, [this](void*) { AudioMixThread(); }, "mixAudio:" + utf8Path);
  if (audioClient && LoopBehavior() != 0) audioClient->SetLooping(1);
}

void zeMediaPlayer::StartDemuxThread() {
  demuxThread = std::make_unique<zeThread>(
      51, this, [this](void*) { DemuxThread(); }, "demuxVideo:" + utf8Path);
}

namespace {
// 1 while the thread still runs after the bounded wait; an ended thread is joined and its object goes.
int WaitThread(std::unique_ptr<zeThread>& thread, int milliseconds) {
  if (!thread) return 0;
  if (thread->WaitForExit(milliseconds) != 0) return 1;
  thread.reset();
  return 0;
}
}  // namespace

int zeMediaPlayer::StopScrubThread() {
  scrubStop = 1;
  return WaitThread(scrubThread, stopWaitMs);
}

int zeMediaPlayer::StopMixThread() {
  mixState = 99;
  return WaitThread(mixThread, stopWaitMs);
}

// Every set that has a thread: the loop mode (and with it the sets in use) may have changed since
// the threads started.
int zeMediaPlayer::WaitVideoDecodeThreads() {
  int running = 0;
  for (auto& set : videoSets) running += WaitThread(set.thread, stopWaitMs);
  return running;
}

int zeMediaPlayer::WaitAudioDecodeThreads() {
  int running = 0;
  for (auto& set : audioSets) running += WaitThread(set.thread, stopWaitMs);
  return running;
}

int zeMediaPlayer::WaitDemuxThread() { return WaitThread(demuxThread, stopWaitMs); }

int zeMediaPlayer::StopWorkers() {
  int running = StopScrubThread();
  running += StopMixThread();
  SetState(99);
  running += WaitVideoDecodeThreads();
  running += WaitAudioDecodeThreads();
  running += WaitDemuxThread();
  workersLeftRunning = running != 0;
  return running;
}

bool zeMediaPlayer::WorkersEnded() const {
  auto ended = [](const std::unique_ptr<zeThread>& thread) { return !thread || thread->Finished(); };
  for (const auto& set : videoSets)
    if (!ended(set.thread)) return false;
  for (const auto& set : audioSets)
    if (!ended(set.thread)) return false;
  return ended(demuxThread) && ended(mixThread) && ended(scrubThread);
}

void zeMediaPlayer::JoinWorkers() {
  scrubThread.reset();
  mixThread.reset();
  for (auto& set : videoSets) set.thread.reset();
  for (auto& set : audioSets) set.thread.reset();
  demuxThread.reset();
  workersLeftRunning = false;
}

// Transport.

int zeMediaPlayer::Play() {
  if (stillImageKind != 0) return 0;
  if (DemuxState() == 1) return 0;
  endReached = false;
  {
    std::lock_guard<zeCriticalSection> guard(scrubFlagsLock);
    scrubFlags = 0;
  }
  if (ScrubIsLive()) return 0;
  std::lock_guard<zeCriticalSection> guard(transportLock);
  SetState(1);
  ApplyAudioRouting();
  if (audioClient) audioClient->Start();
  return 0;
}

int zeMediaPlayer::Pause() {
  if (stillImageKind != 0 || singleFrame || ScrubIsLive()) return 0;
  std::lock_guard<zeCriticalSection> guard(transportLock);
  if (audioClient) audioClient->Stop();
  SetState(7);
  // The crossfade loop's state stays as it is (zeapi/player/README.md, "The crossfade loop"): a blend
  // paused goes on from its factor on play, and the demuxer's flags (a drain, a next pass's flush)
  // belong to packets it has yet to queue.
  return 0;
}

int zeMediaPlayer::Stop() {
  if (stillImageKind != 0 || ScrubIsLive()) return 0;
  std::lock_guard<zeCriticalSection> guard(transportLock);
  if (audioClient) audioClient->Stop();
  SetState(3);
  return 0;
}

int zeMediaPlayer::Seek(double x, bool exact) {
  if (stillImageKind != 0) return 0;
  if (singleFrame) x = inPoint.load();
  // Frame times count from the container's start (startTime is taken off them), so the target
  // lies in [0, duration - frameDuration] whatever the start time. Frames of their own lengths are
  // not on a grid: the target stays where it was asked, inside the stream, and the decoder shows
  // the frame whose interval holds it.
  double target = x;
  // A time outside the file is shown by no frame of it: the seek goes to the nearest one and says so.
  // Up to a frame past the end is the end, where the last frame stands (a display's frames, or a
  // scrub to the end, ask that little past it).
  const bool outside = x < 0.0 || x > duration + frameDuration + kFrameTimeSlack;
  if (ownFrameTimes) {
    target = std::clamp(target, 0.0, std::max(0.0, duration - kLastFrameMargin));
  } else {
    target = std::trunc((x + frameDuration / 2.0) / frameDuration) * frameDuration;
    target = std::clamp(target, 0.0, std::max(0.0, duration - frameDuration));
  }
  const bool scrub = IsScrubbing();
  const double from = scrub ? seekTarget.load() : position.load();
  const bool unmoved = ownFrameTimes ? target == from : std::fabs(target - from) < frameDuration / 2.0;
  if (unmoved && !forceSeek) return outside ? -1 : 0;
  if (scrub) {
    {
      std::lock_guard<zeCriticalSection> flags(scrubFlagsLock);
      if (scrubFlags != 0 && std::fabs(scrubTarget - target) > 2.0) scrubFlags = 0;
    }
    seekTarget = target;
    UpdatePlaybackPosition();
    return outside ? -1 : 0;
  }
  std::lock_guard<zeCriticalSection> guard(transportLock);
  if (audioClient) audioClient->Stop();
  const bool wasPlaying = DemuxState() == 1;
  const bool parked = ParkWorkers();
  // Workers that did not stop, a seek that timed out or found the data's end before its frame: the
  // frame shown is not the one asked for.
  int result = -1;
  if (parked) {
    position = target;
    seekTarget = target;
    result = RequestSeek(exact);
  }
  // The clock goes on from the shown frame's time; inside a frame of its own length, from the target,
  // so that the frame's time runs out where it would have.
  if (audioClient) audioClient->SetTime(ownFrameTimes && parked ? target : position.load());
  lastFrameTime = lastClock = -10.0;
  seekTarget = -10.0;
  if (wasPlaying && position.load() < duration) {
    SetState(1);
    // The clock stands where the seek put it: no loop's jump back is still to come.
    loopJumped = false;
    if (audioClient) audioClient->Start();
  }
  return outside ? -1 : result;
}

int zeMediaPlayer::SeekAgain(double seconds) {
  forceSeek = true;
  const int result = Seek(seconds, true);
  forceSeek = false;
  return result;
}

void zeMediaPlayer::SetPlayRate(float rate) {
  if (rate <= 0.1f) rate = 1.0f;
  const float previous = playRate.exchange(rate);
  if (audioClient) audioClient->SetRate(rate);
  // Without sound no decode thread takes the rate up: the clock alone plays it.
  if (audioStreamCount == 0) appliedPlayRate = rate;
  if (rate == previous || audioStreamCount == 0 || !demuxThread || IsScrubbing()) return;
  // The decode threads work seconds ahead (a full sample queue holds 4 s at 25 fps), and from the
  // open on, while the player is cued: the sound made at the old rate would play first, at the new
  // rate's clock, the picture running ahead of it. It is made again from where the player stands.
  SeekAgain(std::max(position.load(), inPoint.load()));
}

int zeMediaPlayer::SetPlaybackBehavior(const _playbackBehaviorProps* record) {
  std::lock_guard<zeCriticalSection> guard(inOutLock);
  zeBasePlayer::SetPlaybackBehavior(record);
  const bool crossfade = playbackBehavior.behavior != 0 && playbackBehavior.softLoop == 1;
  float length = crossfade ? playbackBehavior.softLoopDuration : 0.0f;
  if (crossfade && length < 0.125f) length = 0.7f;
  if (crossfade && length > 2.0f) length = 2.0f;
  crossfadeDuration = length;
  // One frame's workers run one decoder set: a crossfade loop would have the second set's queues,
  // threads and targets used and freed where none were made.
  crossfadeLoop = crossfade && !singleFrame;
  if (singleFrame) PlayOneFrameOnce();
  // A file with sound keeps its clock in the audio client: a loop set or ended after the open must
  // take that clock back at the out point, or stop doing so. A silent file's clock is taken back by
  // the loop itself (UpdatePlayback): a client wrapping it as well would take it back twice.
  if (audioClient) audioClient->SetLooping(playbackBehavior.behavior != 0 && audioStreamCount > 0 ? 1 : 0);
  return 0;
}

int zeMediaPlayer::SetEndBehavior(const _endBehaviorProps* record) {
  std::lock_guard<zeCriticalSection> guard(inOutLock);
  zeBasePlayer::SetEndBehavior(record);
  if (singleFrame) PlayOneFrameOnce();
  return 0;
}

void zeMediaPlayer::PlayOneFrameOnce() {
  singleFrame = true;
  playbackBehavior.behavior = 0;
  endBehavior.mode = 0;
  // Only before the open: the workers' decoder sets are counted by it.
  if (!streamInfoRead) {
    crossfadeLoop = false;
    crossfadeDuration = 0.0f;
  }
}

int zeMediaPlayer::SetInOut(double in, double out) {
  bool remake = false;
  {
    std::lock_guard<std::mutex> queued(aheadLock);
    const double oldIn = inPoint.load(), oldOut = outPoint.load();
    ApplyInOut(in, out);
    // The sound is queued for the client seconds ahead of it, each buffer cut at the points read
    // then: sound queued past the new out point, or turned at the old points (the next pass's start
    // from the old in point), would play as it stands, the clock going back part of a pass at the
    // turn. It is made again from where the player stands, as a rate set while playing is.
    // A single pass's sound queued past its out point goes unheard: the pass ends there.
    const bool moved = inPoint.load() != oldIn || outPoint.load() != oldOut;
    if (moved && demuxStarted && (crossfadeLoop ? mixThread != nullptr : LoopBehavior() != 0))
      for (int i = 0; i < audioStreamCount; ++i)
        remake = remake || soundTurnsAhead[i] > 0 || soundReach[i] > outPoint.load() + 1e-6;
    // The pictures read ahead, the same: a pass read to its tail has no frames past an out point moved
    // later, and a next pass read from the old in point starts there.
    const bool later = outPoint.load() > oldOut + 1e-6;
    if (moved && demuxStarted && crossfadeLoop)
      remake =
          remake || (tailRead && later) || (loopPhase.load() == 2 && (later || inPoint.load() != oldIn));
  }
  if (remake && !IsScrubbing()) SeekAgain(std::clamp(position.load(), inPoint.load(), outPoint.load()));
  return 0;
}

void zeMediaPlayer::SoundTurnPlayed() {
  std::lock_guard<std::mutex> queued(aheadLock);
  for (int& ahead : soundTurnsAhead) ahead = std::max(0, ahead - 1);
}

// The caller (SetInOut) and the demuxer (when it starts) both come here.
int zeMediaPlayer::ApplyInOut(double in, double out) {
  std::lock_guard<zeCriticalSection> guard(inOutLock);
  // The cue's points are kept as it gave them (the demuxer applies them again when it starts).
  playFrom = in;
  playTo = out;
  // A loop point lies where the picture ends, whatever point past it the cue names (a file's length
  // counts sound that runs on past the picture): the soft loop, and the three seconds it must leave,
  // are measured back from there. Taken off a point past the picture, the soft loop would leave its
  // tail at the last frame, and the blend would show that frame standing for the whole soft loop.
  // The end is taken on the frame grid the points snap to (the last grid point the picture reaches):
  // a picture that starts after its sound ends off the grid, and a tail snapped up from its end would
  // run past the last frame. Before the open the picture's length is not known; the demuxer's start
  // applies the points again.
  if (streamInfoRead && duration > 0.0) {
    const double end = ownFrameTimes ? duration : std::floor(duration / frameDuration + 1e-6) * frameDuration;
    if (end > 0.0) out = std::min(out, end);
  }
  if (crossfadeLoop) {
    if (crossfadeDuration > out - in - 3.0) crossfadeDuration = static_cast<float>(out - in - 3.0);
    if (crossfadeDuration <= 0.0f) {
      crossfadeLoop = false;
      crossfadeDuration = 0.0f;
    }
  }
  if (!demuxStarted) return 0;
  if (in == out) PlayOneFrameOnce();
  if (crossfadeLoop) out -= crossfadeDuration;
  // Frames of their own lengths lie on no grid, and their run may end at the end of the stream.
  auto snap = [this](double t) {
    if (t == 0.0) return t;
    if (ownFrameTimes) return std::min(t, duration);
    t = std::trunc((t + frameDuration / 2.0) / frameDuration) * frameDuration;
    return std::min(t, duration - frameDuration);
  };
  in = snap(in);
  out = snap(out);
  zeTexObj::SetInOut(in, out);
  if (audioClient) {
    audioClient->SetStartTime(inPoint.load());
    audioClient->SetEndTime(outPoint.load());
  }
  if (inPoint.load() == outPoint.load()) PlayOneFrameOnce();
  return 0;
}

double zeMediaPlayer::GetPlaybackDuration() const {
  std::lock_guard<zeCriticalSection> guard(inOutLock);
  const double pass = outPoint.load() - inPoint.load();
  if (playbackBehavior.behavior == 2) return playbackBehavior.loopCount * pass;
  if (playbackBehavior.behavior == 3) return playbackBehavior.loopDuration;
  return pass;
}

bool zeMediaPlayer::WaitUntilReady() {
  if (stillImageKind != 0) return true;
  for (int attempt = 0; attempt < 300; ++attempt) {
    bool done = false;
    {
      std::lock_guard<zeCriticalSection> guard(frameUpdateLock);
      const int set = currentSet.load();
      zeBufferQueue* frames = videoSets[set].frameQueue.get();
      done = frames && frames->GetCount() >= 2 - (singleFrame ? 1 : 0);
      if (done && audioStreamCount > 0 && audioClient && audioClient->IsOutputRunning()) {
        zeBufferQueue* audio = crossfadeLoop ? mixQueues[0].get() : audioSets[set].sampleQueues[0].get();
        done = audio && audio->GetCount() > 0;
      }
      if (decodeFailed || DemuxState() >= 99) done = true;
    }
    if (done) break;
    ze::media::SleepMs(10);
  }
  if (videoSets[0].hwDecodeClaim != 0 && !hwDecodeActive) {
    const AVCodec* decoder = videoSets[0].decoder;
    zeMessage(kMessageTypeError, "Hardware decode attempted but failed for %s (codec: %s, size: %d x %d)",
              utf8Path.c_str(), decoder ? decoder->name : "", videoWidth, videoHeight);
    if (!singleFrame) return false;
  }
  return !decodeFailed;
}

// Fill player.

void zeMediaFillBasePlayer::RenderSetup(double time, long frame) {
  if (frame == lastSetupFrame) return;
  lastSetupFrame = frame;
  ++renderSetupRuns;
  if (stillImageKind == 0) zeMediaPlayer::RenderSetup(time, frame);
}

void zeMediaFillBasePlayer::PreRender(double time, long frame) {
  if (frame == lastPreRenderFrame) return;
  lastPreRenderFrame = frame;
  ++preRenderRuns;
  zeMediaPlayer::PreRender(time, frame);
  UpdatePlayback();
}

void zeMediaFillBasePlayer::OnTransitionIn() {
  if (transitionedIn) return;
  transitionedIn = true;
  zeMediaPlayer::OnTransitionIn();
}
