// An animation's frames as libwebp's own tools wrote them (img2webp, lossy, key frames at most eight
// apart; the frames between them parts of the canvas blended over the one before): each frame, in
// order or asked for out of order, is the canvas ImageMagick composes, and a frame asked for out of
// order is composed from the key frame at or before it, not from the first frame.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "support/Command.h"
#include "support/LibWebPCanvases.h"
#include "support/PeakResident.h"
#include "support/ScratchDir.h"
#include "zeapi/gfx/image/zeWebP.h"

namespace {

constexpr int kWidth = 96, kHeight = 64, kFrames = 40, kKeyFrameDistance = 8;

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

int LargestDifference(const uint8_t* ours, const std::string& theirs, size_t pixels = size_t{kWidth} * kHeight) {
  if (theirs.size() != pixels * 4) return 256;
  int largest = 0;
  for (size_t i = 0; i < theirs.size(); ++i)
    largest = std::max(largest, std::abs(ours[i] - static_cast<unsigned char>(theirs[i])));
  return largest;
}

class WebPFrames : public testing::Test {
 protected:
  void SetUp() override {
    const std::string frames = (scratch / "in-%02d.png").string();
    tavtest::RunChecked("ffmpeg -v error -y -nostdin -f lavfi -i testsrc2=size=96x64:rate=25 -frames:v 40 '" +
                        frames + "'");
    file = (scratch / "anim.webp").string();
    tavtest::RunChecked("cd '" + scratch.path().string() +
                        "' && img2webp -lossy -q 70 -kmin 4 -kmax 8 -d 40 in-*.png -o '" + file + "'");
    tavtest::RunChecked("convert '" + file + "' -coalesce -depth 8 +adjoin rgba:'" +
                        (scratch / "frame-%d.raw").string() + "'");
    bytes = ReadAll(file);
  }
  std::string Theirs(int index) {
    return ReadAll((scratch / ("frame-" + std::to_string(index) + ".raw")).string());
  }

