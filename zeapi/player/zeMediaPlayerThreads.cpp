// The demux thread (reads packets, hands them to the decoder sets, loops and seeks) and the video
// decode threads (packets into frames in the set's frame queue), with the park-and-seek handshake.
#include <algorithm>
#include <climits>
#include <cmath>
#include <limits>
#include <mutex>
#include <utility>

#include "zeapi/base/zeMessage.h"
#include "zeapi/gfx/device/zeGfxDevice.h"
#include "zeapi/gfx/device/zeTexture.h"
#include "zeapi/player/zeMediaFFmpeg.h"
#include "zeapi/player/zeMediaPlayer.h"

using ze::media::SleepMs;

void zeMediaPlayer::DrainVideoEntries(int set) {
  videoDecoderProcess& process = videoSets[set];
  for (auto& entry : process.packetEntries) {
    if (entry.hasPacket) av_packet_unref(entry.packet);
    entry.hasPacket = 0;
  }
  if (process.packetQueue) process.packetQueue->Reset();
}

int ze::media::DiscardQueuedPackets(zeBufferQueue* queue) {
  if (!queue) return 0;
  int dropped = 0;
  void* pointer = nullptr;
  for (int n = queue->GetCapacity(); n > 0 && queue->Pop(&pointer, 1) == 0; --n, ++dropped) {
    auto* entry = static_cast<mediaPacketEntry*>(pointer);
    if (entry->hasPacket) av_packet_unref(entry->packet);
    entry->hasPacket = 0;
  }
  return dropped;
}

void zeMediaPlayer::DrainAudioEntries(int set, int stream) {
  audioDecoderProcess& process = audioSets[set];
  if (!process.packetQueues[stream]) return;
  const int depth = process.packetQueues[stream]->GetCapacity();
  for (int k = 0; k < depth; ++k) {
    const size_t index = static_cast<size_t>(stream) * depth + k;
    if (index >= process.packetEntries.size()) break;
    mediaPacketEntry& entry = process.packetEntries[index];
    if (entry.hasPacket) av_packet_unref(entry.packet);
    entry.hasPacket = 0;
  }
  process.packetQueues[stream]->Reset();
}

void zeMediaPlayer::ReleaseShownFrame() {
  std::lock_guard<zeCriticalSection> guard(shownFrameLock);
  if (shownFrame && !shownHoldReleased) ReleaseFrameHold(shownFrame->buffer);
  shownHoldReleased = false;
  shownFrame = nullptr;
}

void zeMediaPlayer::FlushAudioPacketQueues() {
  for (int set = 0; set < SetsInUse(); ++set)
    for (int i = 0; i < audioStreamCount; ++i) DrainAudioEntries(set, i);
  if (audioClient) audioClient->ResetSourcePositions();
}

void zeMediaPlayer::ResetQueues() {
  ReleaseAllHWBuffers();
  loopPhase = 0;
  for (auto& set : videoSets) set.pendingVideoPacketFlag = 0;
  for (auto& set : audioSets) set.pendingAudioPacketFlag = 0;
  std::lock_guard<std::mutex> queued(aheadLock);
  for (int i = 0; i < kMaxAudioStreams; ++i) {
    mixPhase[i] = 0;
    mixSource[i] = 0;
    soundReach[i] = 0.0;
    soundTurnsAhead[i] = 0;
    if (mixQueues[i]) mixQueues[i]->Reset();
  }
  for (auto& set : audioSets)
    for (auto& queue : set.sampleQueues)
      if (queue) queue->Reset();
  for (int set = 0; set < 2; ++set) {
    DropQueuedFrames(set);
    videoSets[set].dataDrained = false;
  }
}

void zeMediaPlayer::DropQueuedFrames(int set) {
  zeBufferQueue* queue = videoSets[set].frameQueue.get();
  if (!queue) return;
  {
    // An RGBA frame's hold goes with it, or its buffer would stay kept by no one; the frame
    // allocator's buffers have theirs let go by their group (ReleaseSetHolds).
    std::lock_guard<std::recursive_mutex> guard(bufferLock);
    void* pointer = nullptr;
    for (int k = 0; queue->PeekAt(k, &pointer) == 0; ++k) {
      videoBufDesc* buffer = static_cast<videoFrameSlot*>(pointer)->buffer;
      if (buffer && !buffer->fastPath) ReleaseFrameHold(buffer);
    }
  }
  queue->Reset();
}

