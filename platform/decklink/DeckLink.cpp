#include "platform/decklink/DeckLink.h"

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <map>
#include <mutex>
#include <thread>

#include "platform/clock/Clock.h"

namespace tavplatform::decklink {
namespace {

constexpr int64_t kAudioPullNs = 20'000'000;
constexpr size_t kKeptAudioSamples = 48000 * 16 * 10;
constexpr size_t kKeptFrames = 8;

class VirtualCard;

struct Scheduled {
  IDeckLinkVideoFrame* frame = nullptr;
  int64_t displayTime = 0, duration = 0, scale = 1;
  bool late = false;
  bool shown = false;
};

ShownFrame Snapshot(IDeckLinkVideoFrame* frame, int64_t displayTime) {
  ShownFrame shown;
  shown.displayTime = displayTime;
  shown.width = frame->GetWidth();
  shown.height = frame->GetHeight();
  shown.rowBytes = frame->GetRowBytes();
  shown.pixelFormat = frame->GetPixelFormat();
  void* bytes = nullptr;
  frame->GetBytes(&bytes);
  if (!bytes || shown.rowBytes <= 0 || shown.height <= 0) return shown;
  const size_t row = static_cast<size_t>(shown.rowBytes);
  shown.bytes.resize(row * static_cast<size_t>(shown.height));
  const bool flip = (frame->GetFlags() & kFrameFlipVertical) != 0;
  for (int32_t y = 0; y < shown.height; ++y) {
    const int32_t from = flip ? shown.height - 1 - y : y;
    std::memcpy(shown.bytes.data() + row * y, static_cast<const uint8_t*>(bytes) + row * from, row);
  }
  return shown;
}

class CardOutput final : public IDeckLinkOutput {
 public:
  CardOutput(std::mutex& mutex, CardView& view, const CardSpec& spec) : mutex_(mutex), view_(view), spec_(spec) {}
  ~CardOutput() override { Join(); }

  std::vector<DisplayMode> DisplayModes() override { return spec_.hasModeIterator ? spec_.modes : std::vector<DisplayMode>{}; }
  bool HasModeIterator() override { return spec_.hasModeIterator; }

