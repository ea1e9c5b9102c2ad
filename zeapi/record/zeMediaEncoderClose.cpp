#include <cstring>

extern "C" {
#include <libswresample/swresample.h>
}

#include "platform/clock/Clock.h"
#include "zeapi/base/zeMessage.h"
#include "zeapi/record/zeMediaEncoderPrivate.h"
#include "zeapi/record/zeMovIndex.h"

namespace {
bool IsFileKind(int32_t kind) { return kind >= kDestinationDash && kind <= kDestinationMp4; }
}  // namespace

// Threads: any caller asks; the "mediaEncoder" thread finishes the files between two frames (it
// alone uses the video codec), taking audioEncodeLock_ against the "mediaEncoderAAC" thread and
// diskLock_ against the "senderProc" threads' writes. Once the encoder thread has ended (the AAC
// thread ends before it), the caller finishes them itself: nothing else runs then.
void zeMediaEncoder::StopDiskStream(bool keepQueued) {
  std::unique_lock<std::mutex> hold(stateLock_);
  if (!writeDiskEnabled_ || diskStopRequested_) return;
  zeMessage(kMessageTypeWarning, "[Encoder] StopDiskStream() requested by client");
  diskStopRequested_ = true;
  diskStopKeepsQueued_ = keepQueued;
  if (thread_ && !threadEnded_) {
    // The encoder thread finishes the files between two frames, so the frames the codec still
    // holds reach them and no trailer meets a write.
    stateChanged_.notify_all();
    hold.unlock();
    WakeThreads();
    hold.lock();
    tavplatform::clock::WaitForMs(hold, stateChanged_, 20000, [this] { return diskFinished_ || threadEnded_; });
    if (diskFinished_) return;
    if (!threadEnded_) {
      zeMessage(kMessageTypeError, "[Encoder] StopDiskStream() still waits for the encoder thread");
      return;
    }
  }
  hold.unlock();
  FinishDiskStreams();
}

template <typename Route>
int zeMediaEncoder::DrainCodec(AVCodecContext* context, AVPacket* packet, bool* sendFailed, Route route) {
  av_packet_unref(packet);
  int result = avcodec_send_frame(context, nullptr);
  *sendFailed = result < 0;
  while (result >= 0) {
    av_packet_unref(packet);
    result = avcodec_receive_packet(context, packet);
    if (result == AVERROR_EOF) {
      result = 0;
      break;
    }
    if (result >= 0) route(packet);
  }
  av_packet_unref(packet);
  return result;
}

void zeMediaEncoder::FinishDiskStreams() {
  bool sendFailed = false;
  if (videoContext_ && videoPacket_ && (videoCodec_->capabilities & AV_CODEC_CAP_DELAY)) {
    DrainCodec(videoContext_, videoPacket_, &sendFailed, [this](AVPacket* p) { RouteVideoPacket(p, false); });
    // A codec at its end of stream takes no more frames: the streams that go on get a fresh one,
    // which starts with a key frame.
    const std::string name = videoCodec_->name;
    if (OpenEncoder(name.c_str()) != 0) zeMessage(kMessageTypeError, "[Encoder] %s does not reopen", name.c_str());
  }
  std::unique_lock<std::mutex> audioHold(audioEncodeLock_);
  if (audioContext_ && audioPacket_ && (audioContext_->codec->capabilities & AV_CODEC_CAP_DELAY)) {
    DrainCodec(audioContext_, audioPacket_, &sendFailed, [this](AVPacket* p) { RouteAudioPacket(p); });
    if (OpenAudioCodec() == 0) {
      // The new codec's priming would overlap what the old one ended with.
      audioCounter_ += audioContext_->initial_padding;
    } else {
      zeMessage(kMessageTypeError, "[Encoder] the audio codec does not reopen");
      avcodec_free_context(&audioContext_);
    }
  }
  audioHold.unlock();
  ReportRepeats();
  {
    // Under the write lock: the trailer never lands between two halves of a packet write.
    std::lock_guard<std::mutex> hold(diskLock_);
    writeDiskEnabled_ = false;
    for (int i = 0; i < destinationCount_; ++i) {
      Destination& d = destinations_[i];
      if (IsFileKind(d.kind) && d.status == 1 && d.context) WriteTrailer(d);
    }
  }
  std::lock_guard<std::mutex> hold(stateLock_);
  diskFinished_ = true;
  stateChanged_.notify_all();
}

void zeMediaEncoder::WriteTrailer(Destination& d) {
  if (!d.file) {
    WriteTrailer(d.context);
    return;
  }
  zeMessage(kMessageTypeWarning, "[Encoder] WriteTrailer");
  // The trailer writes the last fragment: on a volume that filled up it fails as any write does.
  const int result = av_write_trailer(d.context);
  if (result < 0 || d.file->Error() != 0) {
    FailFile(d, result < 0 ? result : AVERROR(d.file->Error()));
    return;
  }
  d.file->Commit();
  const bool inPlace = d.file->StillAtItsPath(d.path);
  const int closed = d.file->Close();
  d.context->pb = nullptr;
  if (closed < 0) {
    FailFile(d, closed);
    return;
  }
  // A volume that went while the file was open (unmounted under it) leaves its path naming nothing, or
  // another file: the recording is nowhere to be had, and the stop says so.
  if (!inPlace) {
    FailStop(d, "it is no longer at its path (its volume went)");
    return;
  }
  const zePlainIndexResult index = zeWritePlainIndex(d.path);
  if (index.error != 0) {
    FailStop(d, "its index was not written: " + index.why + " (" +
                    (index.error > 0 ? std::strerror(index.error) : "not of the muxer's form") + ")");
  }
}

