// The scaler rows a thumbnail's frame is converted into, kept from one picture to the next: which
// block a lease gets, what the store keeps after it (up to its limit), and leases on several threads.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "zeapi/player/zeMediaScaler.h"

namespace {

using ze::media::ScalerRows;
using ze::media::ScalerRowsFor;
using ze::media::ScalerRowsLease;
using ze::media::ScalerRowsStore;

bool Aligned(const uint8_t* block) { return reinterpret_cast<uintptr_t>(block) % 64 == 0; }

// Rows of `bytes` (a multiple of 64) for a store of a small limit.
ScalerRows RowsOf(size_t bytes) { return {64, bytes}; }

TEST(ScalerRowsStore, KeepsABlockUpToItsLimit) {
  constexpr size_t kLimit = 64 * 100;
  struct Case {
    const char* name;
    size_t bytes, kept;
  } cases[] = {
      {"below the limit", kLimit - 64, kLimit - 64},
      {"at the limit", kLimit, kLimit},
      {"past the limit", kLimit + 64, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScalerRowsStore store(kLimit);
    {
      const ScalerRowsLease lease(&store, RowsOf(c.bytes));
      ASSERT_NE(lease.get(), nullptr);
      EXPECT_TRUE(Aligned(lease.get()));
      // The whole block is the lease's to write (the address sanitizer sees a short one).
      std::memset(lease.get(), 0x5a, c.bytes);
      EXPECT_EQ(store.KeptBytes(), 0u) << "the block is out on lease";
    }
    EXPECT_EQ(store.KeptBytes(), c.kept);
  }
}

// The renderer's store: a 3840 x 2160 picture's rows stay, one row more is let go.
TEST(ScalerRowsStore, ADefaultStoreKeepsUpToAUhdPicturesRows) {
  struct Case {
    int width, height;
    bool kept;
  } cases[] = {{3824, 2160, true}, {3840, 2160, true}, {3840, 2161, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
    ScalerRowsStore store;
    const ScalerRows rows = ScalerRowsFor(c.width, c.height, 4);
    { const ScalerRowsLease lease(&store, rows); }
    EXPECT_EQ(store.KeptBytes(), c.kept ? rows.bytes : 0u);
  }
}

TEST(ScalerRowsStore, TheNextPictureGetsTheKeptBlock) {
  const ScalerRows big = ScalerRowsFor(1920, 1080, 4), small = ScalerRowsFor(33, 17, 4);
  ScalerRowsStore store;
  uint8_t* first = nullptr;
  {
    const ScalerRowsLease lease(&store, big);
    first = lease.get();
    ASSERT_NE(first, nullptr);
  }
  // A smaller picture and a picture of the size again write into the same block; the store
  // still keeps the larger size.
  for (const ScalerRows& rows : {small, big}) {
    const ScalerRowsLease lease(&store, rows);
    EXPECT_EQ(lease.get(), first);
  }
  EXPECT_EQ(store.KeptBytes(), big.bytes);
}

TEST(ScalerRowsStore, ALargerPictureWithinTheLimitTakesTheKeptBlocksPlace) {
  const ScalerRows small = ScalerRowsFor(640, 360, 4), big = ScalerRowsFor(1920, 1080, 4);
  ScalerRowsStore store;
  { const ScalerRowsLease lease(&store, small); }
  ASSERT_EQ(store.KeptBytes(), small.bytes);
  uint8_t* grown = nullptr;
  {
    const ScalerRowsLease lease(&store, big);
    grown = lease.get();
    ASSERT_NE(grown, nullptr);
    std::memset(grown, 1, big.bytes);
  }
  EXPECT_EQ(store.KeptBytes(), big.bytes);
  const ScalerRowsLease again(&store, small);
  EXPECT_EQ(again.get(), grown);
}

TEST(ScalerRowsStore, APictureBeyondTheLimitLeavesTheKeptBlock) {
  const ScalerRows kept = ScalerRowsFor(64, 64, 4);
  ScalerRowsStore store(ScalerRowsFor(128, 128, 4).bytes);
  uint8_t* first = nullptr;
  {
    const ScalerRowsLease lease(&store, kept);
    first = lease.get();
  }
  {
    const ScalerRows huge = ScalerRowsFor(512, 512, 4);
    const ScalerRowsLease lease(&store, huge);
    ASSERT_NE(lease.get(), nullptr);
    EXPECT_NE(lease.get(), first);
    std::memset(lease.get(), 2, huge.bytes);
  }
  EXPECT_EQ(store.KeptBytes(), kept.bytes);
  const ScalerRowsLease after(&store, kept);
  EXPECT_EQ(after.get(), first);
}

TEST(ScalerRowsStore, TwoLeasesAtOnceHaveTwoBlocks) {
  const ScalerRows rows = ScalerRowsFor(320, 180, 4);
  ScalerRowsStore store;
  { const ScalerRowsLease warm(&store, rows); }
  {
    const ScalerRowsLease one(&store, rows), two(&store, rows);
    ASSERT_NE(one.get(), nullptr);
    ASSERT_NE(two.get(), nullptr);
    EXPECT_NE(one.get(), two.get());
  }
  // One of them is kept, the other let go.
  EXPECT_EQ(store.KeptBytes(), rows.bytes);
}

TEST(ScalerRowsStore, WithoutAStoreALeaseHasABlockOfItsOwn) {
  const ScalerRows rows = ScalerRowsFor(7, 3, 4);
  const ScalerRowsLease lease(nullptr, rows);
  ASSERT_NE(lease.get(), nullptr);
  EXPECT_TRUE(Aligned(lease.get()));
  std::memset(lease.get(), 3, rows.bytes);
  const ScalerRowsLease none(nullptr, ScalerRows{});
  EXPECT_EQ(none.get(), nullptr);
  ScalerRowsStore store;
  const ScalerRowsLease empty(&store, ScalerRows{});
  EXPECT_EQ(empty.get(), nullptr);
}

// Requests of several renderers at once: no block is lent to two leases, and each lease's rows hold
// what it wrote until it ends.
TEST(ScalerRowsStore, LeasesOnSeveralThreadsNeverShareABlock) {
  ScalerRowsStore store(ScalerRowsFor(256, 256, 4).bytes);
  std::atomic<int> overwritten{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < 200; ++i) {
        // Sizes on both sides of the limit, so blocks are kept, grown and let go.
        const int side = 64 + 64 * ((t + i) % 5);
        const ScalerRows rows = ScalerRowsFor(side, side, 4);
        const ScalerRowsLease lease(&store, rows);
        if (!lease.get()) continue;
        const auto mark = static_cast<uint8_t>(t * 50 + i % 50);
        std::memset(lease.get(), mark, rows.bytes);
        std::this_thread::yield();
        for (size_t b = 0; b < rows.bytes; b += 61)
          if (lease.get()[b] != mark) {
            ++overwritten;
            break;
          }
      }
    });
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(overwritten.load(), 0);
  EXPECT_LE(store.KeptBytes(), store.Limit());
}

}  // namespace
