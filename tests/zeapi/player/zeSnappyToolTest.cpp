// zeapi-cli's snappy-info and snapshot against ffprobe and ffmpeg on the same files.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "FFprobe.h"
#include "OrientedPhotos.h"
#include "PlayerFixture.h"
#include "support/ScratchDir.h"
#include "support/StillComparison.h"
#include "support/ToolBatch.h"

namespace {

using playertest::Cli;
using playertest::FFprobe;
using playertest::Field;
using playertest::Media;
using tavtest::RunCommand;

double Fraction(const std::string& text) {
  const size_t slash = text.find('/');
  return slash == std::string::npos ? std::atof(text.c_str())
                                    : std::atof(text.c_str()) / std::atof(text.c_str() + slash + 1);
}

// Tags any case, in containers that keep the case (Matroska) and that fold it (ID3, MP4).
TEST(SnappyInfo, AgreesWithFFprobe) {
  tavtest::ScratchDir scratch;
  const std::string f = "ffmpeg -v error -y -nostdin ";
  const std::string mka = (scratch / "tags.mka").string(), mp3 = (scratch / "tags.mp3").string(),
                    mp4 = (scratch / "tags.mp4").string();
  ASSERT_EQ(RunCommand(f + "-f lavfi -i sine=f=440:d=1 -metadata ARTIST=Somebody -metadata Title='A song' -c:a flac '" +
                       mka + "'")
                .exit_code,
            0);
  ASSERT_EQ(RunCommand(f + "-f lavfi -i sine=f=440:d=1 -metadata Artist=Another -metadata TITLE=Tune '" + mp3 + "'")
                .exit_code,
            0);
  ASSERT_EQ(RunCommand(f + "-i '" + Media("h264_aac.mp4") + "' -t 2 -c copy -metadata artist=Third -metadata title=Clip '" +
                       mp4 + "'")
                .exit_code,
            0);
  const std::string files[] = {Media("grad_rotate90.mp4"), Media("h264_aac.mp4"), Media("three_audio.mp4"),
                               Media("fps50.mp4"),         Media("grad_yuva444p.mkv"), Media("audio_only.mp3"),
                               mka,                        mp3,                 mp4};
  for (const std::string& file : files) {
    SCOPED_TRACE(file);
    const std::string json = Cli("snappy-info '" + file + "'");
    ASSERT_FALSE(json.empty());
    const FFprobe probe(file, "-show_streams -show_format");
    const auto videos = probe.OfType("video", "codec_name");
    if (videos.empty()) {
      EXPECT_EQ(Field(json, "kind"), "");
    } else {
      EXPECT_EQ(Field(json, "codec"), videos[0]);
      EXPECT_EQ(Field(json, "width"), probe.OfType("video", "width")[0]);
      EXPECT_EQ(Field(json, "height"), probe.OfType("video", "height")[0]);
      EXPECT_NEAR(std::atof(Field(json, "frameRate").c_str()), Fraction(probe.OfType("video", "avg_frame_rate")[0]),
                  1e-6);
      // Matroska keeps the duration in the container only.
      std::string duration = probe.OfType("video", "duration")[0];
      if (duration.empty() || duration == "N/A") duration = probe.Get("format.duration");
      EXPECT_NEAR(std::atof(Field(json, "duration").c_str()), std::atof(duration.c_str()), 1e-3);
      const std::string turn = probe.OfType("video", "side_data_list.side_data.0.rotation")[0];
      EXPECT_EQ(std::atoi(Field(json, "rotation").c_str()), (360 - std::atoi(turn.c_str())) % 360);
      EXPECT_EQ(std::atoi(Field(json, "channels").c_str()), probe.AudioChannels());
    }
    const auto audios = probe.OfType("audio", "codec_name");
    if (audios.empty()) {
      EXPECT_EQ(Field(json, "audioCodec"), "");
      continue;
    }
    // The decoder's name: "mp3float" decodes "mp3".
    EXPECT_EQ(Field(json, "audioCodec").rfind(audios[0], 0), 0u) << Field(json, "audioCodec");
    EXPECT_EQ(std::atoi(Field(json, "audioChannels").c_str()), probe.AudioChannels());
    const std::string artist = probe.Tag("artist"), title = probe.Tag("title");
    EXPECT_EQ(Field(json, "artist"), artist.empty() ? "unknown" : artist);
    EXPECT_EQ(Field(json, "title"), title.empty() ? file.substr(file.rfind('/') + 1) : title);
    if (audios[0] == "mp3") {
      // An MP3's duration is its last frame's time.
      const std::string last = RunCommand("ffprobe -v error -select_streams a:0 -show_entries frame=pts_time "
                                          "-of csv=p=0 '" + file + "' | tail -n 1")
                                   .output;
      EXPECT_NEAR(std::atof(Field(json, "audioDuration").c_str()), std::atof(last.c_str()), 1e-3);
    } else {
      std::string duration = probe.OfType("audio", "duration")[0];
      if (duration.empty() || duration == "N/A") duration = probe.Get("format.duration");
      EXPECT_NEAR(std::atof(Field(json, "audioDuration").c_str()), std::atof(duration.c_str()), 1e-3);
    }
  }
  EXPECT_NE(RunCommand(std::string(ZEAPI_CLI_PATH) + " snappy-info '" + (scratch / "none.mp4").string() +
                       "' >/dev/null 2>&1")
                .exit_code,
            0);
}

// The picture at 2.0 s equals ffmpeg's first frame at or after 2.0; -1 takes the frame at 5 s; a
// turned file comes out upright.
// The inspector's picture of a photo with each of the eight EXIF orientations (the file's own turn, as
// the renderer asks for it; in a JPEG, or the same EXIF data in a PNG's eXIf chunk, true colour or a
// palette) stands as ImageMagick's -auto-orient shows the JPEG. One test a kind of file.
class SnappySnapshotPhotos : public ::testing::TestWithParam<playertest::PhotoKind> {};

TEST_P(SnappySnapshotPhotos, StandAsTheirExifOrientationSays) {
  tavtest::ScratchDir scratch;
  const std::string shown = (scratch / "shown-snapshot.png").string();
  for (const char* digit = GetParam().orientations; *digit; ++digit) {
    const int orientation = *digit - '0';
    SCOPED_TRACE("orientation " + std::to_string(orientation));
    const playertest::OrientedPhoto photo =
        playertest::MakeOrientedPhoto(scratch.path(), orientation, GetParam().png);
    ASSERT_EQ(RunCommand(std::string(ZEAPI_CLI_PATH) + " snapshot '" + photo.photo + "' --out '" + shown +
                         "' 2>/dev/null")
                  .exit_code,
              0);
    EXPECT_EQ(RunCommand("identify -format %wx%h '" + shown + "'").output,
              RunCommand("identify -format %wx%h '" + photo.upright + "'").output);
    playertest::ExpectSameQuadrants(shown, photo.upright);
  }
}

INSTANTIATE_TEST_SUITE_P(Kinds, SnappySnapshotPhotos, ::testing::ValuesIn(playertest::kPhotoKinds),
                         playertest::PhotoKindName);

TEST(SnappySnapshot, EqualsFFmpegsFrame) {
  tavtest::ScratchDir scratch;
  struct Case {
    const char* file;
    const char* time;
    const char* reference;
  } cases[] = {
      {"grad_h264.mp4", "2.0", "2.0"},
      {"h264_aac.mp4", "-1", "5.0"},
      {"grad_rotate90.mp4", "2.0", "2.0"},
      // Straight colour and alpha, as PNG holds them.
      {"alpha.png", "-1", "0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.file) + " at " + c.time);
    const std::string ours = (scratch / "ours.png").string(), theirs = (scratch / "theirs.png").string();
    ASSERT_EQ(RunCommand(std::string(ZEAPI_CLI_PATH) + " snapshot '" + Media(c.file) + "' --time " + c.time +
                         " --out '" + ours + "' >/dev/null 2>&1")
                  .exit_code,
              0);
    ASSERT_EQ(RunCommand("ffmpeg -v error -y -nostdin -i '" + Media(c.file) + "' -vf trim=start=" + c.reference +
                         " -frames:v 1 -sws_flags neighbor '" + theirs + "'")
                  .exit_code,
              0);
    const std::string psnr = RunCommand("compare -metric PSNR '" + ours + "' '" + theirs + "' null: 2>&1").output;
    EXPECT_TRUE(psnr.rfind("inf", 0) == 0 || std::atof(psnr.c_str()) >= 40.0) << psnr;
  }
}

// A JPEG's thumbnail reads its colours and its damage as the still decoder does (zeapi-cli's still,
// the player's JPEG stills): at the picture's size the still decoder's picture, at half its size the
// still decoder's picture decoded at half its scale (as the player decodes a picture larger than it
// shows), and where libjpeg reads the file to its end, djpeg's picture. FFmpeg's decoder showed
// what a file cut short lacks in green, and read an RGB picture whose first component is subsampled,
// or one whose JFIF marker comes before an Adobe marker saying RGB, as luma and chroma.
TEST(SnappySnapshot, JpegsReadAsTheStillDecoderReadsThem) {
  tavtest::ScratchDir scratch;
  const std::string dir = scratch.path().string();
  struct Row {
    const char* name;
    const char* cjpeg;
    enum Change { kWhole, kHalf, kSecondScanHeader, kJfifFirst, kAdobeFirst } change;
    bool djpeg;  // libjpeg reads the file to its end: djpeg's picture is the referee too
  };
  const Row rows[] = {
      {"4:2:0", "-sample 2x2", Row::kWhole, true},
      {"4:2:0 cut half way", "-sample 2x2", Row::kHalf, true},
      {"progressive 4:2:0 cut half way", "-progressive -sample 2x2", Row::kHalf, true},
      // The decode ends at the header: black where it wrote nothing.
      {"progressive 4:2:0 cut in its second scan's header", "-progressive -sample 2x2",
       Row::kSecondScanHeader, false},
      {"RGB, red sampled 2 x 2", "-rgb -sample 2x2", Row::kWhole, true},
      {"RGB, red sampled 4 x 1", "-rgb -sample 4x1", Row::kWhole, true},
      // libjpeg takes the JFIF marker's word (luma and chroma) over the Adobe marker's.
      {"RGB with a JFIF marker before its Adobe one", "-rgb", Row::kJfifFirst, true},
      {"4:2:0 with an Adobe marker saying RGB before its JFIF one", "-sample 2x2", Row::kAdobeFirst, true},
  };
  const std::string jfif("\xFF\xE0\x00\x10JFIF\x00\x01\x01\x00\x00\x01\x00\x01\x00\x00", 18);
  const std::string adobe(
      "\xFF\xEE\x00\x0E"
      "Adobe\x00\x64\x00\x00\x00\x00\x00",
      16);
  std::vector<std::string> commands, files;
  for (const Row& row : rows) {
    const std::string file = dir + "/row" + std::to_string(files.size()) + ".jpg";
    // A plasma between two colours with little green: what the decode misses stands out.
    tavtest::RunChecked("convert -size 96x64 -seed 3 plasma:#C04030-#3050C0 -depth 8 ppm:- | cjpeg " +
                        std::string(row.cjpeg) + " > '" + file + "'");
    std::string bytes;
    {
      std::ifstream in(file, std::ios::binary);
      bytes.assign(std::istreambuf_iterator<char>(in), {});
    }
    const size_t second = bytes.find("\xFF\xDA", bytes.find("\xFF\xDA") + 1);
    switch (row.change) {
      case Row::kWhole:
        break;
      case Row::kHalf:
        bytes.resize(bytes.size() / 2);
        break;
      case Row::kSecondScanHeader:
        ASSERT_NE(second, std::string::npos);
        bytes.resize(second + 6);
        break;
      case Row::kJfifFirst:
        bytes.insert(2, jfif);
        break;
      case Row::kAdobeFirst:
        bytes.insert(2, adobe);
        break;
    }
    std::ofstream(file, std::ios::binary | std::ios::trunc)
        .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (row.djpeg) tavtest::RunChecked("djpeg -ppm '" + file + "' > '" + file + ".ppm' 2>/dev/null; true");
    commands.push_back("still '" + file + "' --out '" + file + ".still.png'");
    commands.push_back("still '" + file + "' --max 48x32 --out '" + file + ".fit.png'");
    commands.push_back("snapshot '" + file + "' --out '" + file + ".thumb.png'");
    commands.push_back("snapshot '" + file + "' --size 48x32 --out '" + file + ".half.png'");
    files.push_back(file);
  }
  const std::vector<tavtest::CommandResult> results =
      tavtest::RunToolBatch(ZEAPI_CLI_PATH, commands, {.folder = dir, .rowTimeout = 120});
  std::string pairs;
  for (size_t i = 0; i < std::size(rows); ++i) {
    for (size_t j = 0; j < 4; ++j)
      EXPECT_EQ(results[4 * i + j].exit_code, 0) << commands[4 * i + j] << "\n" << results[4 * i + j].output;
    const std::string& file = files[i];
    pairs +=
        " '" + file + ".thumb.png' '" + file + ".still.png' '" + file + ".half.png' '" + file + ".fit.png'";
    if (rows[i].djpeg) pairs += " '" + file + ".thumb.png' '" + file + ".ppm'";
  }
  // Pillow's reading of both.
  const std::vector<tavtest::StillComparison> compared = tavtest::CompareStills(pairs);
  size_t next = 0;
  for (const Row& row : rows) {
    for (const char* against :
         {"the still decoder's picture", "the still decoder's picture at half scale", "djpeg's"}) {
      if (!row.djpeg && std::string(against) == "djpeg's") continue;
      SCOPED_TRACE(std::string(row.name) + ": the thumbnail against " + against);
      ASSERT_LT(next, compared.size());
      const tavtest::StillComparison& c = compared[next++];
      const bool half = std::string(against).find("half") != std::string::npos;
      EXPECT_EQ(c.theirWidth, half ? 48 : 96);
      EXPECT_EQ(c.theirHeight, half ? 32 : 64);
      EXPECT_EQ(c.ourWidth, c.theirWidth);
      EXPECT_EQ(c.ourHeight, c.theirHeight);
      // The same planes through the same conversion; another upsampling of the chroma (djpeg's),
      // whose edges differ more.
      const bool same = std::string(against) != "djpeg's";
      EXPECT_LE(c.mean, same ? 0.0 : 3.0);
      EXPECT_LE(c.largest, same ? 1 : 40);
    }
  }
}

// A JPEG's thumbnail is drawn from TurboJPEG's decode at the least eighth of the picture that is at
// least the size asked, on each side: of a 400 x 300 picture, 130 x 98 (2.6 and 2.61 eighths) comes of
// the decode at 3/8, 100 x 75 of the one at 2/8 and 99 x 74 too, 101 x 76 and 100 x 76 (the height
// alone past 2/8) of 3/8. Each thumbnail is held against zeapi-cli's still of that decode (--max its
// size) resized by Pillow; a decode an eighth smaller, drawn larger, loses the detail of testsrc2's
// picture (a mean difference of 4 to 11 levels, where the right one gives 0.6).
TEST(SnappySnapshot, JpegsDecodeAtTheEighthTheirSizeRoundsUpTo) {
  tavtest::ScratchDir scratch;
  const std::string dir = scratch.path().string(), photo = dir + "/busy.jpg";
  tavtest::RunChecked("ffmpeg -v error -y -nostdin -f lavfi -i testsrc2=s=400x300 -frames:v 1 -q:v 2 '" + photo + "'");
  struct Row {
    const char *size, *decoded;
  };
  const Row rows[] = {{"130x98", "150x113"}, {"101x76", "150x113"}, {"100x76", "150x113"},
                      {"100x75", "100x75"},  {"99x74", "100x75"}};
  std::vector<std::string> commands;
  std::string pairs;
  for (const Row& row : rows) {
    const std::string thumb = dir + "/thumb-" + row.size + ".png", still = dir + "/still-" + row.decoded + ".png";
    commands.push_back("snapshot '" + photo + "' --time 0 --size " + row.size + " --out '" + thumb + "'");
    commands.push_back("still '" + photo + "' --max " + row.decoded + " --out '" + still + "'");
    pairs += " '" + thumb + "' '" + still + "'";
  }
  const std::vector<tavtest::CommandResult> results =
      tavtest::RunToolBatch(ZEAPI_CLI_PATH, commands, {.folder = dir, .rowTimeout = 120});
  for (size_t i = 0; i < commands.size(); ++i)
    ASSERT_EQ(results[i].exit_code, 0) << commands[i] << "\n" << results[i].output;
  std::istringstream compared(
      tavtest::RunChecked(std::string("/usr/bin/python3 ") + PLAYER_TEST_DIR + "/thumbnail_edges.py compare" + pairs));
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.size) + " against the decode at " + row.decoded);
    int ow = 0, oh = 0, least = -1, edge = -1, tw = 0, th = 0;
    double inside = -1;
    compared >> ow >> oh >> least >> edge >> inside >> tw >> th;
    ASSERT_TRUE(compared);
    EXPECT_EQ(std::to_string(ow) + "x" + std::to_string(oh), row.size);
    EXPECT_EQ(std::to_string(tw) + "x" + std::to_string(th), row.decoded);
    EXPECT_LE(inside, 1.5);
  }
}

}  // namespace
