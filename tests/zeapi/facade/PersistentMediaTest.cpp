// Video elements of slides on a running facade: the player an element of an earlier slide keeps is
// reused by the next one that shows the same file the same way, and let go once no slide shows it.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "MediaChecks.h"
#include "support/Command.h"
#include "support/ScratchDir.h"
#include "zeapi/player/zeMediaFill.h"
#include "zeapi/player/zeMediaPlayer.h"

namespace {

class FacadePersistentMedia : public mediatest::RunningFacadeTest {
 protected:
  void SetUp() override {
    std::filesystem::create_directories(media.path() / "other");
    for (const auto& [file, seconds] : {std::pair{"loop.mp4", 3}, std::pair{"other/loop.mp4", 3}, std::pair{"longer/loop.mp4", 4}}) {
      std::filesystem::create_directories((media.path() / file).parent_path());
      const auto made = tavtest::RunCommand("ffmpeg -nostdin -y -loglevel error -f lavfi -i testsrc=size=160x90:rate=30 -t " +
                                            std::to_string(seconds) + " -c:v libx264 -pix_fmt yuv420p '" +
                                            (media.path() / file).string() + "' 2>&1");
      ASSERT_EQ(made.exit_code, 0) << made.output;
    }
    ASSERT_EQ(tavtest::RunCommand("convert -size 32x16 gradient:red-blue 'PNG32:" + (media.path() / "still.png").string() + "'")
                  .exit_code,
              0);
    std::filesystem::copy_file(media.path() / "still.png", media.path() / "other/still.png");
    RunningFacadeTest::SetUp();
  }
  // The slides are the host's: what a case did not release is released here.
  void TearDown() override {
    if (facade)
      for (zeTexObj* slide : slides) facade->ReleaseObject(slide);
    slides.clear();
    RunningFacadeTest::TearDown();
  }
  zeSlideVideoElement Element(const std::string& file) {
    zeSlideVideoElement element;
    element.filePath = (media.path() / file).string();
    element.width = element.pixelWidth = 160;
    element.height = element.pixelHeight = 90;
    element.playbackBehavior.behavior = 1;
    element.outPoint = 3.0;
    for (int c = 0; c < 2; ++c) {
      element.channels[c].outputCount = 1;
      element.channels[c].outputs[0] = c;
    }
    return element;
  }
  // The player behind a new element of a new slide, or null when none was made.
  zeMediaFillBasePlayer* PlayerOf(const zeSlideVideoElement& element) {
    zeTexObj* slide = facade->CreateSlide(160, 90, kScaleFit);
    slides.push_back(slide);
    zeTexObj* object = nullptr;
    EXPECT_TRUE(OnCaller([&] { object = facade->CreateSlideVideoElement(slide, &element, {}); }));
    auto* fill = dynamic_cast<zeMediaFill*>(object);
    return fill ? fill->player : nullptr;
  }
  tavtest::ScratchDir media;
  std::vector<zeTexObj*> slides;
};

TEST_F(FacadePersistentMedia, KeptPlayersAreReusedOnlyWhenTheyMatch) {
  const zeSlideVideoElement first = Element("loop.mp4");
  zeMediaFillBasePlayer* kept = PlayerOf(first);
  ASSERT_NE(kept, nullptr);
  EXPECT_EQ(kept->GetPersistentOut(), 3.0);
  const struct {
    const char* name;
    std::function<void(zeSlideVideoElement&)> change;
    bool reused;
  } cases[] = {
      {"the same element", [](zeSlideVideoElement&) {}, true},
      {"the same name and size in another folder", [&](zeSlideVideoElement& e) { e.filePath = (media.path() / "other/loop.mp4").string(); }, true},
      {"the same name, another size", [&](zeSlideVideoElement& e) { e.filePath = (media.path() / "longer/loop.mp4").string(); }, false},
      {"retrigger always", [](zeSlideVideoElement& e) { e.retrigger = 1; }, false},
      {"another in point", [](zeSlideVideoElement& e) { e.inPoint = 0.5; }, false},
      {"another rate", [](zeSlideVideoElement& e) { e.playRate = 2.0f; }, false},
      {"another behaviour", [](zeSlideVideoElement& e) { e.playbackBehavior.behavior = 2; }, false},
      {"another routing", [](zeSlideVideoElement& e) { e.channels[1].outputs[0] = 5; }, false},
      {"another fade", [](zeSlideVideoElement& e) { e.fadeInDuration = 1.0; }, false},
      {"another alpha type", [](zeSlideVideoElement& e) { e.alphaType = 1; }, false},
      // A loop does not compare the end behaviour.
      {"a loop with another ending", [](zeSlideVideoElement& e) { e.endBehavior.mode = 1; }, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    zeSlideVideoElement element = first;
    c.change(element);
    zeMediaFillBasePlayer* player = PlayerOf(element);
    ASSERT_NE(player, nullptr);
    EXPECT_EQ(player == kept, c.reused);
  }
  // A still image is reused whatever the playback settings are.
  zeMediaFillBasePlayer* still = PlayerOf(Element("still.png"));
  ASSERT_NE(still, nullptr);
  EXPECT_TRUE(still->IsStillImage());
  zeSlideVideoElement other = Element("other/still.png");
  other.playRate = 3.0f;
  other.inPoint = 1.0;
  EXPECT_EQ(PlayerOf(other), still);
}

TEST_F(FacadePersistentMedia, BadFilesGiveNullAndUnusedPlayersGo) {
  std::ofstream(media.path() / "empty.mp4");
  const struct {
    const char* name;
    std::string path;
    const char* message;
  } cases[] = {
      {"missing", (media.path() / "gone.mp4").string(), "zeBHRender::FindPersistentMedia - element file does not exist."},
      {"folder", media.path().string(), "File is a directory -- skipping."},
      {"empty", (media.path() / "empty.mp4").string(), nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    zeSlideVideoElement element = Element("loop.mp4");
    element.filePath = c.path;
    EXPECT_EQ(PlayerOf(element), nullptr);
    if (c.message) {
      EXPECT_GE(log.Count(c.message), 1);
    }
  }
  EXPECT_EQ(facade->CreateSlideVideoElement(nullptr, nullptr, {}), nullptr);
  ASSERT_NE(PlayerOf(Element("loop.mp4")), nullptr);
  EXPECT_EQ(facade->PersistentMediaCount(), 1u) << "the bad files listed nothing";
  // Once the slides that show it are gone, the player goes at a frame start.
  for (zeTexObj* slide : slides) facade->ReleaseObject(slide);
  slides.clear();
  EXPECT_TRUE(Eventually([&] { return RunFrames(1) && facade->PersistentMediaCount() == 0; }, 20000));
}

}  // namespace
