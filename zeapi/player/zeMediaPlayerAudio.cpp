// Audio: one decode thread per decoder set turns each stream's packets into 48 kHz interleaved
// doubles at the play rate, stamped with their media time; in crossfade loops a mix thread joins the
// two sets' queues into one per stream, switching sets at the out point.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <mutex>

#include "zeapi/player/zeMediaFFmpeg.h"
#include "zeapi/player/zeMediaPlayer.h"

using ze::media::SleepMs;

namespace {

// Grows a sample buffer to hold `bytes` (+64 of slack); never shrinks.
bool Reserve(mediaSampleBuffer* buffer, int64_t bytes) {
  if (buffer->dwCapacity >= bytes) return true;
  void* grown = std::realloc(buffer->lpData, static_cast<size_t>(bytes) + 64);
  if (!grown) return false;
  buffer->lpData = static_cast<double*>(grown);
  buffer->dwCapacity = static_cast<int32_t>(bytes);
  return true;
}

}  // namespace

SwrContext* zeMediaPlayer::CreateResampler(int set, int stream) {
  audioDecoderProcess& process = audioSets[set];
  AVCodecContext* context = process.codecContexts[stream];
  if (process.outputChannels[stream] == 0 || !outputLayouts[set][stream].nb_channels) {
    av_channel_layout_uninit(&outputLayouts[set][stream]);
    av_channel_layout_copy(&outputLayouts[set][stream], &context->ch_layout);
    process.outputChannels[stream] = context->ch_layout.nb_channels;
  }
  SwrContext* resampler = ze::media::CreateAudioResampler(context->ch_layout, outputLayouts[set][stream],
                                                           context->sample_rate, context->sample_fmt,
                                                           appliedPlayRate);
  if (!resampler) return nullptr;
  process.resamplerInputChannels[stream] = context->ch_layout.nb_channels;
  process.resamplerRates[stream] = appliedPlayRate;
  return resampler;
}

SwrContext* ze::media::CreateAudioResampler(const AVChannelLayout& input, const AVChannelLayout& output,
                                            int inputRate, AVSampleFormat inputFormat, double playRate) {
  SwrContext* resampler = swr_alloc();
  if (!resampler) return nullptr;
  av_opt_set_chlayout(resampler, "ichl", &input, 0);
  av_opt_set_chlayout(resampler, "ochl", &output, 0);
  av_opt_set_int(resampler, "in_sample_rate", inputRate, 0);
  av_opt_set_int(resampler, "out_sample_rate", static_cast<int64_t>(48000.0 / playRate), 0);
  av_opt_set_sample_fmt(resampler, "in_sample_fmt", inputFormat, 0);
  av_opt_set_sample_fmt(resampler, "out_sample_fmt", AV_SAMPLE_FMT_DBL, 0);
  if (swr_init(resampler) < 0) {
    swr_free(&resampler);
    return nullptr;
  }
  return resampler;
}

bool zeMediaPlayer::AcquireSampleBuffer(int set, int stream, mediaSampleBuffer** out) {
  zeBufferQueue* queue = audioSets[set].sampleQueues[stream].get();
  for (;;) {
    void* slot = nullptr;
    if (queue->AcquireWrite(&slot, 8, 1) == 0) {
      *out = static_cast<mediaSampleBuffer*>(slot);
      return true;
    }
    int state;
    {
      std::lock_guard<zeCriticalSection> guard(stateLock);
      state = audioSets[set].state;
    }
    if ((flushRequest[set] & 1) || (state != 1 && state != 7) || IsScrubbing()) return false;
  }
}

// Audio shorter than its video: silence from where the stream's sound ended up to the end of what the
// pass plays of it, so the next pass starts in time (the client's clock runs on the sound it plays). A
// crossfade loop's next pass plays out of the other set: the silence goes into this set, after the
// pass's own sound, up to the end of the pass's tail, where the mix thread turns to the next pass. It is
// measured from the sound decoded, not from a length the file declares: a Matroska or WebM track says
// none (FFmpeg gives no stream duration there), and taken as 0 the whole picture's length of silence
// went in after sound as long as the picture, on which the clock ran a second pass of pictures.
void zeMediaPlayer::PushSilence(int set, int stream, int channels) {
  double t = audioSets[set].nextSampleTime[stream];
  double left = std::min(duration, AudioWindowEnd()) - t;
  while (left > 0.0) {
    const double chunk = std::min(0.1, left);
    const int64_t bytes = static_cast<int64_t>(chunk * 48000.0 + 0.5) * 8 * channels;
    mediaSampleBuffer* buffer = nullptr;
    if (!AcquireSampleBuffer(set, stream, &buffer)) return;
    if (!Reserve(buffer, bytes)) {
      audioSets[set].sampleQueues[stream]->ReleaseWrite(true);
      return;
    }
    std::memset(buffer->lpData, 0, static_cast<size_t>(bytes));
    buffer->dwBytes = static_cast<int32_t>(bytes);
    buffer->time = t;
    audioSets[set].sampleQueues[stream]->ReleaseWrite(false);
    t += chunk;
    left -= chunk;
  }
  audioSets[set].nextSampleTime[stream] = t;
}

