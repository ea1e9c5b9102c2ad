// The engine's own APNG canvas, which composes a huge canvas's frames from FFmpeg's APNG demuxer's
// packets: every frame of files made chunk by chunk here (apng_fixtures.py: each colour type, bit
// depth, blend and disposal, interlacing, a default image, a frame in two data chunks) is the picture
// Pillow composes, and the one FFmpeg's APNG decoder composes; a frame's control is checked against
// the canvas, and a frame cut short fails without taking the next play of the file with it.
#include <gtest/gtest.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "PictureDifference.h"
#include "support/Command.h"
#include "support/Memcheck.h"
#include "support/ScratchDir.h"
#include "zeapi/base/zeFile.h"
#include "zeapi/player/zeMediaFFmpeg.h"

namespace {

using playertest::LargestDifference;
using tavtest::RunCommand;

constexpr int kWidth = 24, kHeight = 20;
constexpr size_t kFrameBytes = size_t{kWidth} * kHeight * 4;

// The demuxer's packets of a file, each a frame's chunks.
std::vector<std::string> Packets(const std::string& file) {
  std::vector<std::string> packets;
  AVFormatContext* format = nullptr;
  if (avformat_open_input(&format, file.c_str(), av_find_input_format("apng"), nullptr) < 0) return packets;
  AVPacket* packet = av_packet_alloc();
  while (av_read_frame(format, packet) >= 0) {
    packets.emplace_back(reinterpret_cast<const char*>(packet->data), static_cast<size_t>(packet->size));
    av_packet_unref(packet);
  }
  av_packet_free(&packet);
  avformat_close_input(&format);
  return packets;
}

// A source as the player makes one for a huge canvas.
std::unique_ptr<ze::media::FrameSource> SourceFor(const std::string& file) {
  zeFile png(file, std::ios::in | std::ios::binary);
  ze::media::AnimationStream animation;
  if (!ze::media::ReadApngAnimation(&png, &animation, true)) return nullptr;
  return std::move(animation.sources[0]);
}

// Sends a packet's bytes and receives its picture, as RGBA; empty when either fails.
std::string Compose(ze::media::FrameSource& source, const std::string& bytes) {
  AVPacket* packet = av_packet_alloc();
  av_new_packet(packet, static_cast<int>(bytes.size()));
  std::copy(bytes.begin(), bytes.end(), packet->data);
  AVFrame* frame = av_frame_alloc();
  std::string rgba;
  if (source.Send(packet) == 0 && source.Receive(frame) == 0 && frame->format == AV_PIX_FMT_BGRA) {
    for (int y = 0; y < frame->height; ++y) {
      const uint8_t* row = frame->data[0] + static_cast<size_t>(y) * frame->linesize[0];
      for (int x = 0; x < frame->width; ++x)
        rgba += {static_cast<char>(row[4 * x + 2]), static_cast<char>(row[4 * x + 1]),
                 static_cast<char>(row[4 * x]), static_cast<char>(row[4 * x + 3])};
    }
  }
  av_frame_free(&frame);
  av_packet_free(&packet);
  return rgba;
}


// Each frame as another program composes it, RGBA.
std::vector<std::string> Split(const std::string& frames) {
  std::vector<std::string> out;
  for (size_t at = 0; at + kFrameBytes <= frames.size(); at += kFrameBytes) out.push_back(frames.substr(at, kFrameBytes));
  return out;
}

std::vector<std::string> PillowFrames(const tavtest::ScratchDir& scratch, const std::string& file) {
  const std::string script = scratch.Write("pillow.py",
                                           "import sys\n"
                                           "from PIL import Image\n"
                                           "im = Image.open(sys.argv[1])\n"
                                           "first = 1 if im.info.get('default_image') else 0\n"
                                           "for i in range(first, im.n_frames):\n"
                                           "    im.seek(i)\n"
                                           "    sys.stdout.buffer.write(im.convert('RGBA').tobytes())\n")
                                 .string();
  return Split(RunCommand("/usr/bin/python3 '" + script + "' '" + file + "'").output);
}

std::vector<std::string> FFmpegFrames(const std::string& file) {
  return Split(RunCommand("ffmpeg -v error -nostdin -i '" + file + "' -fps_mode passthrough -f rawvideo -pix_fmt rgba -")
                   .output);
}

class ApngFixtures : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    scratch = new tavtest::ScratchDir;
    tavtest::RunChecked("/usr/bin/python3 '" PLAYER_TEST_DIR "/apng_fixtures.py' '" + scratch->path().string() + "'");
  }
  static void TearDownTestSuite() {
    delete scratch;
    scratch = nullptr;
  }
  static std::string File(const char* name) { return (scratch->path() / name).string(); }
  static tavtest::ScratchDir* scratch;
};