namespace {

// The demuxer to the video stream's key frame at or before the time (its time base); false when it
// fell back to the start.
bool SeekStreamAtOrBefore(AVFormatContext* format, int stream, int64_t ts) {
  if (avformat_seek_file(format, stream, INT64_MIN, ts, ts, 0) >= 0) return true;
  if (av_seek_frame(format, stream, ts, AVSEEK_FLAG_BACKWARD) >= 0) return true;
  av_seek_frame(format, stream, 0, AVSEEK_FLAG_BACKWARD | AVSEEK_FLAG_ANY);
  return false;
}

// Reads up to the first packet of the stream (the others are passed over); false at the end.
bool FirstPacketOf(AVFormatContext* format, int stream, int64_t* pts, int64_t* dts) {
  AVPacket* packet = av_packet_alloc();
  bool found = false;
  for (int read = 0; !found && packet && read < 1000 && av_read_frame(format, packet) >= 0; ++read) {
    found = packet->stream_index == stream;
    if (found) *pts = packet->pts, *dts = packet->dts;
    av_packet_unref(packet);
  }
  av_packet_free(&packet);
  return found;
}

// libvpx's alpha decoder starts only on an alpha key frame, and the encoder places the colour's and
// the alpha's key frames each by its own picture (a cut in the colour alone is a colour key frame):
// the demuxer's index knows the colour's alone. From the colour key frame at or before `ts` the
// stream's packets up to `last` are read for an alpha key frame, a colour key frame further back
// while none comes; the colour decoder starts at the key frame found and the alpha one at its own
// before the picture due. Returns the time to seek at or before; `ts` where the seek fell back to
// the start. However many colour key frames lie between (a montage cut faster than the alpha ever
// keys) the look goes back through them all, one group of pictures a step, and reads each group to
// its end: a start short of the alpha's key frame shows another frame's alpha, or none.
int64_t AlphaKeyFrameSeekTime(AVFormatContext* format, int stream, int64_t ts, int64_t last) {
  AVPacket* packet = av_packet_alloc();
  // Each step lands on an earlier key frame than the one before, so the look ends at the stream's start.
  int64_t landed = INT64_MAX;
  while (packet) {
    if (!SeekStreamAtOrBefore(format, stream, ts)) break;
    int64_t first = AV_NOPTS_VALUE;
    bool alphaKey = false;
    while (!alphaKey && av_read_frame(format, packet) >= 0) {
      const bool ours = packet->stream_index == stream && packet->pts != AV_NOPTS_VALUE;
      if (ours && first == AV_NOPTS_VALUE) first = packet->pts;
      if (ours && packet->pts > last) {
        av_packet_unref(packet);
        break;
      }
      alphaKey = ours && ze::media::StartsAlphaPicture(packet);
      av_packet_unref(packet);
    }
    // No key frame before the one found: the alpha starts where the stream does.
    if (alphaKey || first == AV_NOPTS_VALUE || first >= landed) break;
    landed = first;
    last = first - 1;
    ts = first - 1;
  }
  av_packet_free(&packet);
  return ts;
}

// A loop's seek back to its in point: the key frame at or before it; in a VP8 stream with alpha one
// from which the alpha starts too (SeekToShow), or each pass after the first shows another frame's.
void SeekToInPoint(AVFormatContext* format, int stream, int64_t ts) {
  const AVStream* video = format->streams[stream];
  if (video->codecpar->codec_id == AV_CODEC_ID_VP8 && ze::media::StreamCarriesAlpha(video))
    ze::media::SeekToShow(format, stream, ts, 0);
  else
    avformat_seek_file(format, stream, INT64_MIN, ts, INT64_MAX, AVSEEK_FLAG_BACKWARD);
}

}  // namespace

// Seeks on the video stream, to the key frame at or before the time: a seek by the first audio
// stream lands, in Matroska, in the middle of a group of pictures, whose first frames then decode
// from missing references.
bool ze::media::SeekToShow(AVFormatContext* format, int stream, int64_t target, int64_t slack) {
  const AVStream* video = format->streams[stream];
  int64_t ts = target;
  // Containers indexed by decoding time (MPEG program and transport streams) land on any packet
  // before the time, not on a key frame: the decoder then starts at the next group of pictures,
  // after the target. A second earlier holds the group that does (groups are shorter there).
  if (!(format->iformat->flags & AVFMT_SEEK_TO_PTS) && video->codecpar->video_delay > 0)
    ts -= av_rescale_q(1, AVRational{1, 1}, video->time_base);
  if (!SeekStreamAtOrBefore(format, stream, ts)) return false;
  // Fragmented MP4 indexes its key frames by decoding time: the seek lands on the group whose key
  // frame is decoded at or before the target but shown after it (B-frames show it later), and the
  // frame due would never come. While the first picture read lies beyond the target, the seek goes
  // a group further back; then once more to the group found, so that what the look read comes again.
  int64_t landed = INT64_MAX;
  for (int step = 0; step < 16; ++step) {
    int64_t pts = AV_NOPTS_VALUE, dts = AV_NOPTS_VALUE;
    if (!FirstPacketOf(format, stream, &pts, &dts) || pts == AV_NOPTS_VALUE || dts == AV_NOPTS_VALUE) break;
    if (pts <= target + slack || dts >= landed) break;
    landed = dts;
    ts = dts - 1;
    if (!SeekStreamAtOrBefore(format, stream, ts)) return false;
  }
  if (video->codecpar->codec_id == AV_CODEC_ID_VP8 && StreamCarriesAlpha(video))
    ts = AlphaKeyFrameSeekTime(format, stream, ts, target + slack);
  return SeekStreamAtOrBefore(format, stream, ts);
}

void zeMediaPlayer::SeekToAttachedPicture(double x) {
  // The cover's stream has no index of its own: the file is sought by its default (sound) stream, and
  // FFmpeg queues the cover again after a seek that lands.
  attachedFrom = std::max(x, 0.0);
  const auto ts = static_cast<int64_t>((attachedFrom + startTime) * AV_TIME_BASE);
  if (avformat_seek_file(formatContext, -1, INT64_MIN, ts, ts, 0) < 0)
    avformat_seek_file(formatContext, -1, INT64_MIN, 0, 0, 0);
}

void zeMediaPlayer::StampAttachedPicture() {
  const AVRational timeBase = formatContext->streams[videoStreamIndex]->time_base;
  const auto stamp = [&](double t) {
    return av_rescale_q(static_cast<int64_t>(t * 1000000.0), AVRational{1, 1000000}, timeBase);
  };
  demuxPacket->pts = demuxPacket->dts = stamp(attachedFrom + startTime);
  demuxPacket->duration = std::max<int64_t>(1, stamp(std::max(duration - attachedFrom, frameDuration)));
}

// Media times count from the container's start, so the stream is sought at x + startTime. Audio
// before an exact target is dropped by the decode thread.
void zeMediaPlayer::SeekDemuxer(double x) {
  if (attachedPicture) {
    SeekToAttachedPicture(x);
    return;
  }
  const AVRational timeBase = formatContext->streams[videoStreamIndex]->time_base;
  const int64_t target =
      av_rescale_q(static_cast<int64_t>((x + startTime) * 1000000.0), AVRational{1, 1000000}, timeBase);
  const auto halfFrame = static_cast<int64_t>(frameDuration / 2.0 / av_q2d(timeBase));
  ze::media::SeekToShow(formatContext, videoStreamIndex, target, halfFrame);
}

