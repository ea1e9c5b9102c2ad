// The form of MOV and MP4 recordings, judged by ffprobe, GStreamer's discoverer and mediainfo:
// stopped cleanly, the plain file (one moov indexing every sample, its duration declared, no
// moof); while it records, fragments of a second whatever the codec; cut short by a full volume
// at any byte, readable up to its last whole fragment (a killed recorder: tests/tools/RecordCliTest).
// Frames queued before a stop end the file.
#include <condition_variable>
#include <fstream>
#include <mutex>

#include "LogCapture.h"
#include "RecordFixture.h"
#include "support/ScratchDir.h"
#include "zeapi/record/zeMovIndex.h"
#include "zeapi/record/zeRecordFile.h"

extern "C" {
#include <libavformat/avio.h>
#include <libavutil/error.h>
}

namespace {

using recordtest::FrameFeeder;
using recordtest::MakeProps;
using recordtest::DeclaredSeconds;
using recordtest::DiscoveredSeconds;
using recordtest::Probe;

struct FileBox {
  std::string type;
  uint64_t offset = 0;
  uint64_t size = 0;
};

// The file's top-level boxes, up to the first that runs past its end.
std::vector<FileBox> TopBoxes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  in.seekg(0, std::ios::end);
  const uint64_t end = static_cast<uint64_t>(in.tellg());
  std::vector<FileBox> boxes;
  for (uint64_t at = 0; at + 8 <= end;) {
    unsigned char h[16] = {};
    in.seekg(static_cast<std::streamoff>(at));
    in.read(reinterpret_cast<char*>(h), 16);
    uint64_t size = (uint64_t{h[0]} << 24) | (uint64_t{h[1]} << 16) | (uint64_t{h[2]} << 8) | h[3];
    if (size == 1)
      for (int i = 8; i < 16; ++i) size = (i == 8 ? 0 : size << 8) | h[i];
    if (size < 8 || size > end - at) break;
    boxes.push_back({std::string(reinterpret_cast<char*>(h) + 4, 4), at, size});
    at += size;
  }
  return boxes;
}

size_t CountBoxes(const std::vector<FileBox>& boxes, const std::string& type) {
  return static_cast<size_t>(
      std::count_if(boxes.begin(), boxes.end(), [&](const FileBox& b) { return b.type == type; }));
}

// What ffprobe, counting frames, reads of the file's video: -1 when it refuses the file.
int FramesRead(const std::string& path) {
  const auto result = tavtest::RunCommand("ffprobe -v error -count_frames -select_streams v:0 -show_entries "
                                          "stream=nb_read_frames -of csv=p=0 '" + path + "' 2>/dev/null");
  if (result.exit_code != 0 || result.output.empty()) return -1;
  return std::atoi(result.output.c_str());
}

// The full volume of a test, for the files opened while it lasts.
class VolumeLimit {
 public:
  explicit VolumeLimit(int64_t bytes) { zeRecordFile::LimitBytesForTesting(bytes); }
  ~VolumeLimit() { zeRecordFile::LimitBytesForTesting(-1); }
};

struct FormCase {
  const char* name;
  zeEncoderType type;
  int destination;
  const char* extension;
};

class zeRecordFileForm : public testing::TestWithParam<FormCase> {};

// Three seconds at 25 fps, stopped cleanly: the plain file. No moof, one moov, the fragments' first
// moov freed; ffprobe reads every frame and decodes cleanly, and the movie header (mediainfo) and
// GStreamer both declare three seconds. While it ran, the file held fragments of a second.
TEST_P(zeRecordFileForm, AStoppedRecordingIsThePlainFile) {
  const FormCase& c = GetParam();
  tavtest::ScratchDir dir;
  const std::string path = (dir.path() / (std::string("plain.") + c.extension)).string();
  size_t fragmentsWhileRunning = 0;
  {
    zeMediaEncoder encoder;
    ASSERT_EQ(encoder.SetProps(MakeProps(c.type, 128, 64, 25.0, {{c.destination, path}})), 0);
    FrameFeeder feeder(encoder);
    feeder.PushSeconds(75, 25.0);
    ASSERT_TRUE(feeder.Drain());
    // Two seconds are whole on disk; the third is still being gathered.
    fragmentsWhileRunning = CountBoxes(TopBoxes(path), "moof");
    encoder.StopDiskStream();
  }
  EXPECT_EQ(fragmentsWhileRunning, 2u);
  const std::vector<FileBox> boxes = TopBoxes(path);
  EXPECT_EQ(CountBoxes(boxes, "moof"), 0u);
  EXPECT_EQ(CountBoxes(boxes, "moov"), 1u);
  EXPECT_EQ(CountBoxes(boxes, "mdat"), 1u);
  ASSERT_FALSE(boxes.empty());
  EXPECT_EQ(boxes.back().type, "moov");
  EXPECT_EQ(boxes.back().offset + boxes.back().size, std::filesystem::file_size(path)) << "no box is cut";
  EXPECT_EQ(FramesRead(path), 75);
  EXPECT_EQ(tavtest::RunCommand("ffmpeg -v error -i '" + path + "' -f null - 2>&1").output, "");
  EXPECT_NEAR(std::stod(Probe(path, "v:0", "duration")["duration"]), 3.0, 1e-6);
  EXPECT_NEAR(DeclaredSeconds(path), 3.0, 1 / 25.0);
  EXPECT_NEAR(DiscoveredSeconds(path), 3.0, 1 / 25.0);
  EXPECT_EQ(tavtest::RunCommand("mediainfo --Inform='Video;%FrameCount%' '" + path + "'").output, "75\n");
}