tavtest::ScratchDir* ApngFixtures::scratch = nullptr;

using ApngCanvas = ApngFixtures;

TEST_F(ApngCanvas, ComposesEveryFrameAsPillowAndFFmpegCompose) {
  const struct {
    const char* name;
    size_t frames;
    // What FFmpeg reads for this file's frames: FFmpeg's decoder places a frame of packed pixels
    // over part of the canvas at the wrong place, so the same frames in 8 bits stand for the 4-bit file.
    const char* ffmpegReads;
    // FFmpeg reads 16 bits to 8 by its scaler, rounding; the canvas keeps the high byte.
    int ffmpeg;
    // Pillow 9.4 reads no interlaced 16-bit APNG frame, and lays a palette frame over the canvas unblended.
    bool pillow;
  } cases[] = {
      {"rgba.png", 5, "rgba.png", 0, true},
      {"rgb16i.png", 3, "rgb16i.png", 1, false},
      {"palette8.png", 3, "palette8.png", 0, false},
      {"palette4.png", 3, "palette8.png", 0, false},
      {"greyalpha.png", 3, "greyalpha.png", 0, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string file = File(c.name);
    const std::vector<std::string> packets = Packets(file), ffmpeg = FFmpegFrames(File(c.ffmpegReads));
    const std::vector<std::string> pillow = c.pillow ? PillowFrames(*scratch, file) : ffmpeg;
    ASSERT_EQ(packets.size(), c.frames);
    ASSERT_EQ(pillow.size(), c.frames);
    ASSERT_EQ(ffmpeg.size(), c.frames);
    std::unique_ptr<ze::media::FrameSource> source = SourceFor(file);
    ASSERT_NE(source, nullptr);
    for (size_t i = 0; i < c.frames; ++i) {
      SCOPED_TRACE(testing::Message() << "frame " << i);
      const std::string ours = Compose(*source, packets[i]);
      ASSERT_EQ(ours.size(), kFrameBytes);
      EXPECT_LE(LargestDifference(ours, ffmpeg[i]), c.ffmpeg);
      // Pillow 9.4 blends a partly transparent pixel's alpha as it blends its colour (a half
      // transparent pixel over an opaque one comes out partly transparent): its opaque pixels.
      EXPECT_LE(LargestDifference(ours, pillow[i], true), c.ffmpeg);
    }
    // A loop: the demuxer goes back to the first frame and the decoder is flushed.
    source->Flush();
    EXPECT_LE(LargestDifference(Compose(*source, packets[0]), ffmpeg[0]), c.ffmpeg) << "the first frame again";
    EXPECT_LE(LargestDifference(Compose(*source, packets[1]), ffmpeg[1]), c.ffmpeg) << "the second again";
  }
}

// Frames of 16-bit samples blended over partial alpha, with alpha of their own or a transparent
// colour matched on all 16 bits: FFmpeg's decoder blends none of them, and Pillow 9.4 reads neither
// kind's blend right, so each frame is the one the fixture script composed from the same samples (a
// frame blended over is read from its whole samples, one not blended keeps each sample's high byte,
// the script's samples alike either way). Then the first two frames again after a loop's flush.
TEST_F(ApngCanvas, ComposesDeepFramesAsTheirScriptDoes) {
  for (const char* name : {"rgba16.png", "greyalpha16.png", "rgb16trns.png", "grey16trns.png"}) {
    SCOPED_TRACE(name);
    const std::string file = File(name);
    std::ifstream in(file.substr(0, file.size() - 4) + ".rgba", std::ios::binary);
    const std::vector<std::string> theirs = Split(std::string(std::istreambuf_iterator<char>(in), {}));
    const std::vector<std::string> packets = Packets(file);
    ASSERT_EQ(theirs.size(), 4u);
    ASSERT_EQ(packets.size(), theirs.size());
    std::unique_ptr<ze::media::FrameSource> source = SourceFor(file);
    ASSERT_NE(source, nullptr);
    for (size_t i = 0; i < packets.size(); ++i)
      EXPECT_LE(LargestDifference(Compose(*source, packets[i]), theirs[i]), 1) << "frame " << i;
    source->Flush();
    EXPECT_LE(LargestDifference(Compose(*source, packets[0]), theirs[0]), 1) << "the first frame again";
    EXPECT_LE(LargestDifference(Compose(*source, packets[1]), theirs[1]), 1) << "the second again";
  }
}

// libpng writes a frame blended over into the canvas's scratch rows, of 8 bytes a pixel for 16-bit
// samples: a row at a time, or a whole interlaced frame (rgb16i.png), seen by valgrind's memcheck.
TEST(ApngCanvasMemcheck, LibpngWritesInsideTheScratchRows) {
  TAV_SKIP_WITHOUT_MEMCHECK();
  char self[4096] = {};
  ASSERT_GT(readlink("/proc/self/exe", self, sizeof self - 1), 0);
  tavtest::ScratchDir scratch;
  const std::string results = (scratch / "results.json").string();
  const tavtest::MemcheckResult run =
      tavtest::RunUnderMemcheck(std::string("'") + self +
                                "' "
                                "--gtest_filter=ApngCanvas.ComposesDeepFramesAsTheirScriptDoes:ApngCanvas."
                                "ComposesEveryFrameAsPillowAndFFmpegCompose"
                                " --gtest_output=json:'" +
                                results + "'");
  EXPECT_EQ(run.exit_code, 0) << run.report;
  std::ifstream in(results);
  const std::string json((std::istreambuf_iterator<char>(in)), {});
  EXPECT_NE(json.find("\"tests\": 2,"), std::string::npos) << json;
}

void PutBig32(std::string* bytes, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) (*bytes)[at + i] = static_cast<char>(v >> (24 - 8 * i));
}

