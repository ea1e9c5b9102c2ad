// The engine's transitions and effects as the controller lists them for the host: each listed
// message, read back by protoc from its bytes, names the engine's own definition, in its order,
// with a fresh UUID per listing.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "effects.pb.h"
#include "tavcore/rendering/RenderEngineController.h"
#include "tavcore/support/SlideOnEngine.h"
#include "tests/support/Command.h"
#include "tests/support/ScratchDir.h"
#include "zeapi/public/IBHRender.h"

namespace {

class MediaListingOnEngine : public testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(on.Start(ZE_GLSL_DIR)); }
  void TearDown() override { on.Stop(); }

  // protoc's text form of the message's bytes.
  std::string Decoded(const google::protobuf::MessageLite& message, const std::string& type) {
    const std::string bytes = (scratch.path() / "message.bin").string();
    std::ofstream(bytes, std::ios::binary) << message.SerializeAsString();
    const auto decoded = tavtest::RunCommand("protoc --proto_path='" + std::string(TAV_SOURCE_DIR) +
                                             "/proto' --decode=" + type + " effects.proto < '" + bytes + "' 2>&1");
    EXPECT_EQ(decoded.exit_code, 0) << decoded.output;
    return decoded.output;
  }

  tavtest::ScratchDir scratch;
  tav::test::EngineOnLlvmpipe on;
  rendering::RenderEngineController& render = *on.render;
};

TEST_F(MediaListingOnEngine, TransitionsAreTheEnginesInItsOrderWithFreshIdentities) {
  const std::vector<zeTransition> engine = render.Engine()->GetAvailableTransitions();
  ASSERT_FALSE(engine.empty()) << "the engine loaded no transitions";
  const auto first = render.AvailableTransitions();
  const auto second = render.AvailableTransitions();
  ASSERT_EQ(first.size(), engine.size());
  ASSERT_EQ(second.size(), engine.size());
  for (size_t i = 0; i < engine.size(); ++i) {
    SCOPED_TRACE(engine[i].name);
    const std::string text = Decoded(first[i], "bh.data.Transition");
    EXPECT_NE(text.find("name: \"" + engine[i].name + "\""), std::string::npos) << text;
    EXPECT_NE(text.find("render_id: \"" + engine[i].renderId + "\""), std::string::npos) << text;
    EXPECT_DOUBLE_EQ(first[i].duration(), static_cast<double>(engine[i].duration));
    EXPECT_EQ(first[i].effect().variables_size(), static_cast<int>(engine[i].variables.size()));
    EXPECT_NE(first[i].effect().uuid().string(), second[i].effect().uuid().string());
  }
}

TEST_F(MediaListingOnEngine, EffectsAreTheEnginesInItsOrder) {
  const std::vector<zeEffect> engine = render.Engine()->GetAvailableEffects();
  ASSERT_FALSE(engine.empty()) << "the engine loaded no effects";
  const auto listed = render.AvailableEffects();
  ASSERT_EQ(listed.size(), engine.size());
  for (size_t i = 0; i < engine.size(); ++i) {
    SCOPED_TRACE(engine[i].name);
    const std::string text = Decoded(listed[i], "bh.data.Effect");
    EXPECT_NE(text.find("name: \"" + engine[i].name + "\""), std::string::npos) << text;
    EXPECT_NE(text.find("category: \"" + engine[i].category + "\""), std::string::npos) << text;
    EXPECT_EQ(listed[i].variables_size(), static_cast<int>(engine[i].variables.size()));
  }
}

}  // namespace
