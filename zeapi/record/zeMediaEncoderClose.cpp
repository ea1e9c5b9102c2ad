extern "C" {
#include <libswresample/swresample.h>
}

#include "zeapi/base/zeMessage.h"
#include "zeapi/record/zeMediaEncoderPrivate.h"

namespace {
bool IsFileKind(int32_t kind) { return kind >= kDestinationDash && kind <= kDestinationMp4; }
}  // namespace

void zeMediaEncoder::StopDiskStream() {
  // Under the write lock: the trailer never lands between two halves of a packet write.
  std::lock_guard<std::mutex> hold(diskLock_);
  if (!writeDiskEnabled_) return;
  zeMessage(kMessageTypeWarning, "[Encoder] StopDiskStream() requested by client");
  writeDiskEnabled_ = false;
  for (int i = 0; i < destinationCount_; ++i) {
    Destination& d = destinations_[i];
    if (IsFileKind(d.kind) && d.status == 1 && d.context) WriteTrailer(d.context);
  }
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

zeMediaEncoder::~zeMediaEncoder() {
  RequestStop();
  if (thread_) {
    thread_->WaitForExit(20000);
    thread_.reset();
  }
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
  if (videoContext_ && videoPacket_) {
    av_packet_unref(videoPacket_);
    int result = avcodec_send_frame(videoContext_, nullptr);
    if (result < 0) {
      zeMessage(kMessageTypeError, "[Encoder] Close - aborted do to error %d in avcodec_send_frame for video", result);
      flushed = false;
    }
    while (flushed) {
      av_packet_unref(videoPacket_);
      result = avcodec_receive_packet(videoContext_, videoPacket_);
      if (result == AVERROR_EOF) break;
      if (result < 0) {
        zeMessage(kMessageTypeError, "[Encoder] Close - aborted do to error %d in avcodec_receive_pakcet for video",
                  result);
        flushed = false;
        break;
      }
      // Delayed packets reach every destination before its trailer.
      RouteVideoPacket(videoPacket_, true);
    }
    av_packet_unref(videoPacket_);
  }
  if (flushed && audioContext_ && audioPacket_) {
    int result = avcodec_send_frame(audioContext_, nullptr);
    if (result < 0) {
      zeMessage(kMessageTypeError, "[Encoder] Close - aborted do to error %d in avcodec_send_frame for audio", result);
      flushed = false;
    }
    while (flushed) {
      av_packet_unref(audioPacket_);
      result = avcodec_receive_packet(audioContext_, audioPacket_);
      if (result == AVERROR_EOF) break;
      if (result < 0) {
        zeMessage(kMessageTypeError, "[Encoder] Close - aborted do to error %d in avcodec_receive_packet for audio",
                  result);
        flushed = false;
        break;
      }
      const AVRational source{1, 48000};
      for (int i = 0; i < destinationCount_; ++i) {
        Destination& d = destinations_[i];
        if (!IsFileKind(d.kind) || !d.context) continue;
        AVPacket* copy = av_packet_clone(audioPacket_);
        if (!copy) continue;
        av_packet_rescale_ts(copy, source, d.audioStream->time_base);
        copy->stream_index = d.audioStream->index;
        WriteTo(d, copy);
        av_packet_free(&copy);
      }
    }
    av_packet_unref(audioPacket_);
  }
  for (int i = 0; i < destinationCount_; ++i) {
    Destination& d = destinations_[i];
    if (d.context) {
      if (flushed) {
          std::lock_guard<std::mutex> hold(diskLock_);
          if (writeDiskEnabled_ && d.status == 1) {
            WriteTrailer(d.context);
          } else if (writeDiskEnabled_) {
            zeMessage(kMessageTypeWarning, "[Encoder] Close - not writing trailer because m_StreamStatus is %d",
                      d.status.load());
          } else {
            zeMessage(kMessageTypeWarning, "[Encoder] Close - not writing trailer because m_WriteDiskEnabled is false");
          }
        }
      if (!(d.context->oformat->flags & AVFMT_NOFILE)) avio_closep(&d.context->pb);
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