  int EnableVideoOutput(uint32_t modeCode, uint32_t flags) override {
    std::lock_guard lock(mutex_);
    if (removed_) return 1;
    view_.enables.emplace_back(modeCode, flags);
    videoEnabled_ = true;
    EnsureWorkerLocked();
    return 0;
  }
  int DisableVideoOutput() override {
    std::lock_guard lock(mutex_);
    ++view_.disables;
    videoEnabled_ = false;
    PokeLocked();
    return 0;
  }
  int DisplayVideoFrameSync(IDeckLinkVideoFrame* frame) override {
    if (!frame) return 1;
    ShownFrame shown = Snapshot(frame, -1);
    std::lock_guard lock(mutex_);
    KeepLocked(std::move(shown));
    return 0;
  }
  int ScheduleVideoFrame(IDeckLinkVideoFrame* frame, int64_t displayTime, int64_t duration, int64_t timeScale) override {
    if (!frame || timeScale <= 0) return 1;
    std::lock_guard lock(mutex_);
    if (!videoEnabled_ || removed_) return 1;
    frame->AddRef();
    Scheduled entry{frame, displayTime, duration, timeScale};
    entry.late = playing_ && displayTime < StreamTimeLocked(timeScale);
    scheduled_.push_back(entry);
    std::stable_sort(scheduled_.begin(), scheduled_.end(),
                     [](const Scheduled& a, const Scheduled& b) { return a.displayTime < b.displayTime; });
    PokeLocked();
    return 0;
  }
  int SetScheduledFrameCompletionCallback(IDeckLinkVideoOutputCallback* callback) override {
    std::unique_lock lock(mutex_);
    callback_ = callback;
    AwaitCallbacksLocked(lock);
    return 0;
  }
  int GetBufferedVideoFrameCount(uint32_t* count) override {
    std::lock_guard lock(mutex_);
    if (count) *count = static_cast<uint32_t>(scheduled_.size());
    return 0;
  }
  int StartScheduledPlayback(int64_t startTime, int64_t timeScale, double speed) override {
    std::lock_guard lock(mutex_);
    if (!videoEnabled_ || removed_ || timeScale <= 0) return 1;
    playing_ = view_.playing = true;
    startNs_ = clock::NowNs();
    startTime_ = startTime;
    startScale_ = timeScale;
    speed_ = speed;
    PokeLocked();
    return 0;
  }
  int StopScheduledPlayback() override {
    std::vector<Scheduled> flushed;
    IDeckLinkVideoOutputCallback* callback = nullptr;
    {
      std::lock_guard lock(mutex_);
      playing_ = view_.playing = false;
      flushed.swap(scheduled_);
      callback = callback_;
      for (size_t i = 0; i < flushed.size(); ++i) view_.completions.push_back(kFlushed);
      PokeLocked();
    }
    for (Scheduled& entry : flushed) {
      if (callback) callback->ScheduledFrameCompleted(entry.frame, kFlushed);
      entry.frame->Release();
    }
    if (callback) callback->ScheduledPlaybackHasStopped();
    return 0;
  }
  int GetScheduledStreamTime(int64_t timeScale, int64_t* streamTime, double* speed) override {
    std::lock_guard lock(mutex_);
    if (streamTime) *streamTime = playing_ ? StreamTimeLocked(timeScale) : 0;
    if (speed) *speed = playing_ ? speed_ : 0.0;
    return 0;
  }
  int EnableAudioOutput(uint32_t sampleRate, uint32_t sampleType, uint32_t channels) override {
    std::lock_guard lock(mutex_);
    if (removed_ || sampleRate != 48000 || sampleType != 32 || channels == 0) return 1;
    audioEnabled_ = true;
    view_.audioChannels = channels;
    audioStartNs_ = clock::NowNs();
    nextPullNs_ = audioStartNs_ + kAudioPullNs;
    audioWritten_ = 0;
    EnsureWorkerLocked();
    return 0;
  }
  int DisableAudioOutput() override {
    std::lock_guard lock(mutex_);
    audioEnabled_ = false;
    PokeLocked();
    return 0;
  }
  int SetAudioCallback(IDeckLinkAudioOutputCallback* callback) override {
    std::unique_lock lock(mutex_);
    audioCallback_ = callback;
    AwaitCallbacksLocked(lock);
    return 0;
  }
  int WriteAudioSamplesSync(const void* buffer, uint32_t frames, uint32_t* written) override {
    std::lock_guard lock(mutex_);
    if (written) *written = 0;
    if (!audioEnabled_ || !buffer) return 1;
    const auto* samples = static_cast<const int32_t*>(buffer);
    auto& kept = view_.audio;
    if (kept.size() > kKeptAudioSamples) kept.erase(kept.begin(), kept.begin() + static_cast<std::ptrdiff_t>(kept.size() / 2));
    kept.insert(kept.end(), samples, samples + static_cast<size_t>(frames) * view_.audioChannels);
    audioWritten_ += frames;
    if (written) *written = frames;
    return 0;
  }
  int GetBufferedAudioSampleFrameCount(uint32_t* count) override {
    std::lock_guard lock(mutex_);
    const int64_t played = (clock::NowNs() - audioStartNs_) * 48000 / 1'000'000'000;
    if (count) *count = static_cast<uint32_t>(std::max<int64_t>(0, audioWritten_ - played));
    return 0;
  }

  // The card went away: playback ends, nothing more is called back.
  void Remove() {
    std::vector<Scheduled> dropped;
    {
      std::lock_guard lock(mutex_);
      removed_ = true;
      videoEnabled_ = audioEnabled_ = false;
      playing_ = view_.playing = false;
      dropped.swap(scheduled_);
      PokeLocked();
    }
    for (Scheduled& entry : dropped) entry.frame->Release();
  }
  void Join() {
    std::thread worker;
    {
      std::lock_guard lock(mutex_);
      worker.swap(worker_);
    }
    if (worker.joinable()) worker.join();
  }

