// The audio file player: opening, the demuxer and decoder threads, and the transport.
#include "zeapi/player/zeAudioPlayer.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "zeapi/base/zeEventManager.h"
#include "zeapi/base/zeMessage.h"
#include "zeapi/player/zeMediaFFmpeg.h"

using ze::media::SleepMs;

namespace {

constexpr int kSeekRounds = 1000;
constexpr int kOutputRate = 48000;

std::string FileNameOf(const std::string& path) {
  const size_t slash = path.find_last_of("/\\");
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string Tag(AVFormatContext* context, const char* key) {
  const char* value = ze::media::FileTag(context, key);
  return value ? std::string(value) : std::string();
}

}  // namespace

zeAudioPlayer::zeAudioPlayer(zeGfxDevice* device, zeAudioOut* out) : zeBasePlayer(device), output(out) {
  objectKind = kObjectKind;
  SetAudioOut(out);
  SetAudioPlayerMode(0);
}

zeAudioPlayer::~zeAudioPlayer() {
  UnlistLive();
  StopThreads();
  demuxerThread.reset();
  decoderThread.reset();
  // The mixer input goes first: it reads the sample queues.
  audioClient.reset();
  FreeStreams();
  CloseDecoders();
  av_packet_free(&demuxPacket);
  av_frame_free(&decodeFrame);
  ReleaseVisualization();
}

bool zeAudioPlayer::StopThreads() {
  destroying = 1;
  {
    std::lock_guard<zeCriticalSection> guard(lockA);
    demuxState = 99;
  }
  const bool demuxerEnded = !demuxerThread || demuxerThread->WaitForExit(20000) == 0;
  {
    std::lock_guard<zeCriticalSection> guard(lockB);
    decoderState = 99;
  }
  const bool decoderEnded = !decoderThread || decoderThread->WaitForExit(20000) == 0;
  return demuxerEnded && decoderEnded;
}

void zeAudioPlayer::StopForExit() {
  if (StopThreads()) CloseDecoders();
}

void zeAudioPlayer::FreeStreams() {
  for (PacketSlot& slot : packetSlots) av_packet_free(&slot.packet);
  packetSlots.clear();
  for (int k = 0; k < kMaxStreams; ++k) {
    packetQueues[k].reset();
    sampleQueues[k].reset();
    for (SAMPLE_HEADER& header : sampleHeaders[k]) std::free(header.lpData);
    sampleHeaders[k].clear();
    for (SAMPLE_HEADER& spare : spareBuffers[k]) std::free(spare.lpData);
    spareBuffers[k].clear();
  }
}

void zeAudioPlayer::CloseDecoders() {
  ze::media::CodecLock guard;
  for (int k = 0; k < kMaxStreams; ++k) {
    if (decoders[k]) avcodec_flush_buffers(decoders[k]);
    avcodec_free_context(&decoders[k]);
    swr_free(&resamplers[k]);
  }
  if (formatContext) avformat_close_input(&formatContext);
}

int zeAudioPlayer::Open(const std::string& file) {
  previewWidth = 640;
  previewHeight = 480;
  endReached = false;
  position.exchange(0.0);
  duration = 0.0;
  mediaDuration = 0.0;
  CloseDecoders();
  path = file;
  int result = avformat_open_input(&formatContext, path.c_str(), nullptr, nullptr);
  if (result != 0) {
    zeMessage(kMessageTypeError, "Error %d opening %s", result, path.c_str());
    return result;
  }
  {
    ze::media::CodecLock guard;
    result = avformat_find_stream_info(formatContext, nullptr);
  }
  if (result < 0) {
    zeMessage(kMessageTypeError, "Error %d reading stream information", result);
    return result;
  }
  // A sound written as a stream (a browser's recording in WebM) says no length: its last packet's end.
  duration = ze::media::SoundFileLength(formatContext, path);
  mediaDuration = duration;
  const std::string name = FileNameOf(path);
  displayName = name;
  SetName(name);
  artist = Tag(formatContext, "artist");
  if (artist.empty()) artist = "unknown";
  const std::string title = Tag(formatContext, "title");
  if (!title.empty()) displayName = title;

  // The mixer takes 16 sources and the waveform 16 channels: streams beyond either are left out.
  streamCount = 0;
  int channels = 0, ignored = 0;
  for (unsigned i = 0; i < formatContext->nb_streams; ++i) {
    const AVCodecParameters* parameters = formatContext->streams[i]->codecpar;
    if (!parameters || parameters->codec_type != AVMEDIA_TYPE_AUDIO) continue;
    const int count = parameters->ch_layout.nb_channels;
    if (streamCount == kMaxStreams || channels + count > kMaxChannels) {
      ++ignored;
      continue;
    }
    streamIndexes[streamCount] = static_cast<int>(i);
    timeBases[streamCount] = av_q2d(formatContext->streams[i]->time_base);
    decoders[streamCount] = avcodec_alloc_context3(nullptr);
    if (!decoders[streamCount]) return -12;
    avcodec_parameters_to_context(decoders[streamCount], parameters);
    const char* codec = avcodec_get_name(parameters->codec_id);
    codecName = codec ? codec : "Unknown";
    channels += count;
    ++streamCount;
  }
  if (ignored > 0)
    zeMessage(kMessageTypeWarning, "%s: %d audio stream(s) beyond %d channels ignored", name.c_str(), ignored,
              kMaxChannels);
  if (streamCount == 0) return -1;

  SetAudioFade(0.0, 0.0);
  SetAudioFade(0.5, 0.5);
  inPoint.exchange(0.0);
  outPoint.exchange(duration);
  SetChannelCount(0);
  if (output || ze::HasPlayerAudioClientFactory())
    audioClient = ze::CreatePlayerAudioClient(output, streamCount, duration, name);
  if (audioClient) audioClient->SetRate(playRate.load());

  int total = 0;
  for (int k = 0; k < streamCount; ++k) {
    decoders[k]->request_sample_fmt = AV_SAMPLE_FMT_S32;
    const AVCodec* decoder = avcodec_find_decoder(decoders[k]->codec_id);
    {
      ze::media::CodecLock guard;
      result = avcodec_open2(decoders[k], decoder, nullptr);
    }
    if (result != 0) {
      zeMessage(kMessageTypeError, "Error %d opening audio codec", result);
      return result;
    }
    streamChannels[k] = decoders[k]->ch_layout.nb_channels;
    total += streamChannels[k];
  }
  SetChannelCount(total);

  packetSlots.assign(static_cast<size_t>(kPacketSlots) * streamCount, PacketSlot{});
  for (int k = 0; k < streamCount; ++k) {
    packetQueues[k] = std::make_unique<zeBufferQueue>();
    packetQueues[k]->Init(kPacketSlots);
    for (int l = 0; l < kPacketSlots; ++l) {
      PacketSlot& slot = packetSlots[static_cast<size_t>(kPacketSlots) * k + l];
      slot.packet = av_packet_alloc();
      packetQueues[k]->SetBuffer(&slot, l);
    }
    sampleQueues[k] = std::make_unique<zeBufferQueue>();
    sampleQueues[k]->Init(kSampleSlots);
    sampleQueues[k]->mode = streamChannels[k];
    sampleHeaders[k].assign(kSampleSlots, SAMPLE_HEADER{});
    // Room for every buffer: the decoder thread never grows the stack.
    spareBuffers[k].reserve(kSampleSlots);
    reclaimFrom[k] = 0;
    for (int l = 0; l < kSampleSlots; ++l) sampleQueues[k]->SetBuffer(&sampleHeaders[k][l], l);
    if (audioClient) audioClient->AddSource(k, sampleQueues[k].get(), streamChannels[k]);
  }
  demuxPacket = av_packet_alloc();
  decodeFrame = av_frame_alloc();

  // The picture's rows and window before the decoder thread that fills and reads them.
  SetupVisualization(previewWidth, previewHeight, 2.0f);
  ListLive();
  decoderThread = std::make_unique<zeThread>(50, this, [](void* self) { static_cast<zeAudioPlayer*>(self)->DecoderThread(); },
                                             "processAudioAP:" + path);
  if (audioPlayerMode == 1 && audioClient) analyzer = audioClient->EnableSpectrum(true);
  // Ready before the demuxer starts: it applies the in and out points asked for before Open.
  ready = 1;
  opened = true;
  demuxerThread = std::make_unique<zeThread>(50, this, [](void* self) { static_cast<zeAudioPlayer*>(self)->DemuxerThread(); },
                                             "demuxerAP:" + path);
  return 0;
}

void zeAudioPlayer::TakeReadBuffer(int stream, SAMPLE_HEADER* record) {
  // The ring's records are written in turn, so buffers kept by their records would each be touched
  // once per pass, 2,048 a stream, most of them fresh pages. Instead the buffers of records already
  // read go to a stack of spares, and the record about to be written takes the one read last (still
  // in the cache): only about the decoder's lead of buffers is ever in use.
  std::vector<SAMPLE_HEADER>& records = sampleHeaders[stream];
  const int slots = static_cast<int>(records.size());
  const int self = static_cast<int>(record - records.data());
  // The records queued are the `count` before this one; the free ones run from just after it to
  // just before the oldest queued. A stale count is only larger, leaving out slots read since.
  const int count = sampleQueues[stream]->GetCount();
  const int oldest = ((self - count) % slots + slots) % slots;
  const int unreclaimed = ((oldest - reclaimFrom[stream]) % slots + slots) % slots;
  const int reclaim = std::min(unreclaimed, slots - count - 1);
  std::vector<SAMPLE_HEADER>& spares = spareBuffers[stream];
  for (int i = reclaim; i >= 1; --i) {
    SAMPLE_HEADER& read = records[static_cast<size_t>((oldest - i + slots) % slots)];
    if (!read.lpData) continue;
    spares.push_back(read);
    read.lpData = nullptr;
    read.dwCapacity = 0;
  }
  reclaimFrom[stream] = oldest;
  if (record->lpData || spares.empty()) return;
  record->lpData = spares.back().lpData;
  record->dwCapacity = spares.back().dwCapacity;
  spares.pop_back();
}

double zeAudioPlayer::ClientTime() {
  if (!audioClient) return 0.0;
  double time = 0.0, second = 0.0;
  audioClient->GetClock(&time, &second);
  return time;
}

bool zeAudioPlayer::HasDecodedAudio() {
  if (!opened) return false;
  if (endOfFile) return true;
  for (int k = 0; k < streamCount; ++k)
    if (!sampleQueues[k] || sampleQueues[k]->GetCount() == 0) return false;
  return streamCount > 0;
}

int zeAudioPlayer::ReadState(bool demuxer) {
  if (demuxer) {
    std::lock_guard<zeCriticalSection> guard(lockA);
    return demuxState;
  }
  std::lock_guard<zeCriticalSection> guard(lockB);
  return decoderState;
}

void zeAudioPlayer::SetStates(int state) {
  if (destroying) return;
  {
    std::lock_guard<zeCriticalSection> guard(lockA);
    demuxState = state;
  }
  std::lock_guard<zeCriticalSection> guard(lockB);
  decoderState = state;
}

bool zeAudioPlayer::WaitStates(int a, int b) {
  for (int round = 0; round < kSeekRounds; ++round) {
    const int d = ReadState(true), c = ReadState(false);
    if ((d == a && c == a) || (d == b && c == b)) return true;
    SleepMs(1);
  }
  return false;
}

void zeAudioPlayer::Reposition(double target, bool quiet) {
  if (streamCount == 0) return;
  const AVStream* stream = formatContext->streams[streamIndexes[0]];
  const double t = std::max(0.0, target);
  const int64_t stamp = av_rescale_q(static_cast<int64_t>(t * 1000000.0), AVRational{1, 1000000}, stream->time_base);
  const int flags = position.load() >= t ? AVSEEK_FLAG_BACKWARD : 0;
  const int result =
      avformat_seek_file(formatContext, streamIndexes[0], INT64_MIN, stamp, INT64_MAX, quiet ? 0 : flags);
  if (result != 0 && !quiet)
    zeMessage(kMessageTypeError, "%s:%i -- avformat_seek_file error: %i", "Sources\\afx\\zeAudioPlayer", 327,
              result);
}

void zeAudioPlayer::DemuxerThread() {
  const double in = requestedIn.load(), out = requestedOut.load();
  if (in != 0.0) {
    Reposition(in, false);
    if (audioClient) audioClient->SetTime(in);
    position.exchange(in);
  }
  SetInOut(in, out);
  bool acknowledge = false;
  int state = ReadState(true);
  while (state != 99) {
    if (!packetQueues[0]) {
      SleepMs(1);
    } else if (state == 4) {
      if (audioClient) audioClient->Stop();
      Reposition(seekTarget.load(), false);
      for (int k = 0; k < streamCount; ++k) avcodec_flush_buffers(decoders[k]);
      for (PacketSlot& slot : packetSlots) {
        if (slot.inUse) {
          av_packet_unref(slot.packet);
          slot.inUse = 0;
        }
      }
      for (int k = 0; k < streamCount; ++k) {
        packetQueues[k]->Reset();
        sampleQueues[k]->Reset();
      }
      if (audioClient) audioClient->ResetSourcePositions();
      endOfFile = false;
      lastDecodedTime = 0.0;
      {
        std::lock_guard<zeCriticalSection> guard(lockA);
        demuxState = 7;
      }
      std::lock_guard<zeCriticalSection> guard(lockB);
      decoderState = 7;
    } else if (state == 1 || state == 7 || acknowledge) {
      bool room = true;
      for (int k = 0; k < streamCount; ++k) room = room && packetQueues[k]->HasFreeSlot();
      if (!room) {
        SleepMs(1);
      } else {
        if (state == 7) SleepMs(1);
        if (packetHeld) {
          av_packet_unref(demuxPacket);
          packetHeld = false;
        }
        if (av_read_frame(formatContext, demuxPacket) == 0) {
          int k = 0;
          while (k < streamCount && streamIndexes[k] != demuxPacket->stream_index) ++k;
          bool queued = false;
          if (k < streamCount) {
            void* slotPointer = nullptr;
            while (packetQueues[k]->AcquireWrite(&slotPointer, 125, 1) != 0) {
              if (ReadState(true) != 1) break;
            }
            if (slotPointer) {
              auto* slot = static_cast<PacketSlot*>(slotPointer);
              av_packet_move_ref(slot->packet, demuxPacket);
              slot->inUse = 1;
              packetQueues[k]->ReleaseWrite(false);
              queued = true;
            }
          }
          if (!queued) av_packet_unref(demuxPacket);
        } else {
          packetHeld = true;
          if (LoopBehavior() != 0) {
            Reposition(inPoint.load(), true);
          } else {
            if (!endOfFile) QueueEnds();
            endOfFile = true;
            SleepMs(2);
            const double length = mediaDuration.load();
            const bool reached = audioClient ? ClientTime() >= length : length <= 0.0;
            if (reached && !endReached) {
              endReached = true;
              ProcessTimeEvents(outPoint.load());
              ProcessEvent(zeBaseEvent::kMediaDidEnd, 0, nullptr);
              Pause();
            }
          }
        }
      }
    } else {
      SleepMs(1);
    }
    std::lock_guard<zeCriticalSection> guard(lockA);
    if (acknowledge) {
      demuxState = 6;
      acknowledge = false;
    } else {
      acknowledge = demuxState == 5;
    }
    state = demuxState;
  }
  if (packetHeld) av_packet_unref(demuxPacket);
  packetHeld = false;
}

void zeAudioPlayer::QueueEnds() {
  for (int k = 0; k < streamCount; ++k) {
    void* slotPointer = nullptr;
    // The queues had room for the read that found the end.
    if (packetQueues[k]->AcquireWrite(&slotPointer, 125, 1) != 0) continue;
    auto* slot = static_cast<PacketSlot*>(slotPointer);
    av_packet_unref(slot->packet);
    slot->inUse = 1;
    packetQueues[k]->ReleaseWrite(false);
  }
}

bool zeAudioPlayer::RebuildResampler(int k) {
  AVCodecContext* context = decoders[k];
  if (resamplers[k]) {
    swr_free(&resamplers[k]);
  } else {
    streamChannels[k] = streamChannels[k] ? streamChannels[k] : context->ch_layout.nb_channels;
  }
  AVChannelLayout layout{};
  av_channel_layout_default(&layout, streamChannels[k]);
  if (context->ch_layout.nb_channels == streamChannels[k]) av_channel_layout_copy(&layout, &context->ch_layout);
  resamplers[k] =
      ze::media::CreateAudioResampler(context->ch_layout, layout, context->sample_rate, context->sample_fmt, previousRate);
  av_channel_layout_uninit(&layout);
  resamplerChannels[k] = context->ch_layout.nb_channels;
  return resamplers[k] != nullptr;
}

void zeAudioPlayer::DecoderThread() {
  bool acknowledge = false;
  int state = ReadState(false);
  while (state != 99) {
    if (state == 4) {
      lastDecodedTime = 0.0;
    } else if (state == 1 || state == 7 || acknowledge) {
      bool rateChanged = false;
      if (playRate.load() != previousRate) {
        previousRate = playRate.load();
        rateChanged = true;
      }
      if (lastDecodedTime.load() - ClientTime() > 2.0 * window) {
        SleepMs(2);
      } else {
        int offset = 0;
        for (int k = 0; k < streamCount; ++k) {
          const int channels = streamChannels[k];
          const int channelOffset = offset;
          offset += channels;
          void* slotPointer = nullptr;
          if (packetQueues[k]->Pop(&slotPointer, 55) != 0 || !slotPointer) continue;
          auto* slot = static_cast<PacketSlot*>(slotPointer);
          AVCodecContext* context = decoders[k];
          const auto release = [slot] {
            av_packet_unref(slot->packet);
            slot->inUse = 0;
          };
          // An empty packet is the demuxer's end of the data: the decoder hands out what it holds back,
          // then the resampler the samples its filter still holds, as a last record.
          const bool end = !slot->packet->data && slot->packet->size == 0;
          if (avcodec_send_packet(context, slot->packet) < 0 && !end) {
            release();
            continue;
          }
          double running = 0.0;
          bool nextStream = false;
          bool flushing = false;
          while (!nextStream) {
            if (!flushing && avcodec_receive_frame(context, decodeFrame) != 0) {
              if (!end || !resamplers[k] || swr_get_out_samples(resamplers[k], 0) <= 0) break;
              flushing = true;
            }
            void* recordPointer = nullptr;
            int acquired = -1;
            for (;;) {
              const int seen = decoderState;
              acquired = sampleQueues[k]->AcquireWrite(&recordPointer, 8, 1);
              if (acquired == 0 || (seen != 1 && seen != 7)) break;
            }
            if (acquired != 0) {
              av_frame_unref(decodeFrame);
              if (acquired == 1) continue;  // timed out: the next frame
              nextStream = true;
              break;
            }
            auto* record = static_cast<SAMPLE_HEADER*>(recordPointer);
            TakeReadBuffer(k, record);
            const double rate = previousRate;
            const int n = flushing ? static_cast<int>(swr_get_out_samples(resamplers[k], 0)) + 64
                                   : static_cast<int>((kOutputRate / rate) * static_cast<float>(decodeFrame->nb_samples) /
                                                      static_cast<float>(std::max(1, decodeFrame->sample_rate)) * 1.5) +
                                         64;
            const int bytes = channels * n * 8;
            if (record->dwCapacity < bytes) {
              void* grown = std::realloc(record->lpData, static_cast<size_t>(bytes) + 64);
              if (grown) {
                record->lpData = static_cast<double*>(grown);
                record->dwCapacity = bytes;
              }
            }
            if (!flushing &&
                (rateChanged || !resamplers[k] || decodeFrame->ch_layout.nb_channels != resamplerChannels[k])) {
              RebuildResampler(k);
              rateChanged = rateChanged && k + 1 < streamCount;
            }
            int converted = 0;
            if (resamplers[k] && record->dwCapacity >= bytes) {
              uint8_t* planes[AV_NUM_DATA_POINTERS];
              for (auto& plane : planes) plane = reinterpret_cast<uint8_t*>(record->lpData);
              converted = swr_convert(resamplers[k], planes, n,
                                      flushing ? nullptr : const_cast<const uint8_t**>(decodeFrame->extended_data),
                                      flushing ? 0 : decodeFrame->nb_samples);
            }
            record->dwBytes = converted > 0 ? channels * converted * 8 : 0;
            if (flushing) {
              running = decodedEnd[k];
            } else if (running == 0.0) {
              const int64_t stamp = decodeFrame->best_effort_timestamp;
              running = stamp != AV_NOPTS_VALUE ? stamp * timeBases[k] : lastDecodedTime.load();
            } else {
              running += std::max(0, converted) * rate / kOutputRate;
            }
            record->time = running;
            decodedEnd[k] = running + std::max(0, converted) * rate / kOutputRate;
            if (audioPlayerMode == 2) CaptureWaveform(channelOffset, k, record);
            sampleQueues[k]->ReleaseWrite(false);
            lastDecodedTime = running;
            av_frame_unref(decodeFrame);
            if (flushing) break;
          }
          if (end) {
            // Made again for whatever a seek brings.
            swr_free(&resamplers[k]);
            avcodec_flush_buffers(context);
          }
          release();
        }
      }
    } else {
      SleepMs(1);
      lastDecodedTime = 0.0;
    }
    std::lock_guard<zeCriticalSection> guard(lockB);
    if (acknowledge) {
      decoderState = 6;
      acknowledge = false;
    } else {
      acknowledge = decoderState == 5;
    }
    state = decoderState;
  }
}

double zeAudioPlayer::GetPlaybackDuration() const {
  const _playbackBehaviorProps behaviour = GetPlaybackBehavior();
  const double range = outPoint.load() - inPoint.load();
  if (behaviour.behavior == 2) return behaviour.loopCount * range;
  if (behaviour.behavior == 3) return behaviour.loopDuration;
  return range;
}

int zeAudioPlayer::SetInOut(double in, double out) {
  if (in == out) return 0;
  requestedIn = in;
  requestedOut = out;
  if (!ready) return 0;
  const double length = mediaDuration.load();
  const double a = std::max(0.0, in), b = std::min(length, out);
  if (a >= b) return -1;
  inPoint.exchange(a);
  outPoint.exchange(std::fabs(b - length) < 2.0 ? length : b);
  mediaDuration = outPoint.load();
  return 0;
}

int zeAudioPlayer::Play() {
  if (IsScrubbing()) return 0;
  for (int round = 0; round < 20 && !ready; ++round) SleepMs(10);
  ApplyAudioRouting();
  if (audioClient) audioClient->Start();
  SetStates(1);
  endReached = false;
  return 0;
}

int zeAudioPlayer::Pause() {
  if (IsScrubbing()) return 0;
  if (audioClient) audioClient->Stop();
  SetStates(7);
  return 0;
}

int zeAudioPlayer::Stop() {
  if (!IsScrubbing() && audioClient) audioClient->Stop();
  return 0;
}

int zeAudioPlayer::IsPlaying() { return ReadState(true) == 1 ? 1 : 0; }

void zeAudioPlayer::SetPlayRate(float rate) {
  const double previous = playRate.exchange(std::max(0.1, static_cast<double>(rate)));
  if (audioClient) audioClient->SetRate(playRate.load());
  // The decoder works up to twice the window ahead of what plays: the sound made at the old rate
  // would play first, at the new rate's clock. It is made again from where the player stands.
  if (ready && previous != playRate.load() && !IsScrubbing()) SeekTo(position.load(), true);
}

// A file without a duration would aim before its start: the target never goes below 0.
int zeAudioPlayer::Seek(double seconds, bool) { return SeekTo(seconds, false); }

int zeAudioPlayer::SeekTo(double seconds, bool again) {
  const double target = std::max(0.0, std::min(seconds, mediaDuration.load() - 0.5));
  if (target == position.load() && !again) return 0;
  {
    std::lock_guard<zeCriticalSection> seeking(seekLock);
    if (audioClient) audioClient->Stop();
    const int was = demuxState;
    endReached = false;
    WaitStates(7, 1);
    if (!destroying) {
      SetStates(5);
      WaitStates(6, 6);
    }
    seekTarget.exchange(target);
    if (!destroying) {
      SetStates(4);
      WaitStates(7, 7);
    }
    if (audioClient) audioClient->SetTime(seekTarget.load());
    position.exchange(seekTarget.load());
    if (was == 1) {
      if (!IsScrubbing()) Play();
    }
  }
  UpdatePlaybackPosition();
  return 0;
}

void zeAudioPlayer::SeekToTime(double seconds) {
  double x = seconds + requestedIn.load();
  const int mode = LoopBehavior();
  const double range = outPoint.load() - inPoint.load();
  if ((mode == 2 || mode == 3) && range > 0.0) {
    loopIteration = static_cast<int>((x - inPoint.load()) / range);
    x -= range * loopIteration;
  }
  Seek(x, true);
}

int zeAudioPlayer::BeginScrub(double seconds) {
  wasPlaying = IsPlaying() != 0;
  if (wasPlaying) Pause();
  scrubbing.exchange(1);
  SeekToTime(seconds);
  return 0;
}

int zeAudioPlayer::EndScrub(double seconds) {
  SeekToTime(seconds);
  scrubbing.exchange(0);
  if (wasPlaying) Play();
  return 0;
}

void zeAudioPlayer::UpdatePlayback() {
  UpdateAudioLevel(GetPlaybackPosition());
  ApplyAudioRouting();
  PublishTransportStatus();
  bool looped = false;
  const double in = inPoint.load(), out = outPoint.load();
  const double now = position.load();
  const _playbackBehaviorProps behaviour = GetPlaybackBehavior();
  const int mode = behaviour.behavior;
  if (now < out) {
    if (demuxState == 1) endReached = false;
  } else if (!endReached) {
    // Raised once per arrival: a paused player stays at its out point frame after frame.
    ProcessTimeEvents(out);
    ProcessEvent(zeBaseEvent::kMediaDidEnd, 0, nullptr);
    {
      if (mode != 0) {
        looped = true;
        const int s = ReadState(true);
        Pause();
        Seek(in, true);
        if (s == 1) Play();
      } else {
        Pause();
      }
      endReached = true;
    }
  }
  if (mode != 1) {
    const double range = out - in;
    const double e = (looped && now > out ? in : now) - in;
    double limit = range;
    bool reached = false;
    if (mode == 0) {
      reached = e >= limit;
    } else {
      limit = mode == 2 ? behaviour.loopCount * range : behaviour.loopDuration;
      reached = e + range * loopIteration >= limit;
    }
    if (reached && !endReached) {
      endReached = true;
      ProcessTimeEvents(limit);
      ProcessEvent(zeBaseEvent::kMediaDidEnd, 0, nullptr);
      Pause();
    }
  }
  if (looped) {
    ++loopIteration;
    ProcessEvent(zeBaseEvent::kMediaDidLoop, loopIteration, nullptr);
    position.exchange(in);
  }
  UpdatePlaybackPosition();
}

void zeAudioPlayer::PreRender(double, long) {
  needsInit = 0;
  position.exchange(ClientTime());
  ProcessTimeEvents(GetPlaybackPosition());
  UpdatePlayback();
}

void zeAudioPlayer::Render(double, long) {
  needsInit = 0;
  position.exchange(ClientTime());
  ProcessTimeEvents(GetPlaybackPosition());
  UpdatePlayback();
  DrawVisualization();
}
