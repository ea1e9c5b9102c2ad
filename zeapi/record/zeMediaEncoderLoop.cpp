#include <cmath>
#include <cstring>

extern "C" {
#include <libavutil/imgutils.h>
#include <libswresample/swresample.h>
}

#include "platform/clock/Clock.h"
#include "zeapi/base/zeMessage.h"
#include "zeapi/record/zeFFmpegCompat.h"
#include "zeapi/record/zeMediaEncoderPrivate.h"

zeConstantRateStep zeConstantRateDecide(double lastFrameTime, double frameTime, double framePeriod) {
  const int32_t n = static_cast<int32_t>((lastFrameTime - frameTime) / framePeriod + 0.5);
  if (n > 1) return {0, n};
  return {n <= -2 ? 2 : 1, n};
}

void zeMediaEncoder::StartEncoding() {
  {
    std::lock_guard<std::mutex> hold(stateLock_);
    state_ = kStartRequested;
    startPending_ = true;
    ownLastTime_ = -1.0;
    framePeriod_ = props_->frameRate > 0.0 ? 1.0 / props_->frameRate : 0.0;
    lastFrameTime_ = -framePeriod_;
    encoding_ = true;
  }
  {
    std::lock_guard<std::mutex> hold(audioEncodeLock_);
    audioCounter_ = 0;
  }
  stateChanged_.notify_all();
  startWallTime_ = ze::GetTimeSeconds();
}

void zeMediaEncoder::PauseEncoding() {
  std::lock_guard<std::mutex> hold(stateLock_);
  state_ = kStartRequested;
  encoding_ = false;
  stateChanged_.notify_all();
}

void zeMediaEncoder::RestartEncoding() {
  std::lock_guard<std::mutex> hold(stateLock_);
  encoding_ = false;
  state_ = kRestart;
  stateChanged_.notify_all();
}

void zeMediaEncoder::RequestStop() {
  {
    std::lock_guard<std::mutex> hold(stateLock_);
    // A running thread encodes what was queued before the stop first (DrainQueuedFrames), and so does
    // one whose start it has yet to take (frames queued right after a start are no less the file's);
    // a stop asked again while the first is carried out leaves that drain alone.
    const bool drains =
        state_ == kRunning || state_ == kStartRequested || state_ == kStopRequested || state_ == kEnding;
    if (!drains) encoding_ = false;
    // An ended thread leaves the end state for the senders to see.
    if (state_ != kEnding) state_ = kStopRequested;
  }
  stateChanged_.notify_all();
  WakeThreads();
}

int32_t zeMediaEncoder::GetState() {
  std::lock_guard<std::mutex> hold(stateLock_);
  return state_;
}

void zeMediaEncoder::WakeThreads() {
  // A spurious signal makes a waiting read return empty-handed, so the thread sees the new state.
  if (frameQueue_) frameQueue_->FilledEvent().Signal();
  for (int i = 0; i < zeOutputStreamProps::kMaxDestinations; ++i) {
    if (destinations_[i].queue) destinations_[i].queue->FilledEvent().Signal();
  }
}

