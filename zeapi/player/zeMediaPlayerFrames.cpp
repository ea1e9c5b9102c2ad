// Frame selection: once per rendered frame the frame to show is taken from the frame queue of the
// current decoder set, paced by the audio client's clock; late frames are dropped, and a frame stays
// for the second pass of interlaced material and of frame doubling.
#include <algorithm>
#include <limits>
#include <mutex>

#include "zeapi/player/zeMediaFFmpeg.h"
#include "zeapi/player/zeMediaPlayer.h"

double zeMediaPlayer::GetClock() {
  double time = 0.0, second = 0.0;
  if (audioClient) audioClient->GetClock(&time, &second);
  return time + clockOffset;
}

void zeMediaPlayer::RenderSetup(double, long frame) {
  if (stillImageKind != 0) return;
  UpdateShownFrame((frame & 1) != 0 && (deinterlaceMode != 0 || frameDoubling));
}

int zeMediaPlayer::SelectFrame(videoFrameSlot** out) {
  *out = nullptr;
  const int state = DemuxState();
  zeBufferQueue* queue = videoSets[currentSet.load()].frameQueue.get();
  if (state == 3 || state >= 99 || !queue) return -1;
  std::lock_guard<zeCriticalSection> guard(frameSelectLock);
  if (state != 1 && !demuxerOpened && !seekFramePending) return -1;
  void* pointer = nullptr;
  if (seekFramePending) {
    if (queue->Pop(&pointer, 10) != 0) return -1;
    auto* slot = static_cast<videoFrameSlot*>(pointer);
    if (IsScrubbing()) {
      std::lock_guard<zeCriticalSection> scrub(scrubFlagsLock);
      const double target = seekTarget.load();
      if ((target > scrubTarget && slot->time < lastShownTime) ||
          (target < scrubTarget && slot->time > lastShownTime)) {
        ReleaseFrameHold(slot->buffer);
        seekFramePending = false;
        return -1;
      }
    }
    lastShownTime = slot->time;
    seekFramePending = false;
    *out = slot;
    return 0;
  }
  double b = GetClock();
  if (queue->TryPeek(&pointer) != 0) return -1;
  auto* slot = static_cast<videoFrameSlot*>(pointer);
  if (snapshotState == 1) {
    b = slot->time;
    position = b;
  }
  if (b < lastClock && slot->time > lastFrameTime) {
    queue->TryPop(&pointer);
    // A looping sound loops its clock at the out point, a render or more before the display (slower
    // than the clip, or stalled) has shown the out point's frame: the frames before it are past, and
    // the display goes to it at once to loop there, not a frame a render. Taken a frame a render, a
    // plain loop's display fell further behind its clock at every loop point, until the picture's
    // full queues held up the demuxer and the sound with it, and the clip played at a quarter of its
    // speed. A plain loop's next pass follows in the same queue, after the out point's frame; its
    // clock's jump back is most of a pass, where a clock that steps back a little mid-pass (an
    // underrun's catch-up) has not looped.
    const double in = inPoint.load(), loopFrame = outPoint.load() - frameDuration / 2.0;
    const bool clockLooped =
        crossfadeLoop ? loopPhase.load() == 2 : LoopBehavior() != 0 && lastClock - b > (loopFrame - in) / 2.0;
    while (clockLooped && slot->time < loopFrame && queue->TryPeek(&pointer) == 0) {
      const double next = static_cast<videoFrameSlot*>(pointer)->time;
      if (next < slot->time || next >= loopFrame + frameDuration) break;
      ++dropCount;
      ReleaseFrameHold(slot->buffer);
      ReleaseHWBuffer(slot->buffer);
      queue->TryPop(&pointer);
      slot = static_cast<videoFrameSlot*>(pointer);
    }
    if (loopJumped) {
      lastFrameTime = position.load();
      loopJumped = false;
    } else {
      position = lastFrameTime = slot->time;
    }
    *out = slot;
    return 0;
  }
  const double in = inPoint.load();
  // A frame of a grid is taken when it is the nearest one; a frame of its own length is due at its start.
  const bool ahead = FrameAhead(slot->time, b, kFrameTimeSlack);
  // The next pass's first frame waits for the clock's jump back. It lies within a frame of the in point:
  // frames off the grid by more than half a frame (a Matroska picture starting after its sound) start
  // past half a frame, and taken against the old pass's clock they counted late, the frames decoded
  // ahead (the blend's first) were dropped and the clock's mark stood a pass ahead, so that every
  // render after took a frame however early.
  if (ahead || (slot->time < lastFrameTime && slot->time < in + frameDuration && b >= lastClock)) return -1;
  queue->TryPop(&pointer);
  // A clock gone back is the loop's jump come: the mark a loop at the out point's frame left for it is
  // spent here too, where the next pass's first frame is taken. Left standing, it met the next loop
  // point's jump instead and kept the position off the out point's frame, so that loop went uncounted
  // and the mark went on to the one after: the loop count rose at every other loop point.
  if (b < lastClock) loopJumped = false;
  lastClock = b;
  lastFrameTime = std::max(slot->time, 0.0);
  position = lastFrameTime;
  if (b - slot->time > 1.5 * frameDurationSlack) {
    // Late: dropped for a later one, until one is late by no more than the slack. The last one
    // decoded is shown however late: dropped, it would leave the previous picture on screen under a
    // position naming this one (and a pause would hold them apart). A crossfade loop whose next pass is
    // read loops at the out point's frame: the frames after it are the tail, which the blend shows
    // under the next pass, not alone.
    const double loopFrame = crossfadeLoop && loopPhase.load() == 2 ? outPoint.load() - frameDuration / 2.0
                                                                    : std::numeric_limits<double>::infinity();
    while (b - slot->time > frameDurationSlack && slot->time < loopFrame && queue->TryPeek(&pointer) == 0) {
      ++dropCount;
      ReleaseFrameHold(slot->buffer);
      ReleaseHWBuffer(slot->buffer);
      queue->TryPop(&pointer);
      slot = static_cast<videoFrameSlot*>(pointer);
      lastFrameTime = std::max(slot->time, 0.0);
      position = lastFrameTime;
    }
  }
  demuxerOpened = false;
  *out = slot;
  return 0;
}

