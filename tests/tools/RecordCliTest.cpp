// zeapi-cli record: recordings read back by ffprobe (codec, tags, exact frame count, colour
// description, audio format) and compared with FFmpeg's own conversion of the still (PSNR), and the
// flash/beep recording whose flashes (signalstats) and beep onsets (silencedetect) agree within one
// frame, fed directly and through the frame cycle; a composed scene through the frame cycle and the
// mixer. A recorder killed outright (SIGKILL) leaves a file that reads up to its last fragment.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "support/Command.h"
#include "support/ScratchDir.h"

namespace {

std::string Record(const std::string& args) {
  const tavtest::CommandResult result = tavtest::RunCommand("timeout 60 " + std::string(ZEAPI_CLI_PATH) + " record " + args + " 2>/dev/null");
  EXPECT_EQ(result.exit_code, 0) << args << "\n" << result.output;
  return result.output;
}

std::vector<double> Times(const std::string& text, const std::string& pattern) {
  std::vector<double> times;
  const std::regex re(pattern);
  for (auto it = std::sregex_iterator(text.begin(), text.end(), re); it != std::sregex_iterator(); ++it)
    times.push_back(std::stod((*it)[1]));
  return times;
}

TEST(RecordCli, H264ToMp4) {
  tavtest::ScratchDir dir;
  const std::string png = (dir / "in.png").string(), out = (dir / "out.mp4").string();
  tavtest::RunChecked("convert -size 320x180 gradient:navy-orange -depth 8 PNG24:" + png);
  const std::string status = Record("--type 12 --size 320x180 --rate 30 --seconds 2 --png " + png + " --dest 5:" + out);
  EXPECT_NE(status.find("\"elapsed\":0.000000"), std::string::npos) << status;
  EXPECT_NE(status.find("\"framesCaptured\":31,\"state\":2"), std::string::npos) << status;
  const std::string video = tavtest::RunChecked("ffprobe -v error -count_frames -select_streams v -show_entries "
                                  "stream=codec_name,profile,pix_fmt,width,height,color_range,nb_read_frames -of compact=nk=0 " + out);
  EXPECT_NE(video.find("codec_name=h264|profile=Main|width=320|height=180|pix_fmt=yuv420p|color_range=tv"), std::string::npos) << video;
  EXPECT_NE(video.find("nb_read_frames=60"), std::string::npos) << video;
  const std::string audio = tavtest::RunChecked("ffprobe -v error -select_streams a -show_entries stream=codec_name,sample_rate,channels -of compact " + out);
  EXPECT_NE(audio.find("codec_name=aac|sample_rate=48000|channels=2"), std::string::npos) << audio;
  EXPECT_EQ(tavtest::RunChecked("ffmpeg -v error -i " + out + " -f null -"), "");
}

// The frame at `seconds` of `file` against FFmpeg's BT.709 limited-range conversion of the still, in
// the same pixel format: the PSNR average.
double PsnrAt(const std::string& file, double seconds, const std::string& png, const std::string& pixFmt,
              const std::string& size, const std::string& dir) {
  const std::string ours = dir + "/ours.raw", reference = dir + "/reference.raw";
  tavtest::RunChecked("ffmpeg -v error -y -ss " + std::to_string(seconds) + " -i " + file + " -frames:v 1 -pix_fmt " + pixFmt +
        " -f rawvideo " + ours);
  tavtest::RunChecked("ffmpeg -v error -y -i " + png + " -vf scale=out_color_matrix=bt709:out_range=tv -pix_fmt " + pixFmt +
        " -f rawvideo " + reference);
  const std::string raw = "-f rawvideo -pix_fmt " + pixFmt + " -s " + size + " -i ";
  const std::vector<double> psnr =
      Times(tavtest::RunChecked("ffmpeg " + raw + ours + " " + raw + reference + " -lavfi psnr -f null -"), "average:([0-9.]+|inf)");
  return psnr.empty() ? 0.0 : psnr[0];
}

TEST(RecordCli, H264At720pToMp4AndMov) {
  tavtest::ScratchDir dir;
  const std::string png = (dir / "in.png").string(), mp4 = (dir / "out.mp4").string(), mov = (dir / "out.mov").string();
  tavtest::RunChecked("convert -size 1280x720 gradient:navy-orange -depth 8 PNG24:" + png);
  Record("--type 12 --size 1280x720 --rate 30 --seconds 5 --bitrate 6000000 --png " + png + " --dest 5:" + mp4 +
         " --dest 4:" + mov);
  for (const std::string& out : {mp4, mov}) {
    SCOPED_TRACE(out);
    const std::string video =
        tavtest::RunChecked("ffprobe -v error -count_frames -select_streams v -show_entries stream=codec_name,profile,pix_fmt,width,"
              "height,color_range,color_transfer,color_primaries,duration,nb_read_frames -of compact=nk=0 " + out);
    EXPECT_NE(video.find("codec_name=h264|profile=Main|width=1280|height=720|pix_fmt=yuv420p|color_range=tv|"
                         "color_transfer=bt709|color_primaries=bt709|"),
              std::string::npos)
        << video;
    EXPECT_NE(video.find("nb_read_frames=150"), std::string::npos) << video;
    const std::string audio =
        tavtest::RunChecked("ffprobe -v error -select_streams a -show_entries stream=codec_name,sample_rate,channels,duration -of "
              "compact=nk=0 " + out);
    EXPECT_NE(audio.find("codec_name=aac|sample_rate=48000|channels=2"), std::string::npos) << audio;
    for (const std::string& probe : {video, audio}) {
      const std::vector<double> duration = Times(probe, "duration=([0-9.]+)");
      ASSERT_EQ(duration.size(), 1u) << probe;
      EXPECT_NEAR(duration[0], 5.0, 1.0 / 30) << probe;
    }
    EXPECT_EQ(tavtest::RunChecked("ffmpeg -v error -i " + out + " -f null -"), "");
    EXPECT_GE(PsnrAt(out, 2.0, png, "yuv420p", "1280x720", dir.path().string()), 35.0);
  }
}

// The other encoder types through the GPU conversion of each, into QuickTime files.
TEST(RecordCli, OtherTypesToMov) {
  struct Case {
    int type;
    const char* stream;  // as ffprobe describes it
    const char* pixFmt;  // for the PSNR, when compared
    double psnr;
  };
  tavtest::ScratchDir dir;
  const std::string png = (dir / "in.png").string();
  tavtest::RunChecked("convert -size 320x180 gradient:navy-orange -depth 8 PNG24:" + png);
  for (const Case& c : {Case{13, "codec_name=hevc|codec_tag_string=hvc1|pix_fmt=yuv420p", "yuv420p", 35.0},
                        Case{2, "codec_name=prores|codec_tag_string=apcn|pix_fmt=yuv422p10le", "yuv422p10le", 45.0},
                        // FFmpeg decodes 4:4:4:4 ProRes to 12 bits whatever was encoded.
                        Case{9, "codec_name=prores|codec_tag_string=ap4h|pix_fmt=yuva444p12le", nullptr, 0},
                        Case{6, "codec_name=hap|codec_tag_string=Hap1", nullptr, 0},
                        Case{7, "codec_name=hap|codec_tag_string=Hap5", nullptr, 0},
                        Case{8, "codec_name=hap|codec_tag_string=HapY", nullptr, 0}}) {
    SCOPED_TRACE(c.type);
    const std::string out = (dir / ("type" + std::to_string(c.type) + ".mov")).string();
    Record("--type " + std::to_string(c.type) + " --size 320x180 --rate 25 --seconds 1 --png " + png + " --dest 4:" + out);
    const std::string video = tavtest::RunChecked("ffprobe -v error -count_frames -select_streams v -show_entries "
                                    "stream=codec_name,codec_tag_string,pix_fmt,nb_read_frames -of compact=nk=0 " + out);
    EXPECT_NE(video.find(c.stream), std::string::npos) << video;
    EXPECT_NE(video.find("nb_read_frames=25"), std::string::npos) << video;
    EXPECT_EQ(tavtest::RunChecked("ffmpeg -v error -i " + out + " -f null -"), "");
    if (c.pixFmt) {
      EXPECT_GE(PsnrAt(out, 0.5, png, c.pixFmt, "320x180", dir.path().string()), c.psnr);
    }
  }
}

// Segment sets and the own writer from one recording: the HLS playlist at URL/name.m3u8, FFmpeg's
// DASH manifest with the preset's segment length, and the own writer's init plus segments; each
// read by ffprobe.
TEST(RecordCli, SegmentSets) {
  tavtest::ScratchDir dir;
  tavtest::RunChecked("mkdir -p " + (dir / "hls").string() + " " + (dir / "dash").string());
  const std::string own = (dir / "own").string();
  const std::string status = Record("--type 12 --size 320x180 --rate 25 --seconds 4 --dest 3:" + (dir / "hls").string() +
                                    "#show --dest 2:" + (dir / "dash" / "set.mpd").string() + " --dest 0:" + own);
  EXPECT_NE(status.find("\"state\":2"), std::string::npos) << status;
  const std::string codec = "ffprobe -v error -select_streams v -show_entries stream=codec_name -of csv=p=0 ";
  EXPECT_NE(tavtest::RunChecked(codec + (dir / "hls" / "show.m3u8").string()).find("h264"), std::string::npos);
  EXPECT_NE(tavtest::RunChecked(codec + (dir / "dash" / "set.mpd").string()).find("h264"), std::string::npos);
  EXPECT_NE(tavtest::RunChecked("cat " + (dir / "dash" / "set.mpd").string()).find("maxSegmentDuration=\"PT3.2S\""), std::string::npos);
  tavtest::RunChecked("cat " + own + "_init.mp4 " + own + "_0*.m4s > " + own + ".mp4");
  EXPECT_EQ(tavtest::RunChecked("ffprobe -v error -count_frames -select_streams v -show_entries stream=nb_read_frames -of csv=p=0 " +
                  own + ".mp4"),
            "100\n");
}

// Straight into the record output, and through the frame cycle with the beep played by a mixer
// client (the flash a layer over a black scene).
TEST(RecordCli, FlashesMeetBeeps) {
  tavtest::ScratchDir dir;
  const std::string scene = (dir / "black.json").string();
  std::ofstream(scene) << R"({"size": [160, 90], "layers": [{"colour": [0, 0, 0, 255]}]})";
  constexpr double kRate = 30.0, kSeconds = 10.0;
  for (const std::string& source : {std::string(), "--scene " + scene}) {
    SCOPED_TRACE(source);
    const std::string out = (dir / "sync.mp4").string();
    Record("--flash-beep " + source + " --type 12 --size 160x90 --rate 30 --seconds 10 --dest 5:" + out);
    const std::vector<double> flashes = Times(
        tavtest::RunChecked("ffmpeg -i " + out + " -an -vf signalstats,metadata=print:key=lavfi.signalstats.YAVG -f null - 2>&1 | "
              "grep -B1 'YAVG=2[0-9][0-9]'"),
        "pts_time:([0-9.]+)");
    const std::vector<double> onsets = Times(
        tavtest::RunChecked("ffmpeg -i " + out + " -vn -af silencedetect=n=-30dB:d=0.01 -f null -"), "silence_end: ([0-9.]+)");
    ASSERT_EQ(flashes.size(), 10u);
    EXPECT_GE(onsets.size(), 9u);
    auto near = [&](double t, const std::vector<double>& in) {
      for (double u : in)
        if (std::abs(t - u) <= 1.0 / kRate) return true;
      return false;
    };
    // The first beep opens the file and the last silence ends with it: neither is an onset.
    for (double flash : flashes)
      if (flash > 0.0) {
        EXPECT_TRUE(near(flash, onsets)) << "flash at " << flash;
      }
    for (double onset : onsets)
      if (onset < kSeconds - 0.1) {
        EXPECT_TRUE(near(onset, flashes)) << "beep at " << onset;
      }
  }
}

// Through the frame cycle and the mixer: the compositor composes a scene into a record output bound
// as a target preview, and the mixer's tone client is its sound. Every frame reaches the file, the
// audio lasts as long as the video and holds the tone, and a frame matches the compositor's own
// picture of the scene (snap) as FFmpeg converts it.
TEST(RecordCli, ComposedSceneWithTheMixersSound) {
  tavtest::ScratchDir dir;
  const std::string picture = (dir / "inset.png").string(), scene = (dir / "scene.json").string();
  const std::string composed = (dir / "composed.png").string(), out = (dir / "scene.mp4").string();
  tavtest::RunChecked("convert -size 160x90 gradient:navy-orange -depth 8 PNG24:" + picture);
  std::ofstream(scene) << R"({"size": [640, 360], "layers": [{"colour": [40, 120, 200, 255]},
    {"image": "inset.png", "rect": [80, 45, 320, 180]}]})";
  tavtest::RunChecked(std::string(ZEAPI_CLI_PATH) + " snap " + scene + " --frames 3 --out " + composed);
  const std::string status = Record("--type 12 --size 640x360 --rate 30 --seconds 2 --scene " + scene + " --dest 5:" + out);
  EXPECT_NE(status.find("\"state\":2"), std::string::npos) << status;
  const std::string video = tavtest::RunChecked("ffprobe -v error -count_frames -select_streams v -show_entries "
                                  "stream=codec_name,width,height,duration,nb_read_frames -of compact=nk=0 " + out);
  EXPECT_NE(video.find("codec_name=h264|width=640|height=360|"), std::string::npos) << video;
  EXPECT_NE(video.find("nb_read_frames=60"), std::string::npos) << video;
  const std::string audio = tavtest::RunChecked("ffprobe -v error -select_streams a -show_entries "
                                  "stream=codec_name,sample_rate,channels,duration -of compact=nk=0 " + out);
  EXPECT_NE(audio.find("codec_name=aac|sample_rate=48000|channels=2"), std::string::npos) << audio;
  for (const std::string& probe : {video, audio}) {
    const std::vector<double> duration = Times(probe, "duration=([0-9.]+)");
    ASSERT_EQ(duration.size(), 1u) << probe;
    EXPECT_NEAR(duration[0], 2.0, 1.0 / 30) << probe;
  }
  // A sine of amplitude 0.25 is about -15 dB RMS; silence would be -91.
  const std::vector<double> mean = Times(tavtest::RunChecked("ffmpeg -i " + out + " -vn -af volumedetect -f null -"),
                                         "mean_volume: (-[0-9.]+) dB");
  ASSERT_EQ(mean.size(), 1u);
  EXPECT_NEAR(mean[0], -15.1, 1.5);
  EXPECT_EQ(tavtest::RunChecked("ffmpeg -v error -i " + out + " -f null -"), "");
  EXPECT_GE(PsnrAt(out, 1.0, composed, "yuv420p", "640x360", dir.path().string()), 35.0);
}

