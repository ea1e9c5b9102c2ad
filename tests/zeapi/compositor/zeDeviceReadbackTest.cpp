// Outputs that send their frames to a device, on the compositor: an NDI output's frames go through
// the readback to its sender and reach a receiver on the loopback runtime, and a DeckLink output's
// frames reach the virtual card, byte for byte as BGRA with a key, and as FFmpeg's BT.709 4:2:2 of
// the same picture without one.
#include <atomic>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <thread>
#include <vector>

#include "CompositorFixture.h"
#include "GeometryFixtures.h"
#include "platform/decklink/DeckLink.h"
#include "platform/ndi/NdiRuntime.h"
#include "support/Command.h"
#include "support/ScratchDir.h"
#include "zeapi/compositor/driver/zeFrameDriver.h"
#include "zeapi/devices/decklink/zeDecklinkOutput.h"
#include "zeapi/devices/ndi/zeNDIOutput.h"
#include "zeapi/texobj/zeTexObj.h"

namespace {

constexpr int kSendWidth = 640, kSendHeight = 360;
// Four flat quadrants, BGRA words.
constexpr uint32_t kQuadrants[4] = {0xFF2040C0u, 0xFFC04020u, 0xFF20C040u, 0xFF808080u};

class DeviceReadbackTest : public CompositorTest {
 protected:
  // The picture fills one 640 x 360 display shown by the NDI output.
  void Show(zeBaseOutput& output, ScreenAlphaKeyMode key) {
    Make();
    driver = std::make_unique<zeSteppedFrameDriver>(*renderer, &*clock);
    renderer->SetOutputsBegin(1);
    renderer->SetOutput(0, 0, &output, 0, output.GetMode(0), 0, 0, 0, 0, key, {});
    renderer->SetOutputsEnd();
    renderer->Restart();
    const _displayProps display = geomtest::Display("N0", kSendWidth, kSendHeight);
    renderer->SetDisplays(1, &display);
    _screenProps screen;
    std::strcpy(screen.name, "N0");
    screen.rect = screen.workspaceRect = {0, 0, kSendWidth, kSendHeight};
    screen.pivot[0] = kSendWidth / 2.0f, screen.pivot[1] = kSendHeight / 2.0f;
    renderer->SetScreens(1, &screen, 1);
    renderer->SetNumLayers(2);
    _targetProps props;
    props.rect = {0, 0, kSendWidth, kSendHeight};
    props.pivot[0] = kSendWidth / 2.0f, props.pivot[1] = kSendHeight / 2.0f;
    props.srcRect = {0, 0, 100, 100};
    props.srcSize[0] = props.srcSize[1] = 100;
    renderer->SetLayerTargets(0, {props});
    driver->Frame();
    std::vector<uint32_t> pixels(32 * 18);
    for (int y = 0; y < 18; ++y)
      for (int x = 0; x < 32; ++x) pixels[y * 32 + x] = kQuadrants[(y < 9 ? 0 : 2) + (x < 16 ? 0 : 1)];
    auto* object = new zeTexObj(renderer->GfxDevice());
    object->Create(reinterpret_cast<const unsigned char*>(pixels.data()), 0, 0, 32, 18, 0.0f, 32, 18, 0);
    ASSERT_EQ(renderer->AddToLayer(0, 0, object), 0);
    ASSERT_TRUE(Eventually([&] { return renderer->Stage().ReadyObjectCount() == 1; }));
  }
  // The last video frame the receiver got after some frames, its bytes copied.
  std::vector<uint8_t> Received(NDIlib_recv_instance_t receiver, NDIlib_video_frame_v2_t* last) {
    std::vector<uint8_t> bytes;
    for (int i = 0; i < 12; ++i) {
      driver->Frame();
      NDIlib_video_frame_v2_t video;
      while (NDIlib_recv_capture_v3(receiver, &video, nullptr, nullptr, 0) == NDIlib_frame_type_video) {
        *last = video;
        bytes.assign(video.data, video.data + static_cast<size_t>(video.stride) * video.yres);
        last->data = nullptr;
        NDIlib_recv_free_video_v2(receiver, &video);
      }
    }
    return bytes;
  }
  // The compositor goes first. The sender's thread may be waiting for a frame time with a frame in hand,
  // the compositor's readback for room in the sender's queue, and the compositor's end takes its readbacks
  // back from the sender: time moves until all of it is done (standing still, it waited for ever).
  void End(zeNDIOutput& output) {
    std::atomic<bool> stopped{false};
    std::thread ticker([&] {
      while (!stopped) {
        clock->AdvanceMs(1);
        std::this_thread::yield();
      }
    });
    EXPECT_TRUE(driver->Stop(true));
    driver.reset();
    renderer.reset();
    output.Stop();
    stopped = true;
    ticker.join();
  }
  std::unique_ptr<zeSteppedFrameDriver> driver;
};

zeIOMode SendMode() {
  zeIOMode mode;
  mode.width = kSendWidth;
  mode.height = kSendHeight;
  mode.frameRate = 60.0f;
  mode.fieldDominance = kFieldProgressive;
  return mode;
}

// Pixels of the flat parts of the quadrants that differ from the picture (borders are filtered).
int WrongQuadrantPixels(const std::vector<uint8_t>& bgra) {
  int wrong = 0;
  for (int y = 0; y < kSendHeight; ++y) {
    for (int x = 0; x < kSendWidth; ++x) {
      if (std::abs(x - kSendWidth / 2) < 24 || std::abs(y - kSendHeight / 2) < 24) continue;
      const uint32_t word = kQuadrants[(y < kSendHeight / 2 ? 0 : 2) + (x < kSendWidth / 2 ? 0 : 1)];
      uint32_t got = 0;
      std::memcpy(&got, &bgra[(static_cast<size_t>(y) * kSendWidth + x) * 4], 4);
      if (got != word && wrong++ < 5) ADD_FAILURE() << x << "," << y << ": " << std::hex << got << " for " << word;
    }
  }
  return wrong;
}

// The PSNR of 4:2:2 bytes against FFmpeg's BT.709 limited-range conversion of the BGRA picture.
double PsnrAgainstFfmpeg(const std::vector<uint8_t>& bgra, const std::vector<uint8_t>& uyvy) {
  tavtest::ScratchDir dir;
  const std::string in = dir.path().string() + "/in.bgra", out = dir.path().string() + "/out.uyvy";
  std::ofstream(in, std::ios::binary).write(reinterpret_cast<const char*>(bgra.data()), static_cast<std::streamsize>(bgra.size()));
  const auto run = tavtest::RunCommand("ffmpeg -v error -y -f rawvideo -pix_fmt bgra -s 640x360 -i " + in +
                                       " -vf scale=out_color_matrix=bt709:out_range=tv,format=uyvy422 -f rawvideo " + out);
  EXPECT_EQ(run.exit_code, 0) << run.output;
  std::ifstream file(out, std::ios::binary);
  const std::vector<uint8_t> theirs((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  if (theirs.size() != uyvy.size()) return 0.0;
  double squares = 0.0;
  for (size_t i = 0; i < uyvy.size(); ++i) squares += std::pow(static_cast<double>(uyvy[i]) - theirs[i], 2.0);
  const double mse = squares / static_cast<double>(uyvy.size());
  return mse == 0.0 ? 99.0 : 10.0 * std::log10(255.0 * 255.0 / mse);
}

TEST_F(DeviceReadbackTest, AKeyedNDIOutputSendsThePictureAsBgraAndAnUnkeyedOneAsFfmpegsBt709) {
  struct Case {
    const char* name;
    ScreenAlphaKeyMode key;
    uint32_t fourCC;
    int bytesPerPixel;
  };
  const Case cases[] = {{"readback.keyed", kAlphaKeyPremultiplied, kNdiFourCCBGRA, 4},
                        {"readback.plain", kAlphaKeyNone, kNdiFourCCUYVY, 2}};
  std::vector<uint8_t> received[2];
  for (int k = 0; k < 2; ++k) {
    const Case& c = cases[k];
    zeNDIOutput output(nullptr);
    ASSERT_EQ(output.CreateSender(c.name, nullptr, SendMode()), 0);
    NDIlib_recv_create_v3_t settings;
    settings.source.name = c.name;
    NDIlib_recv_instance_t receiver = NDIlib_recv_create_v3(&settings);
    Show(output, c.key);
    NDIlib_video_frame_v2_t video;
    received[k] = Received(receiver, &video);
    EXPECT_EQ(video.fourCC, c.fourCC);
    EXPECT_EQ(video.xres, kSendWidth);
    EXPECT_EQ(video.stride, kSendWidth * c.bytesPerPixel);
    EXPECT_EQ(received[k].size(), static_cast<size_t>(kSendWidth) * c.bytesPerPixel * kSendHeight);
    NDIlib_recv_destroy(receiver);
    End(output);
  }
  ASSERT_EQ(received[0].size(), static_cast<size_t>(kSendWidth) * 4 * kSendHeight);
  EXPECT_EQ(WrongQuadrantPixels(received[0]), 0);
  EXPECT_GE(PsnrAgainstFfmpeg(received[0], received[1]), 45.0);
}

// After its preroll the card shows the frames the output drew: BGRA with a key, 4:2:2 without.
TEST_F(DeviceReadbackTest, ADeckLinkCardShowsThePictureAfterItsPreroll) {
  namespace dl = tavplatform::decklink;
  dl::CardSpec spec;
  spec.displayName = "Virtual SDI (readback)";
  spec.persistentId = 0xABC;
  spec.modes = {{"640x360p60", kSendWidth, kSendHeight, 1000, 60000, dl::kProgressive, dl::FourCC('t', 'e', 's', 't')}};
  dl::IDeckLink* card = dl::Discovery::Instance().AddCard(spec);
  std::vector<uint8_t> shown[2];
  const ScreenAlphaKeyMode keys[2] = {kAlphaKeyPremultiplied, kAlphaKeyNone};
  for (int k = 0; k < 2; ++k) {
    zeDecklinkOutput output;
    ASSERT_EQ(output.SetDevice(card), 0);
    Show(output, keys[k]);
    for (int i = 0; i < 16; ++i) driver->Frame();
    // The card's thread shows the frames due by now in its own time.
    dl::CardView view;
    EXPECT_TRUE(Eventually([&] {
      view = dl::Discovery::Instance().View(card);
      return !view.shown.empty() && view.shown.back().displayTime >= 4000;
    }));
    ASSERT_FALSE(view.shown.empty());
    const dl::ShownFrame& last = view.shown.back();
    EXPECT_GE(last.displayTime, 4000) << "past the preroll";
    EXPECT_EQ(last.pixelFormat, k == 0 ? dl::kPixelBGRA : dl::kPixelYUV8);
    EXPECT_EQ(last.rowBytes, kSendWidth * (k == 0 ? 4 : 2));
    shown[k] = last.bytes;
    EXPECT_TRUE(driver->Stop(true));
    driver.reset();
    renderer.reset();
    EXPECT_FALSE(dl::Discovery::Instance().View(card).playing);
  }
  ASSERT_EQ(shown[0].size(), static_cast<size_t>(kSendWidth) * 4 * kSendHeight);
  EXPECT_EQ(WrongQuadrantPixels(shown[0]), 0);
  EXPECT_GE(PsnrAgainstFfmpeg(shown[0], shown[1]), 45.0);
  dl::Discovery::Instance().Reset();
}

}  // namespace
