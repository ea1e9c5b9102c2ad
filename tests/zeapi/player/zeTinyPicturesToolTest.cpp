// Pictures of every small shape through zeapi-cli: stills of each format on the thumbnail path, videos
// of each codec on every path, each against Pillow's or FFmpeg's reading of the same file; and, under
// valgrind's memcheck, a row of each kind whose pixels a library writes into the engine's buffers.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "support/Command.h"
#include "support/Memcheck.h"
#include "support/ScratchDir.h"
#include "support/ToolBatch.h"

namespace {

using tavtest::RunCommand;

const std::string kTinyScript = std::string("/usr/bin/python3 ") + PLAYER_TEST_DIR + "/tiny_pictures.py";

struct TinyShape {
  int width, height;
};

std::string ShapeName(const TinyShape& s) { return std::to_string(s.width) + "x" + std::to_string(s.height); }

// Each shape and, unless square, its transpose.
std::vector<TinyShape> BothWays(std::initializer_list<TinyShape> shapes) {
  std::vector<TinyShape> all;
  for (const TinyShape& s : shapes) {
    all.push_back(s);
    if (s.width != s.height) all.push_back({s.height, s.width});
  }
  return all;
}

// zeapi-cli's exit status of each row, the rows run in one process in `folder`; every row has its
// own bound against a hang.
std::vector<int> RunTool(const std::vector<std::string>& rows, const std::filesystem::path& folder) {
  std::vector<int> exits;
  for (const tavtest::CommandResult& result :
       tavtest::RunToolBatch(ZEAPI_CLI_PATH, rows, {.folder = folder.string(), .rowTimeout = 60}))
    exits.push_back(result.exit_code);
  return exits;
}

struct TinyComparison {
  std::string ours, reference;
  bool premultiply = false;  // the GPU's conversion hands its pictures on premultiplied
  int colourTolerance = 0, alphaTolerance = 0;
};

// Pillow's reading of each pair in one run: both sizes and the largest differences.
void ExpectSamePictures(const std::vector<TinyComparison>& pairs, const std::filesystem::path& folder) {
  const std::string list = (folder / "pairs.txt").string();
  {
    std::ofstream out(list);
    for (const TinyComparison& p : pairs)
      out << p.ours << ' ' << p.reference << ' ' << (p.premultiply ? 1 : 0) << '\n';
  }
  std::istringstream answers(RunCommand(kTinyScript + " compare < '" + list + "'").output);
  for (const TinyComparison& p : pairs) {
    std::string oursSize, referenceSize;
    int colour = -1, alpha = -1;
    answers >> oursSize >> referenceSize >> colour >> alpha;
    SCOPED_TRACE(p.ours);
    EXPECT_EQ(oursSize, referenceSize);
    EXPECT_LE(colour, p.colourTolerance);
    EXPECT_GE(colour, 0);
    EXPECT_LE(alpha, p.alphaTolerance);
  }
}

// Stills on the thumbnail path against Pillow's reading (its first frame).
struct TinyStillKind {
  const char* name;  // tiny_pictures.py's kind
  int colourTolerance;
};

// Lossy formats are decoded by FFmpeg here and by libjpeg-turbo or libwebp in Pillow, whose chroma
// upsampling differs by a few steps on the fixtures' gentle ramps.
constexpr TinyStillKind kTinyStills[] = {
    {"jpeg420", 10},  {"jpeg422", 10}, {"jpeg444", 10}, {"jpeggrey", 10},   {"jpegprogressive", 10},
    {"jpegcmyk", 10}, {"png", 1},      {"gif", 1},      {"webp", 1},        {"webplossy", 10},
    {"bmp", 1},       {"tga", 1},      {"apng", 1},     {"gifanimated", 1}, {"webpanimated", 1},
};

void PrintTo(const TinyStillKind& kind, std::ostream* out) { *out << kind.name; }

class TinyStillsSnapshot : public ::testing::TestWithParam<TinyStillKind> {};

TEST_P(TinyStillsSnapshot, ShowThePictureAsPillowReadsIt) {
  // Widths 1-9, 15-17 and 31-33 against heights 1, 2, 20 and 300 (a spread of them), and a few
  // taller, each both ways.
  const std::vector<TinyShape> shapes =
      BothWays({{1, 1},  {1, 2},   {1, 20}, {1, 300},  {2, 2},    {2, 20},   {3, 300}, {4, 1},  {5, 2},
                {6, 20}, {7, 300}, {8, 2},  {9, 1},    {9, 20},   {15, 300}, {16, 2},  {17, 1}, {17, 20},
                {31, 2}, {32, 20}, {33, 1}, {33, 300}, {1, 2049}, {3, 3000}, {8, 2049}});
  tavtest::ScratchDir scratch;
  std::string command = kTinyScript + " stills '" + scratch.path().string() + "' " + GetParam().name;
  for (const TinyShape& s : shapes) command += " " + ShapeName(s);
  std::istringstream made(RunCommand(command).output);
  std::vector<std::string> stills, rows;
  for (std::string still; std::getline(made, still);) {
    stills.push_back(still);
    rows.push_back("snapshot '" + still + "' --out '" + still + ".snapshot.png'");
  }
  const std::vector<int> exits = RunTool(rows, scratch.path());
  std::vector<TinyComparison> pairs;
  for (size_t i = 0; i < stills.size(); ++i) {
    SCOPED_TRACE(stills[i]);
    ASSERT_EQ(exits[i], 0);
    pairs.push_back({stills[i] + ".snapshot.png", stills[i], false, GetParam().colourTolerance, 1});
  }
  ASSERT_EQ(pairs.size(), shapes.size());
  ExpectSamePictures(pairs, scratch.path());
}

INSTANTIATE_TEST_SUITE_P(Formats, TinyStillsSnapshot, ::testing::ValuesIn(kTinyStills),
                         [](const auto& info) { return std::string(info.param.name); });

// Videos: the encoders Debian's ffmpeg has, in the layouts they write.
struct TinyVideoKind {
  const char* name;
  const char* source;     // the pixel format the fixture's picture is drawn in
  const char* video;      // ffmpeg's output options for the picture
  const char* container;  // the file's extension
  const char* audio;      // ffmpeg's output options for the sound
  const char* decoder;    // ffmpeg's input option that reads the stream as the engine does, or ""
  int smallestSide;       // what the encoder takes: sides below it are raised to it, and odd ones
  bool evenSides;         // made even where it wants that
};

constexpr TinyVideoKind kTinyVideos[] = {
    {"H264_420", "yuv420p", "-c:v libx264 -preset ultrafast -pix_fmt yuv420p", "mp4", "-c:a aac", "", 1,
     true},
    {"H264_422_10bit", "yuv444p", "-c:v libx264 -preset ultrafast -pix_fmt yuv422p10le", "mp4", "-c:a aac",
     "", 1, true},
    {"H264_444", "yuv444p", "-c:v libx264 -preset ultrafast -pix_fmt yuv444p", "mp4", "-c:a aac", "", 1,
     false},
    {"H264_Grey", "gray", "-c:v libx264 -preset ultrafast -pix_fmt gray", "mp4", "-c:a aac", "", 1, false},
    {"HEVC_420_10bit", "yuv420p",
     "-c:v libx265 -preset ultrafast -x265-params log-level=none:ctu=16 -pix_fmt yuv420p10le", "mp4",
     "-c:a aac", "", 16, true},
    {"VP9_420", "yuv420p", "-c:v libvpx-vp9 -deadline realtime -cpu-used 8 -crf 16 -b:v 0 -pix_fmt yuv420p",
     "webm", "-c:a libopus", "", 1, false},
    {"VP9_444", "yuv444p", "-c:v libvpx-vp9 -deadline realtime -cpu-used 8 -crf 16 -b:v 0 -pix_fmt yuv444p",
     "webm", "-c:a libopus", "", 1, false},
    {"VP9_Alpha", "yuva420p",
     "-c:v libvpx-vp9 -deadline realtime -cpu-used 8 -crf 16 -b:v 0 -pix_fmt yuva420p", "webm",
     "-c:a libopus", "-c:v libvpx-vp9", 1, false},
    // libvpx's VP8 encoder writes no alpha with alternate reference frames.
    {"VP8_Alpha", "yuva420p",
     "-c:v libvpx -deadline realtime -cpu-used 8 -crf 16 -b:v 1M -auto-alt-ref 0 -pix_fmt yuva420p", "webm",
     "-c:a libopus", "-c:v libvpx", 1, false},
    {"ProRes_422_10bit", "yuv444p", "-c:v prores_ks -profile:v 2 -pix_fmt yuv422p10le", "mov",
     "-c:a pcm_s16le", "", 1, true},
    {"ProRes_4444_Alpha", "yuva444p", "-c:v prores_ks -profile:v 4444 -pix_fmt yuva444p10le", "mov",
     "-c:a pcm_s16le", "", 1, false},
};

// The shape as the kind's encoder takes it.
TinyShape EncodableShape(const TinyVideoKind& kind, TinyShape s) {
  for (int* side : {&s.width, &s.height}) {
    *side = std::max(*side, kind.smallestSide);
    if (kind.evenSides) *side += *side % 2;
  }
  return s;
}

// Five frames at 10 frames a second, with a mono tone. The picture is drawn in the layout's own
// planes (a conversion from RGB would make the last chroma column of an odd width up): gentle ramps
// in each plane, moving from frame to frame, and half alpha where the layout has alpha.
bool MakeTinyVideo(const TinyVideoKind& kind, const TinyShape& s, const std::string& path) {
  const std::string picture = "nullsrc=s=" + ShapeName(s) + ":r=10,format=" + kind.source +
                              ",geq=lum='60+abs(mod(2*X+6*N,280)-140)':cb='100+abs(mod(2*Y+8*N,100)-50)':"
                              "cr='110+abs(mod(2*X+2*Y,80)-40)'" +
                              (std::string_view(kind.source).starts_with("yuva") ? ":a=128" : "");
  return RunCommand("timeout 60 ffmpeg -v quiet -y -nostdin -f lavfi -i \"" + picture +
                    "\" -f lavfi -i sine=f=440:d=0.5 -t 0.5 -frames:v 5 " + kind.video + " " + kind.audio +
                    " '" + path + "'")
                 .exit_code == 0 &&
         std::filesystem::file_size(path) > 0;
}

// ffmpeg's readings of the file, in one run: frames 0 and 3 as RGBA (their chroma read at every pixel)
// to BASE.ffmpeg0.png and BASE.ffmpeg3.png, and the sound at 48 kHz as f64le to BASE.ffmpeg.f64.
bool FFmpegReferences(const TinyVideoKind& kind, const std::string& video, const std::string& base) {
  std::string outputs;
  for (const int frame : {0, 3})
    outputs += " -map 0:v -vf 'select=eq(n\\," + std::to_string(frame) +
               ")' -frames:v 1 -sws_flags neighbor+accurate_rnd+full_chroma_int -pix_fmt rgba '" + base +
               ".ffmpeg" + std::to_string(frame) + ".png'";
  // The bound of the three readings it makes, each bounded by a minute before they were one run.
  return RunCommand("timeout 180 ffmpeg -v error -y -nostdin " + std::string(kind.decoder) + " -i '" + video +
                    "'" + outputs + " -map 0:a -ar 48000 -f f64le '" + base + ".ffmpeg.f64'")
                 .exit_code == 0 &&
         std::filesystem::exists(base + ".ffmpeg0.png") && std::filesystem::exists(base + ".ffmpeg3.png");
}

void PrintTo(const TinyVideoKind& kind, std::ostream* out) { *out << kind.name; }

class TinyVideos : public ::testing::TestWithParam<TinyVideoKind> {};

// The thumbnail of frame 3 (straight colour), the player's picture of frame 3 by an exact seek and
// of frame 0 as it plays (premultiplied, as the GPU hands them on), and the sound of the whole file.
TEST_P(TinyVideos, ShowThePictureAsFFmpegReadsItOnEveryPath) {
  const TinyVideoKind& kind = GetParam();
  // A spread of widths 1-9, 15-17 and 31-33 against heights 1, 2, 20 and 300, both ways.
  const std::vector<TinyShape> shapes =
      BothWays({{1, 20}, {2, 2}, {3, 300}, {9, 2}, {15, 20}, {16, 1}, {17, 20}, {33, 300}});
  tavtest::ScratchDir scratch;
  std::vector<std::string> done, bases, rows;
  for (const TinyShape& asked : shapes) {
    const TinyShape s = EncodableShape(kind, asked);
    if (std::find(done.begin(), done.end(), ShapeName(s)) != done.end()) continue;
    done.push_back(ShapeName(s));
    const std::string base = (scratch / (std::string(kind.name) + "_" + ShapeName(s))).string();
    const std::string video = base + "." + kind.container;
    SCOPED_TRACE(video);
    ASSERT_TRUE(MakeTinyVideo(kind, s, video));
    ASSERT_TRUE(FFmpegReferences(kind, video, base));
    bases.push_back(base);
    rows.push_back("snapshot '" + video + "' --time 0.3 --out '" + base + ".snapshot.png'");
    rows.push_back("decode-frame '" + video + "' --time 0.3 --out '" + base + ".raw' --png '" + base +
                   ".decoded.png'");
    rows.push_back("play '" + video + "' --frames 1 --out '" + base + ".played.png'");
    rows.push_back("audio-dump '" + video + "' --out '" + base + ".f64'");
  }
  // Every shape's runs in one process, four a shape in the order above.
  const std::vector<int> exits = RunTool(rows, scratch.path());
  std::vector<TinyComparison> pairs;
  for (size_t i = 0; i < bases.size(); ++i) {
    const std::string& base = bases[i];
    const std::string video = base + "." + kind.container;
    SCOPED_TRACE(video);
    const int* exit = &exits[4 * i];
    EXPECT_EQ(exit[0], 0) << "snapshot";
    EXPECT_EQ(exit[1], 0) << "decode-frame";
    EXPECT_EQ(exit[2], 0) << "play";
    const std::string sound = base + ".f64";
    EXPECT_EQ(exit[3], 0) << "audio-dump";
    // As many samples as ffmpeg decodes at 48 kHz, within 10 ms.
    std::error_code error;
    const double ours = static_cast<double>(std::filesystem::file_size(sound, error));
    const auto made = std::filesystem::file_size(base + ".ffmpeg.f64", error);
    const double theirs = error ? 0.0 : static_cast<double>(made);
    EXPECT_GT(theirs, 0.0);
    EXPECT_NEAR(ours, theirs, 0.010 * 48000 * 8);
    // The encoders' losses, read with chroma upsampled in different ways, differ by a few steps.
    pairs.push_back({base + ".snapshot.png", base + ".ffmpeg3.png", false, 10, 2});
    pairs.push_back({base + ".decoded.png", base + ".ffmpeg3.png", true, 10, 2});
    pairs.push_back({base + ".played.png", base + ".ffmpeg0.png", true, 10, 2});
  }
  ExpectSamePictures(pairs, scratch.path());
}

INSTANTIATE_TEST_SUITE_P(Codecs, TinyVideos, ::testing::ValuesIn(kTinyVideos),
                         [](const auto& info) { return std::string(info.param.name); });

// Under memcheck: the library writes the sanitizers do not see, one row a kind of buffer.
struct TinyMemcheckRow {
  const char* name;
  const char* make;     // a shell command writing the fixture to $F
  const char* command;  // zeapi-cli's arguments, $F the fixture, $O a scratch path
};

constexpr TinyMemcheckRow kTinyMemcheckRows[] = {
    // FFmpeg's scaler into the thumbnail's rows: a JPEG one pixel wide, a video two pixels square.
    {"SnapshotOfA1x20Jpeg",
     "/usr/bin/python3 -c \"from PIL import Image; Image.new('RGB', (1, 20), (200, 60, 30)).save('$F', "
     "format='JPEG', subsampling=2)\"",
     "snapshot \"$F\" --out \"$O.png\""},
    {"SnapshotOfA2x2H264",
     "ffmpeg -v quiet -y -nostdin -f lavfi -i testsrc2=s=2x2:r=10 -frames:v 3 -c:v libx264 -pix_fmt yuv420p "
     "-f mp4 \"$F\"",
     "snapshot \"$F\" --out \"$O.png\""},
    // FFmpeg's decoder into the player's own frame buffers.
    {"PlayOfA2x2H264",
     "ffmpeg -v quiet -y -nostdin -f lavfi -i testsrc2=s=2x2:r=10 -frames:v 3 -c:v libx264 -pix_fmt yuv420p "
     "-f mp4 \"$F\"",
     "play \"$F\" --frames 2 --out \"$O.png\""},
    // libvpx's VP9 and VP8 pictures through the scaler into the player's RGBA buffers.
    {"DecodeOfA3x20Vp9WithAlpha",
     "ffmpeg -v quiet -y -nostdin -f lavfi -i 'testsrc2=s=64x64:r=10,scale=3:20,format=yuva420p' -frames:v 3 "
     "-c:v libvpx-vp9 -deadline realtime -f webm \"$F\"",
     "decode-frame \"$F\" --time 0.1 --out \"$O.raw\" --png \"$O.png\""},
    {"DecodeOfA3x20Vp8WithAlpha",
     "ffmpeg -v quiet -y -nostdin -f lavfi -i 'testsrc2=s=64x64:r=10,scale=3:20,format=yuva420p' -frames:v 3 "
     "-c:v libvpx -auto-alt-ref 0 -deadline realtime -f webm \"$F\"",
     "decode-frame \"$F\" --time 0.1 --out \"$O.raw\" --png \"$O.png\""},
    // libwebp into the first frame of an animation.
    {"SnapshotOfA1x20AnimatedWebP",
     "/usr/bin/python3 -c \"from PIL import Image; Image.new('RGBA', (1, 20), (200, 60, 30, 128)).save('$F', "
     "format='WEBP', save_all=True, append_images=[Image.new('RGBA', (1, 20), (9, 9, 9, 255))], "
     "duration=100)\"",
     "snapshot \"$F\" --out \"$O.png\""},
};

// The row's text with $F (the fixture) and $O (a scratch path) put in.
std::string WithPaths(std::string text, const std::string& fixture, const std::string& out) {
  for (size_t at; (at = text.find("$F")) != std::string::npos;) text.replace(at, 2, fixture);
  for (size_t at; (at = text.find("$O")) != std::string::npos;) text.replace(at, 2, out);
  return text;
}

// Every row under one memcheck run (its start-up and llvmpipe's under it are most of a row's time),
// each with a fixture of its own; memcheck's errors are counted by row.
TEST(TinyPicturesMemcheck, LibrariesWriteInsideTheBuffersTheyAreGiven) {
  TAV_SKIP_WITHOUT_MEMCHECK();
  tavtest::ScratchDir scratch;
  std::vector<std::string> commands;
  for (const TinyMemcheckRow& row : kTinyMemcheckRows) {
    SCOPED_TRACE(row.name);
    const std::string fixture = (scratch / (std::string(row.name) + ".fixture")).string();
    const std::string out = (scratch / (std::string(row.name) + ".out")).string();
    ASSERT_EQ(RunCommand(WithPaths(row.make, fixture, out)).exit_code, 0);
    commands.push_back(WithPaths(row.command, fixture, out));
  }
  const std::vector<tavtest::CommandResult> runs = tavtest::RunToolBatch(
      ZEAPI_CLI_PATH, commands, {.folder = scratch.path().string(), .rowTimeout = 400, .memcheck = true});
  for (size_t i = 0; i < std::size(kTinyMemcheckRows); ++i) {
    const TinyMemcheckRow& row = kTinyMemcheckRows[i];
    SCOPED_TRACE(row.name);
    const tavtest::CommandResult& run = runs[i];
    EXPECT_EQ(run.exit_code, 0) << run.output;
    EXPECT_EQ(run.output.find("Invalid write"), std::string::npos) << run.output;
    // The picture the run made is there too: the command did its work under memcheck.
    EXPECT_TRUE(std::filesystem::exists((scratch / (std::string(row.name) + ".out.png")).string()));
  }
}

}  // namespace
