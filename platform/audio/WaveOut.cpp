#include "platform/audio/WaveOut.h"

#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>

#include "platform/audio/AudioEndpoints.h"
#include "platform/clock/Clock.h"

namespace tavplatform::audio {

namespace {

std::atomic<int> g_sinkSequence{0};

void PutLE(uint8_t* at, uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) at[i] = static_cast<uint8_t>(value >> (8 * i));
}

// Nanoseconds until a number of frames has played (rounded up), from a fixed origin so blocks never
// drift.
int64_t FramesToNs(int64_t frames) { return (frames * 1'000'000'000 + WaveOut::kSampleRate - 1) / WaveOut::kSampleRate; }

}  // namespace

std::unique_ptr<WaveOut> WaveOut::Open(int deviceIndex, int channels, int sampleRate, int bitsPerSample,
                                       DoneCallback done) {
  AudioEndpoints& endpoints = AudioEndpoints::Instance();
  if (endpoints.TakeWaveOutOpenFailure()) return nullptr;
  if (sampleRate != kSampleRate || bitsPerSample != 16 || channels < 1) return nullptr;
  if (deviceIndex != -1 && !endpoints.GetWaveDevice(Flow::kRender, deviceIndex)) return nullptr;
  std::unique_ptr<WaveOut> out(new WaveOut(channels, std::move(done)));
  out->OpenSink();
  out->thread_ = std::thread([raw = out.get()] { raw->Run(); });
  return out;
}

WaveOut::WaveOut(int channels, DoneCallback done) : channels_(channels), done_(std::move(done)) {}

WaveOut::~WaveOut() { Close(); }

bool WaveOut::Write(WaveHeader* header) {
  if (!header) return false;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (closing_ || header->queued) return false;
    header->queued = true;
    // Sound resumes when a header reaches an empty device, not when our thread gets to it.
    if (queue_.empty()) emptyWriteNs_ = clock::NowNs();
    queue_.push_back(header);
  }
  changed_.notify_all();
  return true;
}

void WaveOut::Reset() {
  std::deque<WaveHeader*> returned;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    returned.swap(queue_);
    resetting_ = true;
  }
  changed_.notify_all();
  for (WaveHeader* header : returned) {
    header->queued = false;
    if (done_) done_(header);
  }
}

void WaveOut::Close() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (closing_ && !thread_.joinable()) return;
  }
  Reset();
  {
    std::lock_guard<std::mutex> lock(mutex_);
    closing_ = true;
  }
  changed_.notify_all();
  if (thread_.joinable()) thread_.join();
  CloseSink();
}

void WaveOut::Run() {
  pthread_setname_np(pthread_self(), "waveOut device");
  std::unique_lock<std::mutex> lock(mutex_);
  bool continuous = false;
  int64_t originNs = 0;
  int64_t framesSinceOrigin = 0;
  while (!closing_) {
    clock::WaitUntil(lock, changed_, clock::kNever, [this] { return closing_ || !queue_.empty(); });
    if (closing_) break;
    if (resetting_) {
      resetting_ = false;
      continuous = false;
    }
    WaveHeader* header = queue_.front();
    if (!continuous) {
      originNs = std::max(emptyWriteNs_, playedUntilNs_);
      framesSinceOrigin = 0;
      continuous = true;
    }
    const int frames = static_cast<int>(header->bytes / (2u * static_cast<uint32_t>(channels_)));
    const int64_t startNs = originNs + FramesToNs(framesSinceOrigin);
    const int64_t endNs = originNs + FramesToNs(framesSinceOrigin + frames);
    clock::WaitUntil(lock, changed_, endNs, [this] { return closing_ || resetting_; });
    if (closing_ || resetting_ || queue_.empty() || queue_.front() != header) continue;
    if (clock::NowNs() < endNs) continue;
    WriteSink(header->data, header->bytes);
    played_.push_back(PlayedBlock{startNs, frames});
    framesPlayed_ += frames;
    framesSinceOrigin += frames;
    playedUntilNs_ = endNs;
    queue_.pop_front();
    header->queued = false;
    lock.unlock();
    if (done_) done_(header);
    lock.lock();
    if (queue_.empty() && !closing_) {
      // Nothing to play on: sound stops until the next header comes.
      ++underruns_;
      continuous = false;
    }
  }
}

int64_t WaveOut::Underruns() {
  std::lock_guard<std::mutex> lock(mutex_);
  return underruns_;
}

int64_t WaveOut::FramesPlayed() {
  std::lock_guard<std::mutex> lock(mutex_);
  return framesPlayed_;
}

size_t WaveOut::QueuedCount() {
  std::lock_guard<std::mutex> lock(mutex_);
  return queue_.size();
}

std::vector<PlayedBlock> WaveOut::Played() {
  std::lock_guard<std::mutex> lock(mutex_);
  return played_;
}

void WaveOut::OpenSink() {
  const char* setting = std::getenv(kSinkVariable);
  if (!setting || std::strncmp(setting, "wav:", 4) != 0) return;
  const std::string folder = setting + 4;
  if (folder.empty()) return;
  sinkPath_ = folder + "/waveout-" + std::to_string(++g_sinkSequence) + ".wav";
  sinkFd_ = ::open(sinkPath_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (sinkFd_ < 0) {
    sinkPath_.clear();
    return;
  }
  sinkBytes_ = 0;
  WriteSink(nullptr, 0);
}

// The header is rewritten with every block so the file is whole at any moment.
void WaveOut::WriteSink(const uint8_t* data, uint32_t bytes) {
  if (sinkFd_ < 0) return;
  if (bytes > 0 && data) {
    if (::pwrite(sinkFd_, data, bytes, 44 + static_cast<off_t>(sinkBytes_)) == static_cast<ssize_t>(bytes)) {
      sinkBytes_ += bytes;
    }
  }
  uint8_t header[44];
  std::memcpy(header, "RIFF", 4);
  PutLE(header + 4, 36 + sinkBytes_, 4);
  std::memcpy(header + 8, "WAVEfmt ", 8);
  PutLE(header + 16, 16, 4);
  PutLE(header + 20, 1, 2);
  PutLE(header + 22, static_cast<uint32_t>(channels_), 2);
  PutLE(header + 24, kSampleRate, 4);
  PutLE(header + 28, static_cast<uint32_t>(kSampleRate * channels_ * 2), 4);
  PutLE(header + 32, static_cast<uint32_t>(channels_ * 2), 2);
  PutLE(header + 34, 16, 2);
  std::memcpy(header + 36, "data", 4);
  PutLE(header + 40, sinkBytes_, 4);
  (void)::pwrite(sinkFd_, header, sizeof header, 0);
}

void WaveOut::CloseSink() {
  if (sinkFd_ >= 0) ::close(sinkFd_);
  sinkFd_ = -1;
}

}  // namespace tavplatform::audio