void zeMediaPlayer::AudioDecodeThread(int set) {
  audioDecoderProcess& process = audioSets[set];
  process.frame = av_frame_alloc();
  int state;
  {
    std::lock_guard<zeCriticalSection> guard(stateLock);
    state = process.state;
  }
  bool parkRequested = false;
  while (state != 99) {
    if (state == 4) {
      // Nothing to do while the demux thread seeks.
    } else if (state == 1 || state == 7 || parkRequested) {
      // The demux thread may be writing a packet right now: empty the queues from the reading side only.
      if (flushRequest[set] & 1) {
        for (int i = 0; i < audioStreamCount; ++i) {
          ze::media::DiscardQueuedPackets(process.packetQueues[i].get());
          process.sampleQueues[i]->Reset();
        }
        flushRequest[set] &= ~1;
      }
      for (int i = 0; i < audioStreamCount; ++i) {
        void* entryPointer = nullptr;
        if (process.packetQueues[i]->Pop(&entryPointer, 10) != 0) continue;
        auto* entry = static_cast<mediaPacketEntry*>(entryPointer);
        AVCodecContext* context = process.codecContexts[i];
        const int channels = process.sampleQueues[i]->mode;
        AVStream* stream = formatContext->streams[audioStreamIndexes[i]];
        const double timeBase = av_q2d(stream->time_base);
        if (entry->flag == 2) avcodec_flush_buffers(context);
        // A plain loop's next pass follows the end of the data in the same queue: the silence goes
        // before its first packet (a single pass has no next one; a packet after its end follows a jump).
        if (entry->afterEnd && !crossfadeLoop && LoopBehavior() != 0) PushSilence(set, i, channels);
        int result = avcodec_send_packet(context, entry->hasPacket ? entry->packet : nullptr);
        bool firstFrame = true;
        double t = 0.0;
        bool drop = false;
        while (result >= 0) {
          result = avcodec_receive_frame(context, process.frame);
          if (result < 0) {
            if (entry->flag == 3) {
              result = avcodec_send_packet(context, nullptr);
              entry->flag = 0;
            }
            continue;
          }
          AVFrame* frame = process.frame;
          const int64_t stamp = frame->best_effort_timestamp;
          const double frameTime = stamp != AV_NOPTS_VALUE ? stamp * timeBase - startTime : -1.0;
          const double windowEnd = AudioWindowEnd();
          if (stamp != AV_NOPTS_VALUE && frameTime > windowEnd) {
            av_frame_unref(frame);
            continue;
          }
          mediaSampleBuffer* buffer = nullptr;
          if (!AcquireSampleBuffer(set, i, &buffer)) {
            av_frame_unref(frame);
            continue;
          }
          // The rate is taken up frame by frame, just before the samples are made: whatever state the
          // thread was in when it was set, no frame decoded after it goes out at the old rate.
          if (playRate != appliedPlayRate) appliedPlayRate = playRate.load();
          const int room =
              static_cast<int>(48000.0 / appliedPlayRate * frame->nb_samples / frame->sample_rate * 1.5);
          if (!process.resamplers[i] || frame->ch_layout.nb_channels != process.resamplerInputChannels[i] ||
              process.resamplerRates[i] != appliedPlayRate) {
            swr_free(&process.resamplers[i]);
            process.resamplers[i] = CreateResampler(set, i);
          }
          const int outChannels = process.outputChannels[i] ? process.outputChannels[i] : channels;
          int converted = 0;
          if (process.resamplers[i] && Reserve(buffer, static_cast<int64_t>(outChannels) * room * 8)) {
            uint8_t* outPlanes[1] = {reinterpret_cast<uint8_t*>(buffer->lpData)};
            converted = swr_convert(process.resamplers[i], outPlanes, room,
                                    const_cast<const uint8_t**>(frame->extended_data), frame->nb_samples);
            if (converted < 0) converted = 0;
          }
          buffer->dwBytes = outChannels * converted * 8;
          if (firstFrame) t = stamp != AV_NOPTS_VALUE && stamp >= 0 ? frameTime : process.nextSampleTime[i];
          buffer->time = t;
          t += (process.resamplers[i] ? converted / 48000.0 : frame->nb_samples / 48000.0) * appliedPlayRate;
          process.nextSampleTime[i] = t;
          if (!firstFrame) {
            // d keeps its value from the packet's previous frame.
          } else {
            drop = false;
          }
          firstFrame = false;
          // Without a mix thread this queue is the client's: what it keeps is noted with the points it
          // was kept by (SetInOut reads both).
          std::unique_lock<std::mutex> queued(aheadLock, std::defer_lock);
          if (!crossfadeLoop) queued.lock();
          if (buffer->time < inPoint.load() - frameDuration || buffer->time > AudioWindowEnd()) drop = true;
          {
            std::lock_guard<zeCriticalSection> guard(scrubFlagsLock);
            if (scrubFlags & 2) {
              if (buffer->time < scrubTarget - frameDuration / 2.0) {
                drop = true;
              } else {
                scrubFlags &= ~2;
                drop = false;
              }
            }
          }
          if (!audioClient || !audioClient->IsOutputRunning()) drop = true;
          if (queued.owns_lock() && !drop) NoteSoundQueued(i, buffer->time, t);
          if (queued.owns_lock()) queued.unlock();
          process.sampleQueues[i]->ReleaseWrite(drop);
          av_frame_unref(frame);
        }
        if (!entry->hasPacket) {
          FinishAudioStream(set, i);
          if (crossfadeLoop) PushSilence(set, i, channels);
        }
        if (entry->hasPacket) av_packet_unref(entry->packet);
        if (entry->flag == 1) {
          avcodec_flush_buffers(context);
          if (i == 0) {
            for (int k = 0; k < audioStreamCount; ++k)
              ze::media::DiscardQueuedPackets(process.packetQueues[k].get());
            if (audioClient) audioClient->ResetSourcePositions();
          }
        }
        entry->hasPacket = 0;
      }
    } else {
      if (state != 5) SleepMs(4);
    }
    std::lock_guard<zeCriticalSection> guard(stateLock);
    if (parkRequested) {
      for (int i = 0; i < audioStreamCount; ++i) avcodec_flush_buffers(process.codecContexts[i]);
      if (process.state != 99) process.state = 6;
      process.parkEvent.Signal();
      parkRequested = false;
    } else {
      parkRequested = process.state == 5;
    }
    state = process.state;
  }
  // Queued packets are unreferenced when the file closes (the demux thread may still be running).
  if (audioClient) audioClient->ResetSourcePositions();
  for (int i = 0; i < audioStreamCount; ++i) {
    if (process.codecContexts[i]) {
      avcodec_flush_buffers(process.codecContexts[i]);
      avcodec_free_context(&process.codecContexts[i]);
    }
    swr_free(&process.resamplers[i]);
    av_channel_layout_uninit(&outputLayouts[set][i]);
  }
  av_frame_free(&process.frame);
  std::lock_guard<zeCriticalSection> guard(stateLock);
  process.state = 100;
}

