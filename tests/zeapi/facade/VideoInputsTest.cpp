// Video inputs through the facade on lavfi test devices in a device folder of the test's own: the
// list, the slots (set, removed at the next frame start, saved and switched, out of range), a node
// unplugged and plugged in again, live video objects on a device or on a slot, and a slide's live
// video element showing its slot's picture on the main output as ffmpeg makes it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "FacadeFixture.h"
#include "MediaChecks.h"
#include "support/ScratchDir.h"
#include "zeapi/input/zeBaseInput.h"
#include "zeapi/input/zeDShowDevices.h"
#include "zeapi/input/zeInputFinder.h"
#include "zeapi/public/zeEngine.h"
#include "zeapi/slide/zeInputRenderer.h"
#include "zeapi/slide/zeTexObjInput.h"

namespace {

struct Notice {
  zeDeviceType type;
  uint32_t flags;
};

class FacadeVideoInputs : public FacadeTest {
 protected:
  void SetUp() override {
    setenv("TAV_VIDEO_DEVICE_DIR", dir_.path().c_str(), 1);
    std::string devices = "video90:testsrc2=size=160x120:rate=30\nvideo91:testsrc=size=160x120:rate=30";
    if (!stillDevice_.empty()) devices += "\nvideo92:" + stillDevice_;
    setenv(DirectShow::kTestDevicesVariable, devices.c_str(), 1);
    dir_.Write("video90", "");
    dir_.Write("video91", "");
    if (!stillDevice_.empty()) dir_.Write("video92", "");
    StartRunning();
    facade->AddConfigurationChangeObserver(this, &FacadeVideoInputs::Observe);
  }
  void TearDown() override {
    facade->RemoveConfigurationChangeObserver(this);
    FacadeTest::TearDown();
    unsetenv(DirectShow::kTestDevicesVariable);
    unsetenv("TAV_VIDEO_DEVICE_DIR");
  }
  static void Observe(const void* self, zeDeviceType type, void*, zeDeviceChangeFlags flags) {
    auto* test = const_cast<FacadeVideoInputs*>(static_cast<const FacadeVideoInputs*>(self));
    std::lock_guard lock(test->noticeLock_);
    test->notices_.push_back({type, flags});
  }
  size_t NoticeCount() {
    std::lock_guard lock(noticeLock_);
    return notices_.size();
  }
  std::string Node(const char* name) { return (dir_ / name).string(); }
  IBHRender::VideoInput Input(int slot, const std::string& id) {
    IBHRender::VideoInput input;
    input.renderIndex = slot;
    input.deviceID = id;
    return input;
  }
  // The video input the slot's renderer holds now.
  zeBaseInput* SlotInput(int slot) {
    zeLiveInputs::Slot held(facade->LiveInputs(), slot);
    return held.get() != nullptr ? held.get()->GetVideoInput() : nullptr;
  }

  tavtest::ScratchDir dir_;
  // A third device's lavfi graph (video92), for tests that set one before SetUp.
  std::string stillDevice_;
  // A live object of the first test device, and its trigger at the device's own size.
  _prerollLiveVideoProps video90 = [this] {
    _prerollLiveVideoProps props;
    props.deviceID = Node("video90");
    return props;
  }();
  _triggerProps fullSize = [] {
    _triggerProps trigger;
    trigger.width = 160;
    trigger.height = 120;
    return trigger;
  }();
  std::mutex noticeLock_;
  std::vector<Notice> notices_;
};

TEST_F(FacadeVideoInputs, ListsTheDevicesAndFillsSlots) {
  EXPECT_EQ(facade->RefreshVideoInputs(), 2);
  ASSERT_NE(facade->GetVideoInput(0), nullptr);
  EXPECT_EQ(facade->GetVideoInput(0)->GetUUID(), Node("video90"));
  EXPECT_EQ(facade->GetVideoInput(2), nullptr);

  const IBHRender::VideoInputInfo none = facade->GetVideoInputInfo(5);
  EXPECT_EQ(none.width, 0);
  EXPECT_EQ(none.frameRate, 0.0f);

  facade->SetVideoInput(Input(0, Node("video90")));
  facade->SetVideoInput(Input(1, Node("video91")));
  zeBaseInput* first = SlotInput(0);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->GetUUID(), Node("video90"));
  EXPECT_NE(first, facade->GetVideoInput(0)) << "the slot holds a capture object, not the list's descriptor";
  EXPECT_FLOAT_EQ(facade->GetVideoInputInfo(0).frameRate, 30.0f);

