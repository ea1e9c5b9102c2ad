#include "zeapi/clock/ClockSync.h"

#include <zlib.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <random>
#include <thread>

#include "platform/clock/Clock.h"

namespace ClockSync {

namespace {

constexpr int64_t kElectionBaseNs = 3'000'000'000;
constexpr int64_t kSyncIntervalNs = 1'000'000'000;
constexpr int64_t kRebaseIntervalNs = 10'001'000'000;
constexpr int64_t kSenderWaitNs = 100'000'000;
constexpr int64_t kStartTimeoutMs = 5000;

void PutLE(uint8_t* out, uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out[i] = static_cast<uint8_t>(value >> (8 * i));
}

uint64_t GetLE(const uint8_t* in, int bytes) {
  uint64_t value = 0;
  for (int i = 0; i < bytes; ++i) value |= static_cast<uint64_t>(in[i]) << (8 * i);
  return value;
}

uint32_t Crc(const uint8_t* data) { return static_cast<uint32_t>(crc32(0L, data, 16)); }

}  // namespace

std::array<uint8_t, kPacketSize> Packet::Encode() const {
  std::array<uint8_t, kPacketSize> bytes{};
  PutLE(bytes.data(), sequence, 4);
  PutLE(bytes.data() + 4, type, 4);
  PutLE(bytes.data() + 8, static_cast<uint64_t>(value), 8);
  PutLE(bytes.data() + 16, Crc(bytes.data()), 4);
  return bytes;
}

std::optional<Packet> Packet::Decode(const uint8_t* data, size_t length) {
  if (data == nullptr || length != kPacketSize) return std::nullopt;
  if (GetLE(data + 16, 4) != Crc(data)) return std::nullopt;
  Packet packet;
  packet.sequence = static_cast<uint32_t>(GetLE(data, 4));
  packet.type = static_cast<uint32_t>(GetLE(data + 4, 4));
  packet.value = static_cast<int64_t>(GetLE(data + 8, 8));
  return packet;
}

class ClockSyncContext::Private {
 public:
  Private(std::unique_ptr<INetwork> network, const Callbacks& callbacks)
      : network_(std::move(network)), callbacks_(callbacks) {}

  Result Start();
  void Stop();
  void Join();
  void OnPacket(std::unique_ptr<ReceivePacket> packet);
  void Publish(uint64_t time);

  std::atomic<bool> master_{false};
  std::atomic<uint64_t> latency_{0};
  std::unique_ptr<INetwork> network_;

 private:
  void MainThread();
  void SenderThread();
  std::unique_ptr<ReceivePacket> WaitForPacket(int64_t deadline);
  void Handle(const ReceivePacket& received, uint32_t& sequence, bool& first);
  void Measure(bool& first);
  void SetMaster(bool master) {
    std::lock_guard<std::mutex> guard(masterLock_);
    master_.store(master);
  }
  bool Running() {
    std::lock_guard<std::mutex> guard(runningLock_);
    return running_;
  }
  void SetStartResult(Result result) {
    std::lock_guard<std::mutex> guard(startLock_);
    startResult_ = result;
    startCondition_.notify_all();
  }

