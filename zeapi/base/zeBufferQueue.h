#pragma once
// Rings of buffer pointers between one producer thread and one consumer thread. The buffers belong
// to the queue's owner, which registers them slot by slot.
//   zeBufferQueue: the general queue, with a filled and a free event and a reserve of free slots.
//   zePBuffer:     the live-input frame queue, whose producer never waits (a full queue drops the
//                  oldest frame).
//   zeBufferRing:  preallocated buffers without events, for callers that poll.
// Results: 0 success, 1 time-out of an event wait, -1 no slot or nothing to read, 60 time-out
// waiting for several slots, -60 nothing to lock for reading in a zePBuffer.
#include <atomic>
#include <cstdint>
#include <memory>

#include "zeapi/base/zeCountingEvent.h"
#include "zeapi/base/zeCriticalSection.h"

class zeBufferQueue {
 public:
  zeBufferQueue();
  ~zeBufferQueue();
  zeBufferQueue(const zeBufferQueue&) = delete;
  zeBufferQueue& operator=(const zeBufferQueue&) = delete;

  int Init(int32_t capacity);
  int Free();
  int SetBuffer(void* buffer, int32_t slot);
  int32_t GetCount();
  bool HasFreeSlot() const;
  int32_t GetFreeCount() const;

  int AcquireWrite(void** out, int timeoutMs, int32_t slotsNeeded);
  int ReleaseWrite(bool cancel);
  int Push(void* buffer, int timeoutMs);

  int Pop(void** out, int timeoutMs);
  int TryPop(void** out);
  int PeekRead(void** out, int timeoutMs);
  int ReleaseRead(bool cancel);
  int TryPeek(void** out);
  // The committed item `offset` places after the next one to read (0 is that one); -1 when fewer
  // are queued. Lets a second consumer work ahead of the reader without taking anything.
  int PeekAt(int32_t offset, void** out);
  int32_t FlushIfAbove(int32_t limit);
  int Reset();

  int32_t GetCapacity() const { return capacity_; }
  int32_t GetReserve() const { return reserve_; }
  void SetReserve(int32_t reserve) { reserve_ = reserve; }
  // Owners record 1 or 2 here; the queue does not read it.
  int32_t mode = 1;

  zeCountingEvent& FilledEvent() { return filled_; }
  zeCountingEvent& FreeEvent() { return free_; }

 private:
  void Advance(std::atomic<int32_t>& index);

  zeCriticalSection lock_;
  zeCountingEvent filled_;
  zeCountingEvent free_;
  int32_t capacity_ = 0;
  std::unique_ptr<void*[]> slots_;
  std::atomic<int32_t> count_{0};
  std::atomic<int32_t> writeIndex_{0};
  std::atomic<int32_t> readIndex_{0};
  int32_t reserve_ = 2;
  bool writeAcquired_ = false;
};

class zePBuffer {
 public:
  zePBuffer();
  ~zePBuffer();
  zePBuffer(const zePBuffer&) = delete;
  zePBuffer& operator=(const zePBuffer&) = delete;

  int Init(int32_t capacity);
  int Free();
  int SetBuffer(void* buffer, int32_t slot);
  int32_t GetCount();
  bool HasFreeSlot() const;
  int32_t GetFreeCount() const;

  int AcquireWrite(void** out);
  int ReleaseWrite(bool cancel);
  int Push(void* buffer, int timeoutMs);

  // Returns with the queue lock held on success; UnlockRead on the same thread gives it back.
  int LockRead(void** out);
  void UnlockRead();
  int PeekRead(void** out, int timeoutMs);
  void ReleaseRead();
  int PopNext(void** out, int timeoutMs);
  int TryPeek(void** out);
  int Reset();

  int32_t GetCapacity() const { return capacity_; }
  int32_t GetReadIndex() const { return readIndex_; }
  int32_t GetReserve() const { return reserve_; }
  void SetReserve(int32_t reserve) { reserve_ = reserve; }
  zeCriticalSection& Lock() { return *lock_; }

 private:
  int32_t capacity_ = 0;
  std::unique_ptr<void*[]> slots_;
  std::atomic<int32_t> count_{0};
  int32_t writeIndex_ = 0;
  int32_t readIndex_ = 0;
  std::unique_ptr<zeCriticalSection> lock_;
  std::unique_ptr<zeCountingEvent> filled_;
  std::unique_ptr<zeCountingEvent> free_;
  int32_t reserve_ = 2;
};

class zeBufferRing {
 public:
  zeBufferRing() = default;
  zeBufferRing(const zeBufferRing&) = delete;
  zeBufferRing& operator=(const zeBufferRing&) = delete;

  int Init(int32_t capacity);
  void SetBuffer(int32_t slot, void* buffer);
  int NextWrite(void** out);
  int NextRead(void** out);
  int32_t GetCount() const { return count_; }
  int32_t GetFreeCount() const { return capacity_ - count_; }
  zeCriticalSection& Lock() { return lock_; }

 private:
  int32_t capacity_ = 0;
  std::unique_ptr<void*[]> slots_;
  std::atomic<int32_t> count_{0};
  int32_t writeIndex_ = 0;
  int32_t readIndex_ = 0;
  zeCriticalSection lock_;
};