void zeMediaEncoder::ThreadProc() {
  // The GL mapping device is the plane source's business: it maps on this thread.
  for (;;) {
    int32_t state;
    bool finishDisk = false;
    bool keepQueued = false;
    bool started = false;
    {
      std::unique_lock<std::mutex> hold(stateLock_);
      finishDisk = diskStopRequested_ && writeDiskEnabled_;
      keepQueued = diskStopKeepsQueued_;
    }
    if (finishDisk) {
      if (keepQueued) DrainQueuedFrames();
      RepeatHeldFrameToItsEnd();
      FinishDiskStreams();
    }
    {
      std::unique_lock<std::mutex> hold(stateLock_);
      if (state_ == kIdle) {
        // A disk stop already finished (the files closed) is nothing to wake for: the thread would spin.
        tavplatform::clock::WaitForMs(hold, stateChanged_, 1,
                                      [this] { return state_ != kIdle || (diskStopRequested_ && writeDiskEnabled_); });
      }
      state = state_;
      switch (state) {
        case kStartRequested:
          state_ = kRunning;
          started = true;
          break;
        case kStopRequested:
          state_ = kEnding;
          // A start the stop overtook still begins its stream.
          started = startPending_;
          break;
        case kRestart:
          encoding_ = false;
          state_ = kRunning;
          break;
        default: break;
      }
      state = state_;
      if (started) startPending_ = false;
    }
    if (started) {
      // A new stream's times count from 0 again.
      ReleaseHeldFrame();
      nextSlot_ = 0;
    }
    if (state == kEnding) {
      DrainQueuedFrames();
      encoding_ = false;
      break;
    }
    if (state == kRunning) EncodeFrame();
  }
  ReleaseHeldFrame();
  StopAudioThread();
  if (planeSource_) planeSource_->ThreadEnds();
  {
    std::lock_guard<std::mutex> hold(stateLock_);
    threadEnded_ = true;
  }
  stateChanged_.notify_all();
  WakeThreads();
}

bool zeMediaEncoder::MapPlanes(recordOutputFrame* frame, AVFrame* target) {
  av_frame_unref(target);
  target->format = videoFrame_->format;
  target->width = width_;
  target->height = height_;
  target->color_range = AVCOL_RANGE_MPEG;
  target->color_primaries = AVCOL_PRI_BT709;
  target->color_trc = AVCOL_TRC_BT709;
  target->colorspace = AVCOL_SPC_BT709;
  const int planes = layout_.planeCount > 0 ? std::min(layout_.planeCount, 4) : 0;
  for (int p = 0; p < planes; ++p) {
    const uint8_t* data = planeSource_ ? planeSource_->MapPlane(frame->bufferIndex, p) : frame->planes[p];
    if (!data) {
      for (int q = 0; q < p; ++q) {
        if (planeSource_) planeSource_->UnmapPlane(frame->bufferIndex, q);
      }
      return false;
    }
    // No buffer reference: whatever the codec keeps past this call it copies.
    target->data[p] = const_cast<uint8_t*>(data);
    target->linesize[p] = layout_.kind == 1 ? layout_.pitch[p] * 4 : layout_.pitch[p];
  }
  if (lendPlanes_) LendPlanes(target);
  return true;
}

namespace {
void KeepPlane(void*, uint8_t*) {}
}  // namespace

void zeMediaEncoder::LendPlanes(AVFrame* target) {
  size_t sizes[4] = {};
  ptrdiff_t lines[4] = {};
  for (int p = 0; p < 4; ++p) lines[p] = target->linesize[p];
  if (av_image_fill_plane_sizes(sizes, static_cast<AVPixelFormat>(target->format), target->height, lines) < 0) return;
  for (int p = 0; p < 4 && target->data[p]; ++p) {
    target->buf[p] = av_buffer_create(target->data[p], sizes[p], KeepPlane, nullptr, AV_BUFFER_FLAG_READONLY);
    if (!target->buf[p]) {
      // Unlent, the frame is copied as before.
      for (int q = 0; q < p; ++q) av_buffer_unref(&target->buf[q]);
      return;
    }
  }
}

void zeMediaEncoder::UnmapPlanes(recordOutputFrame* frame) {
  // Nothing may point into the planes once they are unmapped.
  av_frame_unref(mappedFrame_);
  if (!planeSource_) return;
  const int planes = std::min(layout_.planeCount, 4);
  for (int p = 0; p < planes; ++p) planeSource_->UnmapPlane(frame->bufferIndex, p);
}