void zeMediaPlayer::NoteSoundQueued(int stream, double begin, double end) {
  // Sound that starts before what was queued last is the next pass's: the client has that turn ahead.
  if (begin < soundReach[stream] - frameDuration) ++soundTurnsAhead[stream];
  soundReach[stream] = end;
}

double zeMediaPlayer::AudioWindowEnd() {
  const double out = outPoint.load();
  // A plain pass to the stream's own end plays its sound to the end, which may lie beyond the last
  // frame's start by more than a frame (AAC in fragmented MP4 runs some 60 ms past it).
  if (LoopBehavior() == 0 && !crossfadeLoop && out >= duration - frameDuration - 1e-6)
    return std::numeric_limits<double>::infinity();
  return out + 1.25 * frameDuration + crossfadeDuration;
}

// The stream's data has ended (the demuxer's empty entry, after the decoder was sent the end): the
// resampler hands out the samples its filter still holds, and decoder and resampler start afresh
// for whatever comes after a seek.
void zeMediaPlayer::FinishAudioStream(int set, int stream) {
  audioDecoderProcess& process = audioSets[set];
  SwrContext* resampler = process.resamplers[stream];
  const int held = resampler ? static_cast<int>(swr_get_out_samples(resampler, 0)) : 0;
  mediaSampleBuffer* buffer = nullptr;
  if (held > 0 && AcquireSampleBuffer(set, stream, &buffer)) {
    const int channels = process.outputChannels[stream] ? process.outputChannels[stream]
                                                        : process.sampleQueues[stream]->mode;
    int converted = 0;
    if (Reserve(buffer, static_cast<int64_t>(channels) * held * 8)) {
      uint8_t* outPlanes[1] = {reinterpret_cast<uint8_t*>(buffer->lpData)};
      converted = std::max(0, swr_convert(resampler, outPlanes, held, nullptr, 0));
    }
    buffer->dwBytes = channels * converted * 8;
    buffer->time = process.nextSampleTime[stream];
    process.nextSampleTime[stream] += converted * appliedPlayRate / 48000.0;
    const bool drop = converted == 0 || !audioClient || !audioClient->IsOutputRunning() ||
                      buffer->time > AudioWindowEnd();
    process.sampleQueues[stream]->ReleaseWrite(drop);
  }
  swr_free(&process.resamplers[stream]);
  avcodec_flush_buffers(process.codecContexts[stream]);
}