  facade->StartUpdateInputs();
  facade->SwitchVideoInput(1, 0);
  facade->SwitchVideoInput(0, 1);
  EXPECT_EQ(SlotInput(0)->GetUUID(), Node("video91"));
  EXPECT_EQ(SlotInput(1), first) << "each takes what the other had at the snapshot";

  facade->RemoveVideoInput(1);
  EXPECT_NE(SlotInput(1), nullptr) << "a removal waits for the next frame start";
  ASSERT_TRUE(RunFrames(2));
  EXPECT_EQ(SlotInput(1), nullptr);
  // Slot 1's device (the second) had its one reference from slot 1; slot 0 showed it after the
  // switch and lets it go with it.
  EXPECT_EQ(SlotInput(0), nullptr);

  facade->SetVideoInput(Input(64, Node("video90")));
  facade->SwitchVideoInput(-1, 0);
  EXPECT_EQ(log.Count("Video input slot 64 is outside 0 to 63"), 1);
  EXPECT_EQ(log.Count("Video input slots -1 and 0 must lie in 0 to 63"), 1);
}

// The facade makes a listed input's device object with the maker its kind registered with the input
// lists (here the capture devices' own, wrapped); a maker that fails leaves the slot empty.
TEST_F(FacadeVideoInputs, AnInputIsMadeByItsKindsRegisteredMaker) {
  ASSERT_EQ(facade->RefreshVideoInputs(), 2);
  struct Made {
    int calls = 0;
    zeBaseInput* device = nullptr;
    bool fail = false;
  } made;
  zeInputFinder::DeviceMaker own;
  own = zeInputFinder::RegisterDeviceMaker(
      kInputDirectShowVideo, [&](zeBaseInput& listed, const std::string& id, const zeInputFinder& video) {
        ++made.calls;
        made.device = made.fail ? nullptr : own(listed, id, video);
        return made.device;
      });
  ASSERT_TRUE(own) << "the capture devices register their maker";
  made.fail = true;
  facade->SetVideoInput(Input(0, Node("video91")));
  EXPECT_EQ(made.calls, 1);
  EXPECT_EQ(SlotInput(0), nullptr) << "no device object, nothing in the slot";
  made.fail = false;
  facade->SetVideoInput(Input(1, Node("video90")));
  EXPECT_EQ(made.calls, 2);
  ASSERT_NE(made.device, nullptr);
  EXPECT_EQ(SlotInput(1), made.device);
  EXPECT_EQ(made.device->GetUUID(), Node("video90"));
  zeInputFinder::RegisterDeviceMaker(kInputDirectShowVideo, own);
}

TEST_F(FacadeVideoInputs, AnUnpluggedNodeLeavesItsSlotAndComesBack) {
  facade->SetVideoInput(Input(0, Node("video90")));
  ASSERT_NE(SlotInput(0), nullptr);
  std::filesystem::remove(Node("video90"));
  ASSERT_TRUE(Eventually([&] { return NoticeCount() >= 1; }, 10000));
  ASSERT_TRUE(Eventually([&] { return RunFrames(1) && SlotInput(0) == nullptr; }, 20000));
  {
    std::lock_guard lock(noticeLock_);
    EXPECT_EQ(notices_[0].type, kDeviceTypeVideoInput);
    EXPECT_EQ(notices_[0].flags, kDeviceRemoved);
  }
  dir_.Write("video90", "");
  ASSERT_TRUE(Eventually([&] { return NoticeCount() >= 2; }, 10000));
  zeBaseInput* back = SlotInput(0);
  ASSERT_NE(back, nullptr) << "the slot takes the device again";
  EXPECT_EQ(back->GetUUID(), Node("video90"));
}

