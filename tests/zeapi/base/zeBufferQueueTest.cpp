#include <gtest/gtest.h>

#include <array>
#include <future>
#include <thread>
#include <vector>

#include "platform/clock/Clock.h"
#include "zeapi/base/zeBufferQueue.h"
#include "zeapi/base/zeThread.h"

namespace {

TEST(zeCountingEvent, SignalsAreCountedAndPolled) {
  zeCountingEvent event;
  EXPECT_EQ(event.Wait(0), 1);
  event.Signal();
  event.Signal();
  EXPECT_EQ(event.Wait(0), 0);
  EXPECT_EQ(event.Wait(-5), 0);
  EXPECT_EQ(event.Wait(0), 1);
  for (int i = 0; i < 5; ++i) event.SignalIfBelow(2);
  EXPECT_EQ(event.GetCount(), 2);
  event.Reset();
  EXPECT_EQ(event.Wait(1), 1);
}

TEST(zeCountingEvent, WakesAWaiterOnAnotherThread) {
  tavplatform::clock::ScopedManualClock clock;
  zeCountingEvent event;
  auto waiter = std::async(std::launch::async, [&] { return event.Wait(60000); });
  // The signal comes once the waiter is in its wait, not before it began.
  EXPECT_TRUE(clock->AwaitWaiters(1));
  EXPECT_EQ(event.GetCount(), 0);
  event.Signal();
  ASSERT_EQ(waiter.wait_for(std::chrono::seconds(10)), std::future_status::ready)
      << "the waiter was not woken";
  EXPECT_EQ(waiter.get(), 0);
  EXPECT_EQ(event.GetCount(), 0);
}

// Time-outs run on the engine clock: on a manual clock a wait ends when time reaches its
// deadline, not a nanosecond before, and a signal still ends it early.
TEST(zeCountingEvent, TimesOutOnTheEngineClock) {
  tavplatform::clock::ScopedManualClock clock;
  zeCountingEvent event;
  auto timedOut = std::async(std::launch::async, [&] { return event.Wait(100); });
  ASSERT_TRUE(clock->AwaitWaiters(1));
  clock->Advance(100'000'000 - 1);
  EXPECT_EQ(timedOut.wait_for(std::chrono::seconds(0)), std::future_status::timeout);
  clock->Advance(1);
  EXPECT_EQ(timedOut.get(), 1);

  auto signalled = std::async(std::launch::async, [&] { return event.Wait(100); });
  ASSERT_TRUE(clock->AwaitWaiters(1));
  event.Signal();
  EXPECT_EQ(signalled.get(), 0);
  EXPECT_DOUBLE_EQ(ze::GetTimeSeconds(), 1.1);
}

// A queue of capacity 4 with its buffers registered.
struct Fixture {
  std::array<int, 4> storage{10, 11, 12, 13};
  zeBufferQueue queue;
  Fixture() {
    queue.Init(4);
    for (int i = 0; i < 4; ++i) queue.SetBuffer(&storage[i], i);
  }
};

TEST(zeBufferQueue, NamesItsEventsAfterItsAddress) {
  Fixture f;
  const std::string out = f.queue.FilledEvent().GetName();
  const std::string in = f.queue.FreeEvent().GetName();
  ASSERT_EQ(out.rfind("OutEvent", 0), 0u);
  ASSERT_EQ(in.rfind("InEvent", 0), 0u);
  EXPECT_EQ(out.substr(8), in.substr(7));
}

TEST(zeBufferQueue, ReserveLeavesTwoSlotsToTheConsumer) {
  Fixture f;
  void* buffer = nullptr;
  for (int i = 0; i < 2; ++i) {
    ASSERT_EQ(f.queue.AcquireWrite(&buffer, 0, 1), 0);
    EXPECT_EQ(buffer, &f.storage[i]);
    ASSERT_EQ(f.queue.ReleaseWrite(false), 0);
  }
  EXPECT_EQ(f.queue.AcquireWrite(&buffer, 1, 1), 1);
  EXPECT_EQ(f.queue.GetCount(), 2);
  EXPECT_FALSE(f.queue.HasFreeSlot());
  EXPECT_EQ(f.queue.GetFreeCount(), 0);
  EXPECT_EQ(f.queue.AcquireWrite(&buffer, 0, 2), 60);
}

TEST(zeBufferQueue, CancelledWriteAndReadChangeNothing) {
  Fixture f;
  void* buffer = nullptr;
  ASSERT_EQ(f.queue.AcquireWrite(&buffer, 0, 1), 0);
  f.queue.ReleaseWrite(true);
  EXPECT_EQ(f.queue.GetCount(), 0);
  ASSERT_EQ(f.queue.AcquireWrite(&buffer, 0, 1), 0);
  EXPECT_EQ(buffer, &f.storage[0]);
  f.queue.ReleaseWrite(false);

  void* read = nullptr;
  ASSERT_EQ(f.queue.PeekRead(&read, 10), 0);
  EXPECT_EQ(read, &f.storage[0]);
  f.queue.ReleaseRead(true);
  void* again = nullptr;
  ASSERT_EQ(f.queue.PeekRead(&again, 10), 0);
  EXPECT_EQ(again, read);
  f.queue.ReleaseRead(false);
  EXPECT_EQ(f.queue.GetCount(), 0);
  EXPECT_EQ(f.queue.PeekRead(&again, 0), -1);
  EXPECT_EQ(f.queue.Pop(&again, 1), 1);
}

TEST(zeBufferQueue, FlushIfAboveAndReset) {
  std::array<int, 8> storage{};
  zeBufferQueue queue;
  queue.Init(8);
  for (int i = 0; i < 8; ++i) queue.SetBuffer(&storage[i], i);
  for (int i = 0; i < 5; ++i) ASSERT_EQ(queue.Push(&storage[i], 0), 0);
  EXPECT_EQ(queue.FlushIfAbove(5), 5);
  EXPECT_EQ(queue.GetCount(), 5);
  EXPECT_EQ(queue.FlushIfAbove(3), 0);
  EXPECT_EQ(queue.GetCount(), 0);

  queue.Push(&storage[0], 0);
  queue.Reset();
  EXPECT_EQ(queue.GetCount(), 0);
  EXPECT_EQ(queue.FreeEvent().GetCount(), 6);
  EXPECT_EQ(queue.FilledEvent().GetCount(), 0);
  void* out = nullptr;
  EXPECT_EQ(queue.TryPop(&out), -1);
  EXPECT_EQ(queue.TryPeek(&out), -1);
}

// A look-ahead reader sees the committed items from the head on, across the ring's wrap, and
// nothing at or past the count; it takes nothing.
TEST(zeBufferQueue, PeekAtSeesCommittedItemsFromTheHead) {
  std::array<int, 4> storage{};
  zeBufferQueue queue;
  queue.Init(4);
  queue.SetReserve(0);
  for (int i = 0; i < 4; ++i) queue.SetBuffer(&storage[i], i);
  void* item = nullptr;
  // Head at slot 3, so the three committed items wrap: 3, 0, 1.
  for (int i = 0; i < 3; ++i) {
    ASSERT_EQ(queue.Push(&storage[i], 0), 0);
    ASSERT_EQ(queue.Pop(&item, 0), 0);
  }
  for (int i : {3, 0, 1}) ASSERT_EQ(queue.Push(&storage[i], 0), 0);
  struct Case {
    int offset;
    int result;
    int slot;
  };
  for (const Case& c : {Case{-1, -1, 0}, Case{0, 0, 3}, Case{1, 0, 0}, Case{2, 0, 1}, Case{3, -1, 0}}) {
    item = nullptr;
    EXPECT_EQ(queue.PeekAt(c.offset, &item), c.result) << c.offset;
    if (c.result == 0) {
      EXPECT_EQ(item, &storage[c.slot]) << c.offset;
    }
  }
  EXPECT_EQ(queue.GetCount(), 3);
  ASSERT_EQ(queue.Pop(&item, 0), 0);
  EXPECT_EQ(queue.PeekAt(1, &item), 0);
  EXPECT_EQ(item, &storage[1]);
  EXPECT_EQ(queue.PeekAt(2, &item), -1);
}

// One producer and one consumer stream numbered buffers through each kind of consumer call; every
// buffer arrives once and in order.
TEST(zeBufferQueue, StreamsBetweenTwoThreadsInOrder) {
  enum ConsumerKind { kPeekRelease, kPop, kTryPop };
  for (ConsumerKind kind : {kPeekRelease, kPop, kTryPop}) {
    SCOPED_TRACE(kind);
    constexpr int kSlots = 6;
    constexpr int kFrames = 3000;
    std::array<int, kSlots> storage{};
    zeBufferQueue queue;
    queue.Init(kSlots);
    for (int i = 0; i < kSlots; ++i) queue.SetBuffer(&storage[i], i);

    std::thread producer([&] {
      for (int frame = 0; frame < kFrames;) {
        void* buffer = nullptr;
        if (queue.AcquireWrite(&buffer, 50, 1) != 0) continue;
        *static_cast<int*>(buffer) = frame++;
        queue.ReleaseWrite(false);
      }
    });
    std::vector<int> received;
    while (static_cast<int>(received.size()) < kFrames) {
      void* buffer = nullptr;
      if (kind == kPeekRelease) {
        if (queue.PeekRead(&buffer, 50) != 0) continue;
        received.push_back(*static_cast<int*>(buffer));
        queue.ReleaseRead(false);
      } else if (kind == kPop) {
        if (queue.Pop(&buffer, 50) != 0) continue;
        received.push_back(*static_cast<int*>(buffer));
      } else {
        if (queue.TryPop(&buffer) != 0) {
          std::this_thread::yield();
          continue;
        }
        received.push_back(*static_cast<int*>(buffer));
      }
    }
    producer.join();
    for (int i = 0; i < kFrames; ++i) ASSERT_EQ(received[i], i);
  }
}

TEST(zePBuffer, FullQueueDropsTheOldestFrame) {
  std::array<int, 3> storage{0, 1, 2};
  zePBuffer queue;
  queue.Init(3);
  for (int i = 0; i < 3; ++i) queue.SetBuffer(&storage[i], i);
  void* buffer = nullptr;
  for (int i = 0; i < 3; ++i) {
    ASSERT_EQ(queue.AcquireWrite(&buffer), 0);
    queue.ReleaseWrite(false);
  }
  EXPECT_EQ(queue.GetCount(), 3);
  ASSERT_EQ(queue.AcquireWrite(&buffer), 0);
  EXPECT_EQ(queue.GetCount(), 2);
  EXPECT_EQ(queue.GetReadIndex(), 1);
  EXPECT_EQ(buffer, &storage[0]);
  queue.ReleaseWrite(false);
  EXPECT_EQ(queue.GetCount(), 3);

  void* read = nullptr;
  ASSERT_EQ(queue.PopNext(&read, 0), 0);
  EXPECT_EQ(read, &storage[2]);
  EXPECT_EQ(queue.GetCount(), 2);
}

TEST(zePBuffer, LockReadHoldsTheLockUntilUnlockRead) {
  std::array<int, 4> storage{};
  zePBuffer queue;
  queue.Init(4);
  for (int i = 0; i < 4; ++i) queue.SetBuffer(&storage[i], i);
  void* buffer = nullptr;
  EXPECT_EQ(queue.LockRead(&buffer), -60);
  EXPECT_EQ(queue.Lock().HoldCount(), 0);

  queue.AcquireWrite(&buffer);
  queue.ReleaseWrite(false);
  ASSERT_EQ(queue.LockRead(&buffer), 0);
  EXPECT_EQ(buffer, &storage[0]);
  EXPECT_FALSE(std::async(std::launch::async, [&] {
                 const bool taken = queue.Lock().TryLock();
                 if (taken) queue.Lock().Unlock();
                 return taken;
               }).get());
  queue.UnlockRead();
  EXPECT_EQ(queue.GetCount(), 0);
  EXPECT_EQ(queue.Lock().HoldCount(), 0);
}

// The live-input pattern: the producer never waits and overwrites; the consumer sees a rising
// sequence with gaps where frames were dropped.
TEST(zePBuffer, ProducerNeverWaitsAndConsumerSeesRisingFrames) {
  constexpr int kSlots = 4;
  constexpr int kFrames = 5000;
  std::array<int, kSlots> storage{};
  zePBuffer queue;
  queue.Init(kSlots);
  for (int i = 0; i < kSlots; ++i) queue.SetBuffer(&storage[i], i);
  std::atomic<bool> done{false};
  std::thread producer([&] {
    for (int frame = 1; frame <= kFrames; ++frame) {
      void* buffer = nullptr;
      queue.AcquireWrite(&buffer);
      *static_cast<int*>(buffer) = frame;
      queue.ReleaseWrite(false);
    }
    done = true;
  });
  int last = 0;
  int seen = 0;
  while (!done || queue.GetCount() > 0) {
    void* buffer = nullptr;
    if (queue.LockRead(&buffer) != 0) {
      std::this_thread::yield();
      continue;
    }
    const int frame = *static_cast<int*>(buffer);
    queue.UnlockRead();
    ASSERT_GT(frame, last);
    last = frame;
    ++seen;
  }
  producer.join();
  EXPECT_EQ(last, kFrames);
  EXPECT_GT(seen, 0);
}

TEST(zeBufferRing, FullAndEmptyRingsRefuseWithoutTheLock) {
  std::array<int, 2> storage{};
  zeBufferRing ring;
  ring.Init(2);
  ring.SetBuffer(0, &storage[0]);
  ring.SetBuffer(1, &storage[1]);
  void* buffer = nullptr;
  EXPECT_EQ(ring.NextRead(&buffer), -1);
  ASSERT_EQ(ring.NextWrite(&buffer), 0);
  ASSERT_EQ(ring.NextWrite(&buffer), 0);
  EXPECT_EQ(buffer, &storage[1]);
  ring.Lock().Lock();
  // Refused without waiting for the lock held here... from another thread.
  EXPECT_EQ(std::async(std::launch::async,
                       [&] {
                         void* out = nullptr;
                         return ring.NextWrite(&out);
                       })
                .get(),
            -1);
  ring.Lock().Unlock();
  EXPECT_EQ(ring.GetFreeCount(), 0);
  ASSERT_EQ(ring.NextRead(&buffer), 0);
  EXPECT_EQ(buffer, &storage[0]);
  EXPECT_EQ(ring.GetCount(), 1);
}

// A polling producer and consumer: the slots come out in ring order, each once per turn.
TEST(zeBufferRing, PollingThreadsSeeTheRingInOrder) {
  constexpr int kSlots = 5, kTurns = 4000;
  std::array<int, kSlots> storage{};
  zeBufferRing ring;
  ring.Init(kSlots);
  for (int i = 0; i < kSlots; ++i) ring.SetBuffer(i, &storage[i]);
  std::thread producer([&] {
    for (int written = 0; written < kTurns;) {
      void* buffer = nullptr;
      if (ring.NextWrite(&buffer) == 0) {
        ++written;
      } else {
        std::this_thread::yield();
      }
    }
  });
  for (int read = 0; read < kTurns;) {
    void* buffer = nullptr;
    if (ring.NextRead(&buffer) != 0) {
      std::this_thread::yield();
      continue;
    }
    ASSERT_EQ(buffer, &storage[read % kSlots]);
    ++read;
  }
  producer.join();
  EXPECT_EQ(ring.GetCount(), 0);
}

}  // namespace