int zeMediaPlayer::UpdateShownFrame(bool secondPass) {
  std::lock_guard<zeCriticalSection> update(frameUpdateLock);
  const int set = currentSet.load();
  {
    std::lock_guard<zeCriticalSection> guard(shownFrameLock);
    if (secondPass && (deinterlaceMode != 0 || frameDoubling) && shownFrame) {
      if (deinterlaceMode != 0) frameReady[set] = 1;
      return 0;
    }
  }
  videoFrameSlot* selected = nullptr;
  const int result = SelectFrame(&selected);
  std::lock_guard<zeCriticalSection> guard(shownFrameLock);
  if (result != 0) return result;
  if (shownFrame && !shownHoldReleased) ReleaseFrameHold(shownFrame->buffer);
  shownHoldReleased = false;
  int expected = 0;
  frameDirty.compare_exchange_strong(expected, 1);
  // The queue's slot is refilled by the decoder while its frame is still shown: keep a copy.
  shownFrameData = *selected;
  shownFrame = &shownFrameData;
  if (!(secondPass && deinterlaceMode != 0) && !hwDecodeActive) HandPlanesToGPU(shownFrame->buffer);
  frameReady[set] = 1;
  return 0;
}

int zeMediaPlayer::TakeOldSetFrame(videoFrameSlot** out) {
  *out = nullptr;
  const int state = DemuxState();
  zeBufferQueue* queue = videoSets[currentSet.load() ^ 1].frameQueue.get();
  if (state == 3 || state >= 99 || !queue) return -1;
  void* pointer = nullptr;
  if (queue->TryPeek(&pointer) != 0) return -1;
  auto* slot = static_cast<videoFrameSlot*>(pointer);
  const double due = GetClock() - inPoint.load() + outPoint.load();
  // Due as the new pass's frames are: the nearest one (a frame of its own length at its start). Frames
  // off the grid by more than half a frame otherwise came a render after the new pass's, and the
  // blend's first render drew the out point's frame under it instead of the tail's first.
  const auto isDue = [&](double time) { return !FrameAhead(time, due, 0.0); };
  if (!isDue(slot->time)) return -1;
  if (queue->TryPop(&pointer) != 0) return -1;
  // The latest frame due, those before it passed over as the shown set drops its late ones: a display
  // slower than the frame rate (a loaded machine) would otherwise take one old frame a render, and
  // the old pass would fall ever further behind the new one under the blend.
  while (queue->TryPeek(&pointer) == 0 && isDue(static_cast<videoFrameSlot*>(pointer)->time)) {
    ++dropCount;
    ReleaseFrameHold(slot->buffer);
    ReleaseHWBuffer(slot->buffer);
    if (queue->TryPop(&pointer) != 0) break;
    slot = static_cast<videoFrameSlot*>(pointer);
  }
  *out = slot;
  return 1;
}

videoFrameSlot* zeMediaPlayer::PickBlendSourceFrame(bool secondPass) {
  videoFrameSlot* slot = nullptr;
  if (TakeOldSetFrame(&slot) != 1) return nullptr;
  if (!(secondPass && deinterlaceMode != 0)) {
    HandPlanesToGPU(slot->buffer);
    frameReady[currentSet.load() ^ 1] = 1;
  }
  ReleaseFrameHold(slot->buffer);
  blendSourceData = *slot;
  blendSourceFrame = &blendSourceData;
  return blendSourceFrame;
}
