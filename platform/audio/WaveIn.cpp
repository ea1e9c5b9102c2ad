#include "platform/audio/WaveIn.h"

#include <pthread.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/audio/AudioEndpoints.h"
#include "platform/clock/Clock.h"

namespace tavplatform::audio {

namespace {

int64_t CapturedNs(int64_t frames) { return (frames * 1'000'000'000 + WaveIn::kSampleRate - 1) / WaveIn::kSampleRate; }

int16_t ToInt16(double x) {
  return static_cast<int16_t>(std::clamp(std::lround(x * 32768.0), -32768L, 32767L));
}

}  // namespace

std::unique_ptr<WaveIn> WaveIn::Open(int deviceIndex, int channels, int sampleRate, int bitsPerSample,
                                     DoneCallback done) {
  if (sampleRate != kSampleRate || bitsPerSample != 16 || channels < 1) return nullptr;
  const auto device = AudioEndpoints::Instance().GetWaveDevice(Flow::kCapture, deviceIndex);
  if (!device) return nullptr;
  const std::string path = !device->sourcePath.empty() ? device->sourcePath : SourcePathFor(device->productName);
  std::unique_ptr<WaveIn> in(new WaveIn(channels, path, std::move(done)));
  in->thread_ = std::thread([raw = in.get()] { raw->Run(); });
  return in;
}

WaveIn::WaveIn(int channels, const std::string& sourcePath, DoneCallback done)
    : channels_(channels), sourcePath_(sourcePath), source_(sourcePath), done_(std::move(done)) {}

WaveIn::~WaveIn() { Close(); }

bool WaveIn::AddBuffer(WaveInHeader* header) {
  if (!header) return false;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (closing_ || header->queued) return false;
    header->queued = true;
    header->done = false;
    header->recorded = 0;
    queue_.push_back(header);
  }
  changed_.notify_all();
  return true;
}

void WaveIn::Start() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    started_ = true;
  }
  changed_.notify_all();
}

void WaveIn::Reset() {
  std::deque<WaveInHeader*> returned;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    returned.swap(queue_);
    started_ = false;
    ++resets_;
  }
  changed_.notify_all();
  for (WaveInHeader* header : returned) {
    header->queued = false;
    header->done = true;
    if (done_) done_(header);
  }
}

void WaveIn::Close() {
  Reset();
  {
    std::lock_guard<std::mutex> lock(mutex_);
    closing_ = true;
  }
  changed_.notify_all();
  if (thread_.joinable()) thread_.join();
}

void WaveIn::Fill(WaveInHeader* header) {
  const int frames = static_cast<int>(header->bytes / (2u * static_cast<uint32_t>(channels_)));
  for (int f = 0; f < frames; ++f) {
    for (int c = 0; c < channels_; ++c) {
      const int16_t value = ToInt16(source_.Sample(c));
      std::memcpy(header->data + (static_cast<size_t>(f) * channels_ + c) * 2, &value, 2);
    }
    source_.Advance(1);
  }
  header->recorded = static_cast<uint32_t>(frames) * 2u * static_cast<uint32_t>(channels_);
}

// Each header is filled when the time its frames take has passed since capture began, counted from
// one origin so the blocks never drift.
void WaveIn::Run() {
  pthread_setname_np(pthread_self(), "waveIn device");
  std::unique_lock<std::mutex> lock(mutex_);
  uint64_t seenResets = resets_;
  bool running = false;
  int64_t originNs = 0;
  int64_t framesSinceOrigin = 0;
  while (!closing_) {
    clock::WaitUntil(lock, changed_, clock::kNever, [this] { return closing_ || (started_ && !queue_.empty()); });
    if (closing_) break;
    if (!running || seenResets != resets_) {
      seenResets = resets_;
      originNs = clock::NowNs();
      framesSinceOrigin = 0;
      running = true;
    }
    WaveInHeader* header = queue_.front();
    const int frames = static_cast<int>(header->bytes / (2u * static_cast<uint32_t>(channels_)));
    const int64_t endNs = originNs + CapturedNs(framesSinceOrigin + frames);
    clock::WaitUntil(lock, changed_, endNs, [&] { return closing_ || seenResets != resets_; });
    if (closing_ || seenResets != resets_ || queue_.empty() || queue_.front() != header) continue;
    if (clock::NowNs() < endNs) continue;
    queue_.pop_front();
    Fill(header);
    framesSinceOrigin += frames;
    header->queued = false;
    header->done = true;
    lock.unlock();
    if (done_) done_(header);
    lock.lock();
    // Nothing queued: the driver drops what comes meanwhile, and capture resumes from a new origin.
    if (queue_.empty()) running = false;
  }
}

}  // namespace tavplatform::audio
