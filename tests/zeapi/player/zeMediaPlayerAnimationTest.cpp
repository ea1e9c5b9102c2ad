// Animations other programs wrote, on the player: an animated WebP (ffmpeg's libwebp encoder, frames
// of part of the canvas blended on the one before) and APNG files (ffmpeg's muxer) play every frame
// at its start, each picture the one another program composes, and keep the loop count they say.
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iomanip>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "PlayerFixture.h"
#include "support/LibWebPCanvases.h"
#include "support/MemoryCap.h"
#include "support/PeakResident.h"
#include "support/ScratchDir.h"
#include "zeapi/base/zeBufferQueue.h"
#include "zeapi/base/zeFile.h"
#include "zeapi/gfx/device/zeTexture.h"
#include "zeapi/player/zeMediaFFmpeg.h"

namespace {

using playertest::Media;
using playertest::PlayerTest;
using tavtest::RunCommand;

using MediaPlayAnimation = PlayerTest;

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The next frame the decode thread queued (waits bounded); null when none comes.
videoFrameSlot* NextFrame(zeMediaPlayer& player) {
  for (int attempt = 0; attempt < 400; ++attempt) {
    void* pointer = nullptr;
    if (player.FrameQueue(0) && player.FrameQueue(0)->Pop(&pointer, 50) == 0)
      return static_cast<videoFrameSlot*>(pointer);
    if (player.DecodeFailed()) return nullptr;
  }
  return nullptr;
}

// The frame's first plane, row after row, without the pitch's padding.
std::string PlaneBytes(const videoFrameSlot* slot, int width, int height) {
  const zeTexture* plane = slot->buffer->planeTextures[0];
  std::string bytes;
  for (int y = 0; y < height; ++y)
    bytes.append(
        reinterpret_cast<const char*>(plane->desc.buffer) + static_cast<size_t>(y) * plane->desc.pitch,
        static_cast<size_t>(width) * 4);
  return bytes;
}

int LargestByteDifference(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return 256;
  int largest = 0;
  for (size_t i = 0; i < a.size(); ++i)
    largest =
        std::max(largest, std::abs(static_cast<unsigned char>(a[i]) - static_cast<unsigned char>(b[i])));
  return largest;
}

// libwebp's own reading of a file (webpmux -info): the loop count and each frame's duration in ms.
struct WebPMuxInfo {
  int loopCount = -1;
  std::vector<int> durations;
};

WebPMuxInfo ReadWebPMuxInfo(const std::string& file) {
  WebPMuxInfo info;
  std::istringstream lines(RunCommand("webpmux -info '" + file + "'").output);
  for (std::string line; std::getline(lines, line);) {
    const size_t loop = line.find("Loop Count : ");
    if (loop != std::string::npos) info.loopCount = std::atoi(line.c_str() + loop + 13);
    std::istringstream words(line);
    std::string number, width, height, alpha, x, y, duration;
    // A frame's row: "N: width height alpha x y duration ...".
    if (words >> number >> width >> height >> alpha >> x >> y >> duration && number.back() == ':' &&
        std::isdigit(static_cast<unsigned char>(number[0])))
      info.durations.push_back(std::atoi(duration.c_str()));
  }
  return info;
}

// 40 frames of 160x120, 40 ms each, all but the first a part of the canvas blended over the one
// before: the open reads the chunk headers only (what the demuxer reads holds no picture: a few
// bytes a frame), the frames come as the queue takes them, each at its start as libwebp counts it and
// each the canvas ImageMagick composes, in no more buffers than the frame queue holds.
TEST_F(MediaPlayAnimation, AnimatedWebPFramesAreDecodedAsTheyPlay) {
  tavtest::ScratchDir scratch;
  const std::string file = (scratch / "anim.webp").string();
  tavtest::RunChecked(
      "ffmpeg -v error -y -nostdin -f lavfi -i testsrc2=size=160x120:rate=25 -frames:v 40 "
      "-c:v libwebp_anim -q:v 75 -loop 2 '" +
      file + "'");
  const WebPMuxInfo info = ReadWebPMuxInfo(file);
  ASSERT_EQ(info.durations.size(), 40u);
  tavtest::RunChecked("convert '" + file + "' -coalesce -depth 8 +adjoin bgra:'" +
                      (scratch / "frame-%d.raw").string() + "'");
  zeMediaPlayer player(device.get());
  player.handToGPU = false;
  ASSERT_EQ(player.Open(file), 0);
  EXPECT_FALSE(player.IsStillImage());
  EXPECT_TRUE(player.ownFrameTimes);
  EXPECT_EQ(player.fileLoopCount, info.loopCount);
  EXPECT_LT(player.fileStream->GetLength(false), 64u * info.durations.size()) << "the open decoded pictures";
  double end = 0.0;
  for (int ms : info.durations) end += ms / 1000.0;
  EXPECT_NEAR(player.GetDuration(), end, 1e-9);
  player.Play();
  double start = 0.0;
  size_t mostBuffers = 0;
  for (size_t i = 0; i < info.durations.size(); ++i) {
    SCOPED_TRACE(testing::Message() << "frame " << i);
    videoFrameSlot* slot = NextFrame(player);
    ASSERT_NE(slot, nullptr) << "no frame came";
    EXPECT_NEAR(slot->time, start, 1e-6);
    const std::string theirs = ReadFile((scratch / ("frame-" + std::to_string(i) + ".raw")).string());
    ASSERT_EQ(theirs.size(), 160u * 120u * 4u);
    EXPECT_LE(LargestByteDifference(PlaneBytes(slot, 160, 120), theirs), 1);
    player.ReleaseFrameHold(slot->buffer);
    start += info.durations[i] / 1000.0;
    std::lock_guard<std::recursive_mutex> guard(player.BufferLock());
    mostBuffers = std::max(mostBuffers, player.BufferGroup(2).buffers.size());
  }
  EXPECT_LE(mostBuffers, static_cast<size_t>(player.FrameQueue(0)->GetCapacity()) + 3);
}

// An animated WebP's frames come from libwebp through the decode thread's send and receive: a null
// packet and an empty one (what the decode thread sends at the end of the data) both end the data as
// they end it for FFmpeg's decoders, and after a flush the frames come again. An empty packet read as
// broken data failed the decode at the end of the stream.
TEST(WebPFrameSource, ANullOrAnEmptyPacketEndsTheDataAsForFFmpegsDecoders) {
  tavtest::ScratchDir scratch;
  const std::string red = (scratch / "red.png").string(), blue = (scratch / "blue.png").string();
  const std::string file = (scratch / "anim.webp").string();
  tavtest::RunChecked("ffmpeg -v error -y -nostdin -f lavfi -i color=red:s=32x24 -frames:v 1 '" + red +
                      "' && ffmpeg -v error -y -nostdin -f lavfi -i color=blue:s=32x24 -frames:v 1 '" + blue +
                      "' && img2webp -loop 1 -lossless -d 100 '" + red + "' -d 100 '" + blue + "' -o '" + file +
                      "'");
  zeFile webp(file, std::ios::in | std::ios::binary);
  ze::media::AnimationStream animation;
  std::string reason;
  ASSERT_TRUE(ze::media::OpenWebPAnimation(file, &webp, 0, &animation, &reason)) << reason;
  ASSERT_EQ(animation.frames, 2);
  ze::media::FrameSource& source = *animation.sources[0];
  AVFrame* frame = av_frame_alloc();
  // A packet of the index: the frame's number in the four bytes before the chunk's check.
  const auto send = [&](int index) {
    AVPacket* packet = av_packet_alloc();
    av_new_packet(packet, 8);
    std::fill(packet->data, packet->data + 8, 0);
    packet->data[3] = static_cast<uint8_t>(index);
    const int result = source.Send(packet);
    av_packet_free(&packet);
    return result;
  };
  // The first byte of the frame's first pixel, BGRA: its blue (ffmpeg's colour source gives 254 for blue).
  const auto blueOf = [&] { return frame->data[0] ? static_cast<int>(frame->data[0][0]) : -1; };
  for (const bool empty : {false, true}) {
    SCOPED_TRACE(empty ? "an empty packet" : "a null packet");
    ASSERT_EQ(send(0), 0);
    ASSERT_EQ(source.Receive(frame), 0);
    EXPECT_EQ(frame->width, 32);
    EXPECT_LT(blueOf(), 8);
    AVPacket* end = av_packet_alloc();
    EXPECT_EQ(source.Send(empty ? end : nullptr), 0);
    av_packet_free(&end);
    EXPECT_EQ(source.Receive(frame), AVERROR_EOF);
    EXPECT_EQ(send(1), AVERROR_EOF) << "a packet after the end of the data";
    source.Flush();
    ASSERT_EQ(send(1), 0);
    ASSERT_EQ(source.Receive(frame), 0);
    EXPECT_GT(blueOf(), 247);
    EXPECT_EQ(source.Receive(frame), AVERROR(EAGAIN));
    source.Flush();
  }
  av_frame_free(&frame);
}

// The loop count the file says: libwebp's reading of WebPs img2webp wrote, ffmpeg's setting of the
// APNGs it wrote; none for a video.
TEST_F(MediaPlayAnimation, KeepsTheFilesLoopCount) {
  tavtest::ScratchDir scratch;
  const std::string frame = (scratch / "frame.png").string(), blue = (scratch / "blue.png").string();
  tavtest::RunChecked("ffmpeg -v error -y -nostdin -f lavfi -i testsrc2=size=32x24 -frames:v 1 '" + frame +
                      "'");
  tavtest::RunChecked("ffmpeg -v error -y -nostdin -f lavfi -i color=blue:s=32x24 -frames:v 1 '" + blue +
                      "'");
  const std::string apng =
      "ffmpeg -v error -y -nostdin -f lavfi -i testsrc2=size=32x24:rate=10 -frames:v 3 -f apng ";
  const struct {
    const char* name;
    std::string command;
    int loopCount;  // -1: what libwebp reads
  } cases[] = {
      {"forever.webp", "img2webp -loop 0 -lossless -d 100 '" + frame + "' -d 200 '" + blue + "' -o", -1},
      {"once.webp", "img2webp -loop 1 -lossless -d 100 '" + frame + "' -d 200 '" + blue + "' -o", -1},
      {"thrice.webp", "img2webp -loop 3 -lossless -d 100 '" + frame + "' -d 200 '" + blue + "' -o", -1},
      {"forever.png", apng + "-plays 0", 0},
      {"twice.png", apng + "-plays 2", 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string file = (scratch / c.name).string();
    tavtest::RunChecked(c.command + " '" + file + "'");
    const int expected = c.loopCount >= 0 ? c.loopCount : ReadWebPMuxInfo(file).loopCount;
    ASSERT_GE(expected, 0);
    zeMediaPlayer player(device.get());
    player.handToGPU = false;
    ASSERT_EQ(player.Open(file), 0);
    EXPECT_EQ(player.fileLoopCount, expected);
  }
  zeMediaPlayer video(device.get());
  ASSERT_EQ(video.Open(Media("vp9.webm")), 0);
  EXPECT_EQ(video.fileLoopCount, -1);
}

// APNGs ffmpeg wrote, of even and of uneven frame times, play as animations (not as the still of
// their first frame): each frame at its start and for as long as ffprobe reads it, each picture
// ffmpeg's own decode of that frame.
TEST_F(MediaPlayAnimation, ApngPlaysItsFrames) {
  tavtest::ScratchDir scratch;
  const std::string source =
      "ffmpeg -v error -y -nostdin -f lavfi -i testsrc2=size=64x48:rate=10 -frames:v 4 -pix_fmt rgba ";
  const struct {
    const char* name;
    std::string command;
  } cases[] = {
      {"even.png", source + "-plays 0 -f apng"},
      {"uneven.png", source + "-vf settb=1/100,setpts=N*N*10 -fps_mode passthrough -plays 0 -f apng"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string file = (scratch / c.name).string();
    tavtest::RunChecked(c.command + " '" + file + "'");
    // ffprobe's reading of the frames' starts and lengths.
    std::vector<double> starts, lengths;
    std::istringstream packets(
        RunCommand("ffprobe -v error -show_entries packet=pts_time,duration_time -of csv=p=0 '" + file + "'")
            .output);
    for (std::string line; std::getline(packets, line);) {
      if (line.empty()) continue;
      starts.push_back(std::atof(line.c_str()));
      lengths.push_back(std::atof(line.c_str() + line.find(',') + 1));
    }
    ASSERT_EQ(starts.size(), 4u);
    const std::string theirs = RunCommand("ffmpeg -v error -nostdin -i '" + file +
                                          "' -fps_mode passthrough -f rawvideo -pix_fmt rgba -")
                                   .output;
    ASSERT_EQ(theirs.size(), 4u * 64u * 48u * 4u);
    zeMediaPlayer player(device.get());
    player.handToGPU = false;
    ASSERT_EQ(player.Open(file), 0);
    EXPECT_FALSE(player.IsStillImage());
    EXPECT_TRUE(player.ownFrameTimes);
    EXPECT_NEAR(player.GetDuration(), starts.back() + lengths.back(), 1e-6);
    player.Play();
    for (size_t i = 0; i < starts.size(); ++i) {
      SCOPED_TRACE(testing::Message() << "frame " << i);
      videoFrameSlot* slot = NextFrame(player);
      ASSERT_NE(slot, nullptr) << "no frame came";
      EXPECT_NEAR(slot->time, starts[i], 1e-6);
      // FFmpeg's APNG decoder writes RGBA into the player's planes.
      ASSERT_EQ(player.GetUploadFormat().formatCode, kUploadRGBA);
      EXPECT_TRUE(PlaneBytes(slot, 64, 48) == theirs.substr(i * 64 * 48 * 4, 64 * 48 * 4));
      player.ReleaseFrameHold(slot->buffer);
    }
  }
}

// An APNG of 4-bit palette pixels whose frames lie over parts of the canvas (apng_fixtures.py):
// FFmpeg's decoder places such a frame at the wrong place, so its reading of the same frames in 8
// bits stands for the file's. Each frame on the player is that reading, for the 4-bit file (composed
// on the engine's canvas, BGRA planes) as for the 8-bit one (FFmpeg's decoder, RGBA planes).
TEST_F(MediaPlayAnimation, AnApngOfPackedPixelsPlaysEachFrameWhereItLies) {
  tavtest::ScratchDir scratch;
  tavtest::RunChecked("/usr/bin/python3 '" PLAYER_TEST_DIR "/apng_fixtures.py' '" + scratch.path().string() + "'");
  constexpr size_t kFrameBytes = 24 * 20 * 4;
  const auto theirs = [&](const char* order) {
    return RunCommand("ffmpeg -v error -nostdin -i '" + (scratch / "palette8.png").string() +
                      "' -fps_mode passthrough -f rawvideo -pix_fmt " + order + " -")
        .output;
  };
  const std::string rgba = theirs("rgba"), bgra = theirs("bgra");
  ASSERT_EQ(rgba.size(), 3 * kFrameBytes);
  // Pixels both leave fully transparent are alike whatever colour they keep.
  const auto differs = [](const std::string& a, const std::string& b) {
    int largest = a.size() == b.size() ? 0 : 256;
    for (size_t i = 0; i + 4 <= a.size() && i + 4 <= b.size(); i += 4)
      if (a[i + 3] != 0 || b[i + 3] != 0) largest = std::max(largest, LargestByteDifference(a.substr(i, 4), b.substr(i, 4)));
    return largest;
  };
  for (const char* name : {"palette4.png", "palette8.png"}) {
    SCOPED_TRACE(name);
    zeMediaPlayer player(device.get());
    player.handToGPU = false;
    ASSERT_EQ(player.Open((scratch / name).string()), 0);
    player.Play();
    for (size_t i = 0; i < 3; ++i) {
      SCOPED_TRACE(testing::Message() << "frame " << i);
      videoFrameSlot* slot = NextFrame(player);
      ASSERT_NE(slot, nullptr) << "no frame came";
      const std::string& reading = player.GetUploadFormat().formatCode == kUploadRGBA ? rgba : bgra;
      EXPECT_EQ(differs(PlaneBytes(slot, 24, 20), reading.substr(i * kFrameBytes, kFrameBytes)), 0);
      player.ReleaseFrameHold(slot->buffer);
    }
  }
}

// A file that shrinks while it plays (copied over in place, saved again by an editor, a share that
// drops): the player keeps what it read at the open. Every frame still comes, each the canvas
// libwebp's animation decoder composes, the play ends at the last frame, and a new open of the cut
// file is refused.
TEST_F(MediaPlayAnimation, AnimatedWebPPlaysOnWhenTheFileShrinksUnderIt) {
  tavtest::ScratchDir scratch;
  const std::string made = (scratch / "made.webp").string();
  tavtest::RunChecked(
      "ffmpeg -v error -y -nostdin -f lavfi -i testsrc2=size=320x240:rate=25 -frames:v 60 "
      "-c:v libwebp_anim -q:v 60 -loop 1 '" +
      made + "'");
  const std::vector<std::string> theirs = tavtest::LibWebPCanvases(ReadFile(made), MODE_BGRA);
  ASSERT_EQ(theirs.size(), 60u);
  for (const uintmax_t cut : {uintmax_t{4096}, uintmax_t{0}}) {
    SCOPED_TRACE(testing::Message() << "cut to " << cut << " bytes");
    const std::string file = (scratch / "playing.webp").string();
    std::filesystem::copy_file(made, file, std::filesystem::copy_options::overwrite_existing);
    zeMediaPlayer player(device.get());
    player.handToGPU = false;
    ASSERT_EQ(player.Open(file), 0);
    player.Play();
    for (size_t i = 0; i < theirs.size(); ++i) {
      SCOPED_TRACE(testing::Message() << "frame " << i);
      if (i == 3) std::filesystem::resize_file(file, cut);
      videoFrameSlot* slot = NextFrame(player);
      ASSERT_NE(slot, nullptr) << "no frame came";
      EXPECT_EQ(LargestByteDifference(PlaneBytes(slot, 320, 240), theirs[i]), 0);
      player.ReleaseFrameHold(slot->buffer);
    }
    EXPECT_FALSE(player.DecodeFailed());
    zeMediaPlayer again(device.get());
    EXPECT_NE(again.Open(file), 0);
  }
}

uint32_t Big32At(const std::string& bytes, size_t at) {
  const auto* p = reinterpret_cast<const uint8_t*>(bytes.data() + at);
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}

// A PNG's animation control chunk, the frames it keeps (the first `frames` of an APNG ffmpeg wrote)
// and its count set to match: FFmpeg reads as many frames.
std::string ApngOfFrames(const std::string& apng, uint32_t frames) {
  std::string out = apng.substr(0, 8);
  uint32_t controls = 0;
  for (size_t at = 8; at + 12 <= apng.size();) {
    const uint32_t size = Big32At(apng, at);
    std::string chunk = apng.substr(at, size + 12);
    const std::string type = chunk.substr(4, 4);
    if (type == "fcTL") ++controls;
    if (type == "acTL") {
      for (int i = 0; i < 4; ++i) chunk[8 + i] = static_cast<char>(frames >> (24 - 8 * i));
      const uint32_t check =
          static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(chunk.data() + 4), size + 4));
      for (int i = 0; i < 4; ++i) chunk[8 + size + i] = static_cast<char>(check >> (24 - 8 * i));
    }
    if (controls <= frames || type == "IEND") out += chunk;
    at += size + 12;
  }
  return out;
}

// An APNG of one frame is the still of that frame (the texture file loader shows it); two frames and
// more play as an animation of as many frames as ffprobe counts, for as long as they last.
TEST_F(MediaPlayAnimation, AnApngOfOneFrameIsAStill) {
  tavtest::ScratchDir scratch;
  const std::string source = (scratch / "three.png").string();
  tavtest::RunChecked(
      "ffmpeg -v error -y -nostdin -f lavfi -i testsrc2=size=32x24:rate=10 -frames:v 3 -pix_fmt rgba "
      "-plays 0 -f apng '" +
      source + "'");
  const std::string three = ReadFile(source);
  for (const uint32_t frames : {1u, 2u, 3u}) {
    SCOPED_TRACE(testing::Message() << frames << " frames");
    const std::string file = (scratch / ("kept-" + std::to_string(frames) + ".png")).string();
    std::ofstream(file, std::ios::binary) << ApngOfFrames(three, frames);
    const std::string counted =
        RunCommand("ffprobe -v error -count_frames -show_entries stream=nb_read_frames -of csv=p=0 '" + file + "'")
            .output;
    ASSERT_EQ(std::atoi(counted.c_str()), static_cast<int>(frames));
    zeMediaPlayer player(device.get());
    player.handToGPU = false;
    ASSERT_EQ(player.Open(file), 0);
    EXPECT_EQ(player.IsStillImage(), frames == 1);
    if (frames > 1) {
      EXPECT_NEAR(player.GetDuration(), frames * 0.1, 1e-6);
    } else {
      EXPECT_EQ(player.videoWidth, 32);
    }
  }
}

// An APNG of ten frames of 0.1 s cut inside its sixth frame's data: FFmpeg decodes five frames and
// reports the sixth's error. A seek into the sixth frame shows no picture, and the play tool fails it
// (it once wrote the player's empty 1x1 picture and succeeded); so does a play from the start whose
// last render falls in the sixth frame (it once wrote the fifth and succeeded). A seek into the fifth,
// a play that ends in it, and both into the sixth of the whole file, each show FFmpeg's picture of
// that frame.
TEST_F(MediaPlayAnimation, ASeekIntoAnApngFrameCutShortFails) {
  tavtest::ScratchDir scratch;
  const std::string whole = (scratch / "whole.png").string(), cut = (scratch / "cut.png").string();
  tavtest::RunChecked(
      "ffmpeg -v error -y -nostdin -f lavfi -i testsrc2=size=64x48:rate=10 -frames:v 10 -pix_fmt rgba "
      "-plays 0 -f apng '" +
      whole + "'");
  // The offset of the sixth frame's data chunk, and a cut half way into it.
  const std::string bytes = ReadFile(whole);
  size_t at = 8, sixth = 0;
  for (int controls = 0; at + 12 <= bytes.size() && !sixth;) {
    const uint32_t size = Big32At(bytes, at);
    if (bytes.compare(at + 4, 4, "fcTL") == 0 && ++controls == 6) sixth = at + size + 12;
    at += size + 12;
  }
  ASSERT_GT(sixth, 0u);
  const uint32_t dataSize = Big32At(bytes, sixth);
  std::ofstream(cut, std::ios::binary) << bytes.substr(0, sixth + 8 + dataSize / 2);
  const auto decoded = [](const std::string& file) {
    return RunCommand("ffmpeg -v error -nostdin -i '" + file + "' -fps_mode passthrough -f rawvideo -pix_fmt rgba - "
                      "2>/dev/null").output;
  };
  const std::string theirsCut = decoded(cut), theirsWhole = decoded(whole);
  constexpr size_t kFrameBytes = 64 * 48 * 4;
  ASSERT_EQ(theirsCut.size(), 5 * kFrameBytes) << "FFmpeg decodes the five whole frames";
  ASSERT_EQ(theirsWhole.size(), 10 * kFrameBytes);
  // Played from the start at 60 Hz, 30 renders end at 0.483 s, inside the fifth frame; 32 at 0.517 s,
  // inside the sixth: once that frame does not decode, the tool fails where it wrote the fifth.
  const struct {
    const std::string* file;
    const char* seek;
    int renders;
    int frame;  // -1: the tool fails
  } cases[] = {{&cut, "0.55", 1, -1}, {&cut, "0.45", 1, 4}, {&whole, "0.55", 1, 5},
               {&cut, "0", 30, 4},    {&cut, "0", 32, -1},  {&whole, "0", 32, 5}};
  for (const auto& c : cases) {
    SCOPED_TRACE(*c.file + " at " + c.seek + ", renders " + std::to_string(c.renders));
    const std::string out = (scratch / "out.png").string();
    std::filesystem::remove(out);
    const int exit =
        RunCommand("timeout 30 " + std::string(ZEAPI_CLI_PATH) + " play '" + *c.file + "' --seek " + c.seek +
                   " --frames " + std::to_string(c.renders) + " --out '" + out + "' 2>/dev/null")
            .exit_code;
    if (c.frame < 0) {
      EXPECT_NE(exit, 0);
      EXPECT_FALSE(std::filesystem::exists(out));
      continue;
    }
    ASSERT_EQ(exit, 0);
    const std::string ours = decoded(out);
    EXPECT_LE(LargestByteDifference(ours, theirsWhole.substr(static_cast<size_t>(c.frame) * kFrameBytes, kFrameBytes)), 1);
  }
}

// The record of the frames that failed: each frame's interval holds its start and not its end; frames
// that touch or overlap (a loop's second pass failing at the same frame) are one; a full record
// stretches its nearest frame over a new one rather than forget it, one short of full it still keeps
// each apart.
TEST_F(MediaPlayAnimation, TheFramesThatFailedAreKeptByTheirTimes) {
  zeMediaPlayer player(device.get());
  EXPECT_FALSE(player.FrameFailedAt(0.0));
  player.NoteDecodeFailure(0.5, 0.6);
  player.NoteDecodeFailure(0.2, 0.3);
  player.NoteDecodeFailure(0.2, 0.3);
  player.NoteDecodeFailure(0.3, 0.4);
  const struct {
    double time;
    bool failed;
    double start;
  } asked[] = {{0.199, false, 0}, {0.2, true, 0.2}, {0.35, true, 0.2},  {0.399, true, 0.2}, {0.4, false, 0},
               {0.499, false, 0}, {0.5, true, 0.5}, {0.599, true, 0.5}, {0.6, false, 0}};
  for (const auto& a : asked) {
    SCOPED_TRACE(a.time);
    double start = -1;
    EXPECT_EQ(player.FrameFailedAt(a.time, &start), a.failed);
    EXPECT_EQ(start, a.failed ? a.start : -1);
  }
  EXPECT_TRUE(player.DecodeFailed());
  // Frames n of 0.1 s with a gap after each, one short of the record's size, at it and one past it.
  for (const size_t frames : {zeMediaPlayer::kMaxFailedFrames - 1, zeMediaPlayer::kMaxFailedFrames,
                              zeMediaPlayer::kMaxFailedFrames + 1}) {
    SCOPED_TRACE(frames);
    zeMediaPlayer many(device.get());
    for (size_t n = 0; n < frames; ++n) many.NoteDecodeFailure(0.2 * n, 0.2 * n + 0.1);
    const double last = 0.2 * (frames - 1);
    EXPECT_TRUE(many.FrameFailedAt(last + 0.05));
    EXPECT_FALSE(many.FrameFailedAt(last + 0.15));
    // The gap before the last frame is failed only where the record had no room for it apart.
    EXPECT_EQ(many.FrameFailedAt(last - 0.05), frames > zeMediaPlayer::kMaxFailedFrames);
    EXPECT_TRUE(many.FrameFailedAt(0.05));
    EXPECT_FALSE(many.FrameFailedAt(0.15));
  }
  // A decoder that did not open failed every frame.
  zeMediaPlayer unopened(device.get());
  unopened.NoteDecodeFailure(-std::numeric_limits<double>::infinity(),
                             std::numeric_limits<double>::infinity());
  EXPECT_TRUE(unopened.FrameFailedAt(0.0));
  EXPECT_TRUE(unopened.FrameFailedAt(1e9));
}

// An animated WebP of ten frames of 0.1 s whose third frame [0.2, 0.3) libwebp refuses (Pillow wrote
// it, the frame's data damaged after): the play tool fails where that frame is due at one of its
// renders or at its seek's target (at the frame's start and just before its end), and writes the frame
// due otherwise (just before and at the frame's edges, and where the player passed over it: the frames
// of a seek beyond it, which the decoder may have reached before the seek, and those between two
// renders). A seek past the end runs many times: it once failed in some runs. Each run is bounded
// against a hang, loosely: a sanitizer's tool on a loaded machine is slow.
TEST_F(MediaPlayAnimation, APlayFailsOnlyWhereAFrameDueDidNotDecode) {
  tavtest::ScratchDir scratch;
  const std::string file = (scratch / "damaged.webp").string(), frame = (scratch / "frame.webp").string();
  tavtest::RunChecked("/usr/bin/python3 '" + std::string(PLAYER_TEST_DIR) + "/damaged_webp.py' '" + file +
                      "'");
  // libwebp itself refuses the third frame alone.
  for (int n : {2, 3, 4, 10}) {
    SCOPED_TRACE("libwebp's frame " + std::to_string(n));
    const int decoded =
        RunCommand("webpmux -get frame " + std::to_string(n) + " '" + file + "' -o '" + frame +
                   "' >/dev/null 2>&1 && dwebp -quiet '" + frame + "' -o /dev/null 2>/dev/null")
            .exit_code;
    EXPECT_EQ(decoded == 0, n != 3);
  }
  const struct {
    const char* seek;  // "" for none
    const char* rate;  // the renders' rate
    int renders;
    int frame;  // the frame written (this one or a later one where `orLater`), -1 where the tool fails
    bool orLater;
    int runs;
    int decodeMs = 0;  // what each decoded frame takes longer
  } cases[] = {
      {"0.19", "60", 1, 1, false, 1},
      {"0.2", "60", 1, -1, false, 1},
      {"0.299", "60", 1, -1, false, 1},
      {"0.3", "60", 1, 3, false, 1},
      // Renders at 0, 0.2, 0.4 and 0.6 s; at 0.1, 0.3 ... 0.9 s (at a rate below the animation's the
      // player may show a frame behind the one due: one after the damaged frame is asked); from 0.3 s
      // (where a seek to 0.35 s lands) to 0.8 s.
      {"", "5", 4, -1, false, 1},
      {"0.1", "5", 5, 3, true, 1},
      // The same where the frames after the damaged one decode slower than the renders come: each
      // render waits for the frame due, the damaged frame's failure notwithstanding.
      {"0.1", "5", 5, 8, true, 1, 40},
      {"0.35", "10", 6, 8, false, 1},
      {"1.05", "60", 1, 9, false, 15},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string("seek '") + c.seek + "', " + std::to_string(c.renders) + " renders at " +
                 c.rate + " Hz, decode " + std::to_string(c.decodeMs) + " ms slower");
    for (int run = 0; run < c.runs; ++run) {
      const std::string out = (scratch / "out.png").string();
      std::filesystem::remove(out);
      const std::string seek = (*c.seek ? std::string(" --seek ") + c.seek : "") +
                               (c.decodeMs > 0 ? " --decode-ms " + std::to_string(c.decodeMs) : "");
      const auto played = RunCommand("timeout 120 " + std::string(ZEAPI_CLI_PATH) + " play '" + file + "'" +
                                     seek + " --output-rate " + c.rate + " --frames " +
                                     std::to_string(c.renders) + " --out '" + out + "' 2>&1 >/dev/null");
      // The tool's own lines among the engine's.
      std::string said;
      std::istringstream lines(played.output);
      for (std::string line; std::getline(lines, line);)
        if (line.starts_with("play:")) said += line + "\n";
      SCOPED_TRACE("run " + std::to_string(run) + ": " + said);
      if (c.frame < 0) {
        EXPECT_NE(played.exit_code, 0);
        EXPECT_NE(said.find("the frame at 0.200000 did not decode"), std::string::npos);
        EXPECT_FALSE(std::filesystem::exists(out));
        continue;
      }
      ASSERT_EQ(played.exit_code, 0) << played.output;
      const std::string ours =
          RunCommand("ffmpeg -v error -nostdin -i '" + out + "' -f rawvideo -pix_fmt rgb24 -").output;
      ASSERT_EQ(ours.size(), 64u * 48u * 3u);
      // The frame whose flat colour the picture is.
      int shown = -1;
      for (int n = 0; n < 10; ++n) {
        std::string theirs;
        for (int i = 0; i < 64 * 48; ++i)
          theirs += {static_cast<char>(20 * n + 10), static_cast<char>(200 - 15 * n), static_cast<char>(90)};
        if (LargestByteDifference(ours, theirs) <= 1) shown = n;
      }
      if (c.orLater)
        EXPECT_GE(shown, c.frame);
      else
        EXPECT_EQ(shown, c.frame);
    }
  }
}