// Moves the demux packet into a slot of the queue while the demux state stays 1 or 7.
void zeMediaPlayer::QueuePacket(zeBufferQueue* queue, std::atomic<int32_t>* pendingFlag, int* afterEnd) {
  for (;;) {
    void* slot = nullptr;
    if (queue->AcquireWrite(&slot, 15, 1) == 0) {
      auto* entry = static_cast<mediaPacketEntry*>(slot);
      entry->flag = pendingFlag->exchange(0);
      entry->afterEnd = *afterEnd;
      *afterEnd = 0;
      av_packet_move_ref(entry->packet, demuxPacket);
      packetPending = false;
      entry->hasPacket = 1;
      queue->ReleaseWrite(false);
      return;
    }
    const int state = DemuxState();
    if (state != 1 && state != 7) return;
    // A full queue waits for the display, which may meanwhile end a blend: the old set lets its
    // frames go now, not once this pass is read.
    FlushBlendedSet();
  }
}

void zeMediaPlayer::QueueAudioEnds(bool* told, bool wait) {
  for (int i = 0; i < audioStreamCount; ++i) {
    zeBufferQueue* queue = audioSets[demuxSet].packetQueues[i].get();
    void* slot = nullptr;
    // A full queue is tried again on the demuxer's next pass, which finds the end again; one that must
    // take the end now (the demuxer turns to the other set next) is waited for while the state stays.
    // The end goes after the stream's held sound.
    for (PassHeldSound(); !told[i] && SoundHeldFor(i, demuxSet); PassHeldSound()) {
      const int state = DemuxState();
      if (!wait || (state != 1 && state != 7)) break;
      SleepMs(2);
    }
    if (!told[i] && SoundHeldFor(i, demuxSet)) {
      if (wait) return;
      continue;
    }
    while (wait && !told[i] && queue && queue->AcquireWrite(&slot, 15, 1) != 0) {
      const int state = DemuxState();
      if (state != 1 && state != 7) return;
    }
    if (told[i] || !queue || (!slot && queue->AcquireWrite(&slot, 1, 1) != 0)) continue;
    auto* entry = static_cast<mediaPacketEntry*>(slot);
    entry->flag = 0;
    entry->afterEnd = 0;
    entry->hasPacket = 0;
    queue->ReleaseWrite(false);
    told[i] = true;
  }
}

void zeMediaPlayer::PassHeldSound() {
  for (int i = 0; i < audioStreamCount; ++i) {
    // In order within each set: a crossfade loop's next pass does not wait behind the old pass's sound,
    // which its set's queue takes only as the mix plays that pass out.
    bool blocked[2] = {false, false};
    for (auto it = heldSound[i].begin(); it != heldSound[i].end() && !(blocked[0] && blocked[1]);) {
      zeBufferQueue* queue = audioSets[it->set].packetQueues[i].get();
      void* slot = nullptr;
      if (blocked[it->set] || !queue || queue->AcquireWrite(&slot, 0, 1) != 0) {
        blocked[it->set] = true;
        ++it;
        continue;
      }
      auto* entry = static_cast<mediaPacketEntry*>(slot);
      entry->flag = it->flag;
      entry->afterEnd = it->afterEnd;
      heldSoundBytes -= it->packet->size;
      av_packet_move_ref(entry->packet, it->packet);
      av_packet_free(&it->packet);
      entry->hasPacket = 1;
      queue->ReleaseWrite(false);
      it = heldSound[i].erase(it);
    }
  }
}

bool zeMediaPlayer::SoundHeldFor(int stream, int set) const {
  for (const heldSoundPacket& held : heldSound[stream])
    if (held.set == set) return true;
  return false;
}

void zeMediaPlayer::DropHeldSound(int set) {
  for (auto& stream : heldSound) {
    for (auto it = stream.begin(); it != stream.end();) {
      if (set >= 0 && it->set != set) {
        ++it;
        continue;
      }
      heldSoundBytes -= it->packet->size;
      av_packet_free(&it->packet);
      it = stream.erase(it);
    }
  }
}

bool zeMediaPlayer::ReadsPastFullSound(zeBufferQueue* videoQueue) {
  // The video decoder has taken every packet read and waits for more: the sound it is held behind
  // waits here, up to its bound, rather than the picture for sound nobody takes (a seek's stopped
  // clock, a paused display). While a seek waits for its frame the demuxer reads on whatever the
  // video decoder holds: a file that stores its picture seconds behind its sound (Matroska as
  // ffmpeg writes it) would otherwise give the decoder a packet a round of the two threads' waits.
  if (heldSoundBytes >= kMaxHeldSoundBytes) return false;
  if (videoQueue->GetCount() == 0) return true;
  std::lock_guard<zeCriticalSection> guard(seekLock);
  return seekInProgress;
}

void zeMediaPlayer::QueueSoundPacket(int stream) {
  zeBufferQueue* queue = audioSets[demuxSet].packetQueues[stream].get();
  PassHeldSound();
  if (!SoundHeldFor(stream, demuxSet) && queue->HasFreeSlot()) {
    QueuePacket(queue, &audioSets[demuxSet].pendingAudioPacketFlag, &afterEndMarks[stream]);
    return;
  }
  heldSoundPacket held;
  held.packet = av_packet_alloc();
  if (!held.packet) return;
  held.set = demuxSet;
  held.flag = audioSets[demuxSet].pendingAudioPacketFlag.exchange(0);
  held.afterEnd = afterEndMarks[stream];
  afterEndMarks[stream] = 0;
  heldSoundBytes += demuxPacket->size;
  av_packet_move_ref(held.packet, demuxPacket);
  packetPending = false;
  heldSound[stream].push_back(held);
}

