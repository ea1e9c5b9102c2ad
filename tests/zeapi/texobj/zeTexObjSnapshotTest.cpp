// Snapshots asked from another thread while the render thread keeps pre-rendering: cropped, flipped and
// resized pictures against ImageMagick, the time-out, and the request's source rectangle.
#include <atomic>
#include <fstream>
#include <thread>
#include <vector>

#include "../base/LogCapture.h"
#include "TexObjFixture.h"
#include "support/Command.h"
#include "support/ScratchDir.h"

namespace {

constexpr int kSnapW = 192, kSnapH = 108;

// A smooth opaque picture, RGBA top row first.
std::vector<uint8_t> Picture() {
  std::vector<uint8_t> rgba(static_cast<size_t>(kSnapW) * kSnapH * 4);
  for (int y = 0; y < kSnapH; ++y) {
    for (int x = 0; x < kSnapW; ++x) {
      uint8_t* p = &rgba[(static_cast<size_t>(y) * kSnapW + x) * 4];
      p[0] = static_cast<uint8_t>(20 + x), p[1] = static_cast<uint8_t>(30 + 2 * y);
      p[2] = static_cast<uint8_t>(200 - (x + y) / 2), p[3] = 255;
    }
  }
  return rgba;
}

class TexObjSnapshot : public TexObjTest {
 protected:
  // An object of the picture as the engine keeps it (BGRA, bottom row first).
  std::unique_ptr<zeTexObj> PictureObject() {
    std::vector<uint8_t> bgra = Picture();
    for (size_t i = 0; i < bgra.size(); i += 4) std::swap(bgra[i], bgra[i + 2]);
    auto object = std::make_unique<zeTexObj>(dev());
    object->Create(bgra.data(), 0, 0, kSnapW, kSnapH, 0.0f, kSnapW, kSnapH, 1);
    object->SetOwner(owner.get());
    return object;
  }

  // Asks for the snapshot from a thread of its own while this thread pre-renders; the pixels
  // (BGRA) or empty on a time-out.
  std::vector<uint8_t> Snapshot(zeTexObj& object, const zeTexObj::SnapshotConfiguration& config) {
    std::atomic<bool> done{false};
    std::vector<uint8_t> result;
    std::thread requester([&] {
      object.PrepareSnapshot(config, zeTexObj::kSnapshotRequested);
      if (const auto* pixels = static_cast<const uint8_t*>(object.GetSnapshot(5000)))
        result.assign(pixels, pixels + static_cast<size_t>(config.width) * config.height * 4);
      done = true;
    });
    for (int frame = 0; frame < 100000 && !done; ++frame) {
      object.PreRender(frame / 60.0, frame);
      std::this_thread::yield();
    }
    requester.join();
    return result;
  }

  // A request for a square snapshot of `side` pixels, waiting for the render thread; its configuration.
  static zeTexObj::SnapshotConfiguration Request(zeTexObj& object, int side) {
    zeTexObj::SnapshotConfiguration config;
    config.width = config.height = side;
    object.PrepareSnapshot(config, zeTexObj::kSnapshotRequested);
    return config;
  }

