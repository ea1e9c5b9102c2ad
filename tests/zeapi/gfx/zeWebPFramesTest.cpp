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

#include "support/Command.h"
#include "support/ScratchDir.h"
#include "zeapi/gfx/image/zeWebP.h"

namespace {

constexpr int kWidth = 96, kHeight = 64, kFrames = 40, kKeyFrameDistance = 8;

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

int LargestDifference(const uint8_t* ours, const std::string& theirs) {
  if (theirs.size() != static_cast<size_t>(kWidth) * kHeight * 4) return 256;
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

}  // namespace
