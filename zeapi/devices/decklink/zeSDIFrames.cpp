#include "zeapi/devices/decklink/zeSDIFrames.h"

#include <algorithm>
#include <cstring>

#include "zeapi/afx/zeAudioOut.h"
#include "zeapi/base/zeMessage.h"
#include "zeapi/base/zeThread.h"
#include "platform/clock/Clock.h"
#include "zeapi/devices/decklink/zeDecklinkOutput.h"

namespace dl = tavplatform::decklink;

SDIVideoFrame::SDIVideoFrame(int32_t width, int32_t height, bool yuv, uint32_t flags)
    : width_(width), height_(height), rowBytes_(width * (yuv ? 2 : 4)), flags_(flags),
      pixelFormat_(yuv ? dl::kPixelYUV8 : dl::kPixelBGRA) {
  const size_t size = Size();
  owned_.reset(new uint8_t[std::max<size_t>(size, 1)]);
  if (yuv) {
    for (size_t i = 0; i + 1 < size; i += 2) owned_[i] = 0x80, owned_[i + 1] = 0x00;
  } else {
    std::memset(owned_.get(), 0, size);
  }
}

SDIVideoFrame::~SDIVideoFrame() = default;

uint32_t SDIVideoFrame::AddRef() {
  std::lock_guard hold(lock_);
  return ++references_;
}

uint32_t SDIVideoFrame::Release() {
  uint32_t left = 0;
  {
    std::lock_guard hold(lock_);
    left = --references_;
  }
  if (left == 0) delete this;
  return left;
}

int SDIVideoFrame::GetBytes(void** bytes) {
  *bytes = owned_.get();
  return 0;
}

// The card's completion callback of one row; the compositor owns it.
class zeSDIFrames::VideoDelegate final : public dl::IDeckLinkVideoOutputCallback {
 public:
  VideoDelegate(zeSDIFrames* frames, int row) : frames_(frames), row_(row) {}
  int ScheduledFrameCompleted(dl::IDeckLinkVideoFrame* frame, uint32_t result) override {
    return frames_->VideoFrameCompleted(frame, result, row_);
  }
  int ScheduledPlaybackHasStopped() override { return 0; }

 private:
  zeSDIFrames* frames_;
  int row_;
};

zeSDIFrames::zeSDIFrames(std::function<void(int)> calcFps) : calcFps_(std::move(calcFps)) {}

zeSDIFrames::~zeSDIFrames() {
  for (int row = 0; row < kRows; ++row) StopSDI(row, nullptr);
}

void zeSDIFrames::SetSDIOutput(int row, zeDecklinkOutput* output, zeAudioOut* audio) {
  if (!Valid(row) || !output) return;
  Row& r = rows_[row];
  dl::IDeckLinkOutput* card = output->GetDeckLinkOutput();
  r.output = output;
  r.card = card;
  r.scheduled = 0;
  r.startState = 0;
  r.late = 0;
  {
    std::lock_guard lock(mutex_);
    r.write = r.read = 0;
  }
  if (!r.delegate && card) {
    r.delegate = std::make_unique<VideoDelegate>(this, row);
    card->SetScheduledFrameCompletionCallback(r.delegate.get());
    r.free = 0;
    // The readback rows come from the top: the card need not turn them over.
    const bool yuv = output->IsYUV2();
    for (int i = 0; i < kFrames; ++i) {
      auto* frame = new SDIVideoFrame(output->Width(), output->Height(), yuv, 0);
      r.made.push_back(frame);
      card->DisplayVideoFrameSync(frame);
      std::lock_guard lock(mutex_);
      r.slots[r.write] = frame;
      r.write = (r.write + 1) % kFrames;
      r.free.fetch_add(1);
    }
  }
  if (audio) output->StartAudio(audio);
}

void zeSDIFrames::StopSDI(int row, zeAudioOut* audio) {
  if (!Valid(row)) return;
  Row& r = rows_[row];
  zeDecklinkOutput* output = r.output.load();
  if (!output) return;
  if (audio) output->StopAudio(audio);
  if (dl::IDeckLinkOutput* card = r.card.load()) {
    card->StopScheduledPlayback();
    card->SetScheduledFrameCompletionCallback(nullptr);
    card->DisableVideoOutput();
    card->SetAudioCallback(nullptr);
    card->DisableAudioOutput();
  }
  r.delegate.reset();
  std::vector<SDIVideoFrame*> made;
  {
    std::lock_guard lock(mutex_);
    made.swap(r.made);
    std::fill(std::begin(r.slots), std::end(r.slots), nullptr);
    r.free = 0;
    r.write = r.read = 0;
  }
  for (SDIVideoFrame* frame : made) frame->Release();
  r.output = nullptr;
  r.card = nullptr;
}

