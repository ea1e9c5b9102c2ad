// A host that set glibc's allocator up itself before its first creation finds it as it left it after a
// creation, a destruction and a refused creation. glibc cannot read its settings back: each is told
// from what the allocator does.
#include <gtest/gtest.h>
#include <malloc.h>

#include <barrier>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "tavcore/host/CoreInstance.h"
#include "tavcore/host/HostCallbacks.h"

namespace tav::host {
namespace {

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kOwnAllocator = true;
#else
constexpr bool kOwnAllocator = false;
#endif

constexpr size_t kKiB = 1024, kMiB = 1024 * kKiB;
constexpr int kHostMapThreshold = 256 * kKiB;
constexpr int kHostTrimThreshold = 1 * kMiB;
constexpr int kHostArenas = 2;

// A block of `bytes` from malloc, and whether glibc mapped it on its own (its count of mapped bytes grew).
void* Malloc(size_t bytes, bool* mapped) {
  const size_t before = mallinfo2().hblkhd;
  void* block = std::malloc(bytes);
  *mapped = mallinfo2().hblkhd >= before + bytes;
  return block;
}

// Of 400 blocks of 1 MiB held at once, how many glibc mapped on their own (all, above the host's
// threshold). A free chunk of the heap serves a block before any mapping is made, whatever the
// threshold, and the tests before this one in the process leave some: blocks are first taken until
// one is mapped, at most as many as the heap's free bytes could serve, and held through the count. With
// a threshold above 1 MiB none is mapped, and the 400 then grow the heap.
int MappedOfFourHundred() {
  std::vector<void*> fillers;
  const size_t servable = mallinfo2().fordblks / kMiB;
  for (bool mapped = false; !mapped && fillers.size() <= servable;) fillers.push_back(Malloc(kMiB, &mapped));
  std::vector<void*> blocks;
  int count = 0;
  for (int i = 0; i < 400; ++i) {
    bool mapped = false;
    blocks.push_back(Malloc(kMiB, &mapped));
    count += mapped ? 1 : 0;
  }
  for (void* block : blocks) std::free(block);
  for (void* block : fillers) std::free(block);
  return count;
}

// What the main arena keeps as its top once 8 MB of blocks below the mapping threshold were freed on
// the main thread: the host's trim threshold gives back all above it.
size_t TopAfterFreeingEightMegabytes() {
  std::vector<void*> blocks;
  for (int i = 0; i < 40; ++i) blocks.push_back(std::malloc(200 * kKiB));
  for (auto it = blocks.rbegin(); it != blocks.rend(); ++it) std::free(*it);
  return mallinfo2().keepcost;
}

size_t ArenaCount() {
  char* text = nullptr;
  size_t length = 0;
  FILE* out = open_memstream(&text, &length);
  malloc_info(0, out);
  std::fclose(out);
  const std::string info(text, length);
  std::free(text);
  size_t count = 0;
  for (size_t at = info.find("<heap nr="); at != std::string::npos; at = info.find("<heap nr=", at + 1))
    ++count;
  return count;
}

// The arenas after eight threads asked for memory at the same moment.
size_t ArenasAfterEightThreads() {
  std::barrier start(8);
  std::vector<std::thread> threads;
  for (int i = 0; i < 8; ++i) {
    threads.emplace_back([&start] {
      start.arrive_and_wait();
      void* block = std::malloc(64 * kKiB);
      std::memset(block, 1, 64 * kKiB);
      start.arrive_and_wait();
      std::free(block);
    });
  }
  for (std::thread& thread : threads) thread.join();
  return ArenaCount();
}

TavCoreInstanceCreateInfo Record() {
  TavCoreInstanceCreateInfo info{};
  info.mode = 3;  // no engine object: what creation does to the process
  return info;
}

class HostAllocatorSettings : public testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    if (kOwnAllocator) GTEST_SKIP() << "the sanitizer's allocator stands in for glibc's";
    mallopt(M_MMAP_THRESHOLD, kHostMapThreshold);
    mallopt(M_TRIM_THRESHOLD, kHostTrimThreshold);
    mallopt(M_ARENA_MAX, kHostArenas);
    arenasBefore = ArenaCount();
  }
  void TearDown() override { EmptyRecordSlot(); }

  void ExpectTheHostsSettings(const char* when) {
    EXPECT_EQ(MappedOfFourHundred(), 400) << when;
    EXPECT_LE(TopAfterFreeingEightMegabytes(), static_cast<size_t>(kHostTrimThreshold)) << when;
    EXPECT_LE(ArenasAfterEightThreads(), std::max<size_t>(arenasBefore, kHostArenas)) << when;
  }

  size_t arenasBefore = 0;
};

TEST_P(HostAllocatorSettings, AreKeptByACreationAndTheNextOne) {
  const bool refused = GetParam();
  TavCoreInstance* handle = nullptr;
  if (refused) {
    EXPECT_EQ(tavCreateInstance(nullptr, "", &handle), -1);
  } else {
    const TavCoreInstanceCreateInfo info = Record();
    ASSERT_EQ(tavCreateInstance(&info, "", &handle), 0);
    tavDestroyInstance(handle);
  }
  ExpectTheHostsSettings(refused ? "after a refused creation" : "after a creation and its destruction");
  // The next creation is made, answers and ends as ever, and changes nothing either.
  const TavCoreInstanceCreateInfo info = Record();
  ASSERT_EQ(tavCreateInstance(&info, "", &handle), 0);
  ExpectTheHostsSettings("while the next instance lives");
  tavDestroyInstance(handle);
  EXPECT_EQ(tavCreateInstance(nullptr, "", &handle), -1);
}

INSTANTIATE_TEST_SUITE_P(Creations, HostAllocatorSettings, testing::Values(false, true),
                         [](const testing::TestParamInfo<bool>& info) {
                           return std::string(info.param ? "Refused" : "Made");
                         });

}  // namespace
}  // namespace tav::host
