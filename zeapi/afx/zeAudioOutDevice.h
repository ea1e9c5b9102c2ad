#pragma once
// The sink between an output's mixer and one consumer (wave out, SDI, NDI, recording): a ring of
// 79200 frames in the device's sample format. The mixer writes one 800-frame block per pass; the
// consumer reads blocks of its own size at a delay behind the writer, jumping and crossfading when
// the distance drifts so the sound stays lined up with the picture.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>

#include "zeapi/afx/zeAudioTypes.h"

class zeAudioOutDevice {
 public:
  static constexpr int32_t kBlockFrames = 800;
  static constexpr int32_t kRingFrames = 79200;
  static constexpr int32_t kMargin = 1600;

  enum State : int32_t { kClosed = 0, kStopped = 1, kStarted = 2 };

  zeAudioOutDevice(const _audioDeviceInfo& info, void* owner);
  virtual ~zeAudioOutDevice();
  zeAudioOutDevice(const zeAudioOutDevice&) = delete;
  zeAudioOutDevice& operator=(const zeAudioOutDevice&) = delete;

  virtual void Start();
  virtual void Close();
  virtual void Stop();
  virtual bool Open();

  void SetDelay(double seconds);
  // Where the next 800-frame block goes; valid once started.
  void* GetWriteBuffer();
  void CommitBlock();
  bool ReadSamples(void* destination, int frames, int waitMs);
  int GetAvailable() const;
  void SetAutoDelay(bool on) { autoDelay_.store(on); }
  _audioDeviceInfo* GetDeviceInfo() { return &info_; }
  void SetDeviceInfo(const _audioDeviceInfo& info) { info_ = info; }
  void* GetOwner() const { return owner_; }

  int GetChannels() const { return channels_; }
  zeAudioOutputFormat GetFormat() const { return format_; }
  int GetState() const { return state_.load(); }
  int GetDroppedCount() const { return droppedCount_.load(); }
  int GetTargetDelay() const { return targetDelay_.load(); }
  int GetAppliedDelay() const { return appliedDelay_; }
  int GetReadPos() const { return readPos_; }
  int GetWritePos() const { return writePos_.load(); }
  int BytesPerFrame() const { return channels_ * zeAudioBytesPerSample(format_); }
  const char* GetName() const { return info_.name; }

  // For consumers and tests that place the reader.
  void SetReadPos(int frame) { readPos_ = frame; }
  void SetWritePos(int frame) { writePos_.store(frame); }
  uint8_t* Ring() { return ring_.get(); }

 protected:
  // Subclasses set these in Open, before Start makes the ring.
  int32_t channels_ = 2;
  zeAudioOutputFormat format_ = kAudioOutputInt16;

 private:
  int FramesBehindWriter(int writePos) const;
  void Crossfade(uint8_t* destination, int from, int to, int frames) const;
  void CopyOut(uint8_t* destination, int from, int frames) const;

  std::atomic<int32_t> state_{kClosed};
  std::atomic<int32_t> droppedCount_{0};
  std::unique_ptr<uint8_t[]> ring_;
  bool crossfadePending_ = false;
  std::atomic<int32_t> writePos_{0};
  int32_t crossfadeFrom_ = 0;
  // Atomic so the writer, before overwriting a block, acquires what the reader has copied out.
  std::atomic<int32_t> readPos_{0};
  int32_t appliedDelay_ = 0;
  std::atomic<int32_t> targetDelay_{0};
  std::mutex mutex_;
  std::condition_variable dataReady_;
  _audioDeviceInfo info_;
  void* owner_ = nullptr;
  std::atomic<bool> autoDelay_{true};
};