int zeMediaPlayer::DemuxThread() {
  loopPhase = 0;
  if (playFrom != 0.0) {
    SeekDemuxer(playFrom);
    if (audioClient) audioClient->SetTime(playFrom);
    lastFrameTime = lastClock = -10.0;
  }
  demuxStarted = true;
  // Not virtual (a subclass may be going already), and no sound to make again: none is made yet.
  ApplyInOut(playFrom, playTo);
  for (int& mark : afterEndMarks) mark = 0;
  demuxPacket = av_packet_alloc();
  int& videoAfterEnd = afterEndMarks[kMaxAudioStreams];

  bool audioEndTold[kMaxAudioStreams] = {};
  tailRead = false;
  int state = DemuxState();
  bool parkRequested = false;
  while (state != 99) {
    zeBufferQueue* videoQueue = videoSets[demuxSet].packetQueue.get();
    if (!videoQueue) {
      SleepMs(10);
    } else if (state == 4) {
      if (audioClient) audioClient->Stop();
      ReleaseShownFrame();
      ReleaseAllSetHolds();
      // A crossfade loop's mix thread is no worker the park stops: it stands still while the seek
      // resets its phases, sources and queues, or a buffer it took before would play after the seek
      // under the new pass's times, and its clock would run on from there.
      int mixing = 7;
      if (mixThread && mixState.compare_exchange_strong(mixing, 4)) {
        for (int waited = 0; waited < 500 && !mixIdle.load(); ++waited) ze::media::SleepUs(1000);
      }
      FlushAudioPacketQueues();
      DropHeldSound(-1);
      for (int set = 0; set < SetsInUse(); ++set) DrainVideoEntries(set);
      ResetQueues();
      // The seek refills the set the display shows: a crossfade loop's sets take turns, and the
      // demuxer holds a pass's end until the display has looped into its set (NextPassHeldByDisplay).
      demuxSet = currentSet.load();
      seekSet = demuxSet;
      for (int& source : mixSource) source = demuxSet;
      {
        std::lock_guard<zeCriticalSection> guard(frameSelectLock);
        seekFramePending = true;
      }
      SeekDemuxer(seekTarget.load());
      int seeking = 4;
      mixState.compare_exchange_strong(seeking, 7);
      for (bool& told : audioEndTold) told = false;
      // What follows a jump is no pass's continuation after its end.
      for (int& mark : afterEndMarks) mark = 0;
      tailRead = false;
      otherSetFlushAsked = false;
      {
        std::lock_guard<zeCriticalSection> guard(stateLock);
        if (demuxState < 99) {
          demuxState = 7;
          for (auto& set : videoSets)
            if (set.state < 100) set.state = 7;
          for (auto& set : audioSets)
            if (set.state < 100) set.state = 7;
        }
      }
      stateEvent.Signal();
    } else if (state == 1 || state == 7 || parkRequested) {
      FlushBlendedSet();
      PassHeldSound();
      bool room = videoQueue->HasFreeSlot();
      bool soundRoom = true;
      for (int i = 0; soundRoom && i < audioStreamCount; ++i) {
        zeBufferQueue* audio = audioSets[demuxSet].packetQueues[i].get();
        soundRoom = audio && audio->HasFreeSlot() && !SoundHeldFor(i, demuxSet);
      }
      if (!soundRoom && !ReadsPastFullSound(videoQueue)) room = false;
      if (!room || (tailRead && crossfadeLoop && NextPassHeldByDisplay())) {
        {
          std::lock_guard<zeCriticalSection> guard(seekLock);
          if (seekInProgress) seekStandingRounds += 1;
        }
        stateEvent.Wait(16);
      } else {
        // Whatever the last pass left goes first: a packet of a stream nobody plays, or one no queue took.
        av_packet_unref(demuxPacket);
        int result = 0;
        if (!tailRead) result = av_read_frame(formatContext, demuxPacket);
        if (result < 0 || tailRead) {
          packetPending = true;
          const bool endOfFile = result < 0;
          if (endOfFile) {
            for (int i = 0; i <= kMaxAudioStreams; ++i) afterEndMarks[i] = 1;
            if (result == AVERROR_EOF) {
              SleepMs(10);
              void* slot = nullptr;
              if (videoSets[demuxSet].packetQueue->AcquireWrite(&slot, 125, 1) == 0)
                videoSets[demuxSet].packetQueue->ReleaseWrite(false);
            }
          }
          if (crossfadeLoop) {
            if (endOfFile && !tailRead) {
              // The entry that drains the decoder waits for its slot however full the queue (a display
              // slower than the clip): without it the frames the decoder holds, the out point's among
              // them, never come, and the display stands before the out point until the next pass.
              void* slot = nullptr;
              zeBufferQueue* queue = videoSets[demuxSet].packetQueue.get();
              while (queue->AcquireWrite(&slot, 15, 1) != 0) {
                const int now = DemuxState();
                if (now != 1 && now != 7) break;
                FlushBlendedSet();
              }
              if (slot) {
                auto* entry = static_cast<mediaPacketEntry*>(slot);
                av_packet_move_ref(entry->packet, demuxPacket);
                entry->hasPacket = 1;
                videoSets[demuxSet].packetQueue->ReleaseWrite(false);
              }
              // Each sound stream of this set drains and ends here, and one shorter than the picture
              // is filled with silence in this set up to the pass's tail, where the mix thread turns
              // to the next pass (PushSilence).
              for (bool& told : audioEndTold) told = false;
              QueueAudioEnds(audioEndTold, true);
              MarkTailRead();
              videoSets[demuxSet ^ 1].pendingVideoPacketFlag = 2;
              audioSets[demuxSet ^ 1].pendingAudioPacketFlag = 2;
            }
          }
          double passIn = -1.0;
          if (crossfadeLoop && NextPassHeldByDisplay()) {
            // The next pass waits at this one's end (NextPassHeldByDisplay); the next round comes back
            // here without reading.
          } else if (crossfadeLoop) {
            if (beforeNextPass) beforeNextPass();
            videoSets[demuxSet ^ 1].pendingVideoPacketFlag = 2;
            audioSets[demuxSet ^ 1].pendingAudioPacketFlag = 2;
            demuxSet ^= 1;
            {
              // The next pass is read from the in point of its turn (SetInOut sees the one or the other).
              std::lock_guard<std::mutex> ahead(aheadLock);
              loopPhase = 2;
              passIn = inPoint.load();
            }
            tailRead = false;
            otherSetFlushAsked = false;
          } else {
            loopPhase = 0;
            tailRead = false;
            // A plain loop's next pass follows in the same queues, whether the pass ended at the end of
            // the data or at its tail's packet (a key frame at the out point of a clip of key frames, an
            // out point before the file's end): each sound stream's first packet of it says so, and a
            // sound that ended short of the pass's end is filled out with silence (PushSilence).
            if (LoopBehavior() != 0)
              for (int i = 0; i < kMaxAudioStreams; ++i) afterEndMarks[i] = 1;
          }
          if (crossfadeLoop && tailRead) {
            // Held at the pass's end: the seek to the in point comes with the turn to the other set.
          } else if (LoopBehavior() != 0) {
            const double in = passIn >= 0.0 ? passIn : inPoint.load();
            double t = std::trunc((in + frameDuration / 2.0) / frameDuration) * frameDuration - frameDuration;
            if (t < 0.0) t = 0.0;
            AVStream* video = formatContext->streams[videoStreamIndex];
            const int64_t ts = av_rescale_q(static_cast<int64_t>(t * 1000000.0), AVRational{1, 1000000},
                                            video->time_base);
            if (attachedPicture) {
              SeekToAttachedPicture(in);
            } else if (t != 0.0) {
              SeekToInPoint(formatContext, videoStreamIndex, ts);
            } else {
              av_seek_frame(formatContext, videoStreamIndex, ts, AVSEEK_FLAG_BACKWARD | AVSEEK_FLAG_ANY);
            }
          } else if (endOfFile) {
            QueueAudioEnds(audioEndTold, false);
            SleepMs(12);
            void* slot = nullptr;
            zeBufferQueue* queue = videoSets[demuxSet].packetQueue.get();
            if (queue->AcquireWrite(&slot, 125, 1) == 0) {
              auto* entry = static_cast<mediaPacketEntry*>(slot);
              av_packet_move_ref(entry->packet, demuxPacket);
              entry->hasPacket = 1;
              packetPending = false;
              queue->ReleaseWrite(false);
            }
          }
        } else {
          AVStream* stream = formatContext->streams[demuxPacket->stream_index];
          const double t =
              demuxPacket->pts != AV_NOPTS_VALUE ? demuxPacket->pts * av_q2d(stream->time_base) : lastVideoPacketTime;
          const bool key = (demuxPacket->flags & AV_PKT_FLAG_KEY) != 0;
          const double out = outPoint.load();
          if (demuxPacket->stream_index == videoStreamIndex) {
            if (attachedPicture) StampAttachedPicture();
            lastVideoPacketTime = t;
            // The tail is found by the out point read here (SetInOut sees it found or not).
            std::unique_lock<std::mutex> ahead(aheadLock);
            const double end = outPoint.load();
            if (t > end + crossfadeDuration &&
                ((key && loopPhase != 3) || t > end + crossfadeDuration + 1.0)) {
              if (crossfadeLoop) {
                videoSets[demuxSet].pendingVideoPacketFlag = 3;
                MarkTailRead();
              } else if (key || t > end + 3.0) {
                MarkTailRead();
              }
            }
            ahead.unlock();
            QueuePacket(videoQueue, &videoSets[demuxSet].pendingVideoPacketFlag, &videoAfterEnd);
          } else {
            int stream_ = -1;
            for (int i = 0; i < audioStreamCount; ++i)
              if (audioStreamIndexes[i] == demuxPacket->stream_index) stream_ = i;
            if (stream_ >= 0) {
              if (crossfadeLoop && t > out + crossfadeDuration + 1.0 &&
                  (key || t > out + crossfadeDuration + 3.0))
                audioSets[demuxSet].pendingAudioPacketFlag = 3;
              QueueSoundPacket(stream_);
            }
          }
        }
      }
    } else {
      SleepMs(10);
    }
    {
      std::lock_guard<zeCriticalSection> guard(stateLock);
      if (parkRequested) {
        if (demuxState < 99) demuxState = 6;
        demuxParkEvent.Signal();
        parkRequested = false;
      } else {
        parkRequested = demuxState == 5;
      }
      state = demuxState;
    }
  }
  DropHeldSound(-1);
  {
    std::lock_guard<zeCriticalSection> guard(stateLock);
    demuxState = 100;
  }
  return 99;
}