INSTANTIATE_TEST_SUITE_P(
    Codecs, zeRecordFileForm,
    testing::Values(FormCase{"H264Mp4", kEncoderH264Software, kDestinationMp4, "mp4"},
                    FormCase{"H264Mov", kEncoderH264Software, kDestinationMov, "mov"},
                    FormCase{"H265Mp4", kEncoderH265Software, kDestinationMp4, "mp4"},
                    FormCase{"ZivResMov", kEncoderZivRes422, kDestinationMov, "mov"},
                    FormCase{"HapMov", kEncoderHAP, kDestinationMov, "mov"}),
    [](const testing::TestParamInfo<FormCase>& info) { return std::string(info.param.name); });

// A recording written over an older, longer file of the same name starts from nothing: while it runs
// the file ends with its last whole fragment (no tail of the old one after it), which ffprobe reads.
TEST(zeRecordFileFragments, ARecordingOverAnOlderFileKeepsNoneOfIt) {
  tavtest::ScratchDir dir;
  const std::string path = (dir.path() / "again.mov").string();
  // The old file: bigger than the two seconds recorded, ending in a box a reader would take.
  ASSERT_EQ(tavtest::RunCommand("ffmpeg -v error -f lavfi -i testsrc=size=64x32:rate=25 -t 10 -c:v prores_ks '" +
                                path + "' 2>&1")
                .exit_code,
            0);
  const auto old = std::filesystem::file_size(path);
  zeMediaEncoder encoder;
  ASSERT_EQ(encoder.SetProps(MakeProps(kEncoderZivRes422, 64, 32, 25.0, {{kDestinationMov, path}})), 0);
  FrameFeeder feeder(encoder);
  feeder.PushSeconds(55, 25.0);
  ASSERT_TRUE(feeder.Drain());
  const std::vector<FileBox> boxes = TopBoxes(path);
  ASSERT_FALSE(boxes.empty());
  EXPECT_LT(std::filesystem::file_size(path), old);
  EXPECT_EQ(boxes.back().type, "mdat");
  EXPECT_EQ(boxes.back().offset + boxes.back().size, std::filesystem::file_size(path));
  EXPECT_EQ(CountBoxes(boxes, "moov"), 1u);
  EXPECT_EQ(FramesRead(path), 50);
}

// What FFmpeg's output reports failed is no point to go back to, even when the file's own writes saw
// no error: a fragment begun (a buffer's worth written) when the output failed is cut off again.
TEST(zeRecordFileCommit, AFailedOutputCommitsNothing) {
  tavtest::ScratchDir dir;
  const std::string path = (dir.path() / "raw.bin").string();
  zeRecordFile file;
  ASSERT_EQ(file.Open(path), 0);
  const std::vector<uint8_t> first(1500 * 1024, 1), second(1200 * 1024, 2);
  avio_write(file.Context(), first.data(), static_cast<int>(first.size()));
  file.Commit();
  ASSERT_EQ(file.Committed(), static_cast<int64_t>(first.size()));
  // A buffer's worth of the next fragment reaches the file, then the output fails.
  avio_write(file.Context(), second.data(), static_cast<int>(second.size()));
  ASSERT_GT(std::filesystem::file_size(path), first.size());
  file.Context()->error = AVERROR(EIO);
  file.Commit();
  EXPECT_EQ(file.Committed(), static_cast<int64_t>(first.size()));
  file.Fail();
  EXPECT_EQ(std::filesystem::file_size(path), first.size());
}