 private:
  int64_t StreamTimeLocked(int64_t scale) const {
    const double seconds = static_cast<double>(clock::NowNs() - startNs_) / 1e9 * speed_;
    return static_cast<int64_t>(static_cast<double>(startTime_) * scale / startScale_ + seconds * static_cast<double>(scale));
  }
  int64_t DueNs(int64_t time, int64_t scale) const {
    const double seconds = static_cast<double>(time) / static_cast<double>(scale) -
                           static_cast<double>(startTime_) / static_cast<double>(startScale_);
    return startNs_ + static_cast<int64_t>(seconds / (speed_ > 0.0 ? speed_ : 1.0) * 1e9 + 0.5);
  }
  // A callback replaced or dropped is not called any more once this returns (unless asked from the
  // callback itself).
  void AwaitCallbacksLocked(std::unique_lock<std::mutex>& lock) {
    if (std::this_thread::get_id() == workerId_) return;
    calledBack_.wait(lock, [this] { return !callingBack_; });
  }
  void PokeLocked() {
    ++generation_;
    changed_.notify_all();
  }
  void KeepLocked(ShownFrame shown) {
    if (view_.shown.size() >= kKeptFrames) view_.shown.erase(view_.shown.begin());
    view_.shown.push_back(std::move(shown));
  }
  void EnsureWorkerLocked() {
    PokeLocked();
    if (workerRunning_) return;
    // A worker that ended is joined before another starts; it holds no lock of ours by then.
    if (worker_.joinable()) {
      std::thread ended;
      ended.swap(worker_);
      mutex_.unlock();
      ended.join();
      mutex_.lock();
    }
    workerRunning_ = true;
    worker_ = std::thread([this] { Run(); });
  }
  void Run() {
    std::unique_lock lock(mutex_);
    workerId_ = std::this_thread::get_id();
    while (videoEnabled_ || audioEnabled_) {
      int64_t next = clock::kNever;
      if (playing_) {
        for (const Scheduled& entry : scheduled_) {
          next = std::min(next, entry.shown ? DueNs(entry.displayTime + entry.duration, entry.scale)
                                            : DueNs(entry.displayTime, entry.scale));
        }
      }
      if (audioEnabled_ && audioCallback_) next = std::min(next, nextPullNs_);
      const uint64_t seen = generation_;
      clock::WaitUntil(lock, changed_, next, [&] { return generation_ != seen || !(videoEnabled_ || audioEnabled_); });
      const int64_t now = clock::NowNs();
      // Frames due are shown; frames whose time is over complete, in display order.
      std::vector<std::pair<Scheduled, uint32_t>> done;
      if (playing_) {
        for (auto it = scheduled_.begin(); it != scheduled_.end();) {
          if (!it->shown && DueNs(it->displayTime, it->scale) <= now) {
            it->shown = true;
            KeepLocked(Snapshot(it->frame, it->displayTime));
          }
          if (it->shown && DueNs(it->displayTime + it->duration, it->scale) <= now) {
            const uint32_t result = it->late ? kDisplayedLate : kCompleted;
            view_.completions.push_back(result);
            done.emplace_back(*it, result);
            it = scheduled_.erase(it);
          } else {
            ++it;
          }
        }
      }
      bool pull = false;
      if (audioEnabled_ && audioCallback_ && now >= nextPullNs_) {
        pull = true;
        nextPullNs_ += kAudioPullNs;
        if (nextPullNs_ <= now) nextPullNs_ = now + kAudioPullNs;
        ++view_.audioPulls;
      }
      IDeckLinkVideoOutputCallback* callback = callback_;
      IDeckLinkAudioOutputCallback* audio = audioCallback_;
      if (done.empty() && !pull) continue;
      callingBack_ = true;
      lock.unlock();
      for (auto& [entry, result] : done) {
        if (callback) callback->ScheduledFrameCompleted(entry.frame, result);
        entry.frame->Release();
      }
      if (pull && audio) audio->RenderAudioSamples(false);
      lock.lock();
      callingBack_ = false;
      calledBack_.notify_all();
    }
    workerRunning_ = false;
  }

  std::mutex& mutex_;
  CardView& view_;
  const CardSpec& spec_;
  std::condition_variable changed_;
  std::condition_variable calledBack_;
  bool callingBack_ = false;
  std::thread::id workerId_;
  std::thread worker_;
  bool workerRunning_ = false;
  uint64_t generation_ = 0;
  bool removed_ = false;
  bool videoEnabled_ = false, audioEnabled_ = false, playing_ = false;
  int64_t startNs_ = 0, startTime_ = 0, startScale_ = 1;
  double speed_ = 1.0;
  std::vector<Scheduled> scheduled_;
  IDeckLinkVideoOutputCallback* callback_ = nullptr;
  IDeckLinkAudioOutputCallback* audioCallback_ = nullptr;
  int64_t audioStartNs_ = 0, nextPullNs_ = 0, audioWritten_ = 0;
};

class CapturedFrame final : public IDeckLinkVideoInputFrame {
 public:
  explicit CapturedFrame(const InputFrame& frame) : frame_(frame) {}
  // Lives for the one call that hands it over.
  uint32_t AddRef() override { return 1; }
  uint32_t Release() override { return 1; }
  int32_t GetWidth() override { return frame_.width; }
  int32_t GetHeight() override { return frame_.height; }
  int32_t GetRowBytes() override { return frame_.rowBytes; }
  uint32_t GetPixelFormat() override { return frame_.pixelFormat; }
  uint32_t GetFlags() override { return frame_.flags; }
  int GetBytes(void** bytes) override {
    *bytes = const_cast<uint8_t*>(frame_.bytes.data());
    return 0;
  }