int zeMediaEncoder::EncodeFrame() {
  if (!frameQueue_) {
    std::unique_lock<std::mutex> hold(stateLock_);
    tavplatform::clock::WaitForMs(hold, stateChanged_, 10, [this] { return state_ != kRunning; });
    return -1;
  }
  if (held_) return RepeatHeldFrame();
  void* item = nullptr;
  int result = frameQueue_->PeekRead(&item, 500);
  if (result != 0 || !item) return result;
  auto* frame = static_cast<recordOutputFrame*>(item);
  result = AwaitHeadAudio();
  if (result != 0) {
    zeMessage(kMessageTypeWarning, "EncodeAudio() failed %d\n", result);
    if (++frame->audioFailures < kMaxAudioRetries) {
      ReleaseHead(true);
      return result;
    }
    // A frame that never encodes would hold the queue for good.
    zeMessage(kMessageTypeWarning, "[Encoder] Dropping a frame whose audio failed %d times", frame->audioFailures);
    frame->audioFailures = 0;
    frame->audioConsumed = false;
    ReleaseHead(false);
    return result;
  }
  if (!videoContext_) {
    frame->audioConsumed = false;
    ReleaseHead(false);
    return 0;
  }
  const int32_t type = props_->encoderType;
  if (!layout_.planeCount) {
    zeEncoderFrameLayout layout;
    GetFrameLayout(&layout);
  }
  if (type == kEncoderH264 || type == kEncoderH265) {
    if (MapPlanes(frame, mappedFrame_)) {
      const zeConstantRateStep step = zeConstantRateDecide(lastFrameTime_, frame->time, framePeriod_);
      offsetFromActual_ = step.offset;
      if (step.encodeCount == 0) skipped_.fetch_add(1);
      if (step.encodeCount == 2) repeated_.fetch_add(1);
      for (int k = 0; k < step.encodeCount; ++k) {
        lastFrameTime_ = static_cast<double>(outputCounter_) / props_->frameRate;
        frame->pts = static_cast<int64_t>(static_cast<double>(outputCounter_) * 90000.0 / props_->frameRate);
        frame->time = lastFrameTime_;
        ++outputCounter_;
        EncodeVideo(frame);
      }
      UnmapPlanes(frame);
    }
  } else if (MapPlanes(frame, mappedFrame_)) {
    const int64_t slot = GridSlot(frame->time);
    if (slot < nextSlot_) {
      // Its slot has a picture already; this later one is what the slots after it repeat.
      skipped_.fetch_add(1);
    } else {
      // Slots before it are unfilled only with nothing held (the stream's first frame, or one after
      // a picture that could not be mapped): this frame fills them.
      repeated_.fetch_add(static_cast<int32_t>(slot - nextSlot_));
      FillSlots(frame, slot + 1);
    }
    lastFrameTime_ = frame->time;
    held_ = frame;
    holding_ = true;
    return 0;
  }
  frame->audioConsumed = false;
  frame->audioFailures = 0;
  ReleaseHead(false);
  return 0;
}

void zeMediaEncoder::DrainQueuedFrames() {
  // The frames queued when the stream stopped were made before the stop: they end the file, which
  // otherwise ended as many frames before the one the user stopped at as the encoder ran behind.
  if (!frameQueue_ || !encoding_) return;
  for (int32_t left = frameQueue_->GetCount(); left > (holding_ ? 1 : 0); left = frameQueue_->GetCount()) {
    if (EncodeFrame() != 0 && frameQueue_->GetCount() >= left) break;
  }
  RepeatHeldFrameToItsEnd();
}

int64_t zeMediaEncoder::GridSlot(double time) const {
  if (!(framePeriod_ > 0.0) || !(time >= 0.0)) return nextSlot_;
  return std::llround(time / framePeriod_);
}

void zeMediaEncoder::FillSlots(recordOutputFrame* frame, int64_t end) {
  for (; nextSlot_ < end; ++nextSlot_) {
    frame->pts = static_cast<int64_t>(static_cast<double>(nextSlot_) * 90000.0 / props_->frameRate);
    EncodeVideo(frame);
  }
}

int zeMediaEncoder::RepeatHeldFrame() {
  // The wait takes the next frame's fill signal; it is given back for the read that takes the frame.
  if (frameQueue_->FilledEvent().Wait(500) != 0) return 1;
  void* item = nullptr;
  if (frameQueue_->PeekAt(1, &item) != 0 || !item) return -1;
  frameQueue_->FilledEvent().Signal();
  RepeatHeldFrameUntil(GridSlot(static_cast<recordOutputFrame*>(item)->time));
  ReleaseHeldFrame();
  return 0;
}