TEST_F(FacadeVideoInputs, LiveVideoObjectsOnADeviceOrOnASlot) {
  _prerollLiveVideoProps props;
  props.deviceID = Node("video90");
  zeTexObj* byDevice = facade->AllocLiveVideoPlayer(&props);
  ASSERT_NE(byDevice, nullptr);
  auto* direct = dynamic_cast<zeTexObjDirect*>(byDevice);
  ASSERT_NE(direct, nullptr);
  ASSERT_NE(direct->GetInputRenderer(), nullptr);
  EXPECT_EQ(direct->GetInputRenderer()->GetVideoInput()->GetUUID(), Node("video90"));

  props.deviceID = "no such device";
  EXPECT_EQ(facade->AllocLiveVideoPlayer(&props), nullptr);

  const int invalid = log.Count("GetAVInputDevice invalid param");
  props.deviceID = "useIndex";
  props.renderIndex = 7;
  zeTexObj* bySlot = facade->AllocLiveVideoPlayer(&props);
  ASSERT_NE(bySlot, nullptr);
  EXPECT_EQ(log.Count("GetAVInputDevice invalid param"), invalid + 1) << "the slot got an empty renderer";
  EXPECT_EQ(bySlot->width, 1280);
  EXPECT_EQ(bySlot->height, 720);
  for (zeTexObj* object : {byDevice, bySlot}) {
    object->ReleaseGfxResources();
    delete object;
  }
}

// The preview grid of the compositor takes one live object per device the core names, replaces them
// all with the next list, keeps no more than fifteen and lets them all go at its end.
TEST_F(FacadeVideoInputs, TheLivePreviewGridTakesOneObjectPerDeviceUpToFifteen) {
  std::vector<videoInputDevice> devices(17);
  for (size_t i = 0; i < devices.size(); ++i) devices[i].deviceID = Node(i % 2 != 0 ? "video91" : "video90");
  devices[3].deviceID = "no such device";
  zeTexObjRenderer* compositor = facade->Renderer();
  facade->SetInputDevicesForLiveVideoPreview(devices.data(), 4);
  EXPECT_EQ(compositor->LivePreviewCount(), 3);
  const zeRect<int> frames[] = {{0, 0, 160, 120}, {160, 0, 160, 120}};
  facade->SetFramesForLiveVideoPreview(frames, 2);
  ASSERT_TRUE(RunFrames(2));
  for (const auto& [count, shown] : {std::pair{17, 15}, {16, 15}, {2, 2}}) {
    facade->SetInputDevicesForLiveVideoPreview(devices.data(), count);
    EXPECT_EQ(compositor->LivePreviewCount(), shown) << count;
    ASSERT_TRUE(RunFrames(2));
  }
  facade->EndLiveVideoPreview();
  EXPECT_EQ(compositor->LivePreviewCount(), 0);
  ASSERT_TRUE(RunFrames(2));
}

// Screen-mirroring receivers join the video list as inputs of their own kind, leave it (inactive,
// told as removed) when a list no longer names them, and come back as the same inputs, ids matched
// without regard to case.
TEST_F(FacadeVideoInputs, ReceiversComeAndGoWithTheirList) {
  ASSERT_EQ(facade->RefreshVideoInputs(), 2);
  const size_t before = NoticeCount();
  facade->SetBeamwayInputs({{"AIR-1", "Studio Mirror"}, {"air-2", "Hall Mirror"}});
  zeBaseInput* first = facade->GetVideoInput(2);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->GetUUID(), "AIR-1");
  EXPECT_EQ(first->GetType(), kInputAirPlay);
  ASSERT_NE(facade->GetVideoInput(3), nullptr);
  EXPECT_EQ(NoticeCount(), before + 2);

  facade->SetBeamwayInputs({{"air-2", "Hall Mirror"}});
  EXPECT_EQ(facade->GetVideoInput(2)->GetUUID(), "air-2") << "the first receiver is inactive";
  EXPECT_EQ(facade->GetVideoInput(3), nullptr);
  EXPECT_EQ(NoticeCount(), before + 3);
  facade->SetBeamwayInputs({{"air-2", "Hall Mirror"}});
  EXPECT_EQ(NoticeCount(), before + 3) << "an active receiver named again changes nothing";

  facade->SetBeamwayInputs({});
  EXPECT_EQ(facade->GetVideoInput(2), nullptr);
  facade->SetBeamwayInputs({{"air-1", "Studio Mirror"}});
  EXPECT_EQ(facade->GetVideoInput(2), first) << "the same input, active again";
  EXPECT_EQ(NoticeCount(), before + 5);
}

TEST_F(FacadeVideoInputs, ALiveObjectLeftOnItsLayerGoesWithTheEngine) {
  zeTexObj* object = facade->AllocLiveVideoPlayer(&video90);
  ASSERT_NE(object, nullptr);
  ASSERT_EQ(facade->TriggerObject(object, 3, 0, &fullSize, std::nullopt, {}), 0);
  ASSERT_TRUE(RunFrames(3));
  // The engine goes first (TearDown): the compositor releases the object after the devices went.
}

