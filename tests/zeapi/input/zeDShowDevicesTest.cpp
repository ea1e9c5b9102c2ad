// Capture devices on scripted V4L2 nodes in a folder of plain files: which nodes are listed, their
// names, UUIDs and modes (formats × sizes × intervals, de-duplicated), and the finder's notices when
// nodes are created and removed.
#include <gtest/gtest.h>
#include <linux/videodev2.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "../base/LogCapture.h"
#include "ChangeRecorder.h"
#include "FakeVideoDevices.h"
#include "support/ScratchDir.h"
#include "zeapi/input/zeBaseInput.h"
#include "zeapi/input/zeDShowDevices.h"
#include "zeapi/input/zeDShowInputFinder.h"
#include "zeapi/input/zeInputFinder.h"

namespace {

using tavtest::FakeFormat;
using tavtest::FakeNode;
using tavtest::FakeSize;

constexpr uint32_t kYuyv = V4L2_PIX_FMT_YUYV;
constexpr uint32_t kUyvy = V4L2_PIX_FMT_UYVY;
constexpr uint32_t kRgb = V4L2_PIX_FMT_RGB24;
constexpr uint32_t kMjpg = V4L2_PIX_FMT_MJPEG;

DirectShow::CaptureMode Mode(int width, int height, float rate, zeIOPixelFormat format, int index) {
  DirectShow::CaptureMode mode;
  mode.mode.width = width;
  mode.mode.height = height;
  mode.mode.frameRate = rate;
  mode.mode.fieldDominance = kFieldProgressive;
  mode.mode.pixelFormat = format;
  mode.capabilityIndex = index;
  return mode;
}

struct DuplicateRow {
  const char* name;
  std::vector<DirectShow::CaptureMode> modes;
  std::vector<int> kept;  // capability indexes, in the order kept
};

class RemoveDuplicateModes : public testing::TestWithParam<DuplicateRow> {};

TEST_P(RemoveDuplicateModes, KeepsTheBestOfEachSizeInListOrder) {
  std::vector<DirectShow::CaptureMode> modes = GetParam().modes;
  DirectShow::RemoveDuplicateModes(modes);
  std::vector<int> kept;
  for (const DirectShow::CaptureMode& mode : modes) kept.push_back(mode.capabilityIndex);
  EXPECT_EQ(kept, GetParam().kept);
}

const float kUnbounded = INFINITY;

INSTANTIATE_TEST_SUITE_P(
    Rows, RemoveDuplicateModes,
    testing::Values(
        DuplicateRow{"HigherRateWins", {Mode(1920, 1080, 30, kPixelYUY2, 0), Mode(1920, 1080, 60, kPixelYUY2, 1)}, {1}},
        DuplicateRow{"AtEqualRatesRgbBeatsYuyv",
                     {Mode(1920, 1080, 30, kPixelYUY2, 0), Mode(1920, 1080, 30, kPixelRGB24, 1)},
                     {1}},
        DuplicateRow{"EqualsKeepTheFirst", {Mode(640, 480, 30, kPixelUYVY, 0), Mode(640, 480, 30, kPixelYUY2, 1)}, {0}},
        DuplicateRow{"UnboundedRateWins", {Mode(640, 480, 60, kPixelRGB24, 0), Mode(640, 480, kUnbounded, kPixelYUY2, 1)}, {1}},
        DuplicateRow{"SizesStayApartInListOrder",
                     {Mode(1280, 720, 30, kPixelYUY2, 0), Mode(640, 480, 30, kPixelYUY2, 1),
                      Mode(1280, 720, 60, kPixelYUY2, 2), Mode(640, 480, 15, kPixelYUY2, 3)},
                     {1, 2}},
        DuplicateRow{"WidthAloneSeparates", {Mode(640, 480, 30, kPixelYUY2, 0), Mode(641, 480, 30, kPixelYUY2, 1)}, {0, 1}}),
    [](const testing::TestParamInfo<DuplicateRow>& info) { return info.param.name; });

TEST(DirectShowNames, OnlyCardsWithInputsOfTheirOwnKindAreLeftOut) {
  struct Row {
    const char* name;
    bool listed;
  };
  for (const Row& row : {Row{"USB Camera", true}, Row{"My Blackmagic WDM Capture 2", false},
                         Row{"NewTek NDI Video", false}, Row{"Blackmagic UltraStudio Mini", false},
                         Row{"Decklink Quad", false}, Row{"DeckLink Quad", true}, Row{"", true}}) {
    EXPECT_EQ(DirectShow::IsListedName(row.name), row.listed) << row.name;
  }
}

TEST(DirectShowPixelFormats, CodesAndBytesAPixel) {
  struct Row {
    uint32_t fourcc;
    int format;
    int bytes;
  };
  for (const Row& row : {Row{kYuyv, 0, 2}, Row{kUyvy, 1, 2}, Row{kRgb, 2, 3}, Row{kMjpg, -1, 0}}) {
    EXPECT_EQ(DirectShow::PixelFormatOf(row.fourcc), row.format);
    EXPECT_EQ(DirectShow::BytesPerPixel(row.format), row.bytes);
  }
  EXPECT_EQ(DirectShow::BytesPerPixel(3), 0);
}

// A device folder of plain files whose nodes answer from the fake's tables.
class DeviceTree : public testing::Test {
 protected:
  void SetUp() override {
    setenv("TAV_VIDEO_DEVICE_DIR", dir_.path().c_str(), 1);
    unsetenv(DirectShow::kTestDevicesVariable);
  }
  void TearDown() override { unsetenv("TAV_VIDEO_DEVICE_DIR"); }