SDIVideoFrame* zeSDIFrames::GetSDIFrame(int row) {
  if (!Valid(row)) return nullptr;
  Row& r = rows_[row];
  std::lock_guard lock(mutex_);
  if (r.free.load() < 1) return nullptr;
  r.free.fetch_sub(1);
  SDIVideoFrame* frame = r.slots[r.read];
  r.read = (r.read + 1) % kFrames;
  return frame;
}

void zeSDIFrames::ReturnSDIFrame(int row, SDIVideoFrame* frame) {
  // Nothing to store: the ring would hand out a slot it does not hold.
  if (!Valid(row) || !frame) return;
  Row& r = rows_[row];
  std::lock_guard lock(mutex_);
  r.slots[r.write] = frame;
  r.write = (r.write + 1) % kFrames;
  r.free.fetch_add(1);
}

bool zeSDIFrames::Schedule(int row, const uint8_t* pixels, size_t size) {
  if (!Valid(row)) return false;
  Row& r = rows_[row];
  zeDecklinkOutput* output = r.output.load();
  dl::IDeckLinkOutput* card = r.card.load();
  if (!output || !card) return false;
  SDIVideoFrame* frame = GetSDIFrame(row);
  if (!frame) return false;
  const int preroll = output->IsHighResolution() ? 2 : 4;
  const int64_t duration = output->FrameDuration(), scale = output->TimeScale();
  const int32_t n = r.scheduled.fetch_add(1);
  if (n >= preroll && pixels) {
    // Its own copy: the readback buffer is reused while the card still shows the frame.
    void* bytes = nullptr;
    frame->GetBytes(&bytes);
    std::memcpy(bytes, pixels, std::min(size, frame->Size()));
  }
  frame->frameNumber = n;
  card->ScheduleVideoFrame(frame, n * duration, duration, scale);
  if (n < preroll) {
    output->SignalNextFrame();
    if (n == preroll - 1) r.prerolled = true;
  }
  return true;
}

void zeSDIFrames::StartPlayback() {
  int rows = 0;
  std::vector<int> settled;
  for (int row = 0; row < kRows; ++row) {
    Row& r = rows_[row];
    zeDecklinkOutput* output = r.output.load();
    if (!output) continue;
    ++rows;
    if (r.prerolled) {
      r.prerolled = false;
      if (groupSyncIndex_ == -1 || groupSyncIndex_ == row) r.card.load()->StartScheduledPlayback(0, output->TimeScale(), 1.0);
      std::lock_guard lock(mutex_);
      r.startTime = ze::GetTimeSeconds();
      r.startState = 2;
    } else if (r.startState.load() == 1) {
      settled.push_back(row);
    }
  }
  if (settled.empty() || static_cast<int>(settled.size()) != rows) return;
  std::lock_guard lock(mutex_);
  for (int a : settled) {
    Row& ra = rows_[a];
    ra.startState = 0;
    const double limit = ra.output.load()->IsInterlaced() ? 0.032 : 0.016;
    for (int b : settled) {
      if (ra.latency - rows_[b].latency <= limit) continue;
      ra.scheduled.fetch_sub(1);
      zeMessage(kMessageTypeDebug, "Device %d started late, adjusting back", a);
      break;
    }
  }
}