void zeMediaPlayer::MarkTailRead() {
  tailRead = true;
  // The display's 3 (a loop point's blend) stands until the blend ends.
  int expected = 0;
  loopPhase.compare_exchange_strong(expected, 1);
}

bool zeMediaPlayer::NextPassHeldByDisplay() {
  // A short pass is read faster than it plays: the demuxer would come to the next pass's end while the
  // display still shows the pass before it out of the other set, and queue a third pass there behind
  // that pass's tail (which the next loop point would show as the new pass), or while the display
  // still blends a loop point out of that set (its loopPhase 3 ended early by the demuxer's). So the
  // demuxer turns to the other set only once the display has looped into this one and ended the blend.
  if (currentSet.load() != demuxSet || loopPhase.load() == 3) return true;
  // Then the next pass goes in once that set's decoders have dropped the tail the blend left.
  FlushBlendedSet();
  return flushRequest[demuxSet ^ 1].load() != 0;
}

void zeMediaPlayer::FlushBlendedSet() {
  // Once the display has looped into the set the demuxer fills and ended the blend, the other set's
  // decoders drop the tail the blend left (bit 2 the video's, bit 1 the audio's; a silent file has no
  // audio decoder to take its bit), their frames' buffers going back. The demuxer alone asks, once a
  // pass, before it reads anything into that set: a next pass queued there before the flush would be
  // dropped with the tail.
  if (!crossfadeLoop || otherSetFlushAsked || currentSet.load() != demuxSet || loopPhase.load() == 3) return;
  // Sound still held for that set is of the tail the flush drops.
  DropHeldSound(demuxSet ^ 1);
  flushRequest[demuxSet ^ 1] = audioStreamCount > 0 ? 3 : 2;
  otherSetFlushAsked = true;
}

bool zeMediaPlayer::IsFrameOutsideWindow(double t, double length, mediaPacketEntry* entry, int set) {
  bool outside = false;
  const double in = inPoint.load(), out = outPoint.load();
  if (t < in - frameDuration) {
    if (crossfadeLoop) stateEvent.Wait(22);
    outside = true;
  } else if (t > out + 1.25 * frameDuration + crossfadeDuration) {
    if (crossfadeLoop) stateEvent.Wait(22);
    outside = true;
    if (loopPhase > 0 && entry) entry->flag = 1;
  } else if (set != seekSet.load()) {
    return false;
  }
  if (set != seekSet.load()) return outside;
  std::lock_guard<zeCriticalSection> guard(scrubFlagsLock);
  if (scrubFlags & 1) {
    // A frame of its own length is passed over once it ends at or before the target (to
    // kFrameTimeSlack); the last one holds the target to the end of the stream.
    if (length > 0.0 ? t + length <= scrubTarget + kFrameTimeSlack : scrubTarget - t >= frameDuration / 2.0)
      return true;
    scrubFlags &= ~1;
    position = t;
  } else if (snapshotState == 1 && t < std::min(duration / 2.0, 3.0)) {
    return true;
  }
  return outside;
}

