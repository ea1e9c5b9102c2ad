// The DeckLink output on virtual cards: identity, capabilities, modes, keying and the audio pump.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <memory>
#include <utility>
#include <vector>

#include "platform/clock/Clock.h"
#include "platform/decklink/DeckLink.h"
#include "zeapi/afx/zeAudioOut.h"
#include "zeapi/afx/zeAudioOutDevice.h"
#include "zeapi/devices/decklink/zeDecklinkOutput.h"

namespace {

namespace dl = tavplatform::decklink;

dl::DisplayMode Mode(const char* name, int width, int height, uint32_t dominance = dl::kProgressive) {
  return {name, width, height, 1001, 60000, dominance, dl::FourCC('t', 'e', 's', 't')};
}

dl::CardSpec Spec() {
  dl::CardSpec spec;
  spec.displayName = "DeckLink Duo (1)";
  spec.modelName = "DeckLink Duo";
  spec.modes = {Mode("1080p59.94", 1920, 1080), Mode("1080i59.94", 1920, 1080, dl::kUpperFirst)};
  return spec;
}

class DecklinkProbe : public zeDecklinkOutput {
 public:
  bool ResetRequested() { return bufferResetRequest_.exchange(0) != 0; }
};

// Each test starts with no card and leaves none, also when it fails half-way: a card left playing
// or pulling audio would reach into the next test.
class DecklinkOutput : public testing::Test {
 protected:
  void SetUp() override { dl::Discovery::Instance().Reset(); }
  void TearDown() override { dl::Discovery::Instance().Reset(); }
};

TEST_F(DecklinkOutput, IsKnownByItsPersistentIdElseTopologicalIdElseItsName) {
  struct Case {
    std::optional<int64_t> persistent, topological;
    bool attributes;
    std::string displayName;
    std::string uuid, name;
  };
  const Case cases[] = {
      {0x1A2B, 0x77, true, "Card A", "1a2b", "Card A"},
      {std::nullopt, 0x0F00, true, "Card B", "f00", "Card B"},
      {std::nullopt, std::nullopt, true, "Card C", "Card C", "Card C"},
      {std::nullopt, std::nullopt, true, "", "Unknown DeckLink", "Unknown DeckLink"},
      {0x1A2B, std::nullopt, false, "Card D", "", "Card D"},
      {std::nullopt, std::nullopt, true, std::string(300, 'x'), std::string(255, 'x'), std::string(255, 'x')},
  };
  for (const Case& c : cases) {
    dl::CardSpec spec = Spec();
    spec.persistentId = c.persistent;
    spec.topologicalId = c.topological;
    spec.hasAttributes = c.attributes;
    spec.displayName = c.displayName;
    dl::IDeckLink* card = dl::Discovery::Instance().AddCard(spec);
    zeDecklinkOutput output;
    ASSERT_EQ(output.SetDevice(card), 0);
    EXPECT_EQ(output.GetUUID(), c.uuid);
    EXPECT_EQ(output.GetName(), c.name);
    EXPECT_EQ(output.modelName, "DeckLink Duo");
    EXPECT_EQ(output.manufacturerName, "Blackmagic Designs");
    EXPECT_EQ(output.GetOutputType(), kOutputTypeSDI);
  }
  dl::Discovery::Instance().Reset();
}

TEST_F(DecklinkOutput, CapabilitiesAndModesComeFromTheCard) {
  struct Case {
    std::vector<uint32_t> flags;
    int widest;
    bool modeIterator, output;
    int result, modes;
    bool highResolution, group;
  };
  const Case cases[] = {
      {{}, 1920, true, true, 0, 2, false, false},
      {{}, 4096, true, true, 0, 2, true, false},
      {{}, 3839, true, true, 0, 2, false, false},
      {{dl::kDualLink}, 1920, true, true, 0, 2, true, false},
      {{dl::kQuadLink, dl::kPlaybackGroupSync}, 1920, true, true, 0, 2, true, true},
      {{}, 1920, false, true, 0, 0, false, false},
      {{}, 1920, true, false, -1, 0, false, false},
  };
  for (const Case& c : cases) {
    dl::CardSpec spec = Spec();
    spec.flags = c.flags;
    spec.modes[1].width = c.widest;
    spec.hasModeIterator = c.modeIterator;
    spec.hasOutput = c.output;
    dl::IDeckLink* card = dl::Discovery::Instance().AddCard(spec);
    DecklinkProbe output;
    EXPECT_EQ(output.SetDevice(card), c.result);
    EXPECT_EQ(output.GetNumModes(), c.modes);
    EXPECT_EQ(output.IsHighResolution(), c.highResolution) << c.widest;
    EXPECT_EQ(output.IsPlaybackGroupCapable(), c.group);
    const auto settings = dl::Discovery::Instance().View(card).settings;
    EXPECT_EQ(settings.size(), c.group ? 1u : 0u);
    if (c.modes == 0) {
      EXPECT_EQ(output.SetMode(0), -1);
      continue;
    }
    EXPECT_FLOAT_EQ(output.GetMode(0)->frameRate, 60000.0f / 1001.0f);
    EXPECT_FLOAT_EQ(output.GetMode(1)->frameRate, 2 * 60000.0f / 1001.0f);
    EXPECT_EQ(output.GetMode(1)->fieldDominance, kFieldUpperFirst);
    EXPECT_EQ(output.GetMode(1)->name, "1080i59.94");
    EXPECT_EQ(output.SetMode(2), -1);
    EXPECT_EQ(output.SetMode(0), 0);
    EXPECT_TRUE(output.ResetRequested());
    EXPECT_EQ(output.SetMode(0), 0);
    EXPECT_FALSE(output.ResetRequested());
    EXPECT_EQ(output.SetMode(1), 0);
    EXPECT_TRUE(output.ResetRequested());
    EXPECT_TRUE(output.IsInterlaced());
  }
  dl::Discovery::Instance().Reset();
}

// Properties given while the key is off are kept; the key then comes on with them. A rebinding
// lists the key modes once.
TEST_F(DecklinkOutput, TheKeyerFollowsTheKeyModeWithTheStoredLevel) {
  dl::CardSpec spec = Spec();
  spec.hasKeyer = true;
  spec.flags = {dl::kInternalKeying, dl::kExternalKeying};
  dl::IDeckLink* card = dl::Discovery::Instance().AddCard(spec);
  zeDecklinkOutput output;
  ASSERT_EQ(output.SetDevice(card), 0);
  ASSERT_EQ(output.SetDevice(card), 0);
  EXPECT_EQ(output.supportedKeyModes,
            (std::vector<std::pair<int32_t, int32_t>>{{1, 1}, {3, 1}, {2, 1}, {2, 0}}));
  auto props = std::make_shared<DecklinkDisplayProps>();
  props->keyMode = 0;
  props->blend = 0.5f;
  output.SetDeviceProps(props);
  EXPECT_EQ(dl::Discovery::Instance().View(card).keyer, std::vector<std::string>{"disable"});
  EXPECT_TRUE(output.SetAlphaKeyMode(kAlphaKeyPremultiplied));
  EXPECT_FALSE(output.SetAlphaKeyMode(kAlphaKeyPremultiplied));
  auto external = std::make_shared<DecklinkDisplayProps>();
  external->keyMode = 1;
  external->blend = 1.0f;
  output.SetDeviceProps(external);
  output.SetAlphaKeyMode(kAlphaKeyNone);
  EXPECT_EQ(dl::Discovery::Instance().View(card).keyer,
            (std::vector<std::string>{"disable", "enable internal", "level 127", "enable external",
                                      "level 255", "disable"}));
  dl::Discovery::Instance().Reset();
}

// With nothing from the mix, silence goes out only once the card holds less than one pull.
TEST_F(DecklinkOutput, AStarvedPumpWritesSilenceOnlyWhenTheCardRunsShort) {
  tavplatform::clock::ScopedManualClock clock;
  dl::IDeckLink* card = dl::Discovery::Instance().AddCard(Spec());
  zeDecklinkOutput output;
  ASSERT_EQ(output.SetDevice(card), 0);
  EXPECT_EQ(output.StartAudio(nullptr), -1);
  ASSERT_NE(output.GetAudioDevice(), nullptr);
  EXPECT_EQ(output.GetAudioDevice()->GetChannels(), 16);
  EXPECT_STREQ(output.GetAudioDevice()->GetName(), "SDI Audio Output");
  std::vector<int32_t> block(1000 * 16, 7);
  uint32_t written = 0;
  card->Output()->WriteAudioSamplesSync(block.data(), 1000, &written);
  output.RenderAudioSamples(false);
  EXPECT_EQ(dl::Discovery::Instance().View(card).audio.size(), 1000u * 16);
  // 500 frames played: 500 left.
  clock->Advance(10'416'667);
  output.RenderAudioSamples(false);
  const std::vector<int32_t> audio = dl::Discovery::Instance().View(card).audio;
  ASSERT_EQ(audio.size(), (1000u + 960u) * 16);
  EXPECT_TRUE(
      std::all_of(audio.begin() + 1000 * 16, audio.end(), [](int32_t sample) { return sample == 0; }));
  output.StopAudio(nullptr);
  dl::Discovery::Instance().Reset();
}

// The bound itself: a card holding exactly one pull (960 frames) is not short, one frame less is.
TEST_F(DecklinkOutput, SilenceStartsOneFrameBelowOnePullBuffered) {
  tavplatform::clock::ScopedManualClock clock;  // stands still: nothing the card holds is played
  const uint32_t pull = zeDecklinkOutput::kAudioFrames;
  for (const auto& [buffered, silence] : {std::pair{pull - 1, true}, {pull, false}, {pull + 1, false}}) {
    SCOPED_TRACE(buffered);
    dl::IDeckLink* card = dl::Discovery::Instance().AddCard(Spec());
    zeDecklinkOutput output;
    ASSERT_EQ(output.SetDevice(card), 0);
    EXPECT_EQ(output.StartAudio(nullptr), -1);
    std::vector<int32_t> block(static_cast<size_t>(buffered) * 16, 7);
    uint32_t written = 0;
    card->Output()->WriteAudioSamplesSync(block.data(), buffered, &written);
    ASSERT_EQ(written, buffered);
    output.RenderAudioSamples(false);
    const std::vector<int32_t> audio = dl::Discovery::Instance().View(card).audio;
    ASSERT_EQ(audio.size(), (buffered + (silence ? pull : 0)) * 16u);
    EXPECT_TRUE(std::all_of(audio.begin() + static_cast<std::ptrdiff_t>(buffered) * 16, audio.end(),
                            [](int32_t sample) { return sample == 0; }));
    output.StopAudio(nullptr);
    dl::Discovery::Instance().Reset();
  }
}

// Taken out of the mixer, the output no longer reaches it: at the engine's shut-down the mixer goes
// before the cards' outputs (the address sanitizer saw the output's end use the mixer gone).
TEST_F(DecklinkOutput, AnOutputTakenOutOfTheMixerOutlivesIt) {
  tavplatform::clock::ScopedManualClock clock;
  dl::IDeckLink* card = dl::Discovery::Instance().AddCard(Spec());
  auto output = std::make_unique<zeDecklinkOutput>();
  ASSERT_EQ(output->SetDevice(card), 0);
  auto mixer = std::make_unique<zeAudioOut>();
  EXPECT_GE(output->StartAudio(mixer.get()), 0);
  EXPECT_TRUE(mixer->HasDevice(output->GetAudioDevice()));
  output->StopAudio(mixer.get());
  EXPECT_FALSE(mixer->HasDevice(output->GetAudioDevice()));
  mixer.reset();
  output.reset();
  dl::Discovery::Instance().Reset();
}

}  // namespace
