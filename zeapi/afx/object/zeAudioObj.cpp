#include "zeapi/afx/object/zeAudioObj.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "zeapi/afx/zeAudioClient.h"
#include "zeapi/afx/zeAudioClientFeed.h"
#include "zeapi/afx/zeAudioOut.h"
#include "zeapi/base/zeBufferQueue.h"
#include "zeapi/base/zeMessage.h"
#include "zeapi/base/zeSampleCopy.h"
#include "zeapi/base/zeThread.h"

namespace {

constexpr int kPrimingFrames = 6000;
constexpr double kHoldSeconds = 2.0;

// (K / duration + 0.5) truncated, in single precision.
int Threshold(float k, float duration) { return static_cast<int>(k / duration + 0.5f); }

}  // namespace

// Out of line: the owned client and queue are complete only here.
zeAudioObj::zeAudioObj() = default;

zeAudioObj::~zeAudioObj() { ReleaseAudioData(); }

double zeAudioObj::GetAudioLevel() const { return audioLevel_; }
zeValueTransition& zeAudioObj::InputModeTransition() { return inputMode_; }
void zeAudioObj::SetVideoTransitionAudioMultiplier(double value) { videoMultiplier_ = value; }
double zeAudioObj::GetVideoTransitionAudioMultiplier() const { return videoMultiplier_; }
void zeAudioObj::SetAutoOffAudioMultiplier(double value) { autoOffMultiplier_ = value; }
double zeAudioObj::GetAutoOffAudioMultiplier() const { return autoOffMultiplier_; }
void zeAudioObj::SetAutoOnAudioMultiplier(double value) { autoOnMultiplier_ = value; }
double zeAudioObj::GetAutoOnAudioMultiplier() const { return autoOnMultiplier_; }
void zeAudioObj::SetIsConsideredForegroundForAudioInput(bool value) { foreground_ = value; }
bool zeAudioObj::IsConsideredForegroundForAudioInput() const { return foreground_; }
bool zeAudioObj::EnableDrivingAutoOn(bool value) { return drivesAutoOn_.exchange(value); }
bool zeAudioObj::DrivesAutoOn() const { return drivesAutoOn_.load(); }
zeResampleState zeAudioObj::GetQueueResampleState() const { return resampleState_.load(); }
void zeAudioObj::SetEnableStatusCallback(bool value) { statusCallback_ = value; }
bool zeAudioObj::GetStatusCallbackEnabled() const { return statusCallback_; }
const std::string& zeAudioObj::GetName() const { return name_; }
void zeAudioObj::SetName(const std::string& name) { name_ = name; }
double zeAudioObj::GetCurSampleRate() const { return currentRate_.load(); }

void zeAudioObj::SetClampedLevel(std::atomic<double>& stored, double level, const char* tooLow,
                                 const char* tooHigh) {
  if (level == stored.load()) return;
  if (level < 0.0) {
    zeMessage(kMessageTypeDebug, tooLow, level);
    level = 0.0;
  } else if (level > 2.0) {
    zeMessage(kMessageTypeDebug, tooHigh, level);
    level = 2.0;
  }
  stored.store(level);
}

void zeAudioObj::SetMasterAudioLevel(double level) {
  SetClampedLevel(masterLevel_, level, "SetDefaultAudioLevel(%f) out of range. Clamping to 0",
                  "SetDefaultAudioLevel(%f) out of range. Clamping to 2.0");
}

void zeAudioObj::SetAudioLevel(double level) {
  SetClampedLevel(audioLevel_, level, "SetAudioLevel (%f) out of range. Clamping to 0",
                  "SetAudioLevel (%f) out of range. Clamping to 2.0");
}

double zeAudioObj::CalculateAudioLevel(double time) {
  double level = masterLevel_.load() * audioLevel_.load();
  level *= inputMode_.GetValue(time);
  level *= videoMultiplier_.load();
  level *= autoOffMultiplier_.load();
  level *= autoOnMultiplier_.load();
  return level;
}

void zeAudioObj::HandLevelToClient(double time) {
  const double level = CalculateAudioLevel(time);
  if (!client_) return;
  const double final = finalLevel_.load();
  if (level != final || std::isnan(level) || std::isnan(final)) {
    client_->SetLevel(level);
    finalLevel_.store(level);
  }
}

void zeAudioObj::HandChannelsToClient() {
  if (!channelInfo_.empty()) {
    client_->SetChannelInfo(channelInfo_.data(), channelInfoCount_);
  } else {
    client_->ResetChannelMap();
  }
}

void zeAudioObj::UpdateAudioLevel(double time) { HandLevelToClient(time); }

void zeAudioObj::RenderSetup(double time, long) { HandLevelToClient(time); }