// An intra-only codec (every frame a key frame) cuts its fragments by time: about one a second while
// it records, not one a frame.
TEST(zeRecordFileFragments, AnIntraOnlyRecordingHasAFragmentASecond) {
  tavtest::ScratchDir dir;
  const std::string path = (dir.path() / "intra.mov").string();
  zeMediaEncoder encoder;
  ASSERT_EQ(encoder.SetProps(MakeProps(kEncoderZivRes422, 64, 32, 25.0, {{kDestinationMov, path}})), 0);
  FrameFeeder feeder(encoder);
  feeder.PushSeconds(130, 25.0);
  ASSERT_TRUE(feeder.Drain());
  // 5.2 s taken: five whole seconds, each its fragment, are on disk and read.
  EXPECT_EQ(CountBoxes(TopBoxes(path), "moof"), 5u);
  EXPECT_EQ(FramesRead(path), 125);
}

// The running file of 25 fps ProRes: where each whole fragment ends, read from a recording without
// a limit (ProRes and AAC encode the same frames the same way).
std::vector<uint64_t> FragmentEnds(int seconds) {
  tavtest::ScratchDir dir;
  const std::string path = (dir.path() / "whole.mov").string();
  zeMediaEncoder encoder;
  EXPECT_EQ(encoder.SetProps(MakeProps(kEncoderZivRes422, 64, 32, 25.0, {{kDestinationMov, path}})), 0);
  FrameFeeder feeder(encoder);
  feeder.PushSeconds(seconds * 25 + 5, 25.0);
  EXPECT_TRUE(feeder.Drain());
  std::vector<uint64_t> ends;
  for (const FileBox& b : TopBoxes(path))
    if (b.type == "mdat") ends.push_back(b.offset + b.size);
  return ends;
}

struct CutCase {
  const char* name;
  int fragment;   // the cut counts from the end of this whole fragment (0: the file's start)
  int64_t bytes;  // and lies this many bytes past it
};

class zeRecordFileCut : public testing::TestWithParam<CutCase> {
 protected:
  static void SetUpTestSuite() { ends_ = FragmentEnds(4); }
  static std::vector<uint64_t> ends_;
};
std::vector<uint64_t> zeRecordFileCut::ends_;

// The volume fills up at the cut: the write that crosses it fails (one line, the muxer's word and the
// file's name), the file goes back to its last whole fragment and takes nothing more, the stream
// says failed, and ffprobe reads one second of frames for each whole fragment before the cut (and
// ffprobe, mediainfo and GStreamer's discoverer read that length alike). A cut
// before the first whole fragment leaves an empty file. Around each fragment's end: one byte short,
// at it, one byte past it, and inside the next fragment's header.
TEST_P(zeRecordFileCut, AFullVolumeLeavesTheWholeFragments) {
  const CutCase& c = GetParam();
  ASSERT_GE(ends_.size(), 4u);
  const uint64_t start = c.fragment == 0 ? 0 : ends_[static_cast<size_t>(c.fragment - 1)];
  const int64_t limit = static_cast<int64_t>(start) + c.bytes;
  int whole = 0;
  while (whole < static_cast<int>(ends_.size()) && static_cast<int64_t>(ends_[static_cast<size_t>(whole)]) <= limit)
    ++whole;
  tavtest::ScratchDir dir;
  const std::string path = (dir.path() / "cut.mov").string();
  LogCapture log;
  {
    VolumeLimit full(limit);
    zeMediaEncoder encoder;
    ASSERT_EQ(encoder.SetProps(MakeProps(kEncoderZivRes422, 64, 32, 25.0, {{kDestinationMov, path}})), 0);
    FrameFeeder feeder(encoder);
    feeder.PushSeconds(4 * 25 + 5, 25.0);
    ASSERT_TRUE(feeder.Drain());
    EXPECT_EQ(encoder.GetStreamState(0), whole < 4 ? 5 : 2);
    feeder.PushSeconds(30, 25.0, 4 * 25 + 5);
    ASSERT_TRUE(feeder.Drain());
  }
  const uint64_t size = std::filesystem::file_size(path);
  if (whole == 4) {
    // Nothing failed: the clean stop's plain file, all of it.
    EXPECT_EQ(FramesRead(path), 135);
    return;
  }
  EXPECT_EQ(log.Count(kMessageTypeError, "av_interleaved_write_frame failed with ret = -28"), 1u);
  EXPECT_EQ(log.Count(kMessageTypeError, path), 1u);
  EXPECT_EQ(size, whole == 0 ? 0 : ends_[static_cast<size_t>(whole - 1)]);
  if (whole == 0) return;
  EXPECT_EQ(FramesRead(path), 25 * whole);
  EXPECT_EQ(tavtest::RunCommand("ffmpeg -v error -i '" + path + "' -f null - 2>&1").output, "");
  // Every reader reads it as long: the fragmented moov declares how far its whole fragments reach
  // (GStreamer keeps to it).
  const double probed = std::atof(
      tavtest::RunCommand("ffprobe -v error -show_entries format=duration -of csv=p=0 '" + path + "'").output.c_str());
  EXPECT_NEAR(probed, whole, 0.05);
  EXPECT_NEAR(DeclaredSeconds(path), probed, 1 / 25.0);
  EXPECT_NEAR(DiscoveredSeconds(path), probed, 1 / 25.0);
}