void zeMediaPlayer::HandPlanesToGPU(videoBufDesc* buffer) {
  if (!buffer) return;
  for (int i = 0; i < buffer->planes; ++i) {
    zeTexture* texture = buffer->planeTextures[i];
    texture->WriteUnlock(false);
    if (handToGPU) device->BindTexture(texture, i, textureShaderPath3);
  }
}

bool zeMediaPlayer::TakeIdleSlotBuffer(int set, const videoFrameSlot* slot, videoBufDesc** out) {
  videoDecoderProcess& process = videoSets[set];
  *out = nullptr;
  // Where the shown frame gives its buffer back once converted, one buffer serves; where the display
  // keeps it (a crossfade loop, a frame drawn twice), two a set: the one shown (in a crossfade, the
  // pass's end blended) and the one queued, each set's decoder waiting in its own canvas. Beyond that
  // the decoder waits for the display to let one go however long a conversion takes: a buffer made
  // because a conversion is late would be the peak's canvas.
  const size_t serving = GivesShownBufferBack() ? 1 : 2 * static_cast<size_t>(SetsInUse());
  for (;;) {
    {
      std::lock_guard<std::recursive_mutex> guard(bufferLock);
      // Either set's: the sets of a crossfade loop take turns, and a buffer one left idle serves the other.
      for (int s = 0; s < SetsInUse(); ++s) {
        for (videoFrameSlot& other : videoSets[s].frameSlots) {
          videoBufDesc* idle = other.buffer;
          if (&other == slot || &other == videoSets[s].writingSlot || !idle || idle->fastPath ||
              idle->holdCount != 0 || idle->useCount != 1)
            continue;
          // Neither queued nor shown: only its slot keeps it.
          other.buffer = nullptr;
          ReleaseFrameUse(idle);
          *out = AcquireFrameBuffer();
          return true;
        }
      }
      // Fewer made than serve, or one let go by every user (handed out again as it is).
      if (bufferGroups[2].buffers.size() < serving || bufferGroups[2].freeCount > 0) {
        *out = AcquireFrameBuffer();
        return true;
      }
    }
    {
      // A stop, a seek, a park or a flush ends the wait: the frame is not shown.
      std::lock_guard<zeCriticalSection> guard(stateLock);
      if ((process.state != 1 && process.state != 7) || (flushRequest[set] & 2)) return false;
    }
    SleepMs(2);
  }
}

// Puts a decoded picture into a frame slot; false ends the thread (no buffer or no scaler).
bool zeMediaPlayer::HandFrameToSlot(int set, AVFrame* frame, double t, mediaPacketEntry* entry) {
  videoDecoderProcess& process = videoSets[set];
  void* slotPointer = nullptr;
  for (;;) {
    if (process.frameQueue->AcquireWrite(&slotPointer, 8, 1) == 0) break;
    int state;
    {
      std::lock_guard<zeCriticalSection> guard(stateLock);
      state = process.state;
    }
    // A stop idles the decoder but flushes nothing: the frame it holds is the next one the display
    // shows on play. A park, a seek, the end or a flush gives it up.
    if ((state != 1 && state != 7 && state != 3) || (flushRequest[set] & 2)) return true;
  }
  auto* slot = static_cast<videoFrameSlot*>(slotPointer);
  slot->time = t;
  auto* fast = static_cast<videoBufDesc*>(frame->opaque);
  const double length = ownFrameTimes && frame->pkt_duration > 0 ? frame->pkt_duration * av_q2d(
                                                                       formatContext->streams[videoStreamIndex]->time_base)
                                                                 : 0.0;
  if (IsFrameOutsideWindow(t, length, entry, set)) {
    process.frameQueue->ReleaseWrite(true);
    // A fast-path buffer's use goes with the frame's unreference; an RGBA slot keeps its buffer.
    return true;
  }
  if (fast) {
    std::lock_guard<std::recursive_mutex> guard(bufferLock);
    fast->useCount += 1;
    fast->holdCount += 1;
    slot->buffer = fast;
  } else {
    // Software pictures without the fast path: converted to BGRA into the slot's own buffer, which
    // the slot keeps (one use) unless the display still holds it. While it is written the slot is
    // marked: the other set's decoder takes no buffer from it.
    struct WritingMark {
      std::recursive_mutex& lock;
      const videoFrameSlot*& slot;
      ~WritingMark() {
        std::lock_guard<std::recursive_mutex> guard(lock);
        slot = nullptr;
      }
    } mark{bufferLock, process.writingSlot};
    videoBufDesc* buffer = nullptr;
    {
      std::lock_guard<std::recursive_mutex> guard(bufferLock);
      process.writingSlot = slot;
      buffer = slot->buffer && !slot->buffer->fastPath ? slot->buffer : nullptr;
      if (buffer && buffer->holdCount > 0) {
        // The display keeps it: the slot lets go of its own use, and of its pointer, which would
        // otherwise name the buffer once it serves another slot.
        ReleaseFrameUse(buffer);
        slot->buffer = buffer = nullptr;
      }
    }
    if (!buffer && HugeCanvas() && !TakeIdleSlotBuffer(set, slot, &buffer)) {
      process.frameQueue->ReleaseWrite(true);
      return true;
    }
    if (!buffer) buffer = AcquireFrameBuffer();
    if (!buffer) return false;
    slot->buffer = buffer;
    {
      // A decoder that keeps its own buffers never called the frame allocator: the conversion learns
      // the picture's colour and alpha from its first frame here.
      std::lock_guard<std::recursive_mutex> guard(bufferLock);
      if (!uploadFormatChosen) {
        ChooseUploadFormat(frame);
        uploadFormatChosen = true;
      }
    }
    if (!process.scaler) {
      process.scaler = sws_getContext(frame->width, frame->height, static_cast<AVPixelFormat>(frame->format),
                                      frame->width, frame->height, AV_PIX_FMT_BGRA, SWS_POINT, nullptr, nullptr,
                                      nullptr);
      if (!process.scaler) return false;
      ze::media::SetScalerColour(process.scaler, frame, formatContext->streams[videoStreamIndex]->codecpar);
    }
    zeTexture* texture = slot->buffer->planeTextures[0];
    // Its rows are of the scaler's stride (`AddRGBABuffer`): every group the scaler stores stays in its row.
    uint8_t* pixels = texture->WriteLock(true);
    if (pixels) {
      uint8_t* planes[4] = {pixels, nullptr, nullptr, nullptr};
      int pitches[4] = {texture->desc.pitch, 0, 0, 0};
      sws_scale(process.scaler, frame->data, frame->linesize, 0, std::min(frame->height, texture->desc.height),
                planes, pitches);
    }
    std::lock_guard<std::recursive_mutex> guard(bufferLock);
    slot->buffer->useCount += 1;
    slot->buffer->holdCount += 1;
  }
  slot->width = frame->width;
  slot->height = frame->height;
  process.frameQueue->ReleaseWrite(false);
  std::lock_guard<zeCriticalSection> guard(seekLock);
  if (seekInProgress) {
    seekInProgress = false;
    seekDoneEvent.Signal();
  }
  return true;
}