void zeMediaEncoder::RepeatHeldFrameUntil(int64_t slot) {
  if (!held_ || slot <= nextSlot_) return;
  repeated_.fetch_add(static_cast<int32_t>(slot - nextSlot_));
  FillSlots(held_, slot);
}

void zeMediaEncoder::RepeatHeldFrameToItsEnd() {
  // With no frame after it, the last picture lasts as long as the sound that came with it.
  if (held_) RepeatHeldFrameUntil(GridSlot(held_->time + held_->audioSampleFrames / kAudioSampleRate));
}

void zeMediaEncoder::ReleaseHeldFrame() {
  if (!held_) return;
  UnmapPlanes(held_);
  held_->audioConsumed = false;
  held_->audioFailures = 0;
  held_ = nullptr;
  // Cleared first: the queue's count and this flag together tell a watcher the queue is drained.
  holding_ = false;
  ReleaseHead(false);
}

void zeMediaEncoder::ReportRepeats() {
  const int32_t repeated = repeated_.load();
  if (repeated == repeatsReported_) return;
  zeMessage(kMessageTypeWarning, "[Encoder] %d frames repeated where pictures came late, to keep %.3f fps",
            repeated - repeatsReported_, props_->frameRate);
  repeatsReported_ = repeated;
}

int zeMediaEncoder::AwaitHeadAudio() {
  std::unique_lock<std::mutex> hold(audioStateLock_);
  audioWanted_ = true;
  audioStateChanged_.notify_all();
  audioStateChanged_.wait(hold, [this] { return audioDone_ > 0 || audioError_ != 0 || audioStop_; });
  if (audioDone_ > 0) return 0;
  return audioError_ != 0 ? audioError_ : -1;
}

void zeMediaEncoder::ReleaseHead(bool retry) {
  // Under the audio state lock: the audio thread counts its frames from the head.
  std::lock_guard<std::mutex> hold(audioStateLock_);
  if (audioDone_ > 0) {
    frameQueue_->ReleaseRead(false);
    --audioDone_;
    return;
  }
  // The head's audio failed: the audio thread tries it again, from the samples it kept.
  frameQueue_->ReleaseRead(retry);
  audioError_ = 0;
  audioStateChanged_.notify_all();
}

void zeMediaEncoder::AudioThreadProc() {
  std::unique_lock<std::mutex> hold(audioStateLock_);
  for (;;) {
    // One frame ahead is enough to overlap the two; more would let a file stopped between frames
    // take audio of frames whose video it never gets.
    audioStateChanged_.wait(hold, [this] {
      return audioStop_ || (audioWanted_ && audioError_ == 0 && audioDone_ < kAudioLead);
    });
    if (audioStop_) break;
    void* item = nullptr;
    if (!frameQueue_ || frameQueue_->PeekAt(audioDone_, &item) != 0 || !item) {
      // Caught up: the encoder thread asks again at its next frame.
      audioWanted_ = false;
      continue;
    }
    hold.unlock();
    int result;
    {
      std::lock_guard<std::mutex> encoding(audioEncodeLock_);
      result = EncodeAudio(static_cast<recordOutputFrame*>(item));
    }
    hold.lock();
    if (result == 0) {
      ++audioDone_;
    } else {
      audioError_ = result;
    }
    audioStateChanged_.notify_all();
  }
}

void zeMediaEncoder::StopAudioThread() {
  if (!audioThread_) return;
  {
    std::lock_guard<std::mutex> hold(audioStateLock_);
    audioStop_ = true;
  }
  audioStateChanged_.notify_all();
  audioThread_->WaitForExit(20000);
  audioThread_.reset();
}

