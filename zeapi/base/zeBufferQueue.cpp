#include "zeapi/base/zeBufferQueue.h"

#include <chrono>
#include <cstdio>
#include <thread>

namespace {

std::string EventName(const char* format, const void* owner) {
  char name[64];
  std::snprintf(name, sizeof name, format,
                static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(owner) & 0xFFFFF8));
  return name;
}

std::string EventName32(const char* format, const void* owner) {
  char name[64];
  std::snprintf(name, sizeof name, format,
                static_cast<unsigned>(reinterpret_cast<uintptr_t>(owner) & 0xFFFFF8));
  return name;
}

int32_t NextSlot(int32_t index, int32_t capacity) { return index + 1 >= capacity ? 0 : index + 1; }

}  // namespace

// ---------------------------------------------------------------------------------------------
// zeBufferQueue

zeBufferQueue::zeBufferQueue()
    : filled_(EventName("OutEvent%llx", this)), free_(EventName("InEvent%llx", this)) {}

zeBufferQueue::~zeBufferQueue() = default;

void zeBufferQueue::Advance(std::atomic<int32_t>& index) { index.store(NextSlot(index.load(), capacity_)); }

int zeBufferQueue::Init(int32_t capacity) {
  capacity_ = capacity > 0 ? capacity : 0;
  slots_.reset(capacity_ > 0 ? new void*[capacity_]() : nullptr);
  filled_.Reset();
  free_.Reset();
  count_ = 0;
  writeIndex_ = 0;
  readIndex_ = 0;
  return 0;
}

int zeBufferQueue::Free() {
  slots_.reset();
  capacity_ = 0;
  return 0;
}

int zeBufferQueue::SetBuffer(void* buffer, int32_t slot) {
  lock_.Lock();
  if (slot >= 0 && slot < capacity_) {
    slots_[slot] = buffer;
    if (slot < capacity_ - reserve_) free_.Signal();
  }
  lock_.Unlock();
  return 0;
}

int32_t zeBufferQueue::GetCount() {
  return lock_.Lock([this] { return count_.load(); });
}

bool zeBufferQueue::HasFreeSlot() const { return capacity_ - count_.load() > reserve_; }

int32_t zeBufferQueue::GetFreeCount() const { return capacity_ - count_.load() - 2; }