 private:
  const InputFrame& frame_;
};

class CapturedAudio final : public IDeckLinkAudioInputPacket {
 public:
  explicit CapturedAudio(const InputAudio& audio) : audio_(audio) {}
  int64_t GetSampleFrameCount() override { return audio_.frames; }
  int GetBytes(void** bytes) override {
    *bytes = const_cast<int16_t*>(audio_.samples.data());
    return 0;
  }

 private:
  const InputAudio& audio_;
};

class CardInput final : public IDeckLinkInput {
 public:
  CardInput(std::mutex& mutex, CardView& view, const CardSpec& spec) : mutex_(mutex), view_(view), spec_(spec) {}

  std::vector<DisplayMode> DisplayModes() override { return spec_.hasModeIterator ? spec_.modes : std::vector<DisplayMode>{}; }
  bool HasModeIterator() override { return spec_.hasModeIterator; }
  int DoesSupportVideoMode(uint32_t connection, uint32_t modeCode, uint32_t pixelFormat, bool* supported) override {
    std::lock_guard lock(mutex_);
    if (removed_ || !supported) return 1;
    *supported = KnownMode(modeCode) &&
                 std::any_of(spec_.inputFormats.begin(), spec_.inputFormats.end(), [&](const auto& format) {
                   return (connection == kConnectionUnspecified || format.first == connection) &&
                          format.second == pixelFormat;
                 });
    return 0;
  }
  int EnableVideoInput(uint32_t modeCode, uint32_t pixelFormat, uint32_t flags) override {
    std::lock_guard lock(mutex_);
    if (removed_ || !KnownMode(modeCode)) return 1;
    view_.inputEnables.push_back({modeCode, pixelFormat, flags});
    videoEnabled_ = true;
    detection_ = (flags & kVideoInputEnableFormatDetection) != 0;
    return 0;
  }
  int EnableAudioInput(uint32_t sampleRate, uint32_t sampleType, uint32_t channels) override {
    std::lock_guard lock(mutex_);
    if (removed_ || sampleRate != 48000 || (sampleType != 16 && sampleType != 32) || channels == 0) return 1;
    view_.audioInputEnables.push_back(channels);
    audioChannels_ = channels;
    return 0;
  }
  int SetCallback(IDeckLinkInputCallback* callback) override {
    // Waits for a delivery in progress: none follows once this returns.
    std::lock_guard delivering(deliveryMutex_);
    std::lock_guard lock(mutex_);
    callback_ = callback;
    view_.inputCallback = callback != nullptr;
    return 0;
  }
  int StartStreams() override { return Streams("start", true); }
  int StopStreams() override { return Streams("stop", false); }
  int PauseStreams() override { return Streams("pause", false); }
  int FlushStreams() override {
    std::lock_guard lock(mutex_);
    view_.streamCalls.emplace_back("flush");
    return 0;
  }

  bool Feed(const InputFrame* frame, const InputAudio* audio) {
    std::lock_guard delivering(deliveryMutex_);
    IDeckLinkInputCallback* callback = nullptr;
    bool video = false, sound = false;
    {
      std::lock_guard lock(mutex_);
      if (removed_ || !running_ || !callback_) return false;
      callback = callback_;
      video = frame && videoEnabled_ && frame->rowBytes > 0 && frame->height > 0 &&
              frame->bytes.size() >= static_cast<size_t>(frame->rowBytes) * static_cast<size_t>(frame->height);
      sound = audio && audioChannels_ > 0 && audio->frames > 0 &&
              audio->samples.size() >= static_cast<size_t>(audio->frames) * audioChannels_;
    }
    if (!video && !sound) return false;
    std::optional<CapturedFrame> captured;
    std::optional<CapturedAudio> packet;
    if (video) captured.emplace(*frame);
    if (sound) packet.emplace(*audio);
    callback->VideoInputFrameArrived(captured ? &*captured : nullptr, packet ? &*packet : nullptr);
    return true;
  }
  bool ChangeFormat(uint32_t events, const DisplayMode& mode, uint32_t detected) {
    std::lock_guard delivering(deliveryMutex_);
    IDeckLinkInputCallback* callback = nullptr;
    {
      std::lock_guard lock(mutex_);
      if (removed_ || !running_ || !videoEnabled_ || !detection_ || !callback_) return false;
      callback = callback_;
    }
    callback->VideoInputFormatChanged(events, &mode, detected);
    return true;
  }
  void Remove() {
    std::lock_guard lock(mutex_);
    removed_ = true;
    running_ = false;
  }

