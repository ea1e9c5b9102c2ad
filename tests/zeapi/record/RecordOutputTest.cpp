// The record output on the OpenGL device (llvmpipe): GPU planes against FFmpeg's own BT.709
// conversion, audio pacing from its capture device, lost frames and status reports.
#include "zeapi/record/zeRecordOutput.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <utility>

#include "GLFixture.h"
#include "RecordFixture.h"
#include "support/Command.h"
#include "support/ScratchDir.h"
#include "zeapi/afx/zeAudioOutDevice.h"
#include "zeapi/base/zeARKMan.h"
#include "zeapi/gfx/font/zeFont.h"
#include "zeapi/gfx/device/zeRenderTexture.h"
#include "zeapi/record/zeMovIndex.h"
#include "zeapi/record/zeRecordFile.h"

namespace {

using Bytes = std::vector<uint8_t>;
constexpr int kWidth = 64, kHeight = 32;

Bytes Picture() {
  Bytes rgba(kWidth * kHeight * 4);
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      uint8_t* p = &rgba[(y * kWidth + x) * 4];
      p[0] = static_cast<uint8_t>(30 + x * 3);
      p[1] = static_cast<uint8_t>(220 - y * 5);
      p[2] = static_cast<uint8_t>(60 + (x + y) * 2);
      p[3] = 255;
    }
  }
  return rgba;
}