// The stop of a file that did not end whole: its stream failed (the stop's status says error), one
// line with the reason.
void zeMediaEncoder::FailStop(Destination& d, const std::string& why) {
  d.status = 3;
  zeMessage(kMessageTypeError, "[Encoder] %s did not end as a whole file: %s", d.path.c_str(), why.c_str());
}

void zeMediaEncoder::CloseOutput(Destination& d) {
  if (d.file) {
    d.file->Close();
    d.file.reset();
    if (d.context) d.context->pb = nullptr;
    return;
  }
  if (d.context && d.context->pb && !(d.context->oformat->flags & AVFMT_NOFILE)) avio_closep(&d.context->pb);
}

void zeMediaEncoder::WriteTrailer(AVFormatContext* context) {
  zeMessage(kMessageTypeWarning, "[Encoder] WriteTrailer");
  if (!context) {
    zeMessage(kMessageTypeWarning, "[Encoder] >>Attempted to write trailer for nil screen");
    return;
  }
  const int result = av_write_trailer(context);
  if (result < 0) {
    ZE_ASSERT(false, "[Encoder] Error (" + std::to_string(result) + ") writing trailer. " + zeAvError(result));
  }
}

void zeMediaEncoder::StopEncoding() {
  RequestStop();
  if (thread_) {
    thread_->WaitForExit(20000);
    thread_.reset();
  }
}

zeMediaEncoder::~zeMediaEncoder() {
  StopEncoding();
  for (int i = 0; i < zeOutputStreamProps::kMaxDestinations; ++i) {
    Destination& d = destinations_[i];
    if (!d.sender) continue;
    d.queue->FilledEvent().Signal();
    d.sender->WaitForExit(20000);
    void* item = nullptr;
    while (d.queue->TryPop(&item) == 0) {
      if (item) av_packet_free(&static_cast<SenderSlot*>(item)->packet);
      item = nullptr;
    }
    d.sender.reset();
    d.queue.reset();
  }
  Close();
  for (int i = 0; i < zeOutputStreamProps::kMaxDestinations; ++i) destinations_[i].writer.reset();
  swr_free(&resampler_);
  av_packet_free(&audioPacket_);
  av_packet_free(&videoPacket_);
  av_frame_free(&mappedFrame_);
}

void zeMediaEncoder::Close() {
  bool flushed = true;
  bool sendFailed = false;
  if (videoContext_ && videoPacket_) {
    // Delayed packets reach every destination before its trailer.
    const int result =
        DrainCodec(videoContext_, videoPacket_, &sendFailed, [this](AVPacket* p) { RouteVideoPacket(p, true); });
    if (result < 0) {
      flushed = false;
      zeMessage(kMessageTypeError,
                sendFailed ? "[Encoder] Close - aborted do to error %d in avcodec_send_frame for video"
                           : "[Encoder] Close - aborted do to error %d in avcodec_receive_pakcet for video",
                result);
    }
  }
  if (flushed && audioContext_ && audioPacket_) {
    const int result = DrainCodec(audioContext_, audioPacket_, &sendFailed, [this](AVPacket* p) {
      const AVRational source{1, 48000};
      for (int i = 0; i < destinationCount_; ++i) {
        Destination& d = destinations_[i];
        if (!IsFileKind(d.kind) || !d.context) continue;
        AVPacket* copy = av_packet_clone(p);
        if (!copy) continue;
        av_packet_rescale_ts(copy, source, d.audioStream->time_base);
        copy->stream_index = d.audioStream->index;
        WriteTo(d, copy);
        av_packet_free(&copy);
      }
    });
    if (result < 0) {
      flushed = false;
      zeMessage(kMessageTypeError,
                sendFailed ? "[Encoder] Close - aborted do to error %d in avcodec_send_frame for audio"
                           : "[Encoder] Close - aborted do to error %d in avcodec_receive_packet for audio",
                result);
    }
  }
  ReportRepeats();
  for (int i = 0; i < destinationCount_; ++i) {
    Destination& d = destinations_[i];
    if (d.context) {
      if (flushed) {
          std::lock_guard<std::mutex> hold(diskLock_);
          if (writeDiskEnabled_ && d.status == 1) {
            WriteTrailer(d);
          } else if (writeDiskEnabled_) {
            zeMessage(kMessageTypeWarning, "[Encoder] Close - not writing trailer because m_StreamStatus is %d",
                      d.status.load());
          } else {
            zeMessage(kMessageTypeWarning, "[Encoder] Close - not writing trailer because m_WriteDiskEnabled is false");
          }
        }
      CloseOutput(d);
      avformat_free_context(d.context);
      d.context = nullptr;
    }
    if (flushed && d.writer) d.writer->Close();
  }
  avcodec_free_context(&videoContext_);
  av_frame_free(&videoFrame_);
  avcodec_free_context(&audioContext_);
  av_frame_free(&audioFrame_);
}
