// The operator's transport beyond play, pause, stop and seek: seeks over the whole run with its
// loops, frame steps, scrubbing on its own thread, the per-frame playback update (loops, the end
// event and the fade to the end colour), the statistics overlay and the release of the player.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <mutex>

#include "zeapi/base/zeEventManager.h"
#include "zeapi/gfx/device/zeGfxDevice.h"
#include "zeapi/gfx/device/zeTexture.h"
#include "zeapi/gfx/font/zeFont.h"
#include "zeapi/gfx/image/zeHEIC.h"
#include "zeapi/gfx/image/zeJPG.h"
#include "zeapi/player/zeMediaFFmpeg.h"
#include "zeapi/player/zeMediaPlayer.h"

namespace {
constexpr uint32_t kStatsColour = 0x7FD0D0D0u;
}

bool zeMediaPlayer::ScrubIsLive() {
  std::lock_guard<zeCriticalSection> guard(scrubLock);
  if (!(scrubbing.load() & 1)) return false;
  if (scrubCount.load() > 0) return true;
  // No reference is left: the scrub thread's waits give up and the transport goes on.
  scrubActive = 0;
  return false;
}

void zeMediaPlayer::SeekToTime(double x) {
  if (singleFrame || stillImageKind != 0) {
    position = inPoint.load();
    return;
  }
  const double in = inPoint.load(), out = outPoint.load();
  double t = std::min(std::max(x, 0.0), GetPlaybackDuration()) + playFrom;
  const _playbackBehaviorProps behavior = GetPlaybackBehavior();
  const int mode = behavior.behavior;
  if (mode >= 1 && mode <= 3) {
    const double pass = out - in;
    int iteration = pass > 0.0 ? static_cast<int>((t - in) / pass) : 0;
    if (iteration < 0) iteration = 0;
    if (mode == 2 && iteration > behavior.loopCount - 1) iteration = std::max(behavior.loopCount - 1, 0);
    loopIteration = iteration;
    t -= iteration * pass;
  } else {
    t = std::clamp(t, in, out);
  }
  Seek(t, true);
}

int zeMediaPlayer::SeekToFrame(int64_t index) {
  return Seek(static_cast<double>(index) * frameDuration, true);
}

int zeMediaPlayer::StepByCount(int count) {
  if (stillImageKind != 0) return 0;
  const double p = position.load();
  if (IsPlaying()) Pause();
  const double frames = std::trunc((p + frameDuration / 2.0) / frameDuration) + count;
  return Seek(frames * frameDuration, true);
}

int zeMediaPlayer::StepForward() {
  if (IsPlaying()) Pause();
  return StepByCount(1);
}

int zeMediaPlayer::StepBackward() {
  if (IsPlaying()) Pause();
  return StepByCount(-1);
}

int zeMediaPlayer::BeginScrub(double x) {
  if (stillImageKind != 0) return 0;
  bool wasScrubbing;
  {
    std::lock_guard<zeCriticalSection> guard(scrubLock);
    scrubCount += 1;
    wasScrubbing = (scrubbing.load() & 1) != 0;
    scrubbing = 1;
    scrubActive = 1;
  }
  SeekToTime(x);
  if (!wasScrubbing) {
    // The previous scrub thread has ended (it clears `scrubbing` last); its object is replaced.
    if (scrubThread) scrubThread->WaitForExit(kScrubJoinMs);
    scrubStop = 0;
    scrubThread = std::make_unique<zeThread>(
        51, this, [this](void*) { ScrubThread(); }, "scrub:" + utf8Path);
  }
  return 0;
}

int zeMediaPlayer::EndScrub(double x) {
  if (stillImageKind != 0) return 0;
  SeekToTime(x);
  scrubCount -= 1;
  return 0;
}