// The damaged animation above in the player: the decoder, which decodes ahead from the start, fails on
// frame 2 before any seek, and that failure stays on record. An exact seek to 0.3 s, where frame 3
// starts (a few ulps after it, at 30000 steps of 1/100000 s, as frame 2 ends), lands on frame 3, and no
// time due there or at frame 3's own start lies in the failed frame; frame 4 follows. The seek to 0.3 s
// after the decoder had passed frame 2 failed the play tool in about one run in twenty under load.
TEST_F(MediaPlayAnimation, AFrameThatFailedBeforeASeekHoldsNoneOfTheNextFramesTimes) {
  tavtest::ScratchDir scratch;
  const std::string file = (scratch / "damaged.webp").string();
  tavtest::RunChecked("/usr/bin/python3 '" + std::string(PLAYER_TEST_DIR) + "/damaged_webp.py' '" + file +
                      "'");
  zeMediaPlayer player(device.get());
  player.handToGPU = false;
  ASSERT_EQ(player.Open(file), 0);
  player.Play();
  // The flat colour of frame n (BGRA), as damaged_webp.py paints it.
  const auto shade = [](int n) {
    std::string pixels;
    for (int i = 0; i < 64 * 48; ++i)
      pixels += {static_cast<char>(90), static_cast<char>(200 - 15 * n), static_cast<char>(20 * n + 10),
                 static_cast<char>(255)};
    return pixels;
  };
  // The next frame queued, which is frame n (waits bounded).
  const auto takeFrame = [&](int n) {
    SCOPED_TRACE("frame " + std::to_string(n));
    ASSERT_TRUE(playertest::WaitFor([&] { return player.FrameQueue(0)->GetCount() >= 1; }));
    void* pointer = nullptr;
    ASSERT_EQ(player.FrameQueue(0)->Pop(&pointer, 50), 0);
    auto* slot = static_cast<videoFrameSlot*>(pointer);
    EXPECT_NEAR(slot->time, 0.1 * n, 1e-9);
    EXPECT_LE(LargestByteDifference(PlaneBytes(slot, 64, 48), shade(n)), 1);
    player.ReleaseFrameHold(slot->buffer);
  };
  // Frame 2's failure is noted before frame 3 is queued.
  for (int n : {0, 1, 3}) ASSERT_NO_FATAL_FAILURE(takeFrame(n));
  // Frame 2's edges, each with its neighbours two microseconds off (twice the slack of a frame's times).
  const double frame3 = 30000 * (1.0 / 100000);
  ASSERT_GT(frame3, 0.3) << "frame 3's start is the typed time";
  const struct {
    double time;
    bool failed;
  } asked[] = {{0.2 - 2e-6, false}, {0.2, true},     {0.2 + 2e-6, true}, {0.3 - 2e-6, true},
               {0.3, false},        {frame3, false}, {0.3 + 2e-6, false}};
  for (const auto& a : asked) {
    SCOPED_TRACE(testing::Message() << std::setprecision(17) << "at " << a.time);
    double start = -1;
    EXPECT_EQ(player.FrameFailedAt(a.time, &start), a.failed);
    if (a.failed) {
      EXPECT_NEAR(start, 0.2, 1e-9);
    }
  }
  // What the play tool does next: an exact seek to 0.3 s, the times due there, and the play on.
  player.forceSeek = true;
  ASSERT_EQ(player.Seek(0.3, true), 0);
  player.forceSeek = false;
  EXPECT_FALSE(player.FrameFailedAt(0.3));
  EXPECT_FALSE(player.FrameFailedAt(player.GetPosition())) << player.GetPosition();
  for (int n : {3, 4}) ASSERT_NO_FATAL_FAILURE(takeFrame(n));
  EXPECT_FALSE(player.FrameFailedAt(0.4));
}