int zeMediaPlayer::SendToDecoder(int set, const AVPacket* packet) {
  if (frameSources[set]) return frameSources[set]->Send(packet);
  return avcodec_send_packet(videoSets[set].codecContext, packet);
}

int zeMediaPlayer::ReceiveFromDecoder(int set, AVFrame* frame) {
  if (frameSources[set]) return frameSources[set]->Receive(frame);
  return avcodec_receive_frame(videoSets[set].codecContext, frame);
}

void zeMediaPlayer::FlushDecoder(int set) {
  if (frameSources[set]) frameSources[set]->Flush();
  avcodec_flush_buffers(videoSets[set].codecContext);
}

void zeMediaPlayer::VideoDecodeThread(int set) {
  videoDecoderProcess& process = videoSets[set];
  auto finish = [&] {
    std::lock_guard<zeCriticalSection> guard(stateLock);
    process.state = 100;
  };
  if (!OpenVideoCodec(set)) {
    // The context stays for the readiness check and the destructor; nothing else ran on it.
    NoteDecodeFailure(-std::numeric_limits<double>::infinity(), std::numeric_limits<double>::infinity());
    finish();
    return;
  }
  const int slots = process.frameQueue->GetCapacity();
  {
    // The other set's decoder looks for idle buffers in these slots.
    std::lock_guard<std::recursive_mutex> guard(bufferLock);
    process.frameSlots.assign(static_cast<size_t>(slots), videoFrameSlot{});
  }
  for (int i = 0; i < slots; ++i) {
    process.frameSlots[i].width = process.codecContext->width;
    process.frameSlots[i].height = process.codecContext->height;
    process.frameQueue->SetBuffer(&process.frameSlots[i], i);
  }
  deinterlaceMode = DeinterlaceModeFor(process.codecContext->field_order);
  process.frame = av_frame_alloc();
  AVStream* stream = formatContext->streams[videoStreamIndex];
  const double timeBase = av_q2d(stream->time_base);

  int state;
  {
    std::lock_guard<zeCriticalSection> guard(stateLock);
    state = process.state;
  }
  bool parkRequested = false;
  bool failed = false;
  // Where the last frame decoded ends: a packet without a time stamp that fails comes after it.
  double decodedUntil = -std::numeric_limits<double>::infinity();
  while (state != 99 && !failed) {
    if (state == 4) {
      ze::media::SleepUs(20);
    } else if (state == 1 || state == 7 || parkRequested) {
      if (flushRequest[set] & 2) {
        ze::media::DiscardQueuedPackets(process.packetQueue.get());
        DropQueuedFrames(set);
        flushRequest[set] &= ~2;
      }
      void* entryPointer = nullptr;
      if (process.packetQueue->Pop(&entryPointer, 5) != 0) {
        SleepMs(33);
      } else {
        auto* entry = static_cast<mediaPacketEntry*>(entryPointer);
        if (entry->flag == 2) FlushDecoder(set);
        if (entry->hasPacket && entry->packet->size > 0) process.dataDrained = false;
        int result = SendToDecoder(set, entry->hasPacket ? entry->packet : nullptr);
        for (;;) {
          if (result < 0) break;
          {
            std::lock_guard<zeCriticalSection> guard(stateLock);
            if (process.state == 5 || process.state == 99) break;
          }
          result = ReceiveFromDecoder(set, process.frame);
          if (result < 0) {
            if (result == AVERROR(EINVAL)) FlushDecoder(set);
            if (entry->flag == 3) {
              result = SendToDecoder(set, nullptr);
              entry->flag = 0;
            }
            continue;
          }
          if (afterFrameDecoded) afterFrameDecoded();
          const int64_t stamp = process.frame->best_effort_timestamp;
          const double t = (stamp != AV_NOPTS_VALUE ? stamp * timeBase : 0.0) - startTime;
          if (!durationExact && t > duration) {
            duration = t + frameDuration;
            outPoint = t;
            if (audioClient) audioClient->SetEndTime(t);
          }
          const int64_t length = process.frame->pkt_duration;
          decodedUntil = t + (length > 0 ? length * timeBase : frameDuration);
          if (t <= outPoint.load() + 1.25 * frameDuration + crossfadeDuration) {
            if (!HandFrameToSlot(set, process.frame, t, entry)) {
              NoteDecodeFailure(t, decodedUntil);
              std::lock_guard<zeCriticalSection> guard(seekLock);
              seekInProgress = false;
              seekDoneEvent.Signal();
              failed = true;
            }
          }
          av_frame_unref(process.frame);
          if (failed) break;
        }
        if (entry->flag == 1) {
          FlushDecoder(set);
          ze::media::DiscardQueuedPackets(process.packetQueue.get());
        }
        if (result == AVERROR_EOF) {
          // A loop's drain at the end of a pass is followed by the next pass's data.
          if (LoopBehavior() == 0) process.dataDrained = true;
          if (set == seekSet.load()) EndSeekAtDataEnd();
          SleepMs(33);
          FlushDecoder(set);
        } else if (result < 0 && result != AVERROR(EAGAIN) && result != AVERROR(EINVAL) &&
                   result != AVERROR_INPUT_CHANGED) {
          const bool stamped = entry->hasPacket && entry->packet->pts != AV_NOPTS_VALUE;
          const double start = stamped ? entry->packet->pts * timeBase - startTime : decodedUntil;
          const int64_t length = entry->hasPacket ? entry->packet->duration : 0;
          NoteDecodeFailure(start, start + (length > 0 ? length * timeBase : frameDuration));
        }
        if (entry->hasPacket) av_packet_unref(entry->packet);
        entry->hasPacket = 0;
      }
    } else {
      SleepMs(1);
    }
    std::lock_guard<zeCriticalSection> guard(stateLock);
    if (parkRequested) {
      FlushDecoder(set);
      if (process.state != 99) process.state = 6;
      process.parkEvent.Signal();
      parkRequested = false;
    } else {
      parkRequested = process.state == 5;
    }
    state = process.state;
  }

  if (crossfadeLoop) {
    process.endEvent.Signal();
    videoSets[set ^ 1].endEvent.Wait(2000);
  }
  av_frame_free(&process.frame);
  ReleaseShownFrame();
  ReleaseSetHolds(set);
  // The packets still queued are unreferenced when the file closes: the demux thread may still be
  // handing packets over while this thread ends.
  device->ReleaseHardwareDecode(process.hwDecodeClaim, videoWidth, videoHeight);
  // Freeing the context drops FFmpeg's last references to the set's buffers.
  avcodec_free_context(&process.codecContext);
  if (process.scaler) sws_freeContext(process.scaler);
  process.scaler = nullptr;
  ReleaseHardwareDecodeDevice();
  finish();
}