class RecordOutputTest : public GLTest {
 protected:
  void Prepare(zeRecordOutput& output, zeEncoderType type, double rate) {
    output.AddMode(kWidth, kHeight, static_cast<float>(rate), kFieldProgressive);
    output.SetMode(0);
    output.Bind(device.get(), nullptr, 0);
    const zeOutputStreamProps props = recordtest::MakeProps(type, kWidth, kHeight, rate, {});
    ASSERT_EQ(output.SetupEncoder(props, nullptr), 0);
  }
  // A 25 fps ProRes recording into a MOV file, started, its statuses collected in `reports`.
  void StartRecordingTo(zeRecordOutput& output, const std::string& path, std::vector<_streamStatus>& reports) {
    output.AddMode(kWidth, kHeight, 25.0f, kFieldProgressive);
    output.SetMode(0);
    output.Bind(device.get(), nullptr, 0);
    ASSERT_EQ(output.SetupEncoder(
                  recordtest::MakeProps(kEncoderZivRes422, kWidth, kHeight, 25.0, {{kDestinationMov, path}}), nullptr),
              0);
    output.SetStatusCallback(
        [](void const* user, int32_t, _streamStatus* status) {
          static_cast<std::vector<_streamStatus>*>(const_cast<void*>(user))->push_back(*status);
        },
        &reports, 0);
    output.StartStream();
  }
  // One frame of a recording whose every frame is to reach the file: it waits (bounded) for a free
  // slot of the output's queue first, since a loaded machine's encoder falls behind the test's frames.
  void RecordFrame(zeRecordOutput& output, const Bytes& rgba, double time) {
    for (int i = 0; i < 20000 && output.WaitingFrames() >= 15; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    Render(output, rgba);
    output.FinishRender(0, time);
  }
  // Draws the picture into the output's internal buffer as the compositor would.
  void Render(zeRecordOutput& output, const Bytes& rgba) {
    zeRenderTexture* internal = output.GetInternalBuffer();
    ASSERT_NE(internal, nullptr);
    textureDesc desc = Describe(kWidth, kHeight, texturePixelFormatRGBA, const_cast<uint8_t*>(rgba.data()));
    desc.canCache = 0;
    std::unique_ptr<zeTexture> picture(device->CreateTexture(&desc, 0, "test", 1));
    const float clear[4] = {0, 0, 0, 1};
    ASSERT_TRUE(internal->BeginTargetIndex(0, clear, true, 0, "test"));
    uint32_t program = 0;
    ASSERT_EQ(device->LoadCachedShader(&program, "pixCopy", std::nullopt, nullptr, false), 0);
    device->BindTexture(picture.get(), 0, textureShaderPath3);
    picture->DrawFullScreen();
  }
  // The committed frame's planes, as the encoder maps them.
  std::vector<Bytes> TakePlanes(zeRecordOutput& output) {
    void* item = nullptr;
    EXPECT_EQ(output.FrameQueue().PeekRead(&item, 0), 0);
    std::vector<Bytes> planes;
    if (!item) return planes;
    auto* frame = static_cast<recordOutputFrame*>(item);
    const zeEncoderFrameLayout& layout = output.Layout();
    for (int p = 0; p < layout.planeCount; ++p) {
      const uint8_t* data = output.MapPlane(frame->bufferIndex, p);
      EXPECT_NE(data, nullptr);
      if (data) planes.emplace_back(data, data + static_cast<size_t>(layout.pitch[p]) * layout.rows[p]);
      output.UnmapPlane(frame->bufferIndex, p);
    }
    output.FrameQueue().ReleaseRead(false);
    return planes;
  }
};

// Every GPU conversion against FFmpeg's BT.709 limited-range conversion of the same picture: NV12
// (libx264), three planes (libx265), 10-bit 4:2:2 and 10-bit 4:4:4:4 with alpha. Differences are
// in 8-bit steps (four 10-bit steps).
TEST_F(RecordOutputTest, PlanesMatchFFmpeg) {
  struct Case {
    zeEncoderType type;
    const char* pixFmt;
    int kind;
    int bytesPerSample;
  };
  tavtest::ScratchDir dir;
  const Bytes rgba = Picture();
  std::ofstream((dir.path() / "in.rgba").string(), std::ios::binary)
      .write(reinterpret_cast<const char*>(rgba.data()), static_cast<std::streamsize>(rgba.size()));
  for (const Case& c : {Case{kEncoderH264Software, "nv12", 9, 1}, Case{kEncoderH265Software, "yuv420p", 4, 1},
                        Case{kEncoderZivRes422, "yuv422p10le", 7, 2}, Case{kEncoderZivRes4444, "yuva444p10le", 8, 2}}) {
    zeRecordOutput output;
    Prepare(output, c.type, 30.0);
    Render(output, rgba);
    output.FinishRender(0, 1.0);
    ASSERT_EQ(output.Layout().kind, c.kind);
    const std::vector<Bytes> planes = TakePlanes(output);
    const std::string out = (dir.path() / (std::string(c.pixFmt) + ".raw")).string();
    const auto run = tavtest::RunCommand(
        "ffmpeg -v error -y -f rawvideo -pix_fmt rgba -s 64x32 -i '" + (dir.path() / "in.rgba").string() +
        "' -vf scale=out_color_matrix=bt709:out_range=tv:flags=bilinear+accurate_rnd+full_chroma_int -pix_fmt " +
        c.pixFmt + " -f rawvideo '" + out + "' 2>&1");
    ASSERT_EQ(run.output, "");
    std::ifstream in(out, std::ios::binary);
    const Bytes reference((std::istreambuf_iterator<char>(in)), {});
    Bytes ours;
    for (const Bytes& plane : planes) ours.insert(ours.end(), plane.begin(), plane.end());
    ASSERT_EQ(ours.size(), reference.size()) << c.pixFmt;
    const size_t lumaBytes = static_cast<size_t>(kWidth * kHeight * c.bytesPerSample);
    int worstY = 0, worstC = 0;
    for (size_t i = 0; i < ours.size(); i += c.bytesPerSample) {
      auto sample = [&](const Bytes& b) { return c.bytesPerSample == 2 ? b[i] | b[i + 1] << 8 : int{b[i]}; };
      const int d = std::abs(sample(ours) - sample(reference));
      int& worst = i < lumaBytes ? worstY : worstC;
      worst = std::max(worst, d);
    }
    const int step = c.bytesPerSample == 2 ? 4 : 1;
    EXPECT_LE(worstY, 1 * step) << c.pixFmt;
    EXPECT_LE(worstC, 2 * step) << c.pixFmt;
  }
}

void Feed(zeAudioOutDevice& device, int blocks) {
  for (int b = 0; b < blocks; ++b) {
    std::memset(device.GetWriteBuffer(), 0, zeAudioOutDevice::kBlockFrames * 4);
    device.CommitBlock();
  }
}

// 29.97 fps: whole samples per frame alternate 1601 and 1602 and the total keeps 48 kHz; a
// device short of one frame's samples renders nothing.
TEST_F(RecordOutputTest, AudioPacingAt2997) {
  zeRecordOutput output;
  Prepare(output, kEncoderH264Software, 30000.0 / 1001.0);
  zeAudioOutDevice& capture = *output.CaptureDevice();
  capture.Start();
  const Bytes rgba = Picture();
  std::vector<int> perFrame;
  Feed(capture, 2);  // 1600 samples: short of one frame
  EXPECT_FALSE(output.ShouldRender(0, 0.0));
  for (int frame = 0; frame < 60; ++frame) {
    while (capture.GetAvailable() < 1602) Feed(capture, 1);
    ASSERT_TRUE(output.ShouldRender(frame, frame / 29.97));
    Render(output, rgba);
    output.FinishRender(0, 1.0 + frame / 29.97);
    void* item = nullptr;
    ASSERT_EQ(output.FrameQueue().PeekRead(&item, 0), 0);
    perFrame.push_back(static_cast<recordOutputFrame*>(item)->audioSampleFrames);
    output.FrameQueue().ReleaseRead(false);
  }
  for (int samples : perFrame) EXPECT_TRUE(samples == 1601 || samples == 1602) << samples;
  EXPECT_NE(std::count(perFrame.begin(), perFrame.end(), 1601), 0);
  EXPECT_NE(std::count(perFrame.begin(), perFrame.end(), 1602), 0);
  EXPECT_NEAR(static_cast<double>(output.TotalSamples()), 60 * 48000.0 * 1001.0 / 30000.0, 1.0);
}

// A frame renders once the device holds its samples: 2,400 waiting (three blocks) against frames of
// 2,399, 2,400 and 2,401 samples.
TEST_F(RecordOutputTest, AFrameRendersOnceItsSamplesAreThere) {
  const struct {
    double samplesPerFrame;  // whole samples are the truncated value
    bool renders;
  } cases[] = {{2399.5, true}, {2400.0, true}, {2401.5, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.samplesPerFrame);
    zeRecordOutput output;
    Prepare(output, kEncoderH264Software, 48000.0 / c.samplesPerFrame);
    zeAudioOutDevice& capture = *output.CaptureDevice();
    capture.Start();
    Feed(capture, 3);
    ASSERT_EQ(capture.GetAvailable(), 3 * zeAudioOutDevice::kBlockFrames);
    EXPECT_EQ(output.ShouldRender(0, 0.0), c.renders);
  }
}

// Sixteen frames fill the queue: the seventeenth is counted as lost. Status goes out with the
// first frame and then only once more than a second has passed.
TEST_F(RecordOutputTest, FullQueueAndStatusReports) {
  std::vector<_streamStatus> reports;  // outlives the output, which reports its stop too
  zeRecordOutput output;
  Prepare(output, kEncoderH264Software, 25.0);
  output.SetStatusCallback(
      [](void const* user, int32_t, _streamStatus* status) {
        static_cast<std::vector<_streamStatus>*>(const_cast<void*>(user))->push_back(*status);
      },
      &reports, 3);
  const Bytes rgba = Picture();
  for (int frame = 0; frame < 17; ++frame) {
    Render(output, rgba);
    output.FinishRender(0, 10.0 + frame * 0.1);
  }
  EXPECT_EQ(output.VideoFrames(), 16);
  EXPECT_EQ(output.QueueFullFrames(), 1);
  ASSERT_EQ(reports.size(), 2u);  // at 10.0 and at 11.1
  EXPECT_DOUBLE_EQ(reports[0].elapsed, 0.0);
  EXPECT_NEAR(reports[1].elapsed, 1.1, 1e-9);
  EXPECT_EQ(reports[1].framesCaptured, 11);
}

// The overlay's seven lines after one frame: the rate counts from the first frame's time, the
// queue still holds that frame, the encoder reports its presets and codec.
TEST_F(RecordOutputTest, StatsLinesAfterOneFrame) {
  zeRecordOutput output;
  Prepare(output, kEncoderH264Software, 30.0);
  EXPECT_EQ(output.StatsLines(59.94, 5.0)[0], "Internal: 59.94  This Output: 0.00  Encoder Q Count: 0")
      << "no rate before the first frame";
  Render(output, Picture());
  output.FinishRender(0, 1.0);
  const std::vector<std::string> expected{
      "Internal: 59.94  This Output: 0.25  Encoder Q Count: 1",
      "Video Frame Count: 1  Audio Frame Count: 0  Skipped No Audio: 0",
      "Offset from actual: 0 Dropped: 0 Skipped: 0  Repeated: 0",
      "FPS: 30.000000, GOP size: 30, duration: 0.000000",
      "Active Encoder: libx264 H.264 / AVC / MPEG-4 AVC / MPEG-4 part 10",
      "Keyframe Issues: 0",
      "Current Bitrate: 0.00 Mbps Video / 0.00 Kbps Audio"};
  EXPECT_EQ(output.StatsLines(59.94, 5.0), expected);
}

// Drawn into the frame being rendered: grey text with its shadow in the band of seven lines that
// starts three line heights down at x 20, nothing anywhere else; nothing at all without the font.
TEST_F(RecordOutputTest, StatsDrawnInTheirBand) {
  constexpr int kW = 640, kH = 360;
  zeRecordOutput output;
  output.AddMode(kW, kH, 30.0f, kFieldProgressive);
  output.SetMode(0);
  output.Bind(device.get(), nullptr, 0);
  ASSERT_EQ(output.SetupEncoder(recordtest::MakeProps(kEncoderH264Software, kW, kH, 30.0, {}), nullptr), 0);
  zeRenderTexture* internal = output.GetInternalBuffer();
  ASSERT_NE(internal, nullptr);
  // Rows from the top, as the record output reads its frames.
  auto draw = [&](float grey) {
    const float clear[4] = {grey, grey, grey, 1};
    EXPECT_TRUE(internal->BeginTargetIndex(0, clear, true, 0, "test"));
    output.DrawStats(59.94, 2.0);
    internal->EndTarget(true);
    const uint8_t* pixels = internal->GetTexture(0)->ReadLock();
    std::vector<uint8_t> rows(pixels, pixels + static_cast<size_t>(kW) * kH * 4);
    internal->GetTexture(0)->ReadUnlock();
    return rows;
  };
  delete device->archiveManager;
  device->archiveManager = new zeARKMan(std::filesystem::path("/nonexistent"));
  for (uint8_t v : draw(0.0f)) ASSERT_TRUE(v == 0 || v == 255) << "nothing drawn without the font";

  delete device->archiveManager;
  device->archiveManager = new zeARKMan(std::filesystem::path(MISC_ARK_DIR));
  const int h = device->LoadFont("Lucida Grande20", "misc.ark")->GetHeight();
  ASSERT_GT(h, 10);
  const int top = 3 * h, bottom = 10 * h + 3;  // the last shadow reaches 2.5 below its line
  // On black the text shows (grey 208 at alpha 175/255 gives 143); on mid grey the shadow shows too
  // (black at alpha 127/255 over 128 gives 64).
  const struct {
    float background;
    int darkest, brightest;
  } cases[] = {{0.0f, 0, 143}, {128.0f / 255, 64, 183}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.background);
    const std::vector<uint8_t> rows = draw(c.background);
    const int base = static_cast<int>(c.background * 255 + 0.5f);
    int brightest = 0, outside = 0, left = kW;
    int bandInk[7] = {};
    int darker[256] = {};  // how often each value below the background occurs
    for (int r = 0; r < kH; ++r) {
      for (int x = 0; x < kW; ++x) {
        const uint8_t* p = &rows[(static_cast<size_t>(r) * kW + x) * 4];
        ASSERT_TRUE(p[0] == p[1] && p[1] == p[2]) << "grey at " << x << "," << r;
        if (std::abs(p[0] - base) <= 1) continue;
        if (r < top || r >= bottom) {
          ++outside;
          continue;
        }
        brightest = std::max<int>(brightest, p[0]);
        if (p[0] < base) ++darker[p[0]];
        left = std::min(left, x);
        if (p[0] > base) ++bandInk[std::min((r - top) / h, 6)];
      }
    }
    EXPECT_EQ(outside, 0) << "ink above or below the lines";
    EXPECT_GE(left, 20);
    EXPECT_LE(left, 24);
    for (int line = 0; line < 7; ++line) EXPECT_GT(bandInk[line], 50) << "line " << line;
    // Fully covered shadow pixels sit at the expected value; where neighbouring glyphs' edges
    // overlap, a few go a little darker.
    if (c.darkest > 0) {
      const int darkest = static_cast<int>(std::find_if(darker, darker + 256, [](int n) { return n > 0; }) - darker);
      EXPECT_GE(darkest, c.darkest - 8);
      EXPECT_GT(darker[c.darkest], 100);
    }
    EXPECT_NEAR(brightest, c.brightest, 2);
  }
}

}  // namespace

