#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

#include "AudioTestDevice.h"

namespace {

constexpr int kRing = zeAudioOutDevice::kRingFrames;

// Every sample of the ring gets a value of its own, so a read shows where it came from.
void FillRing(AudioTestDevice& device) {
  const int samples = kRing * device.GetChannels();
  uint8_t* ring = device.Ring();
  for (int s = 0; s < samples; ++s) {
    switch (device.GetFormat()) {
      case kAudioOutputInt16: {
        const int16_t v = static_cast<int16_t>((s * 7) % 60000 - 30000);
        std::memcpy(ring + s * 2, &v, 2);
        break;
      }
      case kAudioOutputInt32: {
        const int32_t v = static_cast<int32_t>((static_cast<int64_t>(s) * 977) % 4000000000LL - 2000000000LL);
        std::memcpy(ring + s * 4, &v, 4);
        break;
      }
      default: {
        const float v = static_cast<float>((s % 1000) / 1000.0 - 0.5);
        std::memcpy(ring + s * 4, &v, 4);
        break;
      }
    }
  }
}

template <typename T>
T At(const uint8_t* base, int sample) {
  T v;
  std::memcpy(&v, base + static_cast<size_t>(sample) * sizeof(T), sizeof(T));
  return v;
}

// The crossfade written out sample by sample from its definition, wrapping both positions.
std::vector<uint8_t> ExpectedCrossfade(AudioTestDevice& device, int from, int to, int frames) {
  const int C = device.GetChannels();
  const int bytes = zeAudioBytesPerSample(device.GetFormat());
  std::vector<uint8_t> out(static_cast<size_t>(frames) * C * bytes);
  const uint8_t* ring = device.Ring();
  const float step = 1.0f / frames;
  for (int n = 0; n < frames * C; ++n) {
    const int a = (from * C + n) % (kRing * C);
    const int b = (to * C + n) % (kRing * C);
    float w = 0.0f;
    if (device.GetFormat() == kAudioOutputFloat32Planar) {
      for (int k = 0; k < n % frames; ++k) w += step;
    } else {
      for (int k = 0; k < n / C; ++k) w += step;
    }
    switch (device.GetFormat()) {
      case kAudioOutputInt16: {
        const int16_t v = static_cast<int16_t>(
            (At<int16_t>(ring, b) / 32767.0 * w + At<int16_t>(ring, a) / 32767.0 * (1.0f - w)) * 32767.0 + 0.5);
        std::memcpy(&out[n * 2], &v, 2);
        break;
      }
      case kAudioOutputInt32: {
        const int32_t v = static_cast<int32_t>((At<int32_t>(ring, b) / 2147483648.0 * w +
                                                At<int32_t>(ring, a) / 2147483648.0 * (1.0f - w)) * 2147483648.0 + 0.5);
        std::memcpy(&out[n * 4], &v, 4);
        break;
      }
      default: {
        const float v = (1.0f - w) * At<float>(ring, a) + At<float>(ring, b) * w;
        std::memcpy(&out[n * 4], &v, 4);
        break;
      }
    }
  }
  return out;
}

std::vector<uint8_t> Read(AudioTestDevice& device, int frames, bool* ok = nullptr, int waitMs = 0) {
  std::vector<uint8_t> out(static_cast<size_t>(frames) * device.BytesPerFrame(), 0x55);
  const bool result = device.ReadSamples(out.data(), frames, waitMs);
  if (ok) *ok = result;
  return out;
}

const zeAudioOutputFormat kFormats[] = {kAudioOutputInt16, kAudioOutputInt32, kAudioOutputFloat32,
                                        kAudioOutputFloat32Planar};

}  // namespace