  Callbacks callbacks_;
  bool running_ = false;
  std::mutex runningLock_;
  std::mutex masterLock_;
  uint32_t frameSequence_ = 0;
  std::deque<std::unique_ptr<ReceivePacket>> queue_;
  std::mutex queueLock_;
  std::condition_variable queueCondition_;
  std::optional<int64_t> t1_, t2_, t3_, t4_;
  std::mutex frameLock_;
  std::optional<uint64_t> pendingFrameTime_;
  std::condition_variable frameCondition_;
  std::mutex startLock_;
  std::condition_variable startCondition_;
  std::optional<Result> startResult_;
  std::thread mainThread_;
  std::thread senderThread_;
};

Result ClockSyncContext::Private::Start() {
  {
    std::lock_guard<std::mutex> guard(runningLock_);
    running_ = true;
  }
  SetMaster(false);
  callbacks_.setNetworkStartTime(network_->Now());
  mainThread_ = std::thread([this] { MainThread(); });
  std::optional<Result> result;
  {
    std::unique_lock<std::mutex> lock(startLock_);
    tavplatform::clock::WaitForMs(lock, startCondition_, kStartTimeoutMs, [this] { return startResult_.has_value(); });
    result = startResult_;
  }
  if (!result) {
    Stop();
    return Result::StartTimedOut;
  }
  senderThread_ = std::thread([this] { SenderThread(); });
  return *result;
}

void ClockSyncContext::Private::Stop() {
  {
    std::lock_guard<std::mutex> guard(runningLock_);
    if (!running_) return;
    running_ = false;
  }
  // Knock under each lock so a thread between its check and its wait cannot miss it.
  {
    std::lock_guard<std::mutex> guard(queueLock_);
    queueCondition_.notify_all();
  }
  std::lock_guard<std::mutex> guard(frameLock_);
  frameCondition_.notify_all();
}

void ClockSyncContext::Private::Join() {
  for (std::thread* thread : {&mainThread_, &senderThread_}) {
    if (thread->joinable() && thread->get_id() != std::this_thread::get_id()) thread->join();
  }
}

void ClockSyncContext::Private::OnPacket(std::unique_ptr<ReceivePacket> packet) {
  packet->receiveTime = callbacks_.networkTimeToLocalTime(packet->receiveTime);
  std::lock_guard<std::mutex> guard(queueLock_);
  // Bounded: a flood cannot grow memory without end; the oldest is the least useful.
  if (queue_.size() >= kMaxQueuedPackets) queue_.pop_front();
  queue_.push_back(std::move(packet));
  queueCondition_.notify_one();
}

void ClockSyncContext::Private::Publish(uint64_t time) {
  std::lock_guard<std::mutex> guard(frameLock_);
  pendingFrameTime_ = time;
  frameCondition_.notify_one();
}

std::unique_ptr<ReceivePacket> ClockSyncContext::Private::WaitForPacket(int64_t deadline) {
  std::unique_lock<std::mutex> lock(queueLock_);
  tavplatform::clock::WaitUntil(lock, queueCondition_, deadline, [this] { return !queue_.empty() || !Running(); });
  if (!Running() || queue_.empty()) return nullptr;
  auto packet = std::move(queue_.front());
  queue_.pop_front();
  return packet;
}

void ClockSyncContext::Private::Measure(bool& first) {
  const int64_t oneWay = ((*t4_ + *t2_) - (*t1_ + *t3_)) / 2;
  const uint64_t positive = oneWay > 0 ? static_cast<uint64_t>(oneWay) : 0;
  latency_.store((3 * latency_.load() + positive) >> 2);
  const int64_t delta = (*t1_ - *t2_) + oneWay;
  callbacks_.adjustClockOffset(first ? delta : delta / 4);
  first = false;
}

void ClockSyncContext::Private::Handle(const ReceivePacket& received, uint32_t& sequence, bool& first) {
  const Packet& packet = received.packet;
  switch (static_cast<PacketType>(packet.type)) {
    case PacketType::Sync:
      SetMaster(false);
      t1_ = packet.value;
      t2_ = static_cast<int64_t>(received.receiveTime);
      sequence = packet.sequence;
      break;
    case PacketType::FollowUp: {
      SetMaster(false);
      t1_ = packet.value;
      uint64_t sent = 0;
      const Packet request{packet.sequence, static_cast<uint32_t>(PacketType::DelayRequest), 0};
      if (network_->SendTo(received.socket, received.from, request, &sent)) {
        t3_ = static_cast<int64_t>(callbacks_.networkTimeToLocalTime(sent));
      } else {
        t3_ = -1;
      }
      sequence = packet.sequence;
      break;
    }
    case PacketType::DelayRequest:
      if (master_.load()) {
        const Packet response{packet.sequence, static_cast<uint32_t>(PacketType::DelayResponse),
                              static_cast<int64_t>(received.receiveTime)};
        uint64_t sent = 0;
        network_->SendTo(received.socket, received.from, response, &sent);
      }
      break;
    case PacketType::DelayResponse:
      if (!master_.load() && packet.sequence == sequence) {
        t4_ = packet.value;
        if (t1_ && t2_ && t3_ && t4_) Measure(first);
        t1_.reset(), t2_.reset(), t3_.reset(), t4_.reset();
      }
      break;
    case PacketType::FrameTime:
      if (!master_.load() && callbacks_.onFrameTime) callbacks_.onFrameTime(static_cast<uint64_t>(packet.value));
      break;
    default:
      break;
  }
}

void ClockSyncContext::Private::MainThread() {
  std::mt19937 generator(std::random_device{}());
  std::uniform_int_distribution<int64_t> draw(0, 3000);
  if (!network_->Start([this](std::unique_ptr<ReceivePacket> packet) { OnPacket(std::move(packet)); })) {
    SetStartResult(Result::TransportFailed);
    return;
  }
  const int64_t start = tavplatform::clock::NowNs();
  int64_t lastRebase = start;
  int64_t deadline = start + kElectionBaseNs + draw(generator) * 1'000'000;
  SetStartResult(Result::Started);
  bool first = true;
  uint32_t sequence = 0;
  while (Running()) {
    if (auto packet = WaitForPacket(deadline)) {
      Handle(*packet, sequence, first);
      if (!master_.load()) deadline = tavplatform::clock::NowNs() + kElectionBaseNs + draw(generator) * 1'000'000;
    } else if (Running()) {
      SetMaster(true);
      const int64_t now = static_cast<int64_t>(callbacks_.getNetworkTime());
      ++sequence;
      std::vector<SendResult> results =
          network_->SendToAll(Packet{sequence, static_cast<uint32_t>(PacketType::Sync), now});
      for (SendResult& result : results) result.transmitTime = callbacks_.networkTimeToLocalTime(result.transmitTime);
      for (const SendResult& result : results) {
        uint64_t sent = 0;
        const Packet followUp{sequence, static_cast<uint32_t>(PacketType::FollowUp),
                              static_cast<int64_t>(result.transmitTime)};
        network_->SendTo(result.socket, result.to, followUp, &sent);
      }
      deadline += kSyncIntervalNs;
      first = true;
    }
    const int64_t now = tavplatform::clock::NowNs();
    if (now - lastRebase >= kRebaseIntervalNs) {
      callbacks_.updateNetworkStartTime(network_->Now());
      lastRebase = now;
    }
  }
  network_->Stop();
}

void ClockSyncContext::Private::SenderThread() {
  while (Running()) {
    std::unique_lock<std::mutex> lock(frameLock_);
    tavplatform::clock::WaitUntil(lock, frameCondition_, tavplatform::clock::DeadlineAfterNs(kSenderWaitNs),
                                  [this] { return pendingFrameTime_.has_value() || !Running(); });
    if (!pendingFrameTime_ || !Running()) continue;
    const uint64_t time = *pendingFrameTime_;
    pendingFrameTime_.reset();
    lock.unlock();
    std::lock_guard<std::mutex> guard(runningLock_);
    // Held through the send: no frame time leaves after a stop.
    if (master_.load() && running_) {
      network_->SendToAll(Packet{frameSequence_, static_cast<uint32_t>(PacketType::FrameTime), static_cast<int64_t>(time)});
      ++frameSequence_;
    }
  }
}

ClockSyncContext::ClockSyncContext(std::shared_ptr<Private> state) : state_(std::move(state)) {}

ClockSyncContext::~ClockSyncContext() {
  if (state_) {
    state_->Stop();
    state_->Join();
  }
}

Result ClockSyncContext::Create(std::unique_ptr<INetwork> network, const Callbacks* callbacks,
                                ClockSyncContext** out) {
  if (out == nullptr || callbacks == nullptr || !callbacks->getNetworkTime || !callbacks->adjustClockOffset ||
      !callbacks->networkTimeToLocalTime || !network) {
    return Result::InvalidArguments;
  }
  auto* context = new ClockSyncContext(std::make_shared<Private>(std::move(network), *callbacks));
  *out = context;
  const Result result = context->state_->Start();
  if (result != Result::Started) {
    Destroy(context);
    *out = nullptr;
  }
  return result;
}

Result ClockSyncContext::Destroy(ClockSyncContext* context) {
  if (context == nullptr) return Result::InvalidArguments;
  context->Stop();
  delete context;
  return Result::Started;
}

Result ClockSyncContext::Stop() {
  state_->Stop();
  return Result::Started;
}

void ClockSyncContext::PublishFrameTime(uint64_t time) { state_->Publish(time); }
bool ClockSyncContext::IsMaster() const { return state_->master_.load(); }
void ClockSyncContext::SetMachineList(const std::vector<SyncMachine>& machines) {
  state_->network_->SetMachineList(machines);
}
bool ClockSyncContext::SetPort(uint16_t port) { return state_->network_->SetPort(port); }
uint64_t ClockSyncContext::GetNetworkLatency() const { return state_->latency_.load(); }
uint64_t ClockSyncContext::Now() { return state_->network_->Now(); }

}  // namespace ClockSync