// With no view of the preview, a snapshot of the previewed input still shows the input's picture (it was
// blank: the object followed its input only while a view drew it).
TEST_F(FacadeVideoInputs, ASnapshotOfThePreviewedInputShowsItsPictureWithoutAView) {
  zeTexObj* object = facade->AllocLiveVideoPlayer(&video90);
  ASSERT_NE(object, nullptr);
  ASSERT_NE(facade->TriggerLiveVideoInputPreview(object, &video90, &fullSize), nullptr);
  std::vector<uint8_t> pixels(160 * 120 * 4);
  // testsrc2 shows many colours on an opaque picture; a blank snapshot has one, transparent.
  const auto pictured = [&] {
    std::set<uint32_t> colours;
    size_t opaque = 0;
    for (size_t i = 0; i < pixels.size(); i += 4) {
      colours.insert(pixels[i] | pixels[i + 1] << 8 | pixels[i + 2] << 16);
      opaque += pixels[i + 3] == 255;
    }
    return colours.size() > 16 && opaque == pixels.size() / 4;
  };
  EXPECT_TRUE(Eventually(
      [&] {
        RunFrames(1);
        bool taken = false;  // the snapshot is drawn by a frame: asked on a thread of its own
        OnCaller([&] {
          taken = zeSnapshotShownObject(*facade, kShownVideoInputPreview, 160, 120, static_cast<zeFlipMode>(0), 0,
                                        nullptr, pixels.data());
        });
        return taken && pictured();
      },
      20000));
  facade->ClearVideoInputPreview();
  ASSERT_TRUE(RunFrames(2));
}

TEST_F(FacadeVideoInputs, ASlideLiveVideoElementSharesItsSlotsRenderer) {
  facade->SetVideoInput(Input(2, Node("video90")));
  zeTexObj* slide = facade->CreateSlide(1920, 1080, static_cast<zeScaleMode>(1));
  ASSERT_NE(slide, nullptr);
  zeSlideLiveVideoElement element;
  element.inputIndex = 2;
  element.width = 640;
  element.height = 360;
  EXPECT_EQ(facade->CreateSlideLiveVideoElement(slide, nullptr, {}, false), nullptr);
  zeTexObj* object = facade->CreateSlideLiveVideoElement(slide, &element, {}, true);
  ASSERT_NE(object, nullptr);
  auto* direct = dynamic_cast<zeTexObjDirect*>(object);
  ASSERT_NE(direct, nullptr);
  const zeInputRenderer* slot = zeLiveInputs::Slot(facade->LiveInputs(), 2).get();
  EXPECT_EQ(direct->GetInputRenderer(), slot);
  EXPECT_EQ(object->width, 640);
  EXPECT_TRUE(object->IsConsideredForegroundForAudioInput());
  facade->ReleaseObject(slide);
}

// A still picture (SMPTE bars, given as RGB) from a test device in slot 3, shown by a slide's live
// video element of the device's own size on the main output.
class FacadeLiveVideoElement : public FacadeVideoInputs {
 protected:
  static constexpr int kOutW = 1920, kOutH = 1080, kW = 320, kH = 180, kX = 640, kY = 360;
  static constexpr const char* kGraph = "smptebars=size=320x180:rate=30,format=rgb24";
  FacadeLiveVideoElement() { stillDevice_ = kGraph; }
  // The element `times` the picture's size in `scaleMode`, through a mask of its size opaque over its top
  // half when `halfMask` (black below it then, the slide's background): the box on the output against
  // ffmpeg's bars, scaled by ffmpeg as well.
  void ShowsTheBars(int scaleMode, bool halfMask, int times = 1);
};