// A stop whose file did not end whole says so before it says it stopped: its file moved off its path
// while it recorded (as a volume unmounted under it leaves it), its index was not written (the stop
// cut short), or its volume had no room (told once, while it records or at the stop). The failure
// (state 5) comes right before the stop (state 0), which is the last word; without any of these, the
// stop's status is the only one after the running ones.
TEST_F(RecordOutputTest, AStopThatLeavesNoWholeFileSaysItFailed) {
  enum Spoil { kNone, kMoved, kNoIndex, kFullVolume };
  for (const Spoil spoil : {kNone, kMoved, kNoIndex, kFullVolume}) {
    SCOPED_TRACE(spoil);
    tavtest::ScratchDir dir;
    const std::string path = (dir.path() / "spoilt.mov").string();
    std::vector<_streamStatus> reports;
    {
      zeRecordOutput output;
      // A volume with no room: the first fragment fails, while it records or at the stop; either way
      // the failure is told once.
      zeRecordFile::LimitBytesForTesting(spoil == kFullVolume ? 0 : -1);
      StartRecordingTo(output, path, reports);
      zeRecordFile::LimitBytesForTesting(-1);
      zeAudioOutDevice& capture = *output.CaptureDevice();
      const Bytes rgba = Picture();
      // On the full volume the first fragment (frames 0 to 24) is written, and fails, once the encoder
      // holds frame 26: after the last frame's report.
      for (int frame = 0; frame < (spoil == kFullVolume ? 27 : 30); ++frame) {
        while (capture.GetAvailable() < 1920) Feed(capture, 1);
        ASSERT_TRUE(output.ShouldRender(frame, frame / 25.0));
        RecordFrame(output, rgba, 1.0 + frame / 25.0);
      }
      if (spoil == kMoved) std::filesystem::rename(path, path + ".moved");
      if (spoil == kNoIndex) zeCutPlainIndexForTesting(0);
      // The encoder writes behind the frames: its failure came after the last frame's report, and the
      // stop must tell it then. The stop waits (bounded) for the failure to have come.
      for (int i = 0; i < 20000 && spoil == kFullVolume && output.Encoder()->GetStreamState(0) != 5; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      output.StopStream(0);
      zeCutPlainIndexForTesting(-1);
    }
    ASSERT_GE(reports.size(), 2u);
    EXPECT_EQ(reports.back().state, 0);
    const auto stop = std::find_if(reports.begin(), reports.end(), [](const _streamStatus& s) { return s.state == 0; });
    ASSERT_NE(stop, reports.begin());
    EXPECT_EQ(stop + 1, reports.end()) << "the stop is the last word";
    EXPECT_EQ((stop - 1)->state, spoil == kNone ? 2 : 5);
    EXPECT_EQ(std::count_if(reports.begin(), reports.end(), [](const _streamStatus& s) { return s.state == 5; }),
              spoil == kNone ? 0 : 1);
    EXPECT_EQ(std::filesystem::exists(path), spoil != kMoved) << "nothing made at a path the file left";
    if (spoil == kFullVolume) {
      EXPECT_EQ(std::filesystem::file_size(path), 0u);
      continue;
    }
    // The file itself, wherever it is, still reads: its fragments or its plain form.
    const auto read = tavtest::RunCommand("ffprobe -v error -count_frames -select_streams v:0 -show_entries "
                                          "stream=nb_read_frames -of csv=p=0 '" +
                                          (spoil == kMoved ? path + ".moved" : path) + "'");
    EXPECT_GE(std::atoi(read.output.c_str()), 25);
  }
}

// The stop's status tells where the file ends, to the frame: 37 frames of 25 fps ProRes, the last one
// late with three frames' sound (so it lasts three slots), then the stop, then five frames the
// compositor still renders before the output leaves it, which are no part of the file. The time is
// not the last once-a-second report's, and ffprobe reads one frame for each 1/25 s of it.
TEST_F(RecordOutputTest, TheStopsStatusTellsWhereTheFileEnds) {
  tavtest::ScratchDir dir;
  const std::string path = (dir.path() / "stop.mov").string();
  std::vector<_streamStatus> reports;
  {
    zeRecordOutput output;
    StartRecordingTo(output, path, reports);
    zeAudioOutDevice& capture = *output.CaptureDevice();
    const Bytes rgba = Picture();
    for (int frame = 0; frame < 37; ++frame) {
      const int wanted = frame == 36 ? 3 * 1920 : 1920;
      while (capture.GetAvailable() < wanted) Feed(capture, 1);
      ASSERT_TRUE(output.ShouldRender(frame, frame / 25.0));
      RecordFrame(output, rgba, 1.0 + frame / 25.0);
    }
    output.StopStream(0);
    for (int frame = 37; frame < 42; ++frame) {
      Render(output, rgba);
      output.FinishRender(0, 1.0 + frame / 25.0);
    }
  }
  // The stop's own status (the output's end reports the stop once more: the same time).
  const auto stopped = std::find_if(reports.begin(), reports.end(), [](const _streamStatus& s) { return s.state == 0; });
  ASSERT_NE(stopped, reports.end());
  ASSERT_NE(stopped, reports.begin());
  const _streamStatus stop = *stopped;
  for (auto later = stopped; later != reports.end(); ++later) {
    EXPECT_EQ(later->state, 0) << "nothing runs after the stop";
    EXPECT_DOUBLE_EQ(later->elapsed, stop.elapsed);
  }
  EXPECT_LT((stopped - 1)->elapsed, stop.elapsed) << "the stop tells more than the last report";
  const auto read = tavtest::RunCommand("ffprobe -v error -count_frames -select_streams v:0 -show_entries "
                                        "stream=nb_read_frames -of csv=p=0 '" + path + "'");
  ASSERT_FALSE(read.output.empty());
  const int frames = std::atoi(read.output.c_str());
  EXPECT_NEAR(frames, stop.elapsed * 25.0, 0.5 + 1e-6) << stop.elapsed << " s";
  EXPECT_GE(frames, 37);
}

// The stop's status is the last thing a stop does with its output: the host's answer to it may let the
// output go (the core releases the stream there, and the display thread frees it two frames on), here at
// once, inside the answer. Under AddressSanitizer a stop that still touches the output fails this.
TEST_F(RecordOutputTest, TheStopsStatusMayLetTheOutputGo) {
  tavtest::ScratchDir dir;
  struct Answer {
    zeRecordOutput* output = nullptr;
    int stops = 0;
  } answer;
  answer.output = new zeRecordOutput;
  answer.output->AddMode(kWidth, kHeight, 25.0f, kFieldProgressive);
  answer.output->SetMode(0);
  answer.output->Bind(device.get(), nullptr, 0);
  const std::string path = (dir.path() / "let-go.mov").string();
  ASSERT_EQ(answer.output->SetupEncoder(
                recordtest::MakeProps(kEncoderZivRes422, kWidth, kHeight, 25.0, {{kDestinationMov, path}}), nullptr),
            0);
  answer.output->SetStatusCallback(
      [](void const* user, int32_t, _streamStatus* status) {
        auto* heard = static_cast<Answer*>(const_cast<void*>(user));
        if (status->state != 0 || heard->output == nullptr) return;
        ++heard->stops;
        delete std::exchange(heard->output, nullptr);
      },
      &answer, 0);
  answer.output->StartStream();
  const Bytes rgba = Picture();
  for (int frame = 0; frame < 3; ++frame) {
    Render(*answer.output, rgba);
    answer.output->FinishRender(0, frame / 25.0);
  }
  answer.output->StopStream(0);
  EXPECT_EQ(answer.stops, 1);
  EXPECT_EQ(answer.output, nullptr);
  // What the output wrote before it went is a file ffprobe reads.
  EXPECT_EQ(tavtest::RunCommand("ffprobe -v error '" + path + "' 2>&1").exit_code, 0);
}