double zeAudioObj::GetFinalAudioLevel() const { return std::max(0.0, finalLevel_.load()); }

void zeAudioObj::SetChannelInfo(const _audioChannelInfo* info) { SetChannelInfo(info, channelCount_); }

void zeAudioObj::SetChannelInfo(const _audioChannelInfo* info, int count) {
  count = std::max(0, count);
  {
    std::lock_guard<std::mutex> guard(channelInfoLock_);
    channelInfo_.resize(static_cast<size_t>(count));
    if (info && count > 0) std::copy(info, info + count, channelInfo_.begin());
    channelInfoCount_ = count;
  }
  channelInfoSerial_.fetch_add(1);
  if (client_) client_->SetChannelInfo(channelInfo_.data(), count);
}

std::vector<_audioChannelInfo> zeAudioObj::CopyChannelInfo() const {
  std::lock_guard<std::mutex> guard(channelInfoLock_);
  return channelInfo_;
}

bool zeAudioObj::IsChannelInfoEqualTo(const _audioChannelInfo* info) {
  return client_ && client_->IsChannelInfoEqualTo(info, channelCount_);
}

void zeAudioObj::GetPeakLevels(double* out) {
  if (client_) {
    client_->GetPeakLevels(out);
  } else {
    std::fill(out, out + 16, -160.0);
  }
}

void zeAudioObj::GetRMSLevels(double* out) {
  if (client_) {
    client_->GetRMSLevels(out);
  } else {
    std::fill(out, out + 16, -160.0);
  }
}

int zeAudioObj::CalcQueueAverage(int count) {
  if (restartAverage_) {
    restartAverage_ = false;
    std::fill(std::begin(history_), std::end(history_), count);
    historySum_ = 6 * count;
    return count;
  }
  historySum_ = historySum_ - history_[0] + count;
  std::move(history_ + 1, history_ + 6, history_);
  history_[5] = count;
  return static_cast<int>(static_cast<float>(historySum_) / 6.0f + 0.5f);
}

bool zeAudioObj::CanChangeResampleState() {
  const double now = ze::GetTimeSeconds();
  if (now - lastStateChange_ > kHoldSeconds) {
    lastStateChange_ = now;
    return true;
  }
  return false;
}

void zeAudioObj::ChangeState(zeResampleState state, const char* message, int average) {
  resampleState_.store(state);
  if (client_) client_->m_ResampleState.store(state);
  zeMessage(kMessageTypeWarning, message, average, reinterpret_cast<unsigned long>(this));
}

void zeAudioObj::ProcessAudioData(const double* samples, int frames, int channels) {
  double* memory = nullptr;
  if (!samples || !BeginAudioData(frames, channels, &memory)) return;
  if (frames > 0) ze::CopySamples(memory, samples, static_cast<size_t>(frames) * channels);
  CommitAudioData();
}

