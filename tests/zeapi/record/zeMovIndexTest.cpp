// The plain index made over fragments FFmpeg wrote in the recorder's form, judged by outside readers:
// every packet as ffprobe reads it in the fragmented file (times, durations, sizes) for tracks with
// edit lists, reordered frames, variable frame durations and a hole in a track's time; the file type
// FFmpeg gives a plain file of the same codecs; and a stop killed between its writes, which ffprobe,
// mediainfo and GStreamer's discoverer all read as the same recording.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "RecordFixture.h"
#include "support/Command.h"
#include "support/ScratchDir.h"
#include "zeapi/record/zeMovIndex.h"

namespace {

constexpr const char* kRecorderFlags =
    "-movflags empty_moov+delay_moov+default_base_moof+skip_trailer -frag_duration 1000000";

// Fragments made by FFmpeg as the recorder has it write them: three seconds of a test picture at 25
// fps and a tone; `video` names the codec and its options, `times` (filters) gives the frames other
// times, kept as they are.
std::string MakeFragments(const std::filesystem::path& dir, const std::string& name, const std::string& video,
                          bool audio = true, const std::string& times = "") {
  const std::string path = (dir / name).string();
  const std::string command =
      "ffmpeg -v error -y -f lavfi -i \"testsrc=size=64x32:rate=25" + times + "\" " +
      std::string(audio ? "-f lavfi -i sine=f=1000:r=48000 -c:a aac " : "") + "-t 3 " +
      (times.empty() ? "" : "-fps_mode passthrough -video_track_timescale 12800 ") + "-c:v " + video + " " +
      kRecorderFlags + " '" + path + "' 2>&1";
  const auto result = tavtest::RunCommand(command);
  EXPECT_EQ(result.exit_code, 0) << result.output;
  return path;
}

struct Packet {
  int64_t pts = 0, dts = 0, duration = 0, size = 0;
  bool discarded = false;
};

// ffprobe's view of one stream, packet by packet.
std::vector<Packet> Packets(const std::string& path, const std::string& stream) {
  const auto out = tavtest::RunCommand("ffprobe -v error -select_streams " + stream +
                                       " -show_entries packet=pts,dts,duration,size,flags -of csv=p=0 '" + path + "'")
                       .output;
  std::vector<Packet> packets;
  std::istringstream in(out);
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty()) continue;
    std::vector<std::string> f;
    std::istringstream fields(line);
    for (std::string x; std::getline(fields, x, ',');) f.push_back(x);
    if (f.size() < 5) continue;
    Packet p;
    p.pts = std::atoll(f[0].c_str());
    p.dts = std::atoll(f[1].c_str());
    p.duration = std::atoll(f[2].c_str());
    p.size = std::atoll(f[3].c_str());
    p.discarded = f[4].find('D') != std::string::npos;
    packets.push_back(p);
  }
  return packets;
}

double StreamSeconds(const std::string& path, const std::string& stream, const std::string& entry) {
  const auto out = tavtest::RunCommand("ffprobe -v error -select_streams " + stream + " -show_entries stream=" + entry +
                                       " -of csv=p=0 '" + path + "'")
                       .output;
  return std::atof(out.c_str());
}

// The track's time base as ffprobe gives it ("1/12800"): ticks per second.
double TicksPerSecond(const std::string& path, const std::string& stream) {
  const auto out = tavtest::RunCommand("ffprobe -v error -select_streams " + stream +
                                       " -show_entries stream=time_base -of csv=p=0 '" + path + "'")
                       .output;
  const auto slash = out.find('/');
  return slash == std::string::npos ? 0.0 : std::atof(out.c_str() + slash + 1);
}

std::vector<uint8_t> ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

uint32_t Get32(const std::vector<uint8_t>& d, size_t at) {
  return (uint32_t{d[at]} << 24) | (uint32_t{d[at + 1]} << 16) | (uint32_t{d[at + 2]} << 8) | d[at + 3];
}

// Moves the video track's time on from its second fragment by `ticks`: a hole in the track's time (as
// a source that paused leaves), the fragments' decode times saying so.
void OpenAHole(const std::string& path, uint64_t ticks) {
  std::vector<uint8_t> d = ReadFile(path);
  int moofs = 0;
  for (size_t at = 0; at + 8 <= d.size();) {
    const uint32_t size = Get32(d, at);
    if (size < 8) break;
    if (std::memcmp(&d[at + 4], "moof", 4) == 0 && ++moofs >= 2) {
      // The first traf is the video's (track 1); its tfdt is version 1.
      for (size_t p = at + 8; p + 20 <= at + size; ++p) {
        if (std::memcmp(&d[p + 4], "tfdt", 4) != 0 || d[p + 8] != 1) continue;
        uint64_t time = 0;
        for (int i = 0; i < 8; ++i) time = time << 8 | d[p + 12 + i];
        time += ticks;
        for (int i = 0; i < 8; ++i) d[p + 12 + i] = static_cast<uint8_t>(time >> (56 - 8 * i));
        break;
      }
    }
    at += size;
  }
  std::ofstream(path, std::ios::binary | std::ios::trunc).write(reinterpret_cast<const char*>(d.data()),
                                                               static_cast<std::streamsize>(d.size()));
}

