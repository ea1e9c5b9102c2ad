// The sound side of the input renderer: the blocks of its audio input (or of its video input when it
// has no separate one) resampled to interleaved float at 48000 Hz (a little faster or slower while
// its first audio object drifts), delayed and metered per channel, and handed to its audio objects.
#include <algorithm>
#include <string>

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/error.h>
#include <libswresample/swresample.h>
}

#include "zeapi/afx/object/zeAudioObj.h"
#include "zeapi/base/zeMessage.h"
#include "zeapi/input/zeBaseInput.h"
#include "zeapi/input/zeInputRendererGL.h"
#include "zeapi/public/zeFacadeTypes.h"

namespace {

constexpr int kNominalRate = 48000;
constexpr int kMaxConvertedFrames = 48000;

zeCriticalSection s_statusLock;
const void* s_statusContext = nullptr;
zeInputRendererGL::StatusObserver s_statusObserver = nullptr;

std::string SwrErrorText(int code) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(code, text, sizeof text);
  return text;
}

// FFmpeg's sample format for an input format; none for packed 24-bit, which it cannot read.
AVSampleFormat SwrFormat(zeAudioInputFormat format) {
  switch (format) {
    case AUDIO_IN_FORMAT_INT16:
      return AV_SAMPLE_FMT_S16;
    case AUDIO_IN_FORMAT_INT32:
      return AV_SAMPLE_FMT_S32;
    case AUDIO_IN_FORMAT_FLOAT:
      return AV_SAMPLE_FMT_FLT;
    case AUDIO_IN_FORMAT_FLOAT_P:
      return AV_SAMPLE_FMT_FLTP;
    case AUDIO_IN_FORMAT_INT16_P:
      return AV_SAMPLE_FMT_S16P;
    default:
      return AV_SAMPLE_FMT_NONE;
  }
}

bool IsPlanarInput(zeAudioInputFormat format) {
  return format == AUDIO_IN_FORMAT_FLOAT_P || format == AUDIO_IN_FORMAT_INT16_P;
}

}  // namespace

void zeInputRendererGL::SetAudioInput(zeBaseInput* input) {
  zeBaseInput* old = audioInput_.exchange(input);
  if (old == input) return;
  if (old != nullptr && old != videoInput_.load()) old->RemoveRenderer(this);
  {
    std::lock_guard lock(audioLock_);
    outputRate_ = kNominalRate;
    if (input != nullptr) delay_.ResetMeters();
  }
  if (input != nullptr) input->AddRenderer(this);
}

int zeInputRendererGL::AddAudioObj(zeAudioObj* object) {
  if (object == nullptr) return -1;
  std::lock_guard guard(slotLock_);
  if (audioObjectCount_ >= kAudioSlots) return -1;
  if (!channelInfo_.empty()) object->SetChannelInfo(channelInfo_.data(), static_cast<int>(channelInfo_.size()));
  object->SetMasterAudioLevel(masterLevel_);
  for (zeAudioObj*& slot : audioObjects_) {
    if (slot != nullptr) continue;
    slot = object;
    ++audioObjectCount_;
    return 0;
  }
  return -1;
}

bool zeInputRendererGL::RemoveAudioObj(zeAudioObj* object) {
  int before = 0;
  {
    std::lock_guard guard(slotLock_);
    // An object that is not here leaves the count alone, so a second removal cannot free the slots
    // of others.
    auto found = std::find(audioObjects_.begin(), audioObjects_.end(), object);
    if (object == nullptr || found == audioObjects_.end()) return false;
    *found = nullptr;
    before = audioObjectCount_--;
  }
  if (before != 1) return false;
  currentTexture_ = nullptr;
  if (keep_) return false;
  SetVideoInput(nullptr);
  SetAudioInput(nullptr);
  return true;
}

zeAudioObj* zeInputRendererGL::LockAudioObj(int index) {
  slotLock_.Lock();
  return index >= 0 && index < kAudioSlots ? audioObjects_[static_cast<size_t>(index)] : nullptr;
}

zeAudioObj* const* zeInputRendererGL::LockAudioObjs() {
  slotLock_.Lock();
  return audioObjects_.data();
}

void zeInputRendererGL::UnlockAudioObjs() { slotLock_.Unlock(); }

void zeInputRendererGL::SetMasterAudioLevel(double level) {
  if (level == masterLevel_) return;
  std::lock_guard guard(slotLock_);
  masterLevel_ = level;
  for (zeAudioObj* object : audioObjects_) {
    if (object) object->SetMasterAudioLevel(level);
  }
}

void zeInputRendererGL::SetChannelInfo(int count, const _audioChannelInfo* records) {
  const int n = records ? std::max(count, 0) : 0;
  std::lock_guard guard(slotLock_);
  channelInfo_.assign(records, records + n);
  delay_.SetDelay(n, channelInfo_.data());
  for (zeAudioObj* object : audioObjects_) {
    if (object) object->SetChannelInfo(channelInfo_.data(), n);
  }
}

int zeInputRendererGL::GetAudioChannelCount() {
  if (zeBaseInput* input = audioInput_.load()) return input->GetAudioChannelCount();
  if (zeBaseInput* input = videoInput_.load()) return input->GetAudioChannelCount();
  return 0;
}

void zeInputRendererGL::FreeResampler() { swr_free(&resampler_); }

