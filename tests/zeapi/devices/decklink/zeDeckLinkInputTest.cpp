// DeckLink capture on virtual cards: the helpers' dominance and mode tables, the input's modes and
// capture format, frames and sound handed on (UYVY and BGRA; other formats and short rows dropped),
// the signal after frames without a source, format changes, and the finder's descriptors.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "base/LogCapture.h"
#include "ChangeRecorder.h"
#include "InputFrameRecorder.h"
#include "platform/decklink/DeckLink.h"
#include "zeapi/devices/decklink/zeDeckLinkInput.h"
#include "zeapi/devices/decklink/zeDecklinkHelper.h"
#include "zeapi/devices/decklink/zeDecklinkInputFinder.h"

namespace {

namespace dl = tavplatform::decklink;

dl::DisplayMode CaptureMode(const char* name, int width, int height, int64_t duration, int64_t scale,
                            uint32_t dominance, uint32_t code) {
  dl::DisplayMode mode;
  mode.name = name;
  mode.width = width;
  mode.height = height;
  mode.frameDuration = duration;
  mode.timeScale = scale;
  mode.fieldDominance = dominance;
  mode.code = code;
  return mode;
}

const dl::DisplayMode kHp59 = CaptureMode("1080p59.94", 1920, 1080, 1001, 60000, dl::kProgressive, dl::FourCC('H', 'p', '5', '9'));
const dl::DisplayMode kHi50 = CaptureMode("1080i50", 1920, 1080, 1000, 25000, dl::kUpperFirst, dl::FourCC('H', 'i', '5', '0'));
const dl::DisplayMode kHp60 = CaptureMode("720p60", 1280, 720, 1000, 60000, dl::kProgressive, dl::FourCC('h', 'p', '6', '0'));

dl::CardSpec CaptureCard(const std::string& name, int64_t id) {
  dl::CardSpec spec;
  spec.displayName = name;
  spec.modelName = "DeckLink Duo";
  spec.persistentId = id;
  spec.hasOutput = false;
  spec.hasInput = true;
  spec.flags = {dl::kSupportsInputFormatDetection};
  spec.modes = {kHp59, kHi50, kHp60};
  spec.inputFormats = {{dl::kConnectionSDI, dl::kPixelYUV8}};
  return spec;
}

class DeckLinkCapture : public testing::Test {
 protected:
  void SetUp() override { dl::Discovery::Instance().Reset(); }
  void TearDown() override { dl::Discovery::Instance().Reset(); }
  dl::CardView View() { return dl::Discovery::Instance().View(card); }
  bool Feed(const dl::InputFrame& frame) { return dl::Discovery::Instance().FeedInput(card, &frame, nullptr); }