  tavtest::ScratchDir scratch;
  std::string file, bytes;
};

TEST_F(WebPFrames, InOrderEachFrameIsImageMagicksCanvas) {
  const auto frames = zeWebP::Frames::Open(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
  ASSERT_NE(frames, nullptr);
  ASSERT_EQ(frames->FrameCount(), kFrames);
  const uint8_t* canvas = nullptr;
  int end = 0;
  for (int i = 0; i < kFrames; ++i) {
    SCOPED_TRACE(testing::Message() << "frame " << i);
    ASSERT_TRUE(frames->Next(&canvas, &end));
    EXPECT_EQ(end, 40 * (i + 1));
    EXPECT_LE(LargestDifference(canvas, Theirs(i)), 1);
  }
  EXPECT_FALSE(frames->Next(&canvas, &end));
  EXPECT_EQ(frames->DecodedCount(), kFrames);
}

// Each seek decodes no more frames than key frames lie apart; the last frame, one back near the
// start, the first, one in the middle, and the frame after it (decoded on from where it stands).
TEST_F(WebPFrames, OutOfOrderFramesAreComposedFromTheKeyFrameBefore) {
  const auto frames = zeWebP::Frames::Open(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
  ASSERT_NE(frames, nullptr);
  const struct {
    int index;
    int mostDecoded;
  } cases[] = {{39, kKeyFrameDistance}, {3, kKeyFrameDistance}, {0, 1}, {21, kKeyFrameDistance}, {22, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "frame " << c.index);
    const int before = frames->DecodedCount();
    frames->Seek(c.index);
    const uint8_t* canvas = nullptr;
    int end = 0;
    ASSERT_TRUE(frames->Next(&canvas, &end));
    EXPECT_EQ(end, 40 * (c.index + 1));
    EXPECT_LE(frames->DecodedCount() - before, c.mostDecoded);
    EXPECT_LE(LargestDifference(canvas, Theirs(c.index)), 1);
  }
}

// Frames that webpmux placed as told: a whole picture, then parts of the canvas opaque and blended,
// opaque and not blended, with alpha and not blended, a whole canvas of half alpha blended, a part
// cleared after it shows and one blended over the cleared place and its edge. Only a frame that
// covers the canvas without blending over it starts a composition afresh: each frame asked for first
// in a decoder of its own is the canvas libwebp's animation decoder composes, and is composed from
// the first frame.
TEST(WebPFrameParts, APartOfTheCanvasIsComposedOnWhatTheFramesBeforeLeft) {
  tavtest::ScratchDir scratch;
  const std::string dir = scratch.path().string();
  const std::string make = "cd '" + dir + "' && ffmpeg -v error -y -nostdin -f lavfi -i ";
  tavtest::RunChecked(make + "testsrc2=size=64x48 -frames:v 1 base.png");
  tavtest::RunChecked(make + "color=blue:s=16x16 -frames:v 1 blue.png");
  tavtest::RunChecked(make + "color=green@0.5:s=16x16,format=rgba -frames:v 1 green.png");
  tavtest::RunChecked(make + "color=yellow@0.5:s=64x48,format=rgba -frames:v 1 yellow.png");
  tavtest::RunChecked("cd '" + dir + "' && for f in base blue green yellow; do cwebp -quiet -lossless $f.png -o $f.webp; done");
  // +duration+x+y+dispose(0 none, 1 background) then +b blend or -b not.
  tavtest::RunChecked("cd '" + dir +
                      "' && webpmux -frame base.webp +100 -frame blue.webp +100+8+8+0+b -frame blue.webp +100+40+24+0-b "
                      "-frame green.webp +100+24+8+0-b -frame yellow.webp +100+0+0+0+b -frame green.webp +100+2+30+1+b "
                      "-frame green.webp +100+10+26+0+b -loop 0 -o parts.webp");
  const std::string bytes = ReadAll(dir + "/parts.webp");
  constexpr int kFrameCount = 7;
  const std::vector<std::string> theirs = tavtest::LibWebPCanvases(bytes);
  ASSERT_EQ(theirs.size(), size_t{kFrameCount});
  for (int index = 0; index < kFrameCount; ++index) {
    SCOPED_TRACE(testing::Message() << "frame " << index);
    const auto frames = zeWebP::Frames::Open(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    ASSERT_NE(frames, nullptr);
    ASSERT_EQ(frames->FrameCount(), kFrameCount);
    frames->Seek(index);
    const uint8_t* canvas = nullptr;
    int end = 0;
    ASSERT_TRUE(frames->Next(&canvas, &end));
    EXPECT_EQ(frames->DecodedCount(), index + 1);
    EXPECT_EQ(LargestDifference(canvas, theirs[static_cast<size_t>(index)], 64 * 48), 0);
  }
}


// What a still shows of a 3000 x 3000 WebP, its first frame, is decoded straight into the picture it
// hands out: a lossless still of one colour (cwebp) holds that picture and libwebp's own rows of it,
// an animation whose first frame is 16 x 16 (webpmux) the picture alone; each picture is libwebp's.
TEST(WebPStill, TheFirstFrameIsDecodedIntoThePictureItself) {
  tavtest::ScratchDir scratch;
  const std::string dir = scratch.path().string();
  tavtest::RunChecked("cd '" + dir +
                      "' && ffmpeg -v error -y -nostdin -f lavfi -i color=teal:s=3000x3000 -frames:v 1 still.png && "
                      "cwebp -quiet -lossless still.png -o still.webp && "
                      "ffmpeg -v error -y -nostdin -f lavfi -i testsrc2=size=16x16 -frames:v 1 tile.png && "
                      "cwebp -quiet -lossless tile.png -o tile.webp && webpmux -frame tile.webp +100+0+0 "
                      "-frame tile.webp +100+2984+2984 -loop 0 -o tiles.webp >/dev/null");
  constexpr size_t kPicture = size_t{3000} * 3000 * 4;
  const struct {
    const char* file;
    size_t most;  // the peak the decode may add
  } cases[] = {{"still.webp", 2 * kPicture + kPicture / 4}, {"tiles.webp", kPicture + kPicture / 4}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    const std::string bytes = ReadAll(dir + "/" + c.file);
    const std::vector<std::string> theirs = tavtest::LibWebPCanvases(bytes);
    ASSERT_FALSE(theirs.empty());
    tavtest::StartPeakAgain();
    const size_t before = tavtest::PeakResidentBytes();
    int width = 0, height = 0;
    bool alpha = false;
    uint8_t* picture = zeWebP::DecodeFirstFrame(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(),
                                                &width, &height, &alpha);
    const size_t grown = tavtest::PeakResidentBytes() - before;
    ASSERT_NE(picture, nullptr);
    EXPECT_EQ(width, 3000);
    EXPECT_EQ(height, 3000);
    EXPECT_LE(grown, c.most) << "grown " << (grown >> 20) << " MB for a picture of " << (kPicture >> 20) << " MB";
    EXPECT_EQ(LargestDifference(picture, theirs.front(), size_t{3000} * 3000), 0);
    std::free(picture);
  }
}

}  // namespace