INSTANTIATE_TEST_SUITE_P(
    CutPoints, zeRecordFileCut,
    testing::Values(CutCase{"Nothing", 0, 0}, CutCase{"InsideTheFileType", 0, 10},
                    CutCase{"InsideTheFirstMoov", 0, 200}, CutCase{"FirstFragmentShortByOne", 1, -1},
                    CutCase{"AtTheFirstFragmentsEnd", 1, 0}, CutCase{"OnePastTheFirstFragment", 1, 1},
                    CutCase{"InsideTheSecondMoof", 1, 40}, CutCase{"SecondFragmentShortByOne", 2, -1},
                    CutCase{"AtTheSecondFragmentsEnd", 2, 0}, CutCase{"InsideTheThirdMdat", 2, 3000},
                    CutCase{"InsideTheFourthMoof", 3, 100}),
    [](const testing::TestParamInfo<CutCase>& info) { return std::string(info.param.name); });

// Frames still queued when the stream stops were made before the stop: the file ends with them.
// The AAC codec is held on the first frame while twelve are queued, then the stop comes, then the
// codec goes on: all twelve are in the file. (A stop right after a start, before the encoder thread
// took it, keeps them too: the same test without the wait for the held codec.)
class HeldAudioEncoder : public zeMediaEncoder {
 public:
  // Waits (bounded) until the codec is held: the encoder thread runs and has taken the first frame.
  bool AwaitHeld() {
    std::unique_lock hold(lock_);
    return changed_.wait_for(hold, std::chrono::seconds(30), [this] { return held_; });
  }
  void Release() {
    std::lock_guard hold(lock_);
    released_ = true;
    changed_.notify_all();
  }

 protected:
  int SendAudioFrame(AVCodecContext* context, const AVFrame* frame) override {
    std::unique_lock hold(lock_);
    held_ = true;
    changed_.notify_all();
    changed_.wait_for(hold, std::chrono::seconds(30), [this] { return released_; });
    return zeMediaEncoder::SendAudioFrame(context, frame);
  }

 private:
  std::mutex lock_;
  std::condition_variable changed_;
  bool released_ = false;
  bool held_ = false;
};

TEST(zeRecordFileStop, FramesQueuedBeforeTheStopEndTheFile) {
  for (const bool running : {true, false}) {
    tavtest::ScratchDir dir;
    const std::string path = (dir.path() / "queued.mov").string();
    {
      HeldAudioEncoder encoder;
      ASSERT_EQ(encoder.SetProps(MakeProps(kEncoderZivRes422, 64, 32, 25.0, {{kDestinationMov, path}})), 0);
      FrameFeeder feeder(encoder);
      feeder.PushSeconds(12, 25.0);
      if (running) {
        ASSERT_TRUE(encoder.AwaitHeld());
      }
      encoder.RequestStop();
      encoder.Release();
      encoder.StopEncoding();
    }
    EXPECT_EQ(FramesRead(path), 12) << (running ? "stopped while it ran" : "stopped right after the start");
    EXPECT_EQ(CountBoxes(TopBoxes(path), "moof"), 0u);
  }
}

