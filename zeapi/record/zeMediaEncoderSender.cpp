#include "platform/clock/Clock.h"
#include "zeapi/base/zeMessage.h"
#include "zeapi/record/zeMediaEncoderPrivate.h"

namespace {

int Discard(void*, uint8_t*, int size) { return size; }

// The muxer's interleaving queue still holds packets of the lost connection: they go nowhere, so
// the new connection starts with its header and a key frame.
void DiscardInterleaved(AVFormatContext* context) {
  constexpr int kSize = 4096;
  auto* buffer = static_cast<uint8_t*>(av_malloc(kSize));
  AVIOContext* sink = buffer ? avio_alloc_context(buffer, kSize, 1, nullptr, nullptr, Discard, nullptr) : nullptr;
  if (!sink) {
    av_free(buffer);
    return;
  }
  context->pb = sink;
  av_interleaved_write_frame(context, nullptr);
  context->pb = nullptr;
  av_freep(&sink->buffer);
  avio_context_free(&sink);
}

}  // namespace

void zeMediaEncoder::CreateSender(int index) {
  Destination& d = destinations_[index];
  d.sender.reset();
  d.queue = std::make_unique<zeBufferQueue>();
  d.queue->Init(kSenderQueueSize);
  d.queue->SetReserve(0);
  d.slots = std::make_unique<SenderSlot[]>(kSenderQueueSize);
  for (int i = 0; i < kSenderQueueSize; ++i) d.queue->SetBuffer(&d.slots[i], i);
  d.sender = std::make_unique<zeThread>(30, this, [this, index](void*) { SenderProc(index); }, "senderProc");
}

bool zeMediaEncoder::QueueForSender(int index, AVPacket* copy) {
  Destination& d = destinations_[index];
  if (!d.queue || d.status == 3) return false;
  void* item = nullptr;
  if (d.queue->AcquireWrite(&item, 3, 1) != 0 || !item) return false;
  auto* slot = static_cast<SenderSlot*>(item);
  slot->packet = copy;
  slot->destination = index;
  d.queue->ReleaseWrite(false);
  return true;
}

void zeMediaEncoder::SenderProc(int index) {
  Destination& d = destinations_[index];
  const int32_t capacity = d.queue->GetCapacity();
  bool dropping = false;
  // A reopened connection starts with a video key frame, as a fresh stream does.
  bool awaitKey = false;
  for (;;) {
    const int32_t queued = d.queue->GetCount();
    if (d.status == 3) break;
    void* item = nullptr;
    if (d.queue->PeekRead(&item, 30) == 0 && item) {
      auto* slot = static_cast<SenderSlot*>(item);
      AVPacket* packet = slot->packet;
      slot->packet = nullptr;
      // The slot goes back only once its packet is out: with the queue full (a connection down)
      // the encoder refills it the moment it is free.
      d.queue->ReleaseRead(false);
      if (!packet) continue;
      bool write = false;
      if (d.status == 2) {
        zeMessage(kMessageTypeWarning, "[Encoder] Trying to reconnect ****************");
        {
          std::lock_guard<std::mutex> hold(diskLock_);
          DiscardInterleaved(d.context);
        }
        const int result = OpenOutput(d);
        if (result < 0) {
          ZE_ASSERT(false, "[Encoder] Error opening output stream: " + zeAvError(result));
          if (ze::GetTimeSeconds() - d.failureTime > 300.0) d.status = 3;
          av_packet_free(&packet);
          // The pause between attempts ends early when the encoder stops, so its shutdown does
          // not wait on a clock that nobody moves any more.
          std::unique_lock<std::mutex> hold(stateLock_);
          tavplatform::clock::WaitForMs(hold, stateChanged_, 30,
                                        [this] { return state_ == kEnding || state_ == kStopRequested; });
          if (state_ == kEnding) break;
          continue;
        }
        if (avformat_write_header(d.context, nullptr) < 0) {
          d.status = 3;
          av_packet_free(&packet);
          continue;
        }
        d.status = 1;
        awaitKey = true;
      }
      if (d.status == 1) {
        const bool video = d.videoStream && packet->stream_index == d.videoStream->index;
        const bool key = video && (packet->flags & AV_PKT_FLAG_KEY);
        if (awaitKey && key) awaitKey = false;
        if (awaitKey) {
          write = false;
        } else if (dropping) {
          zeMessage(kMessageTypeWarning, "[Encoder] dropping frames %d", queued);
          if (queued < capacity / 2 && key) {
            zeMessage(kMessageTypeWarning, "[Encoder] Found I-frame, streaming resumed");
            dropping = false;
            write = true;
          }
        } else if (queued <= capacity * 3 / 4) {
          write = true;
        } else {
          d.dropEvents.fetch_add(1);
          zeMessage(kMessageTypeWarning, "[Encoder] Starting to drop frames %d - %d dropped so far", queued,
                    d.dropEvents.load());
          dropping = true;
        }
        if (!write && !awaitKey) {
          if (!video) write = true;
          else d.droppedVideo.fetch_add(1);
        }
        // A playlist set whose trailer was written takes no more segments.
        if (write && d.kind == kDestinationHls && !writeDiskEnabled_) write = false;
      }
      if (write) {
        const int32_t size = packet->size;
        const bool video = d.videoStream && packet->stream_index == d.videoStream->index;
        int result;
        {
          std::lock_guard<std::mutex> hold(diskLock_);
          result = av_interleaved_write_frame(d.context, packet);
        }
        if (result < 0) {
          zeMessage(kMessageTypeError, "[Encoder] av_write_frame error %s", zeAvError(result).c_str());
          if (!(d.context->oformat->flags & AVFMT_NOFILE)) avio_closep(&d.context->pb);
          d.status = 2;
          d.failureTime = ze::GetTimeSeconds();
        } else {
          (video ? videoMeter_ : audioMeter_).Add(size);
          d.packetsSent.fetch_add(1);
        }
      }
      av_packet_free(&packet);
    }
    if (GetState() == kEnding) break;
  }
}

int32_t zeMediaEncoder::GetStreamState(int index) const {
  if (index < 0 || index >= zeOutputStreamProps::kMaxDestinations) return 0;
  switch (destinations_[index].status.load()) {
    case 0: return 3;
    case 1: return 2;
    case 2: return 4;
    case 3: return 5;
    default: return 0;
  }
}

int32_t zeMediaEncoder::GetDroppedFrames(int index) const {
  return index >= 0 && index < zeOutputStreamProps::kMaxDestinations ? destinations_[index].droppedVideo.load() : 0;
}
int32_t zeMediaEncoder::GetDropEvents(int index) const {
  return index >= 0 && index < zeOutputStreamProps::kMaxDestinations ? destinations_[index].dropEvents.load() : 0;
}
int32_t zeMediaEncoder::GetFramesSent(int index) const {
  return index >= 0 && index < zeOutputStreamProps::kMaxDestinations ? destinations_[index].packetsSent.load() : 0;
}

double zeMediaEncoder::GetVideoBitrate() {
  return videoMeter_.Sample(static_cast<int32_t>(props_->frameRate), ze::GetTimeSeconds()) * 0.000001;
}
double zeMediaEncoder::GetAudioBitrate() {
  return audioMeter_.Sample(static_cast<int32_t>(props_->frameRate), ze::GetTimeSeconds()) * 0.001;
}