void zeMediaPlayer::ScrubThread() {
  std::lock_guard<zeCriticalSection> transport(transportLock);
  if (audioClient) audioClient->Stop();
  const bool wasPlaying = DemuxState() == 1;
  double target = seekTarget.load();
  double last = position.load();
  bool first = true;
  bool exact = true;
  std::unique_lock<zeCriticalSection> scrub(scrubLock);
  while (scrubCount.load() > 0 || (scrubActive.load() && !(target == last && exact))) {
    scrub.unlock();
    if (!ParkWorkers()) {
      if (scrubStop.load()) break;
      scrub.lock();
      continue;
    }
    exact = true;
    if (!first && scrubCount.load() != 0) exact = std::fabs(target - last) < 2.0;
    first = false;
    position = target;
    RequestSeek(exact);
    last = target;
    double next = seekTarget.load();
    if (scrubCount.load() > 0 && next == target) {
      if (!exact) {
        // The same target once more, now exact.
      } else {
        SetState(0);
        while (scrubCount.load() >= 1 && seekTarget.load() == target && !scrubStop.load() &&
               scrubActive.load())
          ze::media::SleepMs(10);
        next = seekTarget.load();
        exact = true;
      }
    }
    if (scrubStop.load()) return;
    target = next;
    scrub.lock();
  }
  scrubbing = 0;
  scrubActive = 1;
  if (scrub.owns_lock()) scrub.unlock();
  UpdatePlaybackPosition();
  if (audioClient) audioClient->SetTime(last);
  lastFrameTime = lastClock = -10.0;
  seekTarget = -10.0;
  if (wasPlaying && last < duration) {
    SetState(1);
    if (audioClient) audioClient->Start();
  }
}

void zeMediaPlayer::UpdatePlayback() {
  zeBasePlayer::UpdatePlayback();
  ApplyAudioRouting();
  UpdatePlaybackPosition();
  PublishTransportStatus();
  if (!IsPlayingNoLock()) return;
  const double in = inPoint.load(), out = outPoint.load();
  // Frames of their own lengths: the pass stands where the clock does, for the last frame is shown
  // until its own time has run out (the out point), not only until it arrives; a clock past the out
  // point has completed the pass.
  const double clock = ownFrameTimes ? GetClock() : 0.0;
  double p = ownFrameTimes ? std::min(clock, out) : position.load();
  const _playbackBehaviorProps behavior = GetPlaybackBehavior();
  const _endBehaviorProps ending = GetEndBehavior();
  const int mode = behavior.behavior;
  bool looped = false;
  // The out point's frame is the one nearest it (as the frame due is the one nearest the clock): frames
  // that lie off the grid by more than half a frame (a picture starting after the sound by the AAC
  // priming a Matroska file keeps, at 25 fps) reach the out point a frame before it; waiting for a
  // frame at or past it showed the tail alone at every loop point.
  const double outFrame = ownFrameTimes ? out - 0.0001 : out - frameDuration / 2.0;
  if (p > outFrame) {
    // A crossfade loop loops only into the next pass, once the demuxer has read it into the other set
    // (2) and its first frame is decoded: the blend starts there (3). Before then (the demuxer or the
    // other set's decoder late on a loaded machine) a loop would show the old set's tail for the next
    // pass, or blend a pass that has no picture yet under the tail; the pass runs on into its tail
    // instead and loops at the first render that finds the next pass's first frame.
    bool nextPassUnread = false;
    if (crossfadeLoop) {
      zeBufferQueue* next = FrameQueue(currentSet.load() ^ 1);
      int read = 2;
      if (next && next->GetCount() > 0 && loopPhase.compare_exchange_strong(read, 3)) {
        blendFrameCounter = 0;
        currentSet = currentSet.load() ^ 1;
        SoundTurnPlayed();
      } else {
        nextPassUnread = true;
      }
    }
    if (!endReached) {
      ProcessTimeEvents(out);
      if (mode == 0 || nextPassUnread)
        p = out;
      else
        looped = true;
    }
  }
  if (mode == 0 || mode == 2 || mode == 3) {
    if (looped && p > out) p = in;
    const double pass = out - in;
    double elapsed = p - in;
    if (mode == 2 || mode == 3) elapsed += loopIteration * pass;
    double total = pass;
    if (mode == 2) total = behavior.loopCount * pass;
    if (mode == 3) total = behavior.loopDuration;
    const double end = total > 0.0001 ? total - 0.0001 : total;
    ProcessTimeEvents(elapsed);
    const int shownSet = currentSet.load();
    if (ending.mode == 1) {
      const double d = ending.duration;
      float level = 1.0f;
      if (elapsed >= end - (d + frameDuration)) {
        const double r = d > 0.0 ? (end - elapsed) / d : 0.0;
        if (d == 0.0 || r < 0.1)
          level = 0.0f;
        else if (r <= 1.0)
          level = static_cast<float>(r);
      }
      if (level != fadeLevel) {
        fadeLevel = level;
        if (level == 0.0f) frameReady[shownSet] = 1;
      }
    }
    if (elapsed >= end) {
      if (ending.mode == 1 && fadeLevel != 0.0f) {
        fadeLevel = 0.0f;
        frameReady[shownSet] = 1;
      }
      if (!endReached) {
        endReached = true;
        ProcessTimeEvents(end);
        ProcessEvent(zeBaseEvent::kMediaDidEnd, 0, nullptr);
        ++endEvents;
        Pause();
        if (ownFrameTimes) position = out;
      }
      if (device && currentTexture) device->BindTexture(currentTexture, 0, textureShaderPath3);
      looped = false;
    }
  }
  if (looped) {
    if (!crossfadeLoop) SoundTurnPlayed();
    loopIteration += 1;
    ProcessEvent(zeBaseEvent::kMediaDidLoop, loopIteration, nullptr);
    position = in;
    if (!ownFrameTimes && (audioStreamCount > 0 || !audioClient)) {
      // The clock's own jump back is still to come (the frame it takes then stays at the in point). A
      // crossfade loop's display takes the next pass out of the other set whenever the clock jumps: a
      // mark left standing there would take the next loop's clock jump for this one, and hold its out
      // point's frame a frame short of it (the tail then shown alone).
      loopJumped = !crossfadeLoop;
    } else if (audioClient) {
      // A silent video (in a plain loop or a crossfade loop alike) or an animation of frames of their
      // own lengths: nothing else takes the clock back (the audio client has no sound to loop), so the
      // next pass's first frame would never come due. The clock goes back a pass, as a looping
      // client's does at the out point, keeping what it ran past the end: a video keeps where it
      // stands in the frame grid, and an animation, whose pass ended when its last frame's time ran
      // out, starts its first frame at once.
      const double now = ownFrameTimes ? std::max(clock, out) : GetClock();
      const double pass = out - in;
      audioClient->SetTime(in + (pass > 0.0 ? std::fmod(now - out, pass) : 0.0) - clockOffset);
    }
  }
}

