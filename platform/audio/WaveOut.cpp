#include "platform/audio/WaveOut.h"

#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>

#include "platform/audio/AudioEndpoints.h"
#include "platform/clock/Clock.h"

namespace tavplatform::audio {

namespace {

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
  out->sink_.Open("waveout", channels, 16, false);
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
  sink_.Close();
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
    sink_.Write(header->data, header->bytes);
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

}  // namespace tavplatform::audio