// A frame's control checked against the canvas (24 x 20) before anything is read: the second frame of
// rgba.png (10 x 8) placed with its far edge one inside the canvas, on its edge, one past it; a
// first frame not covering the canvas, an unknown blend, an empty frame. A frame refused leaves the
// canvas as it was: the frame after it composes as FFmpeg composes it. Then a frame whose data is cut
// short (its chunk, or the compressed rows within a whole chunk) fails, and the file plays again
// from its first frame after the flush of a loop.
TEST_F(ApngCanvas, AFrameOutsideTheCanvasOrCutShortIsRefused) {
  const std::string file = File("rgba.png");
  const std::vector<std::string> packets = Packets(file), ffmpeg = FFmpegFrames(file);
  ASSERT_EQ(packets.size(), 5u);
  // The fcTL chunk's data begins after its length and type.
  constexpr size_t kSequence = 8, kWidth = 12, kX = 20, kY = 24, kBlend = 8 + 25;
  const auto with = [&](size_t frame, size_t at, uint32_t value) {
    std::string bytes = packets[frame];
    if (at == kBlend)
      bytes[at] = static_cast<char>(value);
    else
      PutBig32(&bytes, at, value);
    return bytes;
  };
  const struct {
    const char* what;
    std::string packet;
    bool composes;
  } cases[] = {
      {"x + width one inside", with(1, kX, 13), true},
      {"x + width on the edge", with(1, kX, 14), true},
      {"x + width one past", with(1, kX, 15), false},
      {"y + height one inside", with(1, kY, 11), true},
      {"y + height on the edge", with(1, kY, 12), true},
      {"y + height one past", with(1, kY, 13), false},
      {"a first frame of part of the canvas", with(1, kSequence, 0), false},
      {"blend 2", with(1, kBlend, 2), false},
      {"width 0", with(1, kWidth, 0), false},
  };
  std::unique_ptr<ze::media::FrameSource> source = SourceFor(file);
  ASSERT_NE(source, nullptr);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    source->Flush();
    ASSERT_EQ(Compose(*source, packets[0]), ffmpeg[0]);
    EXPECT_EQ(!Compose(*source, c.packet).empty(), c.composes);
    if (!c.composes) {
      EXPECT_EQ(Compose(*source, packets[1]), ffmpeg[1]) << "the frame after";
    }
  }
  // The second frame's fdAT chunk: cut inside, and whole but holding half its compressed rows.
  const std::string& second = packets[1];
  const size_t data = 38;
  ASSERT_EQ(second.compare(data + 4, 4, "fdAT"), 0);
  const uint32_t length = (uint32_t{static_cast<unsigned char>(second[data])} << 24) |
                          (uint32_t{static_cast<unsigned char>(second[data + 1])} << 16) |
                          (uint32_t{static_cast<unsigned char>(second[data + 2])} << 8) |
                          static_cast<unsigned char>(second[data + 3]);
  std::string halfRows = second.substr(0, data + 8 + 4 + (length - 4) / 2) + std::string(4, '\0');
  PutBig32(&halfRows, data, 4 + (length - 4) / 2);
  for (const std::string& cut : {second.substr(0, data + 8 + length / 2), halfRows}) {
    source->Flush();
    ASSERT_EQ(Compose(*source, packets[0]), ffmpeg[0]);
    EXPECT_TRUE(Compose(*source, cut).empty());
    source->Flush();
    EXPECT_EQ(Compose(*source, packets[0]), ffmpeg[0]) << "the first frame after the loop";
    EXPECT_EQ(Compose(*source, packets[1]), ffmpeg[1]) << "the second";
  }
}

}  // namespace