  std::string Plug(const std::string& node, FakeNode description) {
    const std::string path = (dir_ / node).string();
    devices_.Set(path, std::move(description));
    dir_.Write(node, "");
    return path;
  }
  std::vector<zeBaseInput*> Enumerate() {
    std::vector<zeBaseInput*> list;
    EXPECT_EQ(DirectShow::EnumerateDevices(DirectShow::DeviceKind::Video, list), 0);
    return list;
  }

  tavtest::ScratchDir dir_;
  tavtest::FakeVideoDevices devices_;
  tavplatform::capture::ScopedVideoDeviceIo scope_{devices_};
};

FakeNode Camera(const std::string& card) {
  FakeNode node;
  node.card = card;
  node.formats = {FakeFormat{kMjpg, {FakeSize{1920, 1080, {{1, 30}}}}},
                  FakeFormat{kYuyv, {FakeSize{1280, 720, {{1, 10}, {1, 5}}}, FakeSize{640, 480, {{1, 30}, {1, 15}}}}},
                  FakeFormat{kRgb, {FakeSize{640, 480, {{1, 30}}}}},
                  FakeFormat{kUyvy, {FakeSize{320, 240, {{1001, 30000}}}}}};
  return node;
}

TEST_F(DeviceTree, ListsCaptureNodesInNumberOrderWithTheirModes) {
  const std::string second = Plug("video10", Camera("Second Camera"));
  const std::string first = Plug("video2", Camera("First Camera"));
  FakeNode metadata = Camera("First Camera");
  metadata.capabilities = V4L2_CAP_META_CAPTURE;
  Plug("video3", metadata);
  Plug("video4", Camera("Blackmagic WDM Capture"));
  dir_.Write("media0", "");
  dir_.Write("video5", "");  // a node that does not answer

  LogCapture log;
  std::vector<zeBaseInput*> list = Enumerate();
  EXPECT_EQ(log.Count(kMessageTypeWarning, "Enumerating input devices"), 1u);
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0]->GetUUID(), first);
  EXPECT_EQ(list[0]->GetName(), "First Camera");
  EXPECT_EQ(list[1]->GetUUID(), second);
  for (zeBaseInput* input : list) {
    EXPECT_EQ(input->GetType(), kInputDirectShowVideo);
    EXPECT_TRUE(input->IsAvailable());
  }
  struct Expected {
    int width, height;
    float rate;
    zeIOPixelFormat format;
  };
  const std::vector<Expected> expected = {{1280, 720, 10.0f, kPixelYUY2},
                                          {640, 480, 30.0f, kPixelRGB24},
                                          {320, 240, 30000.0f / 1001.0f, kPixelUYVY}};
  ASSERT_EQ(list[0]->GetNumModes(), 3) << "MJPEG is not offered; one mode a size";
  for (int i = 0; i < 3; ++i) {
    const zeIOMode* mode = list[0]->GetMode(i);
    EXPECT_EQ(mode->width, expected[i].width);
    EXPECT_EQ(mode->height, expected[i].height);
    EXPECT_FLOAT_EQ(mode->frameRate, expected[i].rate);
    EXPECT_EQ(mode->pixelFormat, expected[i].format);
    EXPECT_EQ(mode->fieldDominance, kFieldProgressive);
    EXPECT_FALSE(mode->name.empty());
  }
  for (zeBaseInput* input : list) delete input;
}

