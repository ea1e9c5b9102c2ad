// NDI sources and DeckLink capture ports through the facade, on the loopback NDI runtime and a
// virtual card: listed as video inputs, shown by live objects (compared with FFmpeg's reading of the
// same UYVY bytes and with the BGRA bytes sent), on program towards the sender with both connection
// texts, sixteen channels of sound, a card gone while capturing; an NDI output placed again in
// another mode.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "CaptureCards.h"
#include "FacadeFixture.h"
#include "MediaChecks.h"
#include "platform/decklink/DeckLink.h"
#include "platform/ndi/NdiRuntime.h"
#include "support/Command.h"
#include "support/ScratchDir.h"
#include "zeapi/devices/ndi/zeNDIInput.h"
#include "zeapi/devices/ndi/zeNDIOutput.h"
#include "zeapi/input/zeBaseInput.h"
#include "zeapi/public/zeEngine.h"
#include "zeapi/slide/zeInputRenderer.h"
#include "zeapi/slide/zeTexObjInput.h"

namespace {

namespace dl = tavplatform::decklink;

constexpr int kWidth = 320;
constexpr int kHeight = 180;

std::vector<uint8_t> Bytes(const std::string& text) { return std::vector<uint8_t>(text.begin(), text.end()); }

class FacadeNetworkInputs : public FacadeTest {
 protected:
  void SetUp() override {
    dl::Discovery::Instance().Reset();
    // One smooth, opaque picture (chroma shared by two pixels costs little), its UYVY by FFmpeg
    // (BT.709, limited range) and FFmpeg's reading of those UYVY bytes.
    const std::string picture = (dir / "picture.bgra").string(), yuv = (dir / "picture.uyvy").string();
    tavtest::RunChecked(
        "ffmpeg -nostdin -y -loglevel error -f lavfi -i testsrc2=s=320x180,gblur=sigma=3,format=rgb24 "
        "-frames 1 -pix_fmt bgra -f rawvideo '" +
        picture + "'");
    const std::string raw = "ffmpeg -nostdin -y -loglevel error -f rawvideo -s 320x180 ";
    tavtest::RunChecked(raw + "-pix_fmt bgra -i '" + picture +
                        "' -vf scale=out_color_matrix=bt709:out_range=tv -pix_fmt uyvy422 -f rawvideo '" +
                        yuv + "'");
    bgra = Bytes(tavtest::RunCommand("cat '" + picture + "'").output);
    uyvy = Bytes(tavtest::RunCommand("cat '" + yuv + "'").output);
    // Chroma interpolated between the pixels that share it, as a GPU's sampler does.
    uyvyAsBgra =
        Bytes(tavtest::RunCommand(raw + "-pix_fmt uyvy422 -i '" + yuv +
                                  "' -sws_flags bilinear+full_chroma_int+accurate_rnd "
                                  "-vf scale=in_color_matrix=bt709:in_range=tv -pix_fmt bgra -f rawvideo -")
                  .output);
    ASSERT_EQ(bgra.size(), size_t{kWidth} * kHeight * 4);
    ASSERT_EQ(uyvy.size(), size_t{kWidth} * kHeight * 2);
    ASSERT_EQ(uyvyAsBgra.size(), bgra.size());
  }
  void TearDown() override {
    if (facade) facade->RemoveConfigurationChangeObserver(this);
    FacadeTest::TearDown();
    dl::Discovery::Instance().Reset();
  }
  void Start() {
    StartRunning();
    facade->AddConfigurationChangeObserver(this, &FacadeNetworkInputs::Observe);
  }
  static void Observe(const void* self, zeDeviceType type, void* device, zeDeviceChangeFlags flags) {
    auto* test = const_cast<FacadeNetworkInputs*>(static_cast<const FacadeNetworkInputs*>(self));
    if (type != kDeviceTypeVideoInput) return;
    std::lock_guard lock(test->noticeLock);
    test->notices.emplace_back(static_cast<zeBaseInput*>(device)->GetUUID(), flags);
  }
  size_t Notices(const std::string& id, uint32_t flags) {
    std::lock_guard lock(noticeLock);
    size_t n = 0;
    for (const auto& [uuid, seen] : notices) n += uuid == id && seen == flags;
    return n;
  }
  // The video list's available input of that id.
  zeBaseInput* Listed(const std::string& id) {
    for (int i = 0; zeBaseInput* input = facade->GetVideoInput(i); ++i) {
      if (input->GetUUID() == id) return input;
    }
    return nullptr;
  }
  // Shows the live object in the input preview (which then owns it).
  void Preview(zeTexObj* object, const std::string& id) {
    _prerollLiveVideoProps props;
    props.deviceID = id;
    _triggerProps trigger;
    trigger.width = kWidth;
    trigger.height = kHeight;
    ASSERT_NE(facade->TriggerLiveVideoInputPreview(object, &props, &trigger), nullptr);
  }
  // Snapshots the preview until `feed` (called before each few frames) makes it match `expected` by
  // 40 dB; the best PSNR seen.
  double ShowUntilMatching(const std::vector<uint8_t>& expected, const std::function<void()>& feed) {
    std::vector<uint8_t> pixels(expected.size());
    double best = 0.0;
    Eventually(
        [&] {
          feed();
          RunFrames(2);
          bool taken = false;
          OnCaller([&] {
            taken = zeSnapshotShownObject(*facade, kShownVideoInputPreview, kWidth, kHeight,
                                          static_cast<zeFlipMode>(0), 0, nullptr, pixels.data());
          });
          if (taken) best = std::max(best, mediatest::Psnr(pixels, expected));
          return best >= 40.0;
        },
        60000);
    return best;
  }