void FacadeLiveVideoElement::ShowsTheBars(int scaleMode, bool halfMask, int times) {
  const int bw = kW * times, bh = kH * times;
  tavtest::ScratchDir scratch;
  const std::string raw = (scratch / "bars.rgba").string();
  const std::string graph = std::string(kGraph) + ",scale=" + std::to_string(bw) + ":" + std::to_string(bh);
  const auto made = tavtest::RunCommand("ffmpeg -v error -y -nostdin -f lavfi -i '" + graph +
                                        "' -frames:v 1 -f rawvideo -pix_fmt rgba '" + raw + "' 2>&1");
  ASSERT_EQ(made.exit_code, 0) << made.output;
  std::ifstream in(raw, std::ios::binary);
  const std::vector<uint8_t> bars((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_EQ(bars.size(), static_cast<size_t>(bw) * bh * 4);
  // The rows at the mask's edge are left out.
  const auto compared = [&](int y) { return !halfMask || std::abs(y - bh / 2) >= 2; };
  std::vector<uint8_t> want;
  for (int y = 0; y < bh; ++y) {
    if (!compared(y)) continue;
    const auto row = bars.begin() + static_cast<size_t>(y) * bw * 4;
    if (halfMask && y >= bh / 2) {
      for (int x = 0; x < bw; ++x) want.insert(want.end(), {0, 0, 0, 255});
    } else {
      want.insert(want.end(), row, row + bw * 4);
    }
  }

  zeDVIOutput* main = ShowLayersOnTheMainOutput();
  ASSERT_NE(main, nullptr);
  facade->SetVideoInput(Input(3, Node("video92")));
  zeTexObj* slide = facade->CreateSlide(kOutW, kOutH, static_cast<zeScaleMode>(1));
  ASSERT_NE(slide, nullptr);
  zeSlideLiveVideoElement element;
  element.inputIndex = 3;
  element.x = kX;
  element.y = kY;
  element.width = static_cast<float>(bw);
  element.height = static_cast<float>(bh);
  element.scaleMode = scaleMode;
  // The free mode places the picture where the core puts it: here over the whole element.
  if (scaleMode == 2) element.customBounds[2] = static_cast<float>(bw), element.customBounds[3] = static_cast<float>(bh);
  zeTexObj* object = facade->CreateSlideLiveVideoElement(slide, &element, {}, false);
  ASSERT_NE(object, nullptr);
  if (halfMask) {
    facade->LockBuffer(object, kX, kY, bw, bh, false, false, [](int mw, int mh, void* pixels) {
      const size_t opaque = static_cast<size_t>(mw) * (mh / 2);
      std::fill_n(static_cast<uint32_t*>(pixels), opaque, 0xFFFFFFFFu);
      std::fill_n(static_cast<uint32_t*>(pixels) + opaque, static_cast<size_t>(mw) * mh - opaque, 0u);
    });
  }
  ASSERT_EQ(facade->TriggerSlide(slide, 2, 0, {0, 0, 0, 1}, std::nullopt, 0.0), 0);
  // The box on the output, against the bars (and black around it).
  std::vector<uint8_t> box;
  const auto boxShown = [&] {
    int w = 0, h = 0;
    const std::vector<uint8_t> picture = main->GetWindow() ? main->GetWindow()->LastPicture(&w, &h)
                                                           : std::vector<uint8_t>{};
    if (w != kOutW || h != kOutH) return false;
    box.clear();
    for (int y = 0; y < bh; ++y) {
      if (!compared(y)) continue;
      const auto row = picture.begin() + (static_cast<size_t>(kY + y) * kOutW + kX) * 4;
      box.insert(box.end(), row, row + bw * 4);
    }
    // Scaled, the bars' edges are filtered their own way.
    return mediatest::Psnr(box, want) >= (times == 1 ? 40.0 : 30.0);
  };
  EXPECT_TRUE(Eventually([&] { return RunFrames(1) && boxShown(); }))
      << "PSNR " << mediatest::Psnr(box, want);
}

TEST_F(FacadeLiveVideoElement, ShowsItsInputsPictureAsFFmpegMakesIt) { ShowsTheBars(1, false); }

// Its mask lies on the picture upright and at the element's size, also when the element is larger than its
// input's picture (the mask read at the picture's texels showed the picture whole).
TEST_F(FacadeLiveVideoElement, AHalfMaskShowsTheTopOfAFittedPicture) { ShowsTheBars(0, true); }
TEST_F(FacadeLiveVideoElement, AHalfMaskShowsTheTopOfAFilledPicture) { ShowsTheBars(1, true); }
TEST_F(FacadeLiveVideoElement, AHalfMaskShowsTheTopOfAPictureTwiceItsSize) { ShowsTheBars(1, true, 2); }
TEST_F(FacadeLiveVideoElement, AHalfMaskShowsTheTopOfAFreelyPlacedPicture) { ShowsTheBars(2, true, 2); }

}  // namespace