TEST_F(DeviceTree, AnEmptyFolderListsNothing) { EXPECT_TRUE(Enumerate().empty()); }

TEST_F(DeviceTree, NodesCreatedAndRemovedBecomeArrivalsAndRemovals) {
  tavtest::ChangeRecorder recorder;
  LogCapture log;
  const std::string path = Plug("video0", Camera("Desk Camera"));
  zeInputFinder finder(&recorder, zeInputFinder::kModeVideo);
  EXPECT_EQ(finder.Refresh(), 1);
  ASSERT_TRUE(recorder.AwaitCount(1));
  zeBaseInput* listed = finder.FindInput(path);
  ASSERT_NE(listed, nullptr);
  EXPECT_EQ(log.Count(kMessageTypeInfo, "Added DirectShow \"Desk Camera\" input video device (ID:" + path + ")"), 1u);

  std::filesystem::remove(path);
  ASSERT_TRUE(recorder.AwaitCount(2));
  EXPECT_EQ(recorder.Notices()[1].flags, kDeviceRemoved);
  EXPECT_FALSE(listed->IsAvailable());

  dir_.Write("video0", "");
  ASSERT_TRUE(recorder.AwaitCount(3));
  // Logged after the removal notice, on the same thread as the arrival that followed.
  EXPECT_EQ(log.Count(kMessageTypeWarning, "Video input 'Desk Camera': DISABLED"), 1u);
  const tavtest::ChangeNotice back = recorder.Notices()[2];
  EXPECT_EQ(back.flags, kDeviceArrived);
  EXPECT_EQ(back.input, listed) << "the same descriptor comes back";
  EXPECT_EQ(finder.Refresh(), 1);

  // A second camera plugged in while the engine runs is found without a refresh.
  const std::string other = Plug("video1", Camera("Second Camera"));
  ASSERT_TRUE(recorder.AwaitCount(4));
  EXPECT_EQ(recorder.Notices()[3].input->GetUUID(), other);
  EXPECT_EQ(recorder.Notices().size(), 4u);
}

TEST_F(DeviceTree, TestDevicesAreListedWhileTheirNodeExists) {
  setenv(DirectShow::kTestDevicesVariable,
         "video90:testsrc2=size=320x240:rate=30\nbroken line\nvideo91:sine=frequency=1000", 1);
  EXPECT_TRUE(Enumerate().empty());
  dir_.Write("video90", "");
  dir_.Write("video91", "");
  std::vector<zeBaseInput*> list = Enumerate();
  ASSERT_EQ(list.size(), 1u) << "a graph without pictures is no video device";
  EXPECT_EQ(list[0]->GetUUID(), (dir_ / "video90").string());
  EXPECT_EQ(list[0]->GetName(), "Test Device video90");
  ASSERT_EQ(list[0]->GetNumModes(), 1);
  EXPECT_EQ(list[0]->GetMode(0)->width, 320);
  EXPECT_EQ(list[0]->GetMode(0)->height, 240);
  EXPECT_FLOAT_EQ(list[0]->GetMode(0)->frameRate, 30.0f);
  EXPECT_EQ(list[0]->GetMode(0)->pixelFormat, kPixelYUY2);
  for (zeBaseInput* input : list) delete input;
}

}  // namespace