void zeInputRendererGL::ProcessAudioData(zeBaseInput* input, const void* data, int samples, int channels,
                                         zeAudioInputFormat format, int stride, int sampleRate) {
  std::lock_guard lock(audioLock_);
  zeBaseInput* audioInput = audioInput_.load();
  if ((audioInput != nullptr && input != audioInput) || !audioEnabled_ || channels <= 0 || samples < 0) return;
  channels = std::min(channels, static_cast<int>(zeMultiChannelDelay::kMaxChannels));
  int drained = 0;
  if (outputRate_ != resamplerRate_ || format != resamplerFormat_ || channels != resamplerChannels_) {
    const int previousChannels = resamplerChannels_;
    resamplerRate_ = outputRate_;
    resamplerFormat_ = format;
    resamplerChannels_ = channels;
    // What the old resampler still holds comes out first when the layout stays.
    if (resampler_ && previousChannels == channels) {
      floats_.resize(static_cast<size_t>(channels) * kMaxConvertedFrames * 4);
      auto* out = reinterpret_cast<uint8_t*>(floats_.data());
      drained = std::max(swr_convert(resampler_, &out, kMaxConvertedFrames, nullptr, 0), 0);
    }
    FreeResampler();
    floats_.resize(static_cast<size_t>(channels) * kMaxConvertedFrames * 4);
    const AVSampleFormat inFormat = SwrFormat(format);
    if (inFormat == AV_SAMPLE_FMT_NONE) {
      zeMessage(kMessageTypeError, "ZE_ASSERT void zeInputRenderer::CreateResampler(int, int, zeAudioInputFormat): "
                                   "Unsupported audio format");
    } else {
      AVChannelLayout layout;
      av_channel_layout_default(&layout, channels);
      layout.order = AV_CHANNEL_ORDER_UNSPEC;
      const int made = swr_alloc_set_opts2(&resampler_, &layout, AV_SAMPLE_FMT_FLT, outputRate_, &layout, inFormat,
                                           sampleRate, 0, nullptr);
      if (made < 0) {
        zeMessage(kMessageTypeError, "zeInputRenderer::CreateResampler swr_alloc_set_opts2 error %s",
                  SwrErrorText(made).c_str());
        FreeResampler();
      } else if (const int init = swr_init(resampler_); init < 0) {
        zeMessage(kMessageTypeError, "zeInputRenderer::CreateResampler swr_init error %s", SwrErrorText(init).c_str());
        FreeResampler();
      }
    }
  }
  if (!resampler_) return;
  auto* out = reinterpret_cast<uint8_t*>(floats_.data() + static_cast<size_t>(drained) * channels);
  const auto* in = static_cast<const uint8_t*>(data);
  // FFmpeg's signature lacks the inner const; it only reads.
  auto** planes = const_cast<const uint8_t**>(IsPlanarInput(format) ? static_cast<const uint8_t* const*>(data) : &in);
  const int converted = swr_convert(resampler_, &out, kMaxConvertedFrames - drained, planes, samples);
  if (converted < 0) {
    zeMessage(kMessageTypeError, "zeInputRenderer::ProcessAudioData swr_convert error %s",
              SwrErrorText(converted).c_str());
    return;
  }
  const int frames = drained + converted;
  const size_t needed = static_cast<size_t>(channels) * 48000;
  if (doubles_.size() < needed) doubles_.resize(needed);
  {
    std::lock_guard guard(slotLock_);
    HandBlockToObjects(frames, channels, stride);
  }
  NotifyStatus();
}

// The delay writes the block straight into the first object's packet when it takes one (the others
// copy it from there before it is queued); into the renderer's own block otherwise.
void zeInputRendererGL::HandBlockToObjects(int frames, int channels, int stride) {
  const auto firstObject = std::find_if(audioObjects_.begin(), audioObjects_.end(), [](zeAudioObj* o) { return o; });
  zeAudioObj* direct = firstObject != audioObjects_.end() && frames > 0 ? *firstObject : nullptr;
  double* packet = nullptr;
  const bool held = direct && direct->BeginAudioData(frames, channels, &packet);
  double* block = held ? packet : doubles_.data();
  delay_.DelaySamples(block, floats_.data(), frames, channels, AUDIO_IN_FORMAT_FLOAT, stride);
  bool first = true;
  for (zeAudioObj*& object : audioObjects_) {
    if (!object) continue;
    // The first object, when it was offered the packet, has had the block (or dropped it).
    if (!direct || &object != &*firstObject) object->ProcessAudioData(block, frames, channels);
    if (!first) continue;
    first = false;
    switch (object->GetQueueResampleState()) {
      case RESAMPLE_STATE_IDLE:
        outputRate_ = kNominalRate;
        break;
      case RESAMPLE_STATE_EXPANDING:
        if (outputRate_ == kNominalRate) zeMessage(kMessageTypeWarning, "Increasing resample rate");
        outputRate_ = 48010;
        break;
      case RESAMPLE_STATE_CONTRACTING:
        if (outputRate_ == kNominalRate) zeMessage(kMessageTypeWarning, "Decreasing resample rate");
        outputRate_ = 47990;
        break;
    }
  }
  if (held) direct->CommitAudioData();
}

void zeInputRendererGL::NotifyStatus() {
  if (!s_statusLock.TryLock()) return;
  const void* context = s_statusContext;
  StatusObserver observer = s_statusObserver;
  s_statusLock.Unlock();
  if (!observer) return;
  zeAudioInputStatus status;
  zeBaseInput* source = audioInput_.load();
  if (!source) source = videoInput_.load();
  if (source) status.uuid = source->GetUUID();
  for (const auto& level : delay_.GetChannelLevels()) status.channels.push_back({level.rmsDb, level.peakDb, level.clipped});
  const zeHostCallOutScope callOut;
  observer(context, &status);
}

void zeInputRendererGL::SetAudioInStatusObserver(const void* context, StatusObserver observer) {
  std::lock_guard lock(s_statusLock);
  s_statusContext = context;
  s_statusObserver = observer;
}

void zeInputRendererGL::ClearAudioInStatusObserver() { SetAudioInStatusObserver(nullptr, nullptr); }