TEST(AudioOutDevice, AReaderTooFarBehindJumpsAndCrossfadesInEveryFormat) {
  for (zeAudioOutputFormat format : kFormats) {
    SCOPED_TRACE(format);
    AudioTestDevice device(2, format);
    device.Start();
    FillRing(device);
    device.SetWritePos(4000);
    // Planar rings are read in whole blocks, so the reader sits on a block boundary there.
    const int from = format == kAudioOutputFloat32Planar ? 800 : 700;
    device.SetReadPos(from);
    bool ok = false;
    const auto first = Read(device, 800, &ok);
    ASSERT_TRUE(ok);
    EXPECT_EQ(first, ExpectedCrossfade(device, from, 2400, 800));
    EXPECT_EQ(device.GetReadPos(), 3200);
    // In place now: the next read is a plain copy.
    const auto second = Read(device, 800, &ok);
    ASSERT_TRUE(ok);
    EXPECT_EQ(0, std::memcmp(second.data(), device.Ring() + 3200 * device.BytesPerFrame(), second.size()));
  }
}

// A reader the writer has nearly lapped would fade from frames the writer is writing over: it jumps
// with a plain copy. Up to ring - read - margin frames behind it still fades.
TEST(AudioOutDevice, AReaderNearlyLappedJumpsWithoutACrossfade) {
  constexpr int kFrames = 800;
  constexpr int kLimit = zeAudioOutDevice::kRingFrames - kFrames - zeAudioOutDevice::kMargin;
  for (int behind : {kLimit - 1, kLimit, kLimit + 1}) {
    SCOPED_TRACE(behind);
    AudioTestDevice device(2, kAudioOutputInt16);
    device.Start();
    FillRing(device);
    constexpr int kWrite = 40000;
    const int from = (kWrite - behind + zeAudioOutDevice::kRingFrames) % zeAudioOutDevice::kRingFrames;
    device.SetWritePos(kWrite);
    device.SetReadPos(from);
    bool ok = false;
    const auto out = Read(device, kFrames, &ok);
    ASSERT_TRUE(ok);
    const int to = kWrite - 2 * kFrames;
    if (behind <= kLimit) {
      EXPECT_EQ(out, ExpectedCrossfade(device, from, to, kFrames));
    } else {
      EXPECT_EQ(0, std::memcmp(out.data(), device.Ring() + to * device.BytesPerFrame(), out.size()));
    }
    EXPECT_EQ(device.GetReadPos(), to + kFrames);
  }
}

TEST(AudioOutDevice, TheJumpLeavesTheReadSizeRoundedUpToBlocksPlusOneBlock) {
  struct Case {
    int frames;
    int behind;
  };
  for (const Case& c : {Case{800, 1600}, Case{512, 1312}, Case{960, 1760}, Case{1600, 2400}}) {
    SCOPED_TRACE(c.frames);
    AudioTestDevice device(2, kAudioOutputInt16);
    device.Start();
    device.SetWritePos(40000);
    device.SetReadPos(0);
    bool ok = false;
    Read(device, c.frames, &ok);
    EXPECT_TRUE(ok);
    EXPECT_EQ(device.GetReadPos(), 40000 - c.behind + c.frames);
  }
}

TEST(AudioOutDevice, ADistanceAtTheMarginKeepsItsPlaceOneAboveJumps) {
  // N + delay + margin = 2400 frames is still fine; 2401 jumps.
  for (int behind : {2399, 2400, 2401}) {
    SCOPED_TRACE(behind);
    AudioTestDevice device(1, kAudioOutputInt16);
    device.Start();
    device.SetWritePos(8000);
    device.SetReadPos(8000 - behind);
    Read(device, 800);
    EXPECT_EQ(device.GetReadPos(), behind > 2400 ? 8000 - 800 : 8000 - behind + 800);
  }
}

TEST(AudioOutDevice, ADelayChangeJumpsEvenAtAGoodDistance) {
  AudioTestDevice device(2, kAudioOutputFloat32);
  device.Start();
  FillRing(device);
  device.SetWritePos(40000);
  device.SetReadPos(40000 - 1600);
  Read(device, 800);
  EXPECT_EQ(device.GetReadPos(), 40000 - 800);
  device.SetDelay(0.1);
  const auto out = Read(device, 800);
  EXPECT_EQ(device.GetAppliedDelay(), 4800);
  EXPECT_EQ(device.GetReadPos(), 40000 - 4800 - 1600 + 800);
  EXPECT_EQ(out, ExpectedCrossfade(device, 40000 - 800, 40000 - 6400, 800));
}

