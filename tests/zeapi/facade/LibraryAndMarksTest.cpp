// The transition library a running facade lists (the ".bhtx" definitions of its resource folder,
// read here by the test itself), and identification and mask targets handed on to the compositor.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "FacadeFixture.h"

namespace {

class FacadeLibrary : public FacadeTest {
 protected:
  void SetUp() override { StartRunning(); }
};

TEST_F(FacadeLibrary, TransitionsAreTheLoadedDefinitions) {
  std::set<std::string> files;
  const std::regex uuid("\"uuid\"\\s*:\\s*\"([^\"]+)\"");
  for (const auto& entry : std::filesystem::directory_iterator(ZE_GLSL_DIR)) {
    if (entry.path().extension() != ".bhtx") continue;
    std::ifstream in(entry.path());
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::smatch match;
    if (std::regex_search(text, match, uuid)) files.insert(match[1]);
  }
  ASSERT_FALSE(files.empty());
  std::set<std::string> listed;
  for (const zeTransition& transition : facade->GetAvailableTransitions()) listed.insert(transition.renderId);
  EXPECT_EQ(listed, files);
  // The background effects are the loaded background definitions (a plain effect is never one).
  for (const zeEffect& effect : facade->GetBackgroundEffects()) {
    const auto plain = facade->GetAvailableEffects();
    EXPECT_TRUE(std::none_of(plain.begin(), plain.end(), [&](const zeEffect& e) { return e.renderId == effect.renderId; }));
  }
}

// The facade's targets reach the compositor's identification and mask lists with their pictures;
// a count of 0 clears them.
TEST_F(FacadeLibrary, MarkTargetsReachTheCompositor) {
  std::vector<uint8_t> picture(8 * 8 * 4, 200);
  zeTarget target{};
  target.rect[0] = target.rect[1] = 100;
  target.rect[2] = target.rect[3] = 200;
  target.srcRect[2] = target.srcRect[3] = 1;
  target.srcSize[0] = target.srcSize[1] = 1;
  target.scale = 1;
  target.opacity = 1;
  target.buffer = picture.data();
  target.bufferWidth = target.bufferHeight = 8;
  zeTexObjRenderer& compositor = *facade->Renderer();
  facade->IdentifyTargets(1, &target);
  ASSERT_TRUE(Eventually([&] { return RunFrames(1) && compositor.Mixer().GetIdentifyState() == 1; }, 20000));
  facade->SetMasks(1, &target, 0.0);
  ASSERT_TRUE(Eventually([&] { return RunFrames(1) && compositor.Mixer().GetMasksState() == 1; }, 20000));
  facade->IdentifyTargets(0, nullptr);
  facade->SetMasks(0, nullptr, 0.0);
  EXPECT_TRUE(Eventually([&] {
    return RunFrames(1) && compositor.Mixer().GetIdentifyState() == 0 && compositor.Mixer().GetMasksState() == 0;
  }, 20000));
}

}  // namespace