int zeMediaPlayer::AudioMixThread() {
  while (mixState.load() != 99) {
    // Idle is said only after the state was read: a seek that finds the thread idle finds it out of
    // the queues it resets (DemuxThread).
    mixIdle = false;
    const int state = mixState.load();
    if (state != 1 && state != 7) {
      mixIdle = true;
      SleepMs(state == 4 ? 2 : 100);
      continue;
    }
    bool worked = false;
    for (int i = 0; i < audioStreamCount; ++i) {
      zeBufferQueue* source = audioSets[mixSource[i]].sampleQueues[i].get();
      void* pointer = nullptr;
      if (!source || source->Pop(&pointer, 55) != 0) continue;
      worked = true;
      auto* buffer = static_cast<mediaSampleBuffer*>(pointer);
      const int channels = source->mode;
      const double s = appliedPlayRate / (channels * 384000.0);
      const double begin = buffer->time;
      const double end = begin + buffer->dwBytes * s;
      auto push = [&](const uint8_t* bytes, int count, double time) {
        for (;;) {
          void* slot = nullptr;
          if (mixQueues[i]->AcquireWrite(&slot, 55, 1) == 0) {
            auto* target = static_cast<mediaSampleBuffer*>(slot);
            if (Reserve(target, count)) {
              std::memcpy(target->lpData, bytes, static_cast<size_t>(count));
              target->dwBytes = count;
              target->time = time;
              mixQueues[i]->ReleaseWrite(false);
            } else {
              mixQueues[i]->ReleaseWrite(true);
            }
            return;
          }
          const int now = mixState.load();
          if (now != 1 && now != 7) return;
        }
      };
      // The cut is decided, and what it queues noted, with the points it was decided by (SetInOut
      // reads both); the pieces are queued after, however long the client takes to make room.
      struct Piece {
        int offset, count;
        double time;
      } pieces[2];
      int count = 0;
      bool turned = false;
      {
        std::lock_guard<std::mutex> queued(aheadLock);
        const double in = inPoint.load(), out = outPoint.load();
        if (mixPhase[i] == 0) {
          if (end < out) {
            pieces[count++] = {0, buffer->dwBytes, begin};
          } else {
            if (begin < out) pieces[count++] = {0, static_cast<int>((out - begin) / s) / 8 * 8, begin};
            mixSource[i] ^= 1;
            mixPhase[i] = 1;
            turned = true;
          }
        } else if (mixPhase[i] == 1) {
          // The buffer that covers the in point reaches the mix once; phase 2 goes on after it.
          if (begin <= out && end >= in) {
            pieces[count++] = {0, buffer->dwBytes, begin <= in ? in : begin};
            mixPhase[i] = 2;
          }
        } else {
          const double c = crossfadeDuration;
          if (end < in + c) {
            pieces[count++] = {0, buffer->dwBytes, begin};
          } else {
            if (begin < in + c) {
              const int first = static_cast<int>((in + c - begin) / s) / 8 * 8;
              pieces[count++] = {0, first, begin};
              pieces[count++] = {first, buffer->dwBytes - first, begin + first * s};
            }
            mixPhase[i] = 0;
          }
        }
        if (count > 0)
          NoteSoundQueued(i, pieces[0].time, pieces[count - 1].time + pieces[count - 1].count * s);
        if (turned) {
          // The turn is taken here, before the next pass's start reaches the mix (which then counts
          // no second one).
          ++soundTurnsAhead[i];
          soundReach[i] = -std::numeric_limits<double>::infinity();
        }
      }
      const auto* bytes = reinterpret_cast<const uint8_t*>(buffer->lpData);
      for (int k = 0; k < count; ++k) push(bytes + pieces[k].offset, pieces[k].count, pieces[k].time);
    }
    if (!worked) SleepMs(1);
  }
  mixState = 100;
  return 0;
}