bool zeAudioObj::BeginAudioData(int frames, int channels, double** memory) {
  if (!attached_.load()) return false;
  // A block before the thresholds exist must hold frames to measure them by.
  if (blockDuration_ == 0.0f && frames <= 0) return false;
  if (channels < 1 || channels > zeAudioClient::kMaxChannels) return false;

  samplesReceived_ += frames;
  const double now = ze::GetTimeSeconds();
  if (startTime_ < 0.0) {
    startTime_ = now;
  } else if (now > startTime_) {
    currentRate_.store(samplesReceived_ / (now - startTime_));
    if (client_) client_->m_IncomingRate.store(currentRate_.load());
  }

  if (blockDuration_ == 0.0f) {
    blockDuration_ = static_cast<float>(frames) / 48000.0f;
    if (static_cast<double>(blockDuration_) > 0.015) blockDuration_ = 0.015f;
    reserve_ = 0;
    expand_ = Threshold(0.01f, blockDuration_);
    contract_ = Threshold(0.07f, blockDuration_);
    maximum_ = Threshold(0.1f, blockDuration_);
    if (expand_ == 0) expand_ = 1;
    endOfExpand_ = expand_ + 3;
    endOfContract_ = contract_ - 3;
  }

  if (!client_ && out_) {
    client_.reset(out_->CreateClient(0.0, name_.c_str()));
    queue_ = std::make_unique<zeBufferQueue>();
    const int slots = static_cast<int>(0.5f / blockDuration_ + 0.5f);
    queue_->Init(slots);
    queue_->SetReserve(reserve_);
    packets_.assign(static_cast<size_t>(slots), SAMPLE_HEADER{});
    for (int i = 0; i < slots; ++i) queue_->SetBuffer(&packets_[i], i);
    HandChannelsToClient();
    channelCount_ = channels;
    client_->AddSource(0, queue_.get(), channels);
    HandLevelToClient(0.0);
    priming_ = true;
  }
  // A client made from a device reads the device's queue: it takes no blocks from here.
  if (!client_ || !queue_) return false;

  if (priming_) {
    primingCountdown_ -= frames;
    if (primingCountdown_ <= 0) {
      priming_ = false;
      primingCountdown_ = kPrimingFrames;
      client_->Start();
    }
  }

  if (client_->GetTotalChannels() != channels || channelCount_ != channels) {
    client_->SetChannelCount(channels);
    channelCount_ = channels;
  }

  if (!priming_) {
    const int average = CalcQueueAverage(queue_->GetCount());
    if (average >= maximum_) {
      zeMessage(kMessageTypeWarning, "max limit (%d>=%d) reached for input %lx, reseting now", average,
                maximum_, reinterpret_cast<unsigned long>(this));
      client_->ResetQueues();
      restartAverage_ = true;
      resampleState_.store(RESAMPLE_STATE_IDLE);
    } else {
      switch (resampleState_.load()) {
        case RESAMPLE_STATE_IDLE:
          if (average <= expand_) {
            lastStateChange_ = now;
            ChangeState(RESAMPLE_STATE_EXPANDING, "count is %d need to expand incoming data for input %lx",
                        average);
          } else if (average >= contract_ && CanChangeResampleState()) {
            ChangeState(RESAMPLE_STATE_CONTRACTING,
                        "count is %d need to contract incoming data for input %lx", average);
          }
          break;
        case RESAMPLE_STATE_CONTRACTING:
          if (average <= endOfContract_ && CanChangeResampleState()) {
            ChangeState(RESAMPLE_STATE_IDLE, "count is %d going back to normal for input %lx", average);
          }
          break;
        case RESAMPLE_STATE_EXPANDING:
          if (average >= endOfExpand_ && CanChangeResampleState()) {
            ChangeState(RESAMPLE_STATE_IDLE, "count is %d going back to normal for input %lx", average);
          }
          break;
      }
    }
  }

  void* buffer = nullptr;
  if (queue_->AcquireWrite(&buffer, 10, 1) != 0 || !buffer) {
    zeMessage(kMessageTypeWarning, "Audio queue couldn't get frame, current count is %d", queue_->GetCount());
    return false;
  }
  auto* packet = static_cast<SAMPLE_HEADER*>(buffer);
  if (!zeFitSamplePacket(*packet, frames * channels * 8)) {
    queue_->ReleaseWrite(true);
    return false;
  }
  *memory = packet->lpData;
  return true;
}

void zeAudioObj::CommitAudioData() { queue_->ReleaseWrite(false); }

void zeAudioObj::ProcessAudioData(const float* samples, int frames, int channels) {
  if (!samples || frames <= 0 || channels <= 0) return;
  audioBlocksReceived.fetch_add(1);
  audioSamplesReceived.fetch_add(frames);
  widened_.assign(samples, samples + static_cast<size_t>(frames) * channels);
  ProcessAudioData(widened_.data(), frames, channels);
}

void zeAudioObj::RemoveFromInputDevice() {
  attached_.exchange(false);
  if (!client_) return;
  // A device's client goes back to the device, which deletes it; any other stays here.
  if (client_->m_InputDevice != nullptr) {
    client_.release()->Release();
  } else {
    client_->Release();
  }
}

bool zeAudioObj::CreateFromDevice(zeAudioClientFeed* device, zeAudioOut* out) {
  if (device == nullptr || out == nullptr || client_) return false;
  sourceId_ = device->FeedUUID();
  name_ = device->FeedName();
  channelCount_ = device->FeedChannelCount();
  out_ = out;
  std::unique_ptr<zeAudioClient> client(out->CreateClient(0.0, name_.c_str()));
  if (!client) return false;
  device->AddAudioClient(client.get());
  // The client reads the queue made for it, with all of the device's channels: the queue of the
  // device's first client would be shared by every object made from it (each taking some of the
  // blocks), and two channels would leave the others unheard.
  zeBufferQueue* queue = device->GetClientQueue(client.get());
  if (queue == nullptr || !client->AddSource(0, queue, channelCount_)) {
    client.release()->Release();
    return false;
  }
  client_ = std::move(client);
  HandLevelToClient(0.0);
  HandChannelsToClient();
  client_->Start();
  return true;
}

void zeAudioObj::ReleaseAudioData() {
  // The client goes first: the mixer reads the packets until it is out of the output's list.
  if (client_) client_->Stop();
  // A device's client is the device's to delete (its queue with it).
  if (client_ && client_->m_InputDevice != nullptr) client_.release()->Release();
  client_.reset();
  for (SAMPLE_HEADER& packet : packets_) {
    std::free(packet.lpData);
    packet.lpData = nullptr;
  }
  packets_.clear();
  queue_.reset();
}