// A stop that leaves no whole file fails the file's stream, one line saying why: its last fragment
// (written by the trailer) met a full volume, its index was not written (the stop cut short), or its
// path names it no more (moved away while it recorded, as an unmounted volume leaves it). What was
// whole stays readable where the file is.
TEST(zeRecordFileStop, AStopThatLeavesNoWholeFileFailsItsStream) {
  enum Spoil { kNone, kTrailer, kNoIndex, kMoved };
  const std::vector<uint64_t> ends = FragmentEnds(2);
  ASSERT_GE(ends.size(), 1u);
  for (const Spoil spoil : {kNone, kTrailer, kNoIndex, kMoved}) {
    SCOPED_TRACE(spoil);
    tavtest::ScratchDir dir;
    const std::string path = (dir.path() / "stop.mov").string();
    LogCapture log;
    int32_t state = 0;
    {
      // The first fragment fits; the one the trailer writes does not.
      VolumeLimit full(spoil == kTrailer ? static_cast<int64_t>(ends[0]) + 100 : -1);
      zeMediaEncoder encoder;
      ASSERT_EQ(encoder.SetProps(MakeProps(kEncoderZivRes422, 64, 32, 25.0, {{kDestinationMov, path}})), 0);
      FrameFeeder feeder(encoder);
      feeder.PushSeconds(40, 25.0);
      ASSERT_TRUE(feeder.Drain());
      ASSERT_EQ(encoder.GetStreamState(0), 2);
      if (spoil == kMoved) std::filesystem::rename(path, path + ".moved");
      if (spoil == kNoIndex) zeCutPlainIndexForTesting(0);
      encoder.StopDiskStream(true);
      zeCutPlainIndexForTesting(-1);
      state = encoder.GetStreamState(0);
    }
    EXPECT_EQ(state, spoil == kNone ? 2 : 5);
    const char* why = spoil == kTrailer ? "av_interleaved_write_frame failed with ret = -28"
                      : spoil == kNoIndex ? "did not end as a whole file: its index was not written"
                      : spoil == kMoved  ? "did not end as a whole file: it is no longer at its path"
                                         : "did not end as a whole file";
    EXPECT_EQ(log.Count(kMessageTypeError, why), spoil == kNone ? 0u : 1u);
    EXPECT_EQ(std::filesystem::exists(path), spoil != kMoved);
    EXPECT_EQ(FramesRead(spoil == kMoved ? path + ".moved" : path), spoil == kTrailer ? 25 : 40);
  }
}

// The index over a file that is already plain, a fragmented one cut short, or no recording at all
// leaves it as it was.
TEST(zeRecordFileIndex, FilesNotOfTheFragmentedFormStayAsTheyWere) {
  tavtest::ScratchDir dir;
  const std::string plain = (dir.path() / "plain.mp4").string();
  ASSERT_EQ(tavtest::RunCommand("ffmpeg -v error -f lavfi -i testsrc=size=64x32:rate=25 -t 1 -c:v libx264 '" + plain +
                                "' 2>&1")
                .exit_code,
            0);
  const auto before = std::filesystem::file_size(plain);
  const zePlainIndexResult done = zeWritePlainIndex(plain);
  EXPECT_EQ(done.error, 0);
  EXPECT_TRUE(done.alreadyPlain);
  EXPECT_EQ(std::filesystem::file_size(plain), before);
  // A fragmented file cut inside a fragment (a recording whose process died, then indexed): the
  // boxes do not add up, and the file stays as it was.
  const std::string running = (dir.path() / "running.mov").string();
  {
    zeMediaEncoder encoder;
    ASSERT_EQ(encoder.SetProps(MakeProps(kEncoderZivRes422, 64, 32, 25.0, {{kDestinationMov, running}})), 0);
    FrameFeeder feeder(encoder);
    feeder.PushSeconds(60, 25.0);
    ASSERT_TRUE(feeder.Drain());
    const std::vector<FileBox> boxes = TopBoxes(running);
    ASSERT_EQ(CountBoxes(boxes, "moof"), 2u);
    std::filesystem::copy_file(running, running + ".cut");
    std::filesystem::resize_file(running + ".cut", boxes.back().offset + boxes.back().size / 2);
  }
  const auto cut = std::filesystem::file_size(running + ".cut");
  const zePlainIndexResult refused = zeWritePlainIndex(running + ".cut");
  EXPECT_EQ(refused.error, -1);
  EXPECT_EQ(refused.why, "a box runs past its end");
  EXPECT_EQ(std::filesystem::file_size(running + ".cut"), cut);
  EXPECT_GE(FramesRead(running + ".cut"), 25) << "it still reads as it did";
  const std::string text = (dir.path() / "text.mp4").string();
  std::ofstream(text) << "no boxes here";
  EXPECT_EQ(zeWritePlainIndex(text).error, -1);
  EXPECT_EQ(std::filesystem::file_size(text), 13u);
}

}  // namespace