 private:
  bool KnownMode(uint32_t code) const {
    return std::any_of(spec_.modes.begin(), spec_.modes.end(), [&](const DisplayMode& mode) { return mode.code == code; });
  }
  int Streams(const char* call, bool run) {
    std::lock_guard lock(mutex_);
    view_.streamCalls.emplace_back(call);
    if (run && (removed_ || (!videoEnabled_ && audioChannels_ == 0))) return 1;
    running_ = run;
    return 0;
  }

  std::mutex& mutex_;
  CardView& view_;
  const CardSpec& spec_;
  // Held through each delivery; recursive: the callback may change the capture (a format change).
  std::recursive_mutex deliveryMutex_;
  IDeckLinkInputCallback* callback_ = nullptr;
  bool removed_ = false, running_ = false, videoEnabled_ = false, detection_ = false;
  uint32_t audioChannels_ = 0;
};

class CardKeyer final : public IDeckLinkKeyer {
 public:
  CardKeyer(std::mutex& mutex, CardView& view) : mutex_(mutex), view_(view) {}
  int Enable(bool external) override { return Note(external ? "enable external" : "enable internal"); }
  int SetLevel(uint8_t level) override { return Note("level " + std::to_string(level)); }
  int Disable() override { return Note("disable"); }

 private:
  int Note(std::string what) {
    std::lock_guard lock(mutex_);
    view_.keyer.push_back(std::move(what));
    return 0;
  }
  std::mutex& mutex_;
  CardView& view_;
};

class VirtualCard final : public IDeckLink {
 public:
  explicit VirtualCard(const CardSpec& spec)
      : spec_(spec), output_(mutex_, view_, spec_), input_(mutex_, view_, spec_), keyer_(mutex_, view_) {
    view_.present = true;
    for (uint32_t flag : spec.flags) flags_[flag] = true;
  }
  IDeckLinkOutput* Output() override { return spec_.hasOutput ? &output_ : nullptr; }
  IDeckLinkInput* Input() override { return spec_.hasInput ? &input_ : nullptr; }
  IDeckLinkKeyer* Keyer() override { return spec_.hasKeyer ? &keyer_ : nullptr; }
  bool HasAttributes() override { return spec_.hasAttributes; }
  int GetInt(uint32_t attribute, int64_t* value) override {
    const std::optional<int64_t>& known = attribute == kPersistentID    ? spec_.persistentId
                                          : attribute == kTopologicalID ? spec_.topologicalId
                                                                        : none_;
    if (!spec_.hasAttributes || !known) return 1;
    *value = *known;
    return 0;
  }
  int GetFlag(uint32_t attribute, bool* value) override {
    if (!spec_.hasAttributes) return 1;
    std::lock_guard lock(mutex_);
    const auto found = flags_.find(attribute);
    *value = found != flags_.end() && found->second;
    return 0;
  }
  int SetInt(uint32_t setting, int64_t value) override {
    std::lock_guard lock(mutex_);
    view_.settings.emplace_back(setting, value);
    return 0;
  }
  int GetDisplayName(std::string* name) override { return Name(spec_.displayName, name); }
  int GetModelName(std::string* name) override { return Name(spec_.modelName, name); }

  void SetFlag(uint32_t attribute, bool value) {
    std::lock_guard lock(mutex_);
    flags_[attribute] = value;
  }
  CardView View() {
    std::lock_guard lock(mutex_);
    return view_;
  }
  void Remove() {
    output_.Remove();
    input_.Remove();
    std::lock_guard lock(mutex_);
    view_.present = false;
  }
  void Join() { output_.Join(); }
  CardInput& CaptureSide() { return input_; }