int zeBufferQueue::AcquireWrite(void** out, int timeoutMs, int32_t slotsNeeded) {
  if (slotsNeeded >= 2) {
    if (timeoutMs <= 0) return 60;
    int check = 0;
    while (capacity_ - count_.load() - reserve_ < slotsNeeded) {
      if (++check >= timeoutMs) return 60;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
  if (free_.Wait(timeoutMs) != 0) return 1;
  if (capacity_ - count_.load() < reserve_) {
    free_.Signal();
    return -1;
  }
  lock_.Lock();
  if (count_.load() < capacity_) {
    *out = slots_[writeIndex_.load()];
    writeAcquired_ = true;
    lock_.Unlock();
    return 0;
  }
  lock_.Unlock();
  free_.Signal();
  return -1;
}

int zeBufferQueue::ReleaseWrite(bool cancel) {
  lock_.Lock();
  writeAcquired_ = false;
  if (cancel) {
    free_.Signal();
    lock_.Unlock();
    return 0;
  }
  Advance(writeIndex_);
  count_.fetch_add(1);
  lock_.Unlock();
  filled_.Signal();
  return 0;
}

int zeBufferQueue::Push(void* buffer, int timeoutMs) {
  if (free_.Wait(timeoutMs) != 0) return 1;
  lock_.Lock();
  if (count_.load() < capacity_) {
    slots_[writeIndex_.load()] = buffer;
    Advance(writeIndex_);
    count_.fetch_add(1);
    lock_.Unlock();
    filled_.Signal();
    return 0;
  }
  lock_.Unlock();
  return -1;
}

int zeBufferQueue::Pop(void** out, int timeoutMs) {
  if (timeoutMs != 0 && filled_.Wait(timeoutMs) != 0) return 1;
  return lock_.Lock([&] {
    if (count_.load() <= 0) return -1;
    *out = slots_[readIndex_.load()];
    Advance(readIndex_);
    count_.fetch_sub(1);
    free_.Signal();
    return 0;
  });
}

int zeBufferQueue::TryPop(void** out) {
  const int32_t index = readIndex_.load();
  if (count_.load() <= 0 || capacity_ <= 0 || index >= capacity_) return -1;
  *out = slots_[index];
  Advance(readIndex_);
  count_.fetch_sub(1);
  free_.Signal();
  return 0;
}

int zeBufferQueue::PeekRead(void** out, int timeoutMs) {
  if (timeoutMs != 0 && filled_.Wait(timeoutMs) != 0) return 1;
  return lock_.Lock([&] {
    if (count_.load() == 0) return -1;
    *out = slots_[readIndex_.load()];
    return 0;
  });
}

int zeBufferQueue::ReleaseRead(bool cancel) {
  if (cancel) {
    filled_.Signal();
    return 0;
  }
  lock_.Lock([this] {
    Advance(readIndex_);
    count_.fetch_sub(1);
    free_.Signal();
  });
  return 0;
}

int zeBufferQueue::TryPeek(void** out) {
  return lock_.Lock([&] {
    if (count_.load() == 0) return -1;
    *out = slots_[readIndex_.load()];
    return 0;
  });
}

int zeBufferQueue::PeekAt(int32_t offset, void** out) {
  return lock_.Lock([&] {
    if (offset < 0 || offset >= count_.load()) return -1;
    int32_t index = readIndex_.load() + offset;
    if (index >= capacity_) index -= capacity_;
    *out = slots_[index];
    return 0;
  });
}

int32_t zeBufferQueue::FlushIfAbove(int32_t limit) {
  const int32_t count = count_.load();
  if (count <= limit) return count;
  while (count_.load() > 0) {
    lock_.Lock([this] {
      Advance(readIndex_);
      count_.fetch_sub(1);
      free_.Signal();
    });
  }
  return 0;
}

int zeBufferQueue::Reset() {
  lock_.Lock([this] {
    count_ = 0;
    free_.Reset();
    for (int32_t i = 0; i < capacity_ - reserve_; ++i) free_.Signal();
    writeIndex_ = 0;
    readIndex_ = 0;
    filled_.Reset();
  });
  return 0;
}

// ---------------------------------------------------------------------------------------------
// zePBuffer

zePBuffer::zePBuffer()
    : lock_(std::make_unique<zeCriticalSection>()),
      filled_(std::make_unique<zeCountingEvent>(EventName32("POutEvent%x", this))),
      free_(std::make_unique<zeCountingEvent>(EventName32("PInEvent%x", this))) {}

zePBuffer::~zePBuffer() = default;

int zePBuffer::Init(int32_t capacity) {
  capacity_ = capacity > 0 ? capacity : 0;
  slots_.reset(capacity_ > 0 ? new void*[capacity_]() : nullptr);
  return 0;
}

int zePBuffer::Free() {
  slots_.reset();
  capacity_ = 0;
  return 0;
}

int zePBuffer::SetBuffer(void* buffer, int32_t slot) {
  lock_->Lock([&] {
    if (slot < 0 || slot >= capacity_) return;
    slots_[slot] = buffer;
    if (slot < capacity_ - reserve_) free_->Signal();
  });
  return 0;
}

int32_t zePBuffer::GetCount() {
  return lock_->Lock([this] { return count_.load(); });
}

bool zePBuffer::HasFreeSlot() const { return capacity_ - count_.load() > reserve_; }

int32_t zePBuffer::GetFreeCount() const { return capacity_ - count_.load() - 2; }

int zePBuffer::AcquireWrite(void** out) {
  return lock_->Lock([&] {
    if (capacity_ <= 0) return -1;
    if (count_.load() >= capacity_) {
      readIndex_ = NextSlot(readIndex_, capacity_);
      count_.fetch_sub(1);
    }
    *out = slots_[writeIndex_];
    return 0;
  });
}

int zePBuffer::ReleaseWrite(bool cancel) {
  if (cancel) {
    free_->Signal();
    return 0;
  }
  lock_->Lock([this] {
    writeIndex_ = NextSlot(writeIndex_, capacity_);
    count_.fetch_add(1);
  });
  filled_->Signal();
  return 0;
}

int zePBuffer::Push(void* buffer, int timeoutMs) {
  if (free_->Wait(timeoutMs) != 0) return 1;
  lock_->Lock();
  if (count_.load() < capacity_) {
    slots_[writeIndex_] = buffer;
    writeIndex_ = NextSlot(writeIndex_, capacity_);
    count_.fetch_add(1);
    lock_->Unlock();
    filled_->Signal();
    return 0;
  }
  lock_->Unlock();
  return -1;
}

int zePBuffer::LockRead(void** out) {
  if (count_.load() == 0) return -60;
  lock_->Lock();
  *out = slots_[readIndex_];
  free_->Signal();
  return 0;
}

void zePBuffer::UnlockRead() {
  readIndex_ = NextSlot(readIndex_, capacity_);
  count_.fetch_sub(1);
  lock_->Unlock();
}

int zePBuffer::PeekRead(void** out, int timeoutMs) {
  if (timeoutMs != 0 && count_.load() == 0 && filled_->Wait(timeoutMs) != 0) return 1;
  return lock_->Lock([&] {
    if (count_.load() <= 0) return -1;
    *out = slots_[readIndex_];
    free_->Signal();
    return 0;
  });
}

void zePBuffer::ReleaseRead() {
  lock_->Lock([this] {
    readIndex_ = NextSlot(readIndex_, capacity_);
    count_.fetch_sub(1);
  });
}

int zePBuffer::PopNext(void** out, int timeoutMs) {
  if (timeoutMs != 0 && count_.load() <= 1 && filled_->Wait(timeoutMs) != 0) return 1;
  return lock_->Lock([&] {
    if (count_.load() <= 0) return -1;
    readIndex_ = NextSlot(readIndex_, capacity_);
    count_.fetch_sub(1);
    *out = slots_[readIndex_];
    return 0;
  });
}

int zePBuffer::TryPeek(void** out) {
  return lock_->Lock([&] {
    if (count_.load() == 0) return -1;
    *out = slots_[readIndex_];
    return 0;
  });
}

int zePBuffer::Reset() {
  lock_->Lock([this] {
    count_ = 0;
    free_->Reset();
    for (int32_t i = 0; i < capacity_ - reserve_; ++i) free_->Signal();
    writeIndex_ = 0;
    readIndex_ = 0;
    filled_->Reset();
  });
  return 0;
}

// ---------------------------------------------------------------------------------------------
// zeBufferRing

int zeBufferRing::Init(int32_t capacity) {
  capacity_ = capacity > 0 ? capacity : 0;
  slots_.reset(capacity_ > 0 ? new void*[capacity_]() : nullptr);
  return 0;
}

void zeBufferRing::SetBuffer(int32_t slot, void* buffer) {
  if (slot >= 0 && slot < capacity_) slots_[slot] = buffer;
}

int zeBufferRing::NextWrite(void** out) {
  if (count_.load() >= capacity_) return -1;
  return lock_.Lock([&] {
    *out = slots_[writeIndex_];
    writeIndex_ = NextSlot(writeIndex_, capacity_);
    count_.fetch_add(1);
    return 0;
  });
}

int zeBufferRing::NextRead(void** out) {
  if (count_.load() <= 0) return -1;
  return lock_.Lock([&] {
    *out = slots_[readIndex_];
    readIndex_ = NextSlot(readIndex_, capacity_);
    count_.fetch_sub(1);
    return 0;
  });
}