void zeMediaPlayer::Render(double time, long pass) {
  if (currentTexture) zeBasePlayer::Render(time, pass);
  if ((pass & 1) != 0 || !frameDoubling) UpdatePlayback();
}

void zeMediaPlayer::RenderForTargets(double time, long pass, bool clear, bool passOnly,
                                     zeTexObjDrawer& drawer) {
  if (!currentTexture) currentTexture = blankTexture;
  zeBasePlayer::RenderForTargets(time, pass, clear, passOnly, drawer);
  if ((pass & 1) != 0 || !frameDoubling) UpdatePlayback();
}

void zeMediaPlayer::RefreshFrame() {
  if (stillImageKind == 0 && ShownBufferGivenBack()) {
    // A huge canvas's shown frame gave its buffer back to the decoder: the change is drawn with the
    // next frame, and a paused player decodes the one it stands on again for it.
    frameDirty = 1;
    if (!IsPlaying()) SeekAgain(position.load());
    return;
  }
  if (!hwDecodeActive || stillImageKind != 0) {
    frameDirty = 1;
    return;
  }
  frameDirty = 0;
  if (!IsPlaying()) SeekAgain(position.load());
}

void zeMediaPlayer::SetAlphaType(int type) {
  if (type == alphaType) return;
  alphaType = type;
  uploadFormat.alphaType = type;
  RefreshFrame();
}