int zeMediaPlayer::DeinterlaceModeFor(int fieldOrder) const {
  if (fieldOrder == AV_FIELD_UNKNOWN || fieldOrder == AV_FIELD_PROGRESSIVE || frameRate * 1.8 > rendererProps.frameRate)
    return 0;
  return fieldOrder - 1;
}

bool zeMediaPlayer::ParkWorkers() {
  fadeLevel = 1.0f;
  endReached = false;
  lastFrameTime = lastClock = -10.0;
  SetState(5);
  for (int set = 0; set < SetsInUse(); ++set) {
    bool acknowledged = false;
    for (int step = 0; step < 240 && !acknowledged; ++step) {
      acknowledged = videoSets[set].parkEvent.Wait(500) == 0;
      if (!acknowledged && (scrubStop.load() || !scrubActive.load())) return false;
      if (!acknowledged && VideoStateEnded(set)) acknowledged = true;
    }
    if (!acknowledged) return false;
  }
  if (audioStreamCount > 0) audioSets[0].parkEvent.Wait(2500);
  return demuxParkEvent.Wait(2500) == 0;
}

int zeMediaPlayer::RequestSeek(bool exact) {
  if (exact) {
    std::lock_guard<zeCriticalSection> guard(scrubFlagsLock);
    scrubTarget = seekTarget.load();
    scrubFlags = audioStreamCount > 0 ? 3 : 1;
  }
  {
    std::lock_guard<zeCriticalSection> guard(seekLock);
    seekInProgress = true;
    seekFoundEnd = false;
  }
  SetState(4);
  int result = seekDoneEvent.Wait(seekWaitMs);
  for (int retry = 0; result != 0 && retry < 20 && !SeekFoundEnd(); ++retry) {
    {
      std::lock_guard<zeCriticalSection> guard(scrubFlagsLock);
      scrubFlags = 0;
    }
    result = seekDoneEvent.Wait(2500);
    if (scrubStop.load() || !scrubActive.load()) break;
  }
  if (SeekFoundEnd()) {
    zeMessage(kMessageTypeError, "Seek to %f found no frame: the video data ends before it", seekTarget.load());
    return -1;
  }
  return result == 0 ? 0 : -1;
}

bool zeMediaPlayer::SeekFoundEnd() {
  std::lock_guard<zeCriticalSection> guard(seekLock);
  return seekFoundEnd;
}

void zeMediaPlayer::NoteDecodeFailure(double start, double end) {
  {
    std::lock_guard<std::mutex> guard(failedFramesLock);
    end = std::max(start, end);
    std::vector<std::pair<double, double>>& f = failedFrames;
    // The frames it touches, [first, last): it joins them.
    const auto first = std::find_if(f.begin(), f.end(), [&](const auto& r) { return r.second >= start; });
    const auto last = std::find_if(first, f.end(), [&](const auto& r) { return r.first > end; });
    if (first != last) {
      first->first = std::min(first->first, start);
      first->second = std::max(std::prev(last)->second, end);
      f.erase(std::next(first), last);
    } else if (f.size() < kMaxFailedFrames) {
      f.insert(first, {start, end});
    } else if (first == f.end()) {
      // A full record says too much rather than too little.
      f.back().second = end;
    } else {
      first->first = start;
    }
  }
  decodeFailed = true;
}

bool zeMediaPlayer::FrameFailedAt(double time, double* start) const {
  // A failed frame's end is the next frame's start by the same sum, a few ulps off the time an exact
  // seek to that next frame asked for: untouched, the seek's target lay in the failed frame.
  const double due = time + kFrameTimeSlack;
  std::lock_guard<std::mutex> guard(failedFramesLock);
  for (const auto& [from, to] : failedFrames)
    if (from <= due && due < to) {
      if (start) *start = from;
      return true;
    }
  return false;
}

// A drained decoder hands out no more frames: the seek it was serving ends without one.
void zeMediaPlayer::EndSeekAtDataEnd() {
  std::lock_guard<zeCriticalSection> guard(seekLock);
  if (!seekInProgress) return;
  seekInProgress = false;
  seekFoundEnd = true;
  seekDoneEvent.Signal();
}
