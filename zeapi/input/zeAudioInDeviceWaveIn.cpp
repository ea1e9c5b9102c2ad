#include "zeapi/input/zeAudioInDeviceWaveIn.h"

#include <pthread.h>

#include <system_error>

#include "zeapi/afx/zeWinAudioDeviceUtils.h"

namespace {

const std::string kNoSource;

}  // namespace

zeAudioInDeviceWaveIn::zeAudioInDeviceWaveIn() : zeAudioInDevice(kInputWaveIn) {}

zeAudioInDeviceWaveIn::~zeAudioInDeviceWaveIn() {
  running_ = false;
  JoinCaptureThread();
  if (wave_) {
    wave_->Reset();
    wave_->Close();
  }
}

const std::string& zeAudioInDeviceWaveIn::SourcePath() const { return wave_ ? wave_->SourcePath() : kNoSource; }

int zeAudioInDeviceWaveIn::Open(const std::string& id, int channels, zeAudioInputFormat format) {
  SetUUID(id);
  channelCount_ = channels;
  sampleFormat_ = format;
  int index = -1;
  WAVEINCAPSW caps;
  if (!zeWinAudioDeviceUtils::FindWaveInDevice(id, &index, &caps)) return -1;
  channelCount_ = caps.wChannels;
  wave_ = tavplatform::audio::WaveIn::Open(index, channelCount_, 48000, 16, [this](tavplatform::audio::WaveInHeader* header) {
    {
      std::lock_guard lock(eventLock_);
      doneBuffers_.push_back(header);
    }
    event_.notify_all();
  });
  if (!wave_) return -1;
  data_.assign(kBuffers, std::vector<uint8_t>(static_cast<size_t>(channelCount_) * kBufferFrames * 2));
  for (int i = 0; i < kBuffers; ++i) {
    buffers_[static_cast<size_t>(i)] = {};
    buffers_[static_cast<size_t>(i)].data = data_[static_cast<size_t>(i)].data();
    buffers_[static_cast<size_t>(i)].bytes = static_cast<uint32_t>(data_[static_cast<size_t>(i)].size());
  }
  audioChannelCount_ = channelCount_;
  return 0;
}

void zeAudioInDeviceWaveIn::StartDevice() {
  if (running_ || !wave_) return;
  running_ = true;
  {
    std::lock_guard lock(eventLock_);
    stopEvent_ = false;
    doneBuffers_.clear();
  }
  for (auto& buffer : buffers_) wave_->AddBuffer(&buffer);
  captureThread_ = std::thread([this] { CaptureLoop(); });
  wave_->Start();
}

void zeAudioInDeviceWaveIn::JoinCaptureThread() {
  {
    std::lock_guard lock(eventLock_);
    stopEvent_ = true;
  }
  event_.notify_all();
  if (!captureThread_.joinable()) return;
  if (captureThread_.get_id() == std::this_thread::get_id()) {
    throw std::system_error(std::make_error_code(std::errc::resource_deadlock_would_occur));
  }
  captureThread_.join();
}

void zeAudioInDeviceWaveIn::StopDevice() {
  running_ = false;
  JoinCaptureThread();
  if (wave_) wave_->Reset();
}

// Done buffers go out in the order the device filled them, then back to the device; a stop still
// delivers the buffers that were done when it came. Not by buffer number: a late wake-up can find the
// last buffer and the first done, and that order would swap two blocks of sound.
void zeAudioInDeviceWaveIn::CaptureLoop() {
  pthread_setname_np(pthread_self(), "waveIn capture");
  std::unique_lock lock(eventLock_);
  for (;;) {
    event_.wait(lock, [this] { return stopEvent_ || !doneBuffers_.empty(); });
    const bool stop = stopEvent_;
    std::vector<tavplatform::audio::WaveInHeader*> done;
    done.swap(doneBuffers_);
    lock.unlock();
    for (tavplatform::audio::WaveInHeader* buffer : done) {
      if (buffer->recorded > 0) {
        DeliverSamples(buffer->data, static_cast<int>(buffer->bytes), channelCount_, AUDIO_IN_FORMAT_INT16);
      }
      if (!stop) wave_->AddBuffer(buffer);
    }
    lock.lock();
    if (stop) return;
  }
}