void zeMediaPlayer::PrepareSnapshot(const SnapshotConfiguration& config, SnapshotState state) {
  const double length = GetDuration();
  double t = config.time.value_or(-1.0);
  if (t < 0.0 || t > length) t = std::min(0.6 * length, 5.0);
  if (stillImageKind == 0) SeekAgain(t);
  // Off the layers (the inspector's media file) nothing has sized the object: the snapshot reads
  // the converted picture as it stands.
  if (mediaWidth <= 0 || mediaHeight <= 0) {
    int w = 0, h = 0;
    OutputSize(&w, &h);
    std::lock_guard<zeCriticalSection> guard(geometryLock);
    m_TWidth = w, m_THeight = h;
    const bool turned = requestedNativeRotation == 90 || requestedNativeRotation == 270;
    mediaWidth = turned ? h : w, mediaHeight = turned ? w : h;
    scaleFactor = 1.0f;
  }
  zeBasePlayer::PrepareSnapshot(config, state);
  // The render that answers runs at whatever time the compositor's frame has.
  lastPreRenderTime = std::numeric_limits<double>::quiet_NaN();
}

void zeMediaPlayer::ChangeNativeRotation(int value) {
  zeBasePlayer::ChangeNativeRotation(value);
  RefreshFrame();
}

void zeMediaPlayer::SetSrcRect(const zeRect<float>* rect) {
  zeBasePlayer::SetSrcRect(rect);
  UpdateOutputSize();
  frameDirty = 1;
  if (stillImageKind == 0 && ShownBufferGivenBack() && !IsPlaying()) SeekAgain(position.load());
}

int zeMediaPlayer::GetMediaKind() const {
  if (stillImageKind != 0) return 2;
  if (singleFrame) return audioChannelCount > 0 ? 1 : 2;
  return 3;
}

void zeMediaPlayer::ShowStats(int& x, int& y, const std::shared_ptr<zeFont>& font) {
  if (!font) return;
  const float h = static_cast<float>(font->GetHeight()), fx = static_cast<float>(x),
              fy = static_cast<float>(y);
  char text[1024];
  std::snprintf(text, sizeof text, "Video: %s", utf8Path.c_str());
  font->DrawShadowedText(fx, fy, kStatsColour, text, 1.0f);
  std::snprintf(text, sizeof text, "Drops: %d  Repeats: %d", dropCount, repeatCount);
  font->DrawShadowedText(fx + 2 * h, fy + h, kStatsColour, text, 1.0f);
  std::snprintf(text, sizeof text, "HW Decode: %s", hwDecodeActive ? "yes" : "no");
  font->DrawShadowedText(fx + 2 * h, fy + 2 * h, kStatsColour, text, 1.0f);
  std::snprintf(text, sizeof text, "Fast path: %s", hwDecodeActive || fastPath ? "yes" : "no");
  font->DrawShadowedText(fx + 2 * h, fy + 3 * h, kStatsColour, text, 1.0f);
  y += 5 * font->GetHeight();
}

void zeMediaPlayer::ReleaseGfxResources() {
  if (playerResourcesLive) {
    jpegDecoder.reset();
    heicDecoder.reset();
    seekDoneEvent.Signal();
    // Workers that have not stopped yet still read the file and write the buffers: a later pass
    // (or the destructor, which waits for them) lets those go. After a stop that ran out of time,
    // a pass only looks whether they have ended since, so the caller is not held up again.
    if (streamInfoRead) {
      if (workersLeftRunning && !WorkersEnded()) return;
      if (StopWorkers() != 0) return;
    }
    if (demuxerOpen) {
      CloseFile();
      demuxerOpen = 0;
    }
    DeleteConversion();
    FreeBufferGroups();
    playerResourcesLive = false;
  }
  zeBasePlayer::ReleaseGfxResources();
}

bool zeMediaPlayer::NeedsGfxResourcesReleased() {
  return playerResourcesLive || zeBasePlayer::NeedsGfxResourcesReleased();
}

bool zeMediaPlayer::IsReadyForRelease() {
  if (!zeBasePlayer::IsReadyForRelease()) return false;
  std::lock_guard<zeCriticalSection> guard(stateLock);
  for (int set = 0; set < 2; ++set) {
    if (videoSets[set].thread && videoSets[set].state != 100) return false;
    if (audioSets[set].thread && audioSets[set].state != 100) return false;
  }
  return !demuxThread || demuxState == 100;
}