TEST(AudioOutDevice, AShortReadGivesSilenceCountsADropAndStays) {
  AudioTestDevice device(2, kAudioOutputInt16);
  device.Start();
  FillRing(device);
  device.SetWritePos(1600);
  device.SetReadPos(1600 - 799);
  bool ok = true;
  const auto out = Read(device, 800, &ok);
  EXPECT_FALSE(ok);
  EXPECT_EQ(out, std::vector<uint8_t>(out.size(), 0));
  EXPECT_EQ(device.GetDroppedCount(), 1);
  EXPECT_EQ(device.GetReadPos(), 1600 - 799);
  // One more frame written and the same read succeeds.
  device.SetReadPos(800);
  Read(device, 800, &ok);
  EXPECT_TRUE(ok);
  EXPECT_EQ(device.GetDroppedCount(), 1);
}

TEST(AudioOutDevice, AWaitingReadTakesTheBlockCommittedMeanwhile) {
  AudioTestDevice device(2, kAudioOutputInt16);
  device.Start();
  device.SetWritePos(800);
  device.SetReadPos(800);
  std::atomic<bool> ok{false};
  std::thread reader([&] {
    std::vector<uint8_t> out(800 * 4);
    ok = device.ReadSamples(out.data(), 800, 20000);
  });
  device.CommitBlock();
  reader.join();
  EXPECT_TRUE(ok.load());
  EXPECT_EQ(device.GetDroppedCount(), 0);
}

TEST(AudioOutDevice, CrossfadesWrapAtTheRingsEnd) {
  for (zeAudioOutputFormat format : kFormats) {
    SCOPED_TRACE(format);
    AudioTestDevice device(3, format);
    device.Start();
    FillRing(device);
    const bool planar = format == kAudioOutputFloat32Planar;
    // The old position runs over the end (planar blocks end with it).
    const int from = planar ? kRing - 800 : kRing - 300;
    device.SetWritePos(2400);
    device.SetReadPos(from);
    const int to = 800;
    const auto out = Read(device, 800);
    EXPECT_EQ(out, ExpectedCrossfade(device, from, to, 800));
    EXPECT_EQ(device.GetReadPos(), (to + 800) % kRing);
  }
}

TEST(AudioOutDevice, SetDelayInFramesPerFormat) {
  struct Case {
    zeAudioOutputFormat format;
    double seconds;
    int frames;
  };
  const Case cases[] = {
      {kAudioOutputInt16, 0.5, 24000},          {kAudioOutputInt16, 0.51, 24480},
      {kAudioOutputFloat32Planar, 0.51, 24800}, {kAudioOutputFloat32Planar, 0.025, 1600},
      {kAudioOutputFloat32Planar, 0.0249, 800}, {kAudioOutputInt16, 2.0, 72000},
      {kAudioOutputFloat32Planar, 2.0, 72000},  {kAudioOutputInt32, 1.5, 72000},
      {kAudioOutputFloat32, 1.49, 71520},       {kAudioOutputInt16, -0.2, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.format << " " << c.seconds);
    AudioTestDevice device(2, c.format);
    device.SetDelay(c.seconds);
    EXPECT_EQ(device.GetTargetDelay(), c.frames);
  }
}

TEST(AudioOutDevice, AvailableCountsFramesBeyondTheDelay) {
  AudioTestDevice device(2, kAudioOutputInt16);
  device.Start();
  device.SetAutoDelay(false);
  device.SetWritePos(800);
  device.SetReadPos(kRing - 800);
  EXPECT_EQ(device.GetAvailable(), 1600);
  device.CommitBlock();
  EXPECT_EQ(device.GetAvailable(), 2400);
  device.SetWritePos(kRing - 800);
  device.CommitBlock();
  EXPECT_EQ(device.GetWritePos(), 0);
}