int zeMediaEncoder::EncodeVideo(recordOutputFrame* frame) {
  if (!encoding_) return 0;
  mappedFrame_->pts = frame->pts;
  mappedFrame_->pkt_dts = frame->pts;
  zeSetFrameDuration(mappedFrame_, static_cast<int64_t>(framePeriod_ * 90000.0));
  if (avcodec_send_frame(videoContext_, mappedFrame_) < 0) return 0;
  ZE_ASSERT(!mappedFrame_->buf[0] || av_buffer_get_ref_count(mappedFrame_->buf[0]) == 1,
            "[Encoder] the codec kept lent planes past its encode call");
  for (;;) {
    av_packet_unref(videoPacket_);
    const int result = avcodec_receive_packet(videoContext_, videoPacket_);
    if (result == AVERROR(EAGAIN) || result == AVERROR_EOF) break;
    if (result < 0) return -2;
    if (!RouteVideoPacket(videoPacket_, false)) break;
  }
  av_packet_unref(videoPacket_);
  return 0;
}

bool zeMediaEncoder::RouteVideoPacket(AVPacket* packet, bool flushing) {
  std::lock_guard<std::mutex> routing(routeLock_);
  bool keepGoing = true;
  const bool key = (packet->flags & AV_PKT_FLAG_KEY) != 0;
  const AVRational source{1, 90000};
  bool keyChecked = false;
  for (int i = 0; i < destinationCount_; ++i) {
    Destination& d = destinations_[i];
    if (d.kind == kDestinationOwnDash || d.kind == kDestinationOwnDashAlt) {
      if (!d.writer) continue;
      // Packet times are in 1/90000 s.
      const double time = static_cast<double>(packet->pts) / 90000.0;
      if (ownLastTime_ == -1.0) {
        ownFirstTime_ = time;
        ownLastTime_ = time;
      }
      if (key && ownLastTime_ - ownFirstTime_ - d.segmentStart >= d.segmentSeconds - 0.01) {
        d.writer->FinishSegment();
        d.segmentStart = ownLastTime_ - ownFirstTime_;
        d.writer->OpenSegment();
      }
      d.writer->WriteVideoFrame(packet->data, packet->size, time, key);
      ownLastTime_ = time;
      continue;
    }
    if (!d.context) continue;
    AVPacket* copy = av_packet_clone(packet);
    if (!copy) continue;
    if (d.videoStream) {
      copy->duration = static_cast<int64_t>(framePeriod_ * 90000.0);
      av_packet_rescale_ts(copy, source, d.videoStream->time_base);
      copy->stream_index = d.videoStream->index;
    }
    // While flushing the senders have ended: the playlist set is written here, the stream is not.
    if (d.kind == kDestinationRtmp || (d.kind == kDestinationHls && !flushing)) {
      if (flushing || !QueueForSender(i, copy)) av_packet_free(&copy);
      continue;
    }
    if (key && !keyChecked && !flushing) {
      const double t = static_cast<double>(packet->pts) / 90000.0;
      if (t - lastKeyFrameTime_ > props_->gopSize / props_->frameRate + 0.01) keyFrameIssues_.fetch_add(1);
      lastKeyFrameTime_ = t;
      keyChecked = true;
    }
    if (WriteTo(d, copy) < 0) keepGoing = false;
    av_packet_free(&copy);
  }
  return keepGoing;
}

int zeMediaEncoder::WriteTo(Destination& d, AVPacket* copy) {
  std::lock_guard<std::mutex> hold(diskLock_);
  if (!writeDiskEnabled_ || d.status != 1 || !d.context) return 0;
  int result = av_interleaved_write_frame(d.context, copy);
  if (result >= 0 && d.file && d.file->Error() != 0) result = AVERROR(d.file->Error());
  if (result < 0) {
    FailFile(d, result);
  } else if (d.file) {
    // The muxer writes whole fragments: what the file holds now reads.
    d.file->Commit();
  }
  return result;
}