int zeSDIFrames::VideoFrameCompleted(dl::IDeckLinkVideoFrame* frame, uint32_t result, int row) {
  if (!Valid(row)) return 0;
  Row& r = rows_[row];
  auto* sdi = static_cast<SDIVideoFrame*>(frame);
  {
    std::lock_guard lock(mutex_);
    // A completion without a frame hands nothing back: the ring keeps its count.
    if (sdi) {
      r.slots[r.write] = sdi;
      r.write = (r.write + 1) % kFrames;
      r.free.fetch_add(1);
    }
    int32_t expected = 2;
    if (r.startState.compare_exchange_strong(expected, 1)) r.latency = ze::GetTimeSeconds() - r.startTime;
  }
  zeDecklinkOutput* output = r.output.load();
  dl::IDeckLinkOutput* card = r.card.load();
  if (!output || !card) return 0;
  const int64_t scale = output->TimeScale(), duration = output->FrameDuration();
  int64_t streamTime = 0;
  double speed = 0.0;
  card->GetScheduledStreamTime(scale, &streamTime, &speed);
  uint32_t buffered = 0;
  card->GetBufferedVideoFrameCount(&buffered);
  r.buffered = static_cast<int32_t>(buffered);
  if (buffered < 2) {
    output->SignalNextFrame();
    output->SignalNextFrame();
  } else if (buffered < 4) {
    output->SignalNextFrame();
  }
  if (calcFps_) calcFps_(row + 1);
  switch (result) {
    case dl::kDisplayedLate:
      if (sdi) {
        const double d = static_cast<double>(duration) / static_cast<double>(scale);
        const double t = static_cast<double>(streamTime) / static_cast<double>(scale);
        r.scheduled.fetch_add(static_cast<int32_t>((t - sdi->frameNumber * d) / d));
        if (r.late++ >= 3) {
          output->SignalNextFrame();
          r.late = 0;
        }
      } else {
        output->SignalNextFrame();
        r.late = 0;
      }
      break;
    case dl::kFlushed:
      return 0;
    default:
      r.late = 0;
      break;
  }
  for (Row& each : rows_) each.completed.Signal();
  return 0;
}

void zeSDIFrames::Stop(int slot, zeBaseOutput*, zeAudioOut* audio) { StopSDI(slot, audio); }

void zeSDIFrames::PlanStart(const Slots& slots, bool groupSync) {
  int master = -1, masterMode = -1;
  zeDecklinkOutput* masterCard = nullptr;
  for (const auto& [slot, output] : slots) {
    auto* card = static_cast<zeDecklinkOutput*>(output);
    if (!card->IsPlaybackGroupCapable()) continue;
    if (master == -1 && masterMode == -1) {
      master = slot;
      masterMode = card->GetCurrentModeIndex();
      masterCard = card;
    } else if (card->GetCurrentModeIndex() != masterMode) {
      // Grouped outputs of different modes cannot start together.
      groupSync = false;
      master = -1;
    }
  }
  if (groupSync && master != -1) {
    bool locked = true;
    if (masterCard->GetDeckLink() && masterCard->GetDeckLink()->HasAttributes()) {
      masterCard->GetDeckLink()->GetFlag(dl::kReferenceLocked, &locked);
    }
    if (!locked) groupSync = false;
  }
  if (slots.size() < 2 || master == -1) groupSync = false;
  SetGroupSyncIndex(groupSync ? master : -1);
  groupStart_ = groupSync;
  grouped_.clear();
}

void zeSDIFrames::Start(int slot, zeBaseOutput* output, zeAudioOut* audio) {
  auto* card = static_cast<zeDecklinkOutput*>(output);
  SetSDIOutput(slot, card, audio);
  dl::IDeckLinkOutput* device = card->GetDeckLinkOutput();
  if (!device) return;
  const uint32_t mode = card->TakeCurrentMode();
  uint32_t flags = 0;
  if (groupStart_ && card->IsPlaybackGroupCapable()) {
    card->GetDeckLink()->SetInt(dl::kPlaybackGroup, card->GetCurrentModeIndex());
    flags = dl::kVideoOutputPlaybackGroup;
    grouped_.push_back(card);
  }
  device->EnableVideoOutput(mode, flags);
  device->DisableVideoOutput();
  device->EnableVideoOutput(mode, flags);
}

void zeSDIFrames::AwaitStart() {
  // Polled on the engine clock, as the group's bounded waits are.
  constexpr int kPolls = 401;
  int failed = 0;
  for (zeDecklinkOutput* card : grouped_) {
    dl::IDeckLink* device = card->GetDeckLink();
    if (!device || !device->HasAttributes()) continue;
    bool locked = false;
    while (failed < kPolls && !(device->GetFlag(dl::kReferenceLocked, &locked) == 0 && locked)) {
      ++failed;
      tavplatform::clock::SleepForNs(5'000'000);
    }
    if (failed >= kPolls) break;
  }
  if (!grouped_.empty()) zeMessage(kMessageTypeDebug, "**************** took %d ms to sync *************", 5 * failed);
}
