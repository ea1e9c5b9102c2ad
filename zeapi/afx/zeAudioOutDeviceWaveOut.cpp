#include "zeapi/afx/zeAudioOutDeviceWaveOut.h"

#include <cstring>

#include "zeapi/afx/zeAudioDeviceFactory.h"

#include "platform/audio/WaveOut.h"
#include "zeapi/base/zeBufferQueue.h"
#include "zeapi/base/zeMessage.h"
#include "zeapi/base/zeStrings.h"
#include "zeapi/base/zeThread.h"

namespace eps = tavplatform::audio;

namespace {

constexpr const char* kSystemSetting = "System Setting";

}  // namespace

zeAudioOutDeviceWaveOut::zeAudioOutDeviceWaveOut(const _audioDeviceInfo& info, void* owner)
    : zeAudioOutDevice(info, owner) {
  started_.SetName("waveOut started");
}

zeAudioOutDeviceWaveOut::~zeAudioOutDeviceWaveOut() {
  StopInternal();
  ReleaseThreadAndDevice();
  zeAudioOutDevice::Close();
}

int zeAudioOutDeviceWaveOut::FindDevices(_audioDeviceInfo* records, int max) {
  const int count = zeWinAudioDeviceUtils::GetWaveOutDeviceCount();
  if (!records || max <= 0) return count + 1;
  WAVEOUTCAPSW mapper;
  zeWinAudioDeviceUtils::GetMapperCaps(&mapper);
  zeDescribeWaveRecord(records[0], kSystemSetting, kSystemSetting, mapper.wChannels);
  int filled = 1;
  // The devices may have changed since the caller sized its array: never write past it.
  zeWinAudioDeviceUtils::EnumerateWaveOutDevices(
      [&](const std::string& key, const std::string& name, const WAVEOUTCAPSW& caps) {
        if (filled < max) zeDescribeWaveRecord(records[filled++], key, name, caps.wChannels);
      });
  return filled;
}

bool zeAudioOutDeviceWaveOut::Open() {
  if (waveOut_) return true;
  int index = -1;
  const _audioDeviceInfo* info = GetDeviceInfo();
  if (std::strcmp(info->id, kSystemSetting) == 0) {
    zeWinAudioDeviceUtils::GetMapperCaps(&caps_);
  } else if (!zeWinAudioDeviceUtils::FindWaveOutDevice(info->id, &index, &caps_)) {
    return false;
  }
  zeMessage(kMessageTypeDebug, "Opening audio at %d", 48000);
  const int channels = caps_.wChannels;
  waveOut_ = eps::WaveOut::Open(index, channels, 48000, 16, [this](eps::WaveHeader* header) { OnDone(header); });
  if (!waveOut_) return false;
  channels_ = channels;
  format_ = kAudioOutputInt16;
  headers_.reset(new eps::WaveHeader[kHeaderCount]);
  headerData_.reset(new uint8_t[kHeaderCount * kHeaderBytes]());
  for (int i = 0; i < kHeaderCount; ++i) {
    headers_[i].data = headerData_.get() + i * kHeaderBytes;
    headers_[i].bytes = kHeaderBytes;
  }
  return true;
}

void zeAudioOutDeviceWaveOut::Start() {
  zeAudioOutDevice::Start();
  StartInternal();
}

void zeAudioOutDeviceWaveOut::StartInternal() {
  if (running_.load()) return;
  // The last stop ran out of time: its thread is waited for before what it used is replaced.
  if (procThread_) ReleaseThreadAndDevice();
  if (!waveOut_) Open();
  if (!waveOut_) return;
  ZE_ASSERT(!wavBuffer_, "zeAudioOutDeviceWaveOut::m_WavBuffer already initialized");
  ZE_ASSERT(!procThread_, "zeAudioOutDeviceWaveOut::m_ProcThread already initialized");
  wavBuffer_ = std::make_unique<zeBufferQueue>();
  wavBuffer_->Init(kHeaderCount);
  // No reserve: with one, a late wake-up would take headers out of the rotation for good.
  wavBuffer_->SetReserve(0);
  for (int i = 0; i < kHeaderCount; ++i) wavBuffer_->SetBuffer(&slots_[i], i);
  running_.store(true);
  for (int i = 0; i < kHeaderCount; ++i) {
    std::memset(headers_[i].data, 0, kHeaderBytes);
    waveOut_->Write(&headers_[i]);
  }
  procThread_ = std::make_unique<zeThread>(
      50, this, [](void* self) { static_cast<zeAudioOutDeviceWaveOut*>(self)->ThreadProc(); },
      std::string(GetDeviceInfo()->name) + " waveOut output");
  started_.Wait(1000);
}

void zeAudioOutDeviceWaveOut::ThreadProc() {
  running_.store(true);
  started_.Signal();
  const int frames = kHeaderBytes / 2 / std::max(1, channels_);
  while (running_.load()) {
    void* slot = nullptr;
    if (wavBuffer_->Pop(&slot, 40) != 0 || !slot) continue;
    eps::WaveHeader* header = *static_cast<eps::WaveHeader**>(slot);
    if (!header) continue;
    // A short read leaves silence in the header, which plays as such.
    ReadSamples(header->data, frames, 0);
    header->bytes = static_cast<uint32_t>(frames * 2 * channels_);
    waveOut_->Write(header);
  }
}

void zeAudioOutDeviceWaveOut::OnDone(eps::WaveHeader* header) {
  if (!running_.load() || !wavBuffer_) return;
  void* slot = nullptr;
  if (wavBuffer_->AcquireWrite(&slot, 5, 1) != 0 || !slot) return;
  *static_cast<eps::WaveHeader**>(slot) = header;
  wavBuffer_->ReleaseWrite(false);
}

void zeAudioOutDeviceWaveOut::StopInternal() {
  if (!running_.exchange(false)) return;
  bool ended = true;
  if (procThread_) {
    // The thread may be waiting for a header: wake it so it sees the stop at once.
    wavBuffer_->FilledEvent().Signal();
    ended = procThread_->WaitForExit(20000) == 0;
  }
  if (waveOut_) {
    zeMessage(kMessageTypeDebug, "audio stopped");
    // Closing ends the device's callbacks before the queue they use goes away.
    waveOut_->Close();
  }
  // A thread that did not end still uses all three: they stay until the next start or the
  // destructor, which wait for it.
  if (ended) ReleaseThreadAndDevice();
}

void zeAudioOutDeviceWaveOut::ReleaseThreadAndDevice() {
  procThread_.reset();
  wavBuffer_.reset();
  waveOut_.reset();
}

void zeAudioOutDeviceWaveOut::Stop() {
  StopInternal();
  zeAudioOutDevice::Stop();
}

void zeAudioOutDeviceWaveOut::Close() {
  StopInternal();
  zeAudioOutDevice::Close();
}