// A file that takes no more packets (its volume full or gone) ends at the first that fails: a MOV or
// MP4 file goes back to its last whole fragment (a write cut inside a fragment's header would make a
// reader refuse the whole file), other muxers end what they can; the stream's state tells the host it
// failed, and no later packet is offered to it (one line in the log, not one each).
void zeMediaEncoder::FailFile(Destination& d, int error) {
  d.status = 3;
  zeMessage(kMessageTypeError,
            "[Encoder] av_interleaved_write_frame failed with ret = %i: writing %s failed (%s), its recording ends "
            "with what was written",
            error, d.path.c_str(), zeAvError(error).c_str());
  if (d.file) {
    d.file->Fail();
    return;
  }
  av_write_trailer(d.context);
  if (d.context->pb) avio_flush(d.context->pb);
}

void zeMediaEncoder::RouteAudioPacket(AVPacket* packet) {
  std::lock_guard<std::mutex> routing(routeLock_);
  const AVRational source{1, 48000};
  for (int i = 0; i < destinationCount_; ++i) {
    Destination& d = destinations_[i];
    if (d.kind == kDestinationOwnDash || d.kind == kDestinationOwnDashAlt) {
      if (d.writer) d.writer->WriteAudio(packet->data, packet->size, 0);
      continue;
    }
    if (!d.context) continue;
    AVPacket* copy = av_packet_clone(packet);
    if (!copy) continue;
    if (d.audioStream) {
      av_packet_rescale_ts(copy, source, d.audioStream->time_base);
      copy->stream_index = d.audioStream->index;
    }
    if (d.kind == kDestinationHls || d.kind == kDestinationRtmp) {
      if (!QueueForSender(i, copy)) av_packet_free(&copy);
      continue;
    }
    WriteTo(d, copy);
    av_packet_free(&copy);
  }
}

int zeMediaEncoder::SendAudioFrame(AVCodecContext* context, const AVFrame* frame) {
  return avcodec_send_frame(context, frame);
}

int zeMediaEncoder::EncodeAudio(recordOutputFrame* frame) {
  if (frame->audioSampleFrames <= 0 || !audioContext_) return 0;
  if (!frame->audioConsumed) {
    const int32_t bytes = frame->audioSampleFrames * 4;
    const int32_t needed = audioPending_ * 4 + bytes;
    if (needed > audioCapacity_) {
      auto bigger = std::make_unique<uint8_t[]>(static_cast<size_t>(needed));
      std::memcpy(bigger.get(), audioBuffer_.get(), static_cast<size_t>(audioPending_) * 4);
      audioBuffer_ = std::move(bigger);
      audioCapacity_ = needed;
    }
    std::memcpy(audioBuffer_.get() + audioPending_ * 4, frame->audio, static_cast<size_t>(bytes));
    audioPending_ += frame->audioSampleFrames;
    // A retried frame must not add its samples twice.
    frame->audioConsumed = true;
  }
  const int32_t frameSize = audioContext_->frame_size > 0 ? audioContext_->frame_size : 1024;
  int result = 0;
  while (audioPending_ >= frameSize) {
    if (av_frame_make_writable(audioFrame_) < 0) return -2;
    const uint8_t* input = audioBuffer_.get();
    const int converted = swr_convert(resampler_, audioFrame_->data, frameSize, &input, frameSize);
    if (converted != frameSize) {
      ZE_ASSERT(false, "samplesConverted: " + std::to_string(converted) + " != samplesNeeded: " +
                           std::to_string(frameSize));
    }
    audioFrame_->pts = audioCounter_;
    const int sent = SendAudioFrame(audioContext_, audioFrame_);
    if (sent < 0) return sent;  // the samples stay pending for the next attempt
    std::memmove(audioBuffer_.get(), audioBuffer_.get() + frameSize * 4,
                 static_cast<size_t>(audioPending_ - frameSize) * 4);
    audioPending_ -= frameSize;
    audioCounter_ += frameSize;
    for (;;) {
      av_packet_unref(audioPacket_);
      const int received = avcodec_receive_packet(audioContext_, audioPacket_);
      if (received == AVERROR(EAGAIN) || received == AVERROR_EOF) break;
      if (received < 0) {
        result = -2;
        break;
      }
      RouteAudioPacket(audioPacket_);
    }
    av_packet_unref(audioPacket_);
    if (result != 0) return result;
  }
  return result;
}
