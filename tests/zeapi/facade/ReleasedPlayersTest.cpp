// The threads of video players a running facade made and let go, placed on a layer or not: each player
// decodes on a thread of its own (which starts FFmpeg's codec threads, named after it) and demuxes on
// another; a released player's threads end while the engine lives, and a player's count stays within
// its decode and demux threads and its codec's (FFmpeg's count on the CPUs the process may use).
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "MediaChecks.h"
#include "support/Command.h"
#include "support/ScratchDir.h"
#include "zeapi/player/zeMediaFFmpeg.h"

namespace {

// The process's threads that bear a video player's names (the kernel keeps 15 bytes of a name: the
// prefix, and a little of the path).
int PlayerThreads() {
  int count = 0;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    std::ifstream comm(task.path() / "comm");
    std::string name;
    if (!std::getline(comm, name)) continue;  // ended meanwhile
    if (name.rfind("decodeVideo:", 0) == 0 || name.rfind("demuxVideo:", 0) == 0) ++count;
  }
  return count;
}

// A video decoder's own threads (none when it decodes on its player's thread).
int CodecThreads() {
  const int threads = ze::media::DecoderThreadsFor(ze::media::UsableCpus());
  return threads > 1 ? threads : 0;
}

// A decode thread, its codec's threads and a demux thread.
const int kThreadsPerPlayer = 2 + CodecThreads();

// How a player leaves: let go without a place, taken back from its layer's queue before its frame and
// let go, shown on a slot of its own and cleared off it, or replaced on one slot by the next player
// (as the cues of one slot follow each other) and the last one cleared; a player on a layer is the
// compositor's then.
enum class Leaving { NeverPlaced, TakenBackBeforeItsFrame, ClearedOffItsLayer, ReplacedOnItsSlot };

struct LeavingCase {
  const char* name;
  Leaving how;
};

class FacadeReleasedPlayers : public mediatest::RunningFacadeTest, public testing::WithParamInterface<LeavingCase> {
 protected:
  void SetUp() override {
    RunningFacadeTest::SetUp();
    clip = (scratch.path() / "clip.mp4").string();
    const auto made = tavtest::RunCommand("ffmpeg -nostdin -y -loglevel error -f lavfi -i testsrc2=s=320x240:r=25 -t 20 "
                                          "-c:v libx264 -preset ultrafast -g 25 -pix_fmt yuv420p '" + clip + "' 2>&1");
    ASSERT_EQ(made.exit_code, 0) << made.output;
  }
  zeTexObj* Player() {
    _prerollVideoProps video;
    video.path = clip;
    zeTexObj* player = nullptr;
    EXPECT_TRUE(OnCaller([&] { player = facade->AllocVideoPlayer(&video, nullptr); }));
    return player;
  }
  // The player `index` goes the case's way; `last` when no player follows it.
  void LetGo(zeTexObj* player, int index, bool last) {
    _triggerProps trigger;
    trigger.slot = GetParam().how == Leaving::ReplacedOnItsSlot ? 0 : index;
    switch (GetParam().how) {
      case Leaving::NeverPlaced:
        break;
      case Leaving::TakenBackBeforeItsFrame:
        trigger.delay = 1000.0;
        ASSERT_EQ(facade->TriggerObject(player, 2, 0, &trigger, std::nullopt, {}), 0);
        ASSERT_TRUE(facade->RemovePendingObject(player));
        break;
      case Leaving::ClearedOffItsLayer:
      case Leaving::ReplacedOnItsSlot:
        ASSERT_EQ(facade->TriggerObject(player, 2, 0, &trigger, std::nullopt, {}), 0);
        ASSERT_TRUE(Eventually([&] { return RunFrames(1) && facade->IsActive(player, false); }, 20000));
        if (GetParam().how == Leaving::ClearedOffItsLayer || last) facade->ClearLayer(2, trigger.slot, 0.0, std::nullopt);
        break;
    }
    // The core lets go of every player it made; one the compositor owns leaves with its layer.
    facade->ReleaseObject(player);
  }
  // The players still live once all but the last went: the last, and one that only the next replaces.
  int LiveAfterTheFirst() const { return GetParam().how == Leaving::ReplacedOnItsSlot ? 2 : 1; }
  tavtest::ScratchDir scratch;
  std::string clip;
};

TEST_P(FacadeReleasedPlayers, TheirThreadsEndWhileTheEngineLives) {
  const int before = PlayerThreads();
  constexpr int kPlayers = 6;
  std::vector<zeTexObj*> players;
  for (int i = 0; i < kPlayers; ++i) {
    players.push_back(Player());
    ASSERT_NE(players.back(), nullptr);
  }
  // Each decoder opens on its player's thread: wait until every player has its codec threads,
  // holding the count to its bound all the while.
  const int opened = before + kPlayers * kThreadsPerPlayer;
  int most = 0;
  EXPECT_TRUE(Eventually([&] {
    const int now = PlayerThreads();
    most = std::max(most, now);
    return RunFrames(1) && now >= opened;
  }, 30000)) << PlayerThreads() << " threads, " << opened << " awaited";
  most = std::max(most, PlayerThreads());
  EXPECT_LE(most - before, kPlayers * kThreadsPerPlayer) << "a player's codec threads pass FFmpeg's count";

  // All but the last go; their threads end at a following clean-up, the live players' stay.
  for (int i = 0; i + 1 < kPlayers; ++i) LetGo(players[i], i, false);
  const int live = LiveAfterTheFirst();
  EXPECT_TRUE(Eventually([&] { return RunFrames(1) && PlayerThreads() - before <= live * kThreadsPerPlayer; }, 30000))
      << PlayerThreads() - before << " player threads left for " << live << " live players";
  EXPECT_GE(PlayerThreads() - before, 2 * live) << "a live player keeps its decode and demux threads";

  LetGo(players.back(), kPlayers - 1, true);
  EXPECT_TRUE(Eventually([&] { return RunFrames(1) && PlayerThreads() == before; }, 30000))
      << PlayerThreads() - before << " player threads left";
}

INSTANTIATE_TEST_SUITE_P(Leaving, FacadeReleasedPlayers,
                         testing::Values(LeavingCase{"NeverPlaced", Leaving::NeverPlaced},
                                         LeavingCase{"TakenBackBeforeItsFrame", Leaving::TakenBackBeforeItsFrame},
                                         LeavingCase{"ClearedOffItsLayer", Leaving::ClearedOffItsLayer},
                                         LeavingCase{"ReplacedOnItsSlot", Leaving::ReplacedOnItsSlot}),
                         [](const testing::TestParamInfo<LeavingCase>& info) { return std::string(info.param.name); });

}  // namespace