  LogCapture log;
  dl::IDeckLink* card = nullptr;
};

dl::InputFrame Picture(uint32_t pixelFormat, int width, int height, uint32_t flags = 0) {
  dl::InputFrame frame;
  frame.width = width;
  frame.height = height;
  frame.rowBytes = width * (pixelFormat == dl::kPixelYUV8 ? 2 : 4);
  frame.pixelFormat = pixelFormat;
  frame.flags = flags;
  frame.bytes.resize(static_cast<size_t>(frame.rowBytes) * height);
  for (size_t i = 0; i < frame.bytes.size(); ++i) frame.bytes[i] = static_cast<uint8_t>(i * 7 + pixelFormat);
  return frame;
}

TEST(DecklinkHelper, DominanceAndModeTables) {
  LogCapture log;
  struct Case {
    uint32_t dominance;
    zeIOFieldDominance expected;
  };
  const Case cases[] = {{dl::kUnknownDominance, kFieldUnknown},   {dl::kProgressive, kFieldProgressive},
                        {dl::kLowerFirst, kFieldLowerFirst},      {dl::kUpperFirst, kFieldUpperFirst},
                        {dl::kProgressiveSegmented, kFieldSegmentedFrame}, {dl::FourCC('x', 'x', 'x', 'x'), kFieldProgressive}};
  for (const Case& c : cases) EXPECT_EQ(zeDecklinkHelper::To_zeIOFieldDominance(c.dominance), c.expected) << c.dominance;
  EXPECT_EQ(log.Count(3, "invalid BMDFieldDominance: " + std::to_string(dl::FourCC('x', 'x', 'x', 'x'))), 1u);

  const zeDecklinkModeInfo none = zeDecklinkHelper::GetModeInfo(nullptr);
  EXPECT_EQ(none.width, 0);
  EXPECT_EQ(none.rate, 0.0f);
  const dl::DisplayMode segmented = CaptureMode("psf", 1920, 1080, 1000, 25000, dl::kProgressiveSegmented, 1);
  EXPECT_EQ(zeDecklinkHelper::GetModeInfo(&segmented).rate, 50.0f) << "a segmented frame counts its fields";
  const dl::DisplayMode still = CaptureMode("none", 1920, 1080, 0, 25000, dl::kUpperFirst, 2);
  EXPECT_EQ(zeDecklinkHelper::GetModeInfo(&still).rate, -2.0f);
  EXPECT_FLOAT_EQ(zeDecklinkHelper::GetModeInfo(&kHp59).rate, 59.94006f);
  EXPECT_EQ(zeDecklinkHelper::GetModeInfo(&kHi50).rate, 50.0f);
}

TEST_F(DeckLinkCapture, OpensTheCardItsIdentifierNamesInModeZerosCapture) {
  dl::Discovery::Instance().AddCard(CaptureCard("Other", 0x1a2c));
  card = dl::Discovery::Instance().AddCard(CaptureCard("Capture 1", 0x1a2b));
  zeDeckLinkInput input("1a2b");
  EXPECT_EQ(input.GetName(), "Capture 1");
  EXPECT_EQ(input.GetType(), kInputDeckLink);
  EXPECT_EQ(input.GetAudioChannelCount(), 16);
  EXPECT_TRUE(input.DetectsFormat());
  EXPECT_TRUE(input.CanDriveRenderClock());
  ASSERT_EQ(input.GetNumModes(), 3);
  EXPECT_EQ(input.GetMode(1)->height, 1080);
  EXPECT_EQ(input.GetMode(1)->frameRate, 50.0f);
  EXPECT_EQ(input.GetMode(1)->fieldDominance, kFieldUpperFirst);
  EXPECT_EQ(input.CurrentDisplayMode(), kHp59.code);
  EXPECT_EQ(input.CurrentPixelFormat(), dl::kPixelYUV8);
  const dl::CardView view = View();
  ASSERT_EQ(view.inputEnables.size(), 1u);
  EXPECT_EQ(view.inputEnables[0], (std::array<uint32_t, 3>{kHp59.code, dl::kPixelYUV8, dl::kVideoInputEnableFormatDetection}));
  EXPECT_EQ(view.audioInputEnables, std::vector<uint32_t>{16});
  EXPECT_EQ(view.settings, (std::vector<std::pair<uint32_t, int64_t>>{{dl::kCapturePassThroughMode, dl::kCapturePassthroughDisabled}}));
  EXPECT_TRUE(view.inputCallback);
  EXPECT_EQ(log.Count(1, "Found matching video mode supported by device. Connection: 1, Pixel Format: " +
                             std::to_string(dl::kPixelYUV8)),
            1u);
  EXPECT_EQ(input.SetMode(2), 0);
  EXPECT_EQ(input.GetCurrentModeIndex(), 0) << "the mode follows the signal";
  EXPECT_TRUE(input.IsStopped());
  EXPECT_FALSE(Feed(Picture(dl::kPixelYUV8, 8, 2))) << "stopped streams capture nothing";
}

TEST_F(DeckLinkCapture, AnIdentifierOfNoCardLeavesAnInputWithoutModes) {
  card = dl::Discovery::Instance().AddCard(CaptureCard("Capture 1", 0x1a2b));
  zeDeckLinkInput input("ffff");
  EXPECT_EQ(log.Count(3, "[DeckLink Input] Couldn't find requested DeckLink input device"), 1u);
  EXPECT_EQ(log.Count(3, "[DeckLink Input] Error (-1) creating decklink input device"), 1u);
  EXPECT_EQ(input.GetNumModes(), 0);
  EXPECT_EQ(input.StartInput(), 0);
  EXPECT_TRUE(input.IsStopped());
  EXPECT_TRUE(View().inputEnables.empty());
}

TEST_F(DeckLinkCapture, FramesAndSoundReachTheRenderersAndTheSignalFollowsTheSource) {
  card = dl::Discovery::Instance().AddCard(CaptureCard("Capture 1", 0x1a2b));
  tavtest::InputFrameRecorder recorder;
  {
    zeDeckLinkInput input("1a2b");
    input.AddRenderer(&recorder);
    ASSERT_EQ(input.StartInput(), 0);
    EXPECT_FALSE(input.IsStopped());

    const dl::InputFrame yuv = Picture(dl::kPixelYUV8, 8, 4);
    const dl::InputFrame bgra = Picture(dl::kPixelBGRA, 6, 3);
    const dl::InputFrame unknown = Picture(dl::FourCC('v', '2', '1', '0'), 8, 4);
    const dl::InputFrame shortRows = [] {
      dl::InputFrame frame = Picture(dl::kPixelBGRA, 6, 3);
      frame.width = 7;
      return frame;
    }();
    for (const dl::InputFrame* frame : {&yuv, &bgra, &unknown, &shortRows}) EXPECT_TRUE(Feed(*frame));
    ASSERT_EQ(recorder.Frames(), 2u) << "an unknown format and rows shorter than the picture are dropped";
    EXPECT_EQ(recorder.frames[0].format, kPixelUYVY);
    EXPECT_EQ(recorder.frames[0].stride, 16);
    EXPECT_EQ(recorder.frames[0].bytes, yuv.bytes);
    EXPECT_EQ(recorder.frames[1].format, kPixelRGBA32) << "BGRA bytes go as the NDI input's BGRA";
    EXPECT_EQ(recorder.frames[1].width, 6);
    EXPECT_EQ(recorder.frames[1].bytes, bgra.bytes);

    dl::InputAudio sound;
    sound.frames = 4;
    sound.samples.assign(4 * 16, 0);
    sound.samples[15] = 16384;
    EXPECT_TRUE(dl::Discovery::Instance().FeedInput(card, nullptr, &sound));
    ASSERT_EQ(recorder.Sounds(), 1u);
    EXPECT_EQ(recorder.audio[0].channels, 16);
    EXPECT_EQ(recorder.audio[0].samples, 4);
    EXPECT_EQ(recorder.audio[0].format, AUDIO_IN_FORMAT_INT16);
    EXPECT_EQ(recorder.audio[0].rate, 48000);
    EXPECT_EQ(recorder.audio[0].lastChannelFirst, 0.5f);
    sound.samples.resize(10);
    EXPECT_FALSE(dl::Discovery::Instance().FeedInput(card, nullptr, &sound)) << "a short packet is not captured";

    // Nine frames without a source keep the signal; ten lose it until a frame with a source.
    const dl::InputFrame empty = Picture(dl::kPixelYUV8, 8, 4, dl::kFrameHasNoInputSource);
    struct Case {
      int withoutSource;
      bool signalAfter;
    };
    for (const Case& c : {Case{9, true}, Case{10, false}, Case{11, false}}) {
      for (int i = 0; i < c.withoutSource; ++i) Feed(empty);
      EXPECT_EQ(input.HasSignal(), c.signalAfter) << c.withoutSource;
      const size_t before = recorder.Frames();
      Feed(yuv);
      EXPECT_TRUE(input.HasSignal()) << c.withoutSource;
      EXPECT_EQ(recorder.Frames(), before + 1);
    }
    input.RemoveRenderer(&recorder);
  }
  const dl::CardView view = View();
  EXPECT_EQ(view.streamCalls, (std::vector<std::string>{"start", "stop"}));
  EXPECT_FALSE(view.inputCallback) << "the input's end removes its callback";
}

TEST_F(DeckLinkCapture, TheModeFollowsAFormatChange) {
  card = dl::Discovery::Instance().AddCard(CaptureCard("Capture 1", 0x1a2b));
  zeDeckLinkInput input("1a2b");
  input.StartInput();
  // A change of field dominance alone does nothing.
  EXPECT_TRUE(dl::Discovery::Instance().ChangeInputFormat(card, dl::kFieldDominanceChanged, kHi50, dl::kDetectedYCbCr422));
  EXPECT_EQ(View().inputEnables.size(), 1u);
  EXPECT_EQ(input.GetCurrentModeIndex(), 0);

  // RGB detected on a card that captures YUV only: the mode index changes, and the following mode
  // update selects the table's capture format again.
  ASSERT_TRUE(dl::Discovery::Instance().ChangeInputFormat(card, dl::kDisplayModeChanged, kHp60, dl::kDetectedRGB444));
  EXPECT_EQ(input.GetCurrentModeIndex(), 2);
  EXPECT_EQ(input.CurrentDisplayMode(), kHp60.code);
  EXPECT_EQ(input.CurrentPixelFormat(), dl::kPixelYUV8);
  const dl::CardView view = View();
  ASSERT_EQ(view.inputEnables.size(), 3u);
  EXPECT_EQ(view.inputEnables[1][1], dl::kPixelBGRA);
  EXPECT_EQ(view.inputEnables[2][1], dl::kPixelYUV8);
  EXPECT_EQ(view.streamCalls, (std::vector<std::string>{"start", "pause", "flush", "start", "pause", "flush", "start"}));

  // The same mode again is set already.
  ASSERT_TRUE(dl::Discovery::Instance().ChangeInputFormat(card, dl::kColorspaceChanged, kHp60, dl::kDetectedYCbCr422));
  EXPECT_EQ(View().inputEnables.size(), 3u);
  EXPECT_GE(log.Count(0, "[DeckLink Input] already set to requested mode"), 1u);
  // A mode the input does not list.
  const dl::DisplayMode odd = CaptureMode("odd", 1000, 500, 1000, 30000, dl::kProgressive, dl::FourCC('o', 'd', 'd', ' '));
  ASSERT_TRUE(dl::Discovery::Instance().ChangeInputFormat(card, dl::kDisplayModeChanged, odd, 0));
  EXPECT_EQ(log.Count(3, "[DeckLink Input] Did not find mode index in existing list"), 1u);
}

TEST_F(DeckLinkCapture, TheFinderListsCardsThatCaptureOnceAndFollowsTheirRemoval) {
  tavtest::ChangeRecorder recorder;
  card = dl::Discovery::Instance().AddCard(CaptureCard("Capture 1", 0x1a2b));
  dl::CardSpec playbackOnly = CaptureCard("Playback", 0x1a2d);
  playbackOnly.hasInput = false;
  dl::Discovery::Instance().AddCard(playbackOnly);
  dl::CardSpec noModes = CaptureCard("No modes", 0x1a2e);
  noModes.hasModeIterator = false;
  dl::Discovery::Instance().AddCard(noModes);
  zeInputFinder list(&recorder, zeInputFinder::kModeVideo, [](zeInputFinder&, int) {
    return std::vector<std::unique_ptr<IDeviceFinder>>();
  });
  {
    Decklink::InputFinder finder(&list);
    zeBaseInput* listed = list.FindInput("1a2b");
    ASSERT_NE(listed, nullptr);
    EXPECT_EQ(listed->GetType(), kInputDeckLink);
    EXPECT_EQ(listed->GetName(), "Capture 1");
    EXPECT_EQ(listed->GetNumModes(), 3);
    EXPECT_EQ(listed->GetAudioChannelCount(), 16);
    EXPECT_TRUE(listed->DetectsFormat());
    EXPECT_TRUE(listed->CanDriveRenderClock());
    EXPECT_EQ(list.FindInput("1a2d"), nullptr) << "no capture side";
    EXPECT_EQ(list.FindInput("1a2e"), nullptr) << "no display modes";
    // Told twice (a replay and a live arrival): one entry, one notice.
    finder.DeviceArrived(card);
    EXPECT_EQ(recorder.Notices().size(), 1u);

    dl::CardSpec nameless = CaptureCard("", 0);
    nameless.hasAttributes = false;
    dl::Discovery::Instance().AddCard(nameless);
    zeBaseInput* unknown = list.FindInput("Unknown Decklink");
    ASSERT_NE(unknown, nullptr);
    EXPECT_EQ(unknown->GetName(), "Unknown Decklink");

    dl::Discovery::Instance().RemoveCard(card);
    ASSERT_EQ(recorder.Notices().size(), 3u);
    EXPECT_EQ(recorder.Notices()[2].flags, kDeviceRemoved);
    EXPECT_FALSE(listed->IsAvailable());
  }
  // Once the finder is gone, cards come and go unheard.
  dl::Discovery::Instance().AddCard(CaptureCard("Capture 2", 0x1a2f));
  EXPECT_EQ(recorder.Notices().size(), 3u);
}

}  // namespace