// The whole top-level moof boxes of the file: a box counts once the file holds all of it.
size_t Fragments(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  in.seekg(0, std::ios::end);
  const auto end = static_cast<uint64_t>(std::max<std::streamoff>(in.tellg(), 0));
  size_t count = 0;
  for (uint64_t at = 0; at + 8 <= end;) {
    unsigned char h[8];
    in.seekg(static_cast<std::streamoff>(at));
    if (!in.read(reinterpret_cast<char*>(h), 8)) break;
    const uint64_t size = (uint64_t{h[0]} << 24) | (uint64_t{h[1]} << 16) | (uint64_t{h[2]} << 8) | h[3];
    if (size < 8 || size > end - at) break;
    count += std::memcmp(h + 4, "moof", 4) == 0;
    at += size;
  }
  return count;
}

// A recorder killed outright (no trailer, no index): the file reads up to its last whole fragment, a
// second of 25 fps ProRes each. The recorder runs at the stream's pace until it is killed; the test
// waits (bounded) for its third fragment.
TEST(RecordCli, AKilledRecordingReadsUpToItsLastFragment) {
  tavtest::ScratchDir dir;
  const std::string path = (dir / "killed.mov").string();
  const std::string dest = "4:" + path;
  std::vector<std::string> words{ZEAPI_CLI_PATH, "record", "--type", "2", "--size", "64x32", "--rate", "25",
                                 "--seconds", "600", "--realtime", "--colour", "336699", "--dest", dest};
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t quiet;
  posix_spawn_file_actions_init(&quiet);
  posix_spawn_file_actions_addopen(&quiet, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&quiet, 2, "/dev/null", O_WRONLY, 0);
  pid_t recorder = -1;
  const int spawned = posix_spawn(&recorder, argv[0], &quiet, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&quiet);
  ASSERT_EQ(spawned, 0);
  size_t fragments = 0;
  int status = 0;
  for (int look = 0; look < 60000 && fragments < 3; ++look) {
    if (waitpid(recorder, &status, WNOHANG) == recorder) break;  // it ended by itself
    fragments = Fragments(path);
    if (fragments < 3) usleep(1000);
  }
  kill(recorder, SIGKILL);
  waitpid(recorder, &status, 0);
  ASSERT_TRUE(WIFSIGNALED(status)) << "the recorder ended by itself: " << status;
  ASSERT_GE(fragments, 3u) << "the recorder wrote no three fragments";
  const size_t after = Fragments(path);
  EXPECT_GE(after, fragments);
  const std::string frames = tavtest::RunChecked("ffprobe -v error -count_frames -select_streams v:0 -show_entries "
                                                 "stream=nb_read_frames -of csv=p=0 " + path);
  EXPECT_EQ(std::atoi(frames.c_str()), static_cast<int>(25 * after)) << frames;
  EXPECT_EQ(tavtest::RunChecked("ffmpeg -v error -i " + path + " -f null -"), "");
}

}  // namespace