  // ImageMagick's picture of the source after `steps`, as BGRA.
  std::vector<uint8_t> Magick(const std::string& steps) {
    const std::vector<uint8_t> rgba = Picture();
    const auto in = dir.Write("in.rgba", std::string(rgba.begin(), rgba.end()));
    const std::string out = (dir / "out.bgra").string();
    const auto result = tavtest::RunCommand("convert -size " + std::to_string(kSnapW) + "x" + std::to_string(kSnapH) +
                                            " -depth 8 rgba:" + in.string() + " " + steps + " -depth 8 bgra:" + out +
                                            " 2>&1");
    EXPECT_EQ(result.exit_code, 0) << result.output;
    std::ifstream file(out, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
  }

  tavtest::ScratchDir dir;
};

TEST_F(TexObjSnapshot, CroppedFlippedResizedMatchImageMagick) {
  auto object = PictureObject();
  object->PreRender(-1.0, 0);
  const struct {
    const char* name;
    int width, height, flip;
    bool insets;
    zeINSETSf i;
    std::string magick;
  } cases[] = {
      {"whole", kSnapW, kSnapH, 0, false, {}, ""},
      {"crop", 100, 50, 0, true, {10, 48, 40, 52}, "-crop 100x50+40+10"},
      {"flip vertical", kSnapW, kSnapH, 1, false, {}, "-flip"},
      {"flip horizontal", kSnapW, kSnapH, 2, false, {}, "-flop"},
      {"flip both, cropped", 100, 50, 3, true, {10, 48, 40, 52}, "-flip -flop -crop 100x50+40+10"},
      {"resized", 96, 54, 0, false, {}, "-resize 96x54!"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    zeTexObj::SnapshotConfiguration config;
    config.width = c.width, config.height = c.height, config.flipMode = c.flip;
    config.useInsets = c.insets, config.insets = c.i;
    const std::vector<uint8_t> ours = Snapshot(*object, config);
    const std::vector<uint8_t> theirs = Magick(c.magick);
    ASSERT_EQ(ours.size(), theirs.size());
    double sum = 0;
    for (size_t k = 0; k < ours.size(); ++k) sum += std::abs(int(ours[k]) - int(theirs[k]));
    EXPECT_LT(sum / double(ours.size()), 0.5);
    EXPECT_EQ(object->snapshotState, zeTexObj::kSnapshotIdle);
  }
  std::vector<uint8_t> copy(static_cast<size_t>(96) * 54 * 4);
  EXPECT_EQ(object->GetSnapshot(copy.data(), 96, 54), 0);
  EXPECT_EQ(object->GetSnapshot(copy.data(), 96, 55), -1);
  EXPECT_EQ(object->GetSnapshot(nullptr, 96, 54), -1);
}

TEST_F(TexObjSnapshot, SourceRectangleFollowsRotationFlipAndScale) {
  auto object = PictureObject();
  zeTexObj::SnapshotConfiguration config;
  config.width = 10, config.height = 10;
  config.rotation = 90;
  object->PrepareSnapshot(config, zeTexObj::kSnapshotIdle);
  EXPECT_EQ(object->snapshotSourceRect[2], float(kSnapH)) << "a quarter turn takes the height as the width";
  EXPECT_EQ(object->snapshotSourceRect[3], float(kSnapW));
  config.rotation = 0;
  config.useInsets = true;
  config.insets = {1, 2, 3, 4};
  config.flipMode = 2;
  object->PrepareSnapshot(config, zeTexObj::kSnapshotIdle);
  EXPECT_EQ(object->snapshotSourceRect[0], 4.0f) << "a horizontal flip takes the left crop from the fourth inset";
  EXPECT_EQ(object->snapshotSourceRect[2], float(kSnapW - 3));
  EXPECT_EQ(object->snapshotSourceRect[1], 2.0f);
  EXPECT_EQ(object->snapshotSourceRect[3], float(kSnapH - 1));
  object->SetScaledWidthHeight(kSnapW / 2, kSnapH / 2);
  object->PrepareSnapshot(config, zeTexObj::kSnapshotIdle);
  EXPECT_EQ(object->snapshotSourceRect[2], float(kSnapW - 3) / 2);
}

TEST_F(TexObjSnapshot, TimeOutGivesNull) {
  auto object = PictureObject();
  const zeTexObj::SnapshotConfiguration config = Request(*object, 8);
  LogCapture log;
  EXPECT_EQ(object->GetSnapshot(20), nullptr) << "nobody renders";
  EXPECT_EQ(log.Count(kMessageTypeError, "Timed out while waiting for a snapshot."), 1u);
  // A late render does not answer the next request.
  object->PreRender(0.0, 0);
  object->PrepareSnapshot(config, zeTexObj::kSnapshotRequested);
  EXPECT_EQ(object->GetSnapshot(20), nullptr);
}

// A source with no picture to give answers the request at once, and neither form of the snapshot hands out
// the zeroed pixels the request made room for.
TEST_F(TexObjSnapshot, AFailedSnapshotIsNoPicture) {
  auto object = PictureObject();
  const zeTexObj::SnapshotConfiguration config = Request(*object, 8);
  LogCapture log;
  object->FailSnapshot();
  EXPECT_EQ(object->snapshotState, zeTexObj::kSnapshotIdle);
  EXPECT_EQ(object->GetSnapshot(5000), nullptr);
  EXPECT_EQ(log.Count(kMessageTypeError, "Timed out while waiting for a snapshot."), 0u) << "answered, not timed out";
  std::vector<uint8_t> copy(8 * 8 * 4, 0xAB);
  EXPECT_EQ(object->GetSnapshot(copy.data(), 8, 8), -1);
  EXPECT_EQ(copy, std::vector<uint8_t>(8 * 8 * 4, 0xAB)) << "nothing copied";
  // The next request that renders is a picture again.
  EXPECT_FALSE(Snapshot(*object, config).empty());
  EXPECT_EQ(object->GetSnapshot(copy.data(), 8, 8), 0);
}

}  // namespace