struct SampleCase {
  const char* name;
  const char* extension;
  const char* video;
  bool audio;
  const char* filter;
  uint64_t hole;  // ticks of the video's time scale, from its second fragment on
};

class zeMovIndexSamples : public testing::TestWithParam<SampleCase> {};

// Every packet of every stream keeps the time, duration and size ffprobe reads in the fragments; a
// sample before a hole lasts until the next one; and the video's edit shows every frame, its length
// the span they are shown for (ffprobe's stream duration, mediainfo's length of the track).
TEST_P(zeMovIndexSamples, ThePlainIndexIsTheFragmentsSampleBySample) {
  const SampleCase& c = GetParam();
  tavtest::ScratchDir dir;
  const std::string fragmented = MakeFragments(dir.path(), std::string("f.") + c.extension, c.video, c.audio, c.filter);
  if (c.hole) OpenAHole(fragmented, c.hole);
  const std::string plain = (dir.path() / (std::string("p.") + c.extension)).string();
  std::filesystem::copy_file(fragmented, plain);
  const zePlainIndexResult done = zeWritePlainIndex(plain);
  ASSERT_EQ(done.error, 0) << done.why;
  for (const std::string stream : {"v:0", "a:0"}) {
    if (stream == "a:0" && !c.audio) continue;
    const std::vector<Packet> expected = Packets(fragmented, stream);
    const std::vector<Packet> got = Packets(plain, stream);
    ASSERT_GT(expected.size(), 10u) << stream;
    ASSERT_EQ(got.size(), expected.size()) << stream;
    for (size_t i = 0; i < got.size(); ++i) {
      SCOPED_TRACE(stream + " packet " + std::to_string(i));
      EXPECT_EQ(got[i].pts, expected[i].pts);
      EXPECT_EQ(got[i].dts, expected[i].dts);
      EXPECT_EQ(got[i].size, expected[i].size);
      // A plain index has no holes: each sample lasts until the next one decodes. (The last one's
      // length is the track's end, which the fragments do not tell ffprobe.)
      if (i + 1 < got.size()) {
        EXPECT_EQ(got[i].duration, expected[i + 1].dts - expected[i].dts);
      }
      if (stream == "v:0") {
        EXPECT_FALSE(got[i].discarded) << "every frame is shown";
      }
    }
    if (stream == "v:0") {
      int64_t first = expected.front().pts, end = 0;
      for (const Packet& p : expected) {
        first = std::min(first, p.pts);
        end = std::max(end, p.pts + p.duration);
      }
      const double shown = (end - first) / TicksPerSecond(plain, stream);
      EXPECT_NEAR(StreamSeconds(plain, stream, "duration"), shown, 1e-6);
      // The track's length in the movie (its edit), as mediainfo reads it in milliseconds.
      const auto ms = tavtest::RunCommand("mediainfo --Inform='Video;%Duration%' '" + plain + "'").output;
      EXPECT_NEAR(std::atof(ms.c_str()) / 1000.0, shown, 0.0011);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Sources, zeMovIndexSamples,
    testing::Values(
        // AAC's priming: the sound's open edit starts 1024 samples in.
        SampleCase{"ProResAndAacMov", "mov", "prores_ks", true, "", 0},
        // B-frames: composition offsets, and the video's open edit starts two frames in.
        SampleCase{"H264BFramesMp4", "mp4", "libx264 -bf 2", true, "", 0},
        // Frames of varying length (a variable frame rate), and a hole of half a second.
        SampleCase{"VariableFramesWithAHoleMov", "mov", "prores_ks", false,
                   ",settb=1/12800,setpts='(N*0.04+mod(N,3)*0.01)/TB'", 6400},
        SampleCase{"H264HoleMp4", "mp4", "libx264 -bf 0", true, "", 6400}),
    [](const testing::TestParamInfo<SampleCase>& info) { return std::string(info.param.name); });

// The first box of a file: its type's brands as bytes.
std::vector<uint8_t> FileType(const std::string& path) {
  const std::vector<uint8_t> d = ReadFile(path);
  if (d.size() < 8 || std::memcmp(&d[4], "ftyp", 4) != 0) return {};
  return {d.begin(), d.begin() + Get32(d, 0)};
}

// The plain file's type is what FFmpeg writes for a plain file of the same codecs (it copies the
// fragments' streams into one), not the fragmented form's (iso5, iso6).
TEST(zeMovIndexForm, ThePlainFileHasThePlainFilesType) {
  for (const auto& [extension, video] : {std::pair{"mp4", "libx264 -bf 0"}, std::pair{"mp4", "libx265"},
                                         std::pair{"mov", "prores_ks"}, std::pair{"mov", "libx264 -bf 0"}}) {
    SCOPED_TRACE(std::string(extension) + " " + video);
    tavtest::ScratchDir dir;
    const std::string fragmented = MakeFragments(dir.path(), std::string("f.") + extension, video);
    const std::string reference = (dir.path() / (std::string("r.") + extension)).string();
    ASSERT_EQ(tavtest::RunCommand("ffmpeg -v error -i '" + fragmented + "' -map 0 -c copy '" + reference + "' 2>&1")
                  .exit_code,
              0);
    const std::string plain = (dir.path() / (std::string("p.") + extension)).string();
    std::filesystem::copy_file(fragmented, plain);
    ASSERT_EQ(zeWritePlainIndex(plain).error, 0);
    EXPECT_FALSE(FileType(reference).empty());
    EXPECT_EQ(FileType(plain), FileType(reference));
  }
}

// The stop's index made in three writes, the process killed after each (over FFmpeg's
// fragments of the recorder's form and over the engine's own): the fragmented moov declares the
// movie's length; the index goes behind the media; the one write at the file's start makes it plain.
// At each point ffprobe reads every frame, and ffprobe, mediainfo and GStreamer's discoverer read the
// same length. (Killed before its first write, the stop leaves the recording's fragmented form, which
// the discoverer reads as long as its first fragment: the running recording's own limit.)
struct KillCase {
  const char* name;
  int steps;  // whole writes that reached the file (-1: none cut)
};

// Three seconds the engine recorded (25 fps ProRes and AAC), its stop killed before the index's
// first write: the whole fragmented file.
std::string EngineFragments(const std::filesystem::path& path) {
  {
    zeMediaEncoder encoder;
    EXPECT_EQ(encoder.SetProps(recordtest::MakeProps(kEncoderZivRes422, 64, 32, 25.0, {{kDestinationMov, path.string()}})),
              0);
    recordtest::FrameFeeder feeder(encoder);
    feeder.PushSeconds(75, 25.0);
    EXPECT_TRUE(feeder.Drain());
    zeCutPlainIndexForTesting(0);
    encoder.StopDiskStream(true);
    zeCutPlainIndexForTesting(-1);
  }
  return path.string();
}

class zeMovIndexKill : public testing::TestWithParam<KillCase> {
 protected:
  void TearDown() override { zeCutPlainIndexForTesting(-1); }
};

TEST_P(zeMovIndexKill, EveryReaderReadsTheSameRecordingAfterTheStopIsKilled) {
  const KillCase& c = GetParam();
  const struct {
    const char* extension;
    const char* video;  // FFmpeg's codec, or none: the engine's own ProRes recording
  } sources[] = {{"mov", "prores_ks"}, {"mp4", "libx264 -bf 0"}, {"mov", nullptr}};
  for (const auto& [extension, video] : sources) {
    SCOPED_TRACE(std::string(extension) + " " + (video ? video : "the engine's"));
    tavtest::ScratchDir dir;
    const std::string fragmented = video ? MakeFragments(dir.path(), std::string("f.") + extension, video)
                                         : EngineFragments(dir.path() / (std::string("f.") + extension));
    // The sizes of the writes, from a stop nothing cut.
    const std::string whole = (dir.path() / (std::string("w.") + extension)).string();
    std::filesystem::copy_file(fragmented, whole);
    const zePlainIndexResult sizes = zeWritePlainIndex(whole);
    ASSERT_EQ(sizes.error, 0);
    const std::string path = (dir.path() / (std::string("k.") + extension)).string();
    std::filesystem::copy_file(fragmented, path);
    const int64_t cut = c.steps < 0 ? -1
                                    : (c.steps >= 1 ? sizes.declareBytes : 0) + (c.steps >= 2 ? sizes.appendedBytes : 0) +
                                          (c.steps >= 3 ? sizes.joinBytes : 0);
    zeCutPlainIndexForTesting(cut);
    const zePlainIndexResult done = zeWritePlainIndex(path);
    zeCutPlainIndexForTesting(-1);
    EXPECT_EQ(done.error, c.steps < 0 ? 0 : -2);
    const auto frames = tavtest::RunCommand("ffprobe -v error -count_frames -select_streams v:0 -show_entries "
                                            "stream=nb_read_frames -of csv=p=0 '" + path + "'");
    EXPECT_EQ(frames.output, "75\n");
    const double probed = std::atof(
        tavtest::RunCommand("ffprobe -v error -show_entries format=duration -of csv=p=0 '" + path + "'").output.c_str());
    EXPECT_NEAR(probed, 3.0, 0.05);
    EXPECT_NEAR(recordtest::DeclaredSeconds(path), probed, 1 / 25.0);
    EXPECT_NEAR(recordtest::DiscoveredSeconds(path), probed, 1 / 25.0);
  }
}

INSTANTIATE_TEST_SUITE_P(CutPoints, zeMovIndexKill,
                         testing::Values(KillCase{"AfterTheDeclaredLength", 1},
                                         KillCase{"AfterTheIndex", 2}, KillCase{"NotCut", -1}),
                         [](const testing::TestParamInfo<KillCase>& info) { return std::string(info.param.name); });

}  // namespace