 private:
  static int Name(const std::string& known, std::string* name) {
    if (known.empty()) return 1;
    *name = known;
    return 0;
  }
  const std::optional<int64_t> none_;
  const CardSpec spec_;
  std::mutex mutex_;
  CardView view_;
  std::map<uint32_t, bool> flags_;
  CardOutput output_;
  CardInput input_;
  CardKeyer keyer_;
};

struct Registry {
  std::mutex mutex;
  // Held while listeners are told, so that no listener hears anything once unsubscribed.
  std::recursive_mutex telling;
  std::vector<VirtualCard*> present;
  // Cards live as long as the process: the engine may still hold one that was unplugged.
  std::vector<std::unique_ptr<VirtualCard>> all;
  std::map<int, Discovery::Listener> listeners;
  int nextToken = 1;
};

Registry& TheRegistry() {
  static Registry* registry = new Registry;
  return *registry;
}

VirtualCard* AsCard(IDeckLink* card) { return static_cast<VirtualCard*>(card); }

}  // namespace

Discovery& Discovery::Instance() {
  static Discovery discovery;
  return discovery;
}

IDeckLink* Discovery::AddCard(const CardSpec& spec) {
  Registry& registry = TheRegistry();
  std::lock_guard telling(registry.telling);
  std::vector<Listener> listeners;
  VirtualCard* card = nullptr;
  {
    std::lock_guard lock(registry.mutex);
    registry.all.push_back(std::make_unique<VirtualCard>(spec));
    card = registry.all.back().get();
    registry.present.push_back(card);
    for (const auto& [token, listener] : registry.listeners) listeners.push_back(listener);
  }
  for (const Listener& listener : listeners) listener(card, true);
  return card;
}

void Discovery::RemoveCard(IDeckLink* card) {
  Registry& registry = TheRegistry();
  std::lock_guard telling(registry.telling);
  std::vector<Listener> listeners;
  {
    std::lock_guard lock(registry.mutex);
    auto& present = registry.present;
    const auto found = std::find(present.begin(), present.end(), AsCard(card));
    if (found == present.end()) return;
    present.erase(found);
    for (const auto& [token, listener] : registry.listeners) listeners.push_back(listener);
  }
  AsCard(card)->Remove();
  // Its playback thread has nothing more to do.
  AsCard(card)->Join();
  for (const Listener& listener : listeners) listener(card, false);
}

std::vector<IDeckLink*> Discovery::Cards() {
  Registry& registry = TheRegistry();
  std::lock_guard lock(registry.mutex);
  return std::vector<IDeckLink*>(registry.present.begin(), registry.present.end());
}

int Discovery::Subscribe(Listener listener) {
  Registry& registry = TheRegistry();
  std::lock_guard telling(registry.telling);
  std::vector<IDeckLink*> known;
  int token = 0;
  {
    std::lock_guard lock(registry.mutex);
    token = registry.nextToken++;
    registry.listeners[token] = listener;
    known.assign(registry.present.begin(), registry.present.end());
  }
  for (IDeckLink* card : known) listener(card, true);
  return token;
}

void Discovery::Unsubscribe(int token) {
  Registry& registry = TheRegistry();
  std::lock_guard telling(registry.telling);
  std::lock_guard lock(registry.mutex);
  registry.listeners.erase(token);
}

CardView Discovery::View(IDeckLink* card) { return card ? AsCard(card)->View() : CardView{}; }

void Discovery::SetFlag(IDeckLink* card, uint32_t attribute, bool value) {
  if (card) AsCard(card)->SetFlag(attribute, value);
}

bool Discovery::FeedInput(IDeckLink* card, const InputFrame* frame, const InputAudio* audio) {
  return card && AsCard(card)->Input() && AsCard(card)->CaptureSide().Feed(frame, audio);
}

bool Discovery::ChangeInputFormat(IDeckLink* card, uint32_t events, const DisplayMode& mode, uint32_t detected) {
  return card && AsCard(card)->Input() && AsCard(card)->CaptureSide().ChangeFormat(events, mode, detected);
}

void Discovery::Reset() {
  std::vector<VirtualCard*> removed;
  {
    Registry& registry = TheRegistry();
    std::lock_guard lock(registry.mutex);
    removed.swap(registry.present);
  }
  for (VirtualCard* card : removed) {
    card->Remove();
    card->Join();
  }
}

}  // namespace tavplatform::decklink