  tavtest::ScratchDir dir;
  std::vector<uint8_t> bgra, uyvy, uyvyAsBgra;
  std::mutex noticeLock;
  std::vector<std::pair<std::string, uint32_t>> notices;
};

NDIlib_video_frame_v2_t NdiFrame(uint32_t fourCC, std::vector<uint8_t>& bytes) {
  NDIlib_video_frame_v2_t frame;
  frame.xres = kWidth;
  frame.yres = kHeight;
  frame.fourCC = fourCC;
  frame.rateN = 30000;
  frame.rateD = 1000;
  frame.stride = kWidth * (fourCC == kNdiFourCCUYVY ? 2 : 4);
  frame.data = bytes.data();
  return frame;
}

TEST_F(FacadeNetworkInputs, AnNDISourceIsListedAndShownOnProgram) {
  NDIlib_send_instance_t sender = tavplatform::ndi::CreateSender("Stage Camera", "", false, true);
  Start();
  ASSERT_TRUE(Eventually([&] { return RunFrames(1) && Listed("Stage Camera") != nullptr; }, 20000));
  zeBaseInput* listed = Listed("Stage Camera");
  EXPECT_EQ(listed->GetType(), kInputNDI);
  EXPECT_EQ(listed->GetAudioChannelCount(), 16);
  EXPECT_EQ(Notices("Stage Camera", kDeviceArrived), 1u);

  _prerollLiveVideoProps props;
  props.deviceID = "Stage Camera";
  props.withAudio = true;
  zeTexObj* object = facade->AllocLiveVideoPlayer(&props);
  ASSERT_NE(object, nullptr);
  auto* direct = dynamic_cast<zeTexObjDirect*>(object);
  ASSERT_NE(direct, nullptr);
  EXPECT_EQ(direct->GetAudioChannelCount(), 16);
  zeBaseInput* device = direct->GetInputRenderer()->GetVideoInput();
  ASSERT_NE(dynamic_cast<zeNDIInput*>(device), nullptr);
  EXPECT_NE(device, listed) << "a receiving input, not the list's descriptor";

  // On program towards the sender, which got the preferred formats and the product description.
  const tavplatform::ndi::SenderView view = tavplatform::ndi::ViewSender("Stage Camera");
  EXPECT_TRUE(view.tally.onProgram);
  EXPECT_FALSE(view.tally.onPreview);
  EXPECT_EQ(view.connectionMetadata,
            (std::vector<std::string>{zeNDIInput::kPreferredFormats, zeNDIInput::kProductDescription}));
  EXPECT_EQ(std::strlen(zeNDIInput::kPreferredFormats), 277u);

  // (UYVY through the receiver is the NDI input's own test; the card's below compares it with FFmpeg.)
  std::vector<uint8_t> sentBgra = bgra;
  const NDIlib_video_frame_v2_t asBgra = NdiFrame(kNdiFourCCBGRA, sentBgra);
  Preview(object, "Stage Camera");
  EXPECT_GE(ShowUntilMatching(bgra, [&] { NDIlib_send_send_video_v2(sender, &asBgra); }), 40.0);
  facade->ClearVideoInputPreview();

  // A live object without sound has no channels.
  props.withAudio = false;
  zeTexObj* silent = facade->AllocLiveVideoPlayer(&props);
  ASSERT_NE(silent, nullptr);
  EXPECT_EQ(silent->GetAudioChannelCount(), 0);

  // The source goes while receivers are connected to it: the host hears of it.
  NDIlib_send_destroy(sender);
  EXPECT_TRUE(
      Eventually([&] { return RunFrames(1) && Notices("Stage Camera", kDeviceRemoved) == 1; }, 20000));
  EXPECT_EQ(Listed("Stage Camera"), nullptr);

  facade->ReleaseObject(silent);
  RunFrames(2);
  Destroy();
}

TEST_F(FacadeNetworkInputs, ADeckLinkPortShowsUYVYAndBGRAFramesWithSixteenChannels) {
  const dl::CardSpec spec =
      CaptureCard("DeckLink Capture", 0x5c1, kWidth, kHeight, dl::FourCC('q', '1', '8', '0'),
                  {{dl::kConnectionSDI, dl::kPixelYUV8}, {dl::kConnectionHDMI, dl::kPixelBGRA}});
  dl::IDeckLink* card = dl::Discovery::Instance().AddCard(spec);
  Start();
  zeBaseInput* listed = Listed("5c1");
  ASSERT_NE(listed, nullptr) << "cards present at start are listed by then";
  EXPECT_EQ(listed->GetType(), kInputDeckLink);
  EXPECT_EQ(listed->GetName(), "DeckLink Capture");

  _prerollLiveVideoProps props;
  props.deviceID = "5c1";
  props.withAudio = true;
  zeTexObj* object = facade->AllocLiveVideoPlayer(&props);
  ASSERT_NE(object, nullptr);
  EXPECT_EQ(object->GetAudioChannelCount(), 16);
  EXPECT_EQ(object->width, kWidth) << "attached at the size of the mode the card captures";
  const dl::CardView view = dl::Discovery::Instance().View(card);
  ASSERT_FALSE(view.inputEnables.empty());
  EXPECT_EQ(view.inputEnables.back()[1], dl::kPixelYUV8);
  EXPECT_EQ(view.audioInputEnables, std::vector<uint32_t>{16});

  dl::InputFrame yuvFrame;
  yuvFrame.width = kWidth;
  yuvFrame.height = kHeight;
  yuvFrame.rowBytes = kWidth * 2;
  yuvFrame.pixelFormat = dl::kPixelYUV8;
  yuvFrame.bytes = uyvy;
  dl::InputFrame bgraFrame = yuvFrame;
  bgraFrame.rowBytes = kWidth * 4;
  bgraFrame.pixelFormat = dl::kPixelBGRA;
  bgraFrame.bytes = bgra;
  dl::InputAudio sound;
  sound.frames = 1600;
  sound.samples.assign(static_cast<size_t>(sound.frames) * 16, 0);
  for (int64_t i = 0; i < sound.frames; ++i) {
    for (int channel = 0; channel < 16; ++channel) {
      sound.samples[static_cast<size_t>(i * 16 + channel)] =
          static_cast<int16_t>(8000 * std::sin(2.0 * M_PI * 1000.0 * static_cast<double>(i) / 48000.0));
    }
  }
  const auto feed = [&](const dl::InputFrame& frame) {
    return [&] { EXPECT_TRUE(dl::Discovery::Instance().FeedInput(card, &frame, &sound)); };
  };
  Preview(object, "5c1");
  EXPECT_GE(ShowUntilMatching(uyvyAsBgra, feed(yuvFrame)), 40.0);
  EXPECT_GE(ShowUntilMatching(bgra, feed(bgraFrame)), 40.0);

  // Unplugged while capturing: unavailable, nothing more delivered, no crash.
  dl::Discovery::Instance().RemoveCard(card);
  EXPECT_EQ(Notices("5c1", kDeviceRemoved), 1u);
  EXPECT_FALSE(dl::Discovery::Instance().FeedInput(card, &yuvFrame, &sound));
  facade->ClearVideoInputPreview();
  RunFrames(2);
}

TEST_F(FacadeNetworkInputs, AnNDIOutputIsPlacedAgainInAnotherMode) {
  Start();
  zeIOMode half;
  half.width = 960;
  half.height = 540;
  half.frameRate = 30.0f;
  half.fieldDominance = kFieldProgressive;
  zeBaseOutput* output = nullptr;
  // Its sound device joins the running mixer, whose thread waits on the clock.
  ASSERT_TRUE(OnCaller([&] { output = facade->CreateNDI("Mode Change", half, nullptr); }));
  ASSERT_NE(output, nullptr);
  ASSERT_TRUE(OnCaller([&] {
    facade->SetOutputs(2, [&] {
      facade->SetOutput(0, 0, facade->MainOutput(), 0, nullptr, 0, 0, 0, 0, kAlphaKeyNone, {});
      facade->SetOutput(1, 1, output, 0, &half, 0, 0, 0, 0, kAlphaKeyNone, {});
    });
  }));
  facade->SetNDIOutputMode(nullptr, half);
  EXPECT_EQ(
      log.Count("ZE_ASSERT void zeBHRender::SetNDIOutputMode(const char *, const zeIOMode &): deviceID null"),
      1);
  zeIOMode hd = half;
  hd.width = 1280;
  hd.height = 720;
  ASSERT_TRUE(OnCaller([&] { facade->SetNDIOutputMode("ndi:Mode Change", hd); }));
  ASSERT_TRUE(Eventually([&] { return RunFrames(1) && output->GetMode(0)->width == 1280; }, 20000));
  EXPECT_EQ(output->GetMode(0)->height, 720);
  EXPECT_EQ(facade->GetOutput(1), output) << "at the same index";
  // An identifier the table does not hold changes nothing.
  ASSERT_TRUE(OnCaller([&] { facade->SetNDIOutputMode("ndi:Nobody", half); }));
  EXPECT_EQ(output->GetMode(0)->width, 1280);
  ASSERT_TRUE(OnCaller([&] {
    facade->SetOutputs(
        1, [&] { facade->SetOutput(0, 0, facade->MainOutput(), 0, nullptr, 0, 0, 0, 0, kAlphaKeyNone, {}); });
  }));
  ASSERT_TRUE(OnCaller([&] { facade->RemoveOutput(output); }));
}

}  // namespace
