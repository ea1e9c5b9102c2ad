// A video decoder's threads: FFmpeg's own count for a thread count of 0 (a thread a CPU and one more,
// at most 16), counted on the CPUs the process may run on, checked against libavcodec's own choice
// under the same affinity mask.
#include <gtest/gtest.h>
#include <sched.h>

#include <memory>
#include <vector>

#include "PlayerFixture.h"
#include "zeapi/base/zeBufferQueue.h"
#include "zeapi/player/zeMediaFFmpeg.h"

namespace {

using playertest::PlayerTest;
using playertest::WaitFor;

// The count at both of its limits (one CPU, and the sixteen threads reached at fifteen CPUs) and the
// neighbours of each.
TEST(DecoderThreads, FFmpegsRuleAtItsLimits) {
  const struct {
    int cpus, threads;
  } cases[] = {{0, 1}, {1, 1}, {2, 3}, {14, 15}, {15, 16}, {16, 16}, {64, 16}};
  for (const auto& c : cases) EXPECT_EQ(ze::media::DecoderThreadsFor(c.cpus), c.threads) << c.cpus << " CPUs";
}

// Holds the calling thread to the first `count` CPUs of its mask while it lives (threads it starts
// inherit the mask), and gives the old mask back.
class PinnedToCpus {
 public:
  explicit PinnedToCpus(int count) {
    CPU_ZERO(&old_);
    ok_ = sched_getaffinity(0, sizeof old_, &old_) == 0 && CPU_COUNT(&old_) >= count;
    if (!ok_) return;
    cpu_set_t fewer;
    CPU_ZERO(&fewer);
    for (int cpu = 0, taken = 0; cpu < CPU_SETSIZE && taken < count; ++cpu)
      if (CPU_ISSET(cpu, &old_)) CPU_SET(cpu, &fewer), ++taken;
    ok_ = sched_setaffinity(0, sizeof fewer, &fewer) == 0;
  }
  ~PinnedToCpus() {
    if (ok_) sched_setaffinity(0, sizeof old_, &old_);
  }
  PinnedToCpus(const PinnedToCpus&) = delete;
  PinnedToCpus& operator=(const PinnedToCpus&) = delete;
  bool Pinned() const { return ok_; }

 private:
  cpu_set_t old_;
  bool ok_ = false;
};

// libavcodec's own count for the H.264 decoder told to choose (thread count 0) on the calling thread.
int FFmpegsOwnCount() {
  const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_H264);
  AVCodecContext* context = codec ? avcodec_alloc_context3(codec) : nullptr;
  if (!context) return -1;
  context->thread_count = 0;
  const int count = avcodec_open2(context, codec, nullptr) == 0 ? context->thread_count : -1;
  avcodec_free_context(&context);
  return count;
}

using DecoderThreadsOfAPlayer = PlayerTest;

// One CPU, two, three, and every CPU the tests may use: the player's decoder takes what FFmpeg
// would choose itself under that mask.
TEST_F(DecoderThreadsOfAPlayer, FollowTheAffinityMask) {
  clients.outputRunning = false;  // decoded audio is dropped, not queued for a mixer
  const int all = ze::media::UsableCpus();
  std::vector<int> counts = {1, 2, 3};
  counts.push_back(all);
  for (const int cpus : counts) {
    SCOPED_TRACE(std::to_string(cpus) + " CPUs of " + std::to_string(all));
    if (cpus > all) continue;
    PinnedToCpus pinned(cpus);
    ASSERT_TRUE(pinned.Pinned());
    EXPECT_EQ(ze::media::UsableCpus(), cpus);
    const int theirs = FFmpegsOwnCount();
    EXPECT_EQ(ze::media::DecoderThreadsFor(cpus), theirs);
    auto player = Open("h264_aac.mp4");
    player->Play();
    // The decoder's count is set before its first frame comes.
    void* pointer = nullptr;
    EXPECT_TRUE(WaitFor([&] { return player->FrameQueue(0)->TryPop(&pointer) == 0; }, 30000));
    if (pointer) player->ReleaseFrameHold(static_cast<videoFrameSlot*>(pointer)->buffer);
    EXPECT_EQ(player->videoSets[0].codecContext->thread_count, theirs);
    player->StopWorkers();
  }
}

}  // namespace