// An animation of a few kilobytes whose canvas is 3000 x 3000 (frames of 16 x 16 placed over it by webpmux): the
// player holds the canvases of its frame buffers and one canvas of its own, however many frames it
// plays; a canvas larger than the device's largest texture is refused at the open, with the reason,
// before anything is decoded (a cap on the process's memory turns a decode of it into a failure).
TEST_F(MediaPlayAnimation, AHugeCanvasHoldsTheFrameBuffersAndOneCanvas) {
  tavtest::ScratchDir scratch;
  const std::string dir = scratch.path().string();
  tavtest::RunChecked("cd '" + dir +
                      "' && ffmpeg -v error -y -nostdin -f lavfi -i testsrc2=size=16x16 -frames:v 1 tile.png && "
                      "cwebp -quiet -lossless tile.png -o tile.webp");
  const auto animation = [&](int width, int height, int frames) {
    const std::string file = dir + "/" + std::to_string(width) + "x" + std::to_string(height) + ".webp";
    std::string command = "cd '" + dir + "' && webpmux";
    for (int i = 0; i < frames; ++i) {
      const int x = (width - 16) * i / std::max(frames - 1, 1) / 2 * 2, y = (height - 16) * i / std::max(frames - 1, 1) / 2 * 2;
      command += " -frame tile.webp +40+" + std::to_string(x) + "+" + std::to_string(y);
    }
    tavtest::RunChecked(command + " -loop 0 -o '" + file + "' >/dev/null");
    return file;
  };
  constexpr int kSide = 3000, kFrames = 30;
  [[maybe_unused]] constexpr size_t kCanvas = size_t{kSide} * kSide * 4;
  const std::string huge = animation(kSide, kSide, kFrames);
  ASSERT_LT(std::filesystem::file_size(huge), 8192u);
  {
    tavtest::MemoryCap cap(size_t{3} << 30);
    tavtest::StartPeakAgain();
    const size_t before = tavtest::PeakResidentBytes();
    zeMediaPlayer player(device.get());
    player.handToGPU = false;
    ASSERT_EQ(player.Open(huge), 0);
    player.Play();
    size_t mostBuffers = 0;
    for (int i = 0; i < kFrames; ++i) {
      SCOPED_TRACE(testing::Message() << "frame " << i);
      videoFrameSlot* slot = NextFrame(player);
      ASSERT_NE(slot, nullptr) << "no frame came";
      player.ReleaseFrameHold(slot->buffer);
      std::lock_guard<std::recursive_mutex> guard(player.BufferLock());
      mostBuffers = std::max(mostBuffers, player.BufferGroup(2).buffers.size());
    }
    [[maybe_unused]] const size_t grown = tavtest::PeakResidentBytes() - before;
#if !defined(__SANITIZE_THREAD__)
    // Each buffer a canvas, and one canvas of the decoder's; half a canvas for all else. (The thread
    // sanitizer's shadow of the canvases is some four times their size, no copy of a picture.)
    EXPECT_LE(grown, (mostBuffers + 1) * kCanvas + kCanvas / 2)
        << "grown " << (grown >> 20) << " MB with " << mostBuffers << " buffers of " << (kCanvas >> 20) << " MB";
#endif
  }
  const int largest = device->GetMaxTextureSize();
  ASSERT_GT(largest, 0);
  const struct {
    int width, height;
  } refused[] = {{largest + 2, 16}, {16, largest + 2}, {largest + 2, largest + 2}};
  for (const auto& c : refused) {
    SCOPED_TRACE(testing::Message() << c.width << " x " << c.height);
    const std::string file = animation(c.width, c.height, 2);
    tavtest::MemoryCap cap(size_t{256} << 20);
    playertest::LogCapture log;
    zeMediaPlayer player(device.get());
    EXPECT_NE(player.Open(file), 0);
    EXPECT_EQ(log.Count("its canvas of " + std::to_string(c.width) + " x " + std::to_string(c.height) +
                        " is larger than the largest texture of the device (" + std::to_string(largest) + ")"),
              1);
  }
}

}  // namespace
