// The input renderer's sound: blocks of its audio input converted, delayed per channel, metered and
// queued in its audio objects; the status observer; what it refuses.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "../base/LogCapture.h"
#include "zeapi/afx/object/zeAudioObj.h"
#include "zeapi/afx/zeAudioOut.h"
#include "zeapi/base/zeBufferQueue.h"
#include "zeapi/input/zeAudioInDevice.h"
#include "zeapi/input/zeInputRendererGL.h"
#include "zeapi/public/zeFacadeTypes.h"

namespace {

class FedAudioDevice : public zeAudioInDevice {
 public:
  FedAudioDevice() : zeAudioInDevice(kInputASIO) { SetUUID("asio:test"); }
  void StartDevice() override {}
  void StopDevice() override {}
};

// Every frame queued in an object, interleaved.
std::vector<double> QueuedIn(zeAudioObj& object) {
  std::vector<double> all;
  void* packet = nullptr;
  for (int i = 0; object.GetQueue() && object.GetQueue()->PeekAt(i, &packet) == 0 && packet; ++i) {
    auto* header = static_cast<SAMPLE_HEADER*>(packet);
    all.insert(all.end(), header->lpData, header->lpData + header->dwBytes / sizeof(double));
  }
  return all;
}

// An audio-only renderer on the device with one audio object queueing into an idle output.
struct AudioChain {
  AudioChain() : renderer(nullptr) {
    out.Init("asio:{none}", 48000, 2);
    out.StartWithoutThread();
    object.SetAudioOut(&out);
    object.SetAttached(true);
    renderer.SetVideoEnabled(false);
    renderer.SetAudioInput(&device);
    renderer.AddAudioObj(&object);
  }
  ~AudioChain() {
    renderer.RemoveAudioObj(&object);
    renderer.SetAudioInput(nullptr);
  }
  std::vector<double> Queued() { return QueuedIn(object); }
  zeAudioOut out;
  zeAudioObj object;
  FedAudioDevice device;
  zeInputRendererGL renderer;
};

std::vector<int16_t> Stereo(int frames, int start) {
  std::vector<int16_t> samples(static_cast<size_t>(frames) * 2);
  for (int f = 0; f < frames; ++f) {
    samples[f * 2] = static_cast<int16_t>((start + f) % 20000);
    samples[f * 2 + 1] = static_cast<int16_t>(-((start + f) % 20000));
  }
  return samples;
}

}  // namespace

TEST(InputRendererAudio, SixteenBitBlocksReachTheObjectAsFloatsAtTheSameRate) {
  AudioChain chain;
  auto block = Stereo(800, 0);
  chain.device.DeliverSamples(block.data(), static_cast<int>(block.size() * 2), 2, AUDIO_IN_FORMAT_INT16);
  const auto queued = chain.Queued();
  ASSERT_EQ(queued.size(), 1600u);
  for (int i : {0, 1, 2, 3, 1598, 1599}) EXPECT_EQ(queued[i], static_cast<double>(block[i] / 32768.0f)) << i;
}

TEST(InputRendererAudio, ADelayedChannelComesLateByItsFrames) {
  AudioChain chain;
  _audioChannelInfo channels[2];
  channels[0].delay = 0.0f;
  channels[1].delay = 0.015625f;  // 750 frames, exact in binary
  chain.renderer.SetChannelInfo(2, channels);
  for (int b = 0; b < 2; ++b) {
    auto block = Stereo(800, b * 800);
    chain.device.DeliverSamples(block.data(), static_cast<int>(block.size() * 2), 2, AUDIO_IN_FORMAT_INT16);
  }
  const auto queued = chain.Queued();
  ASSERT_EQ(queued.size(), 3200u);
  EXPECT_EQ(queued[749 * 2 + 1], 0.0);
  EXPECT_EQ(queued[750 * 2 + 1], 0.0) << "frame 0 of the input is 0";
  EXPECT_EQ(queued[751 * 2 + 1], static_cast<double>(-1 / 32768.0f));
  EXPECT_EQ(queued[1500 * 2 + 1], static_cast<double>(-750 / 32768.0f));
  EXPECT_EQ(queued[1500 * 2], static_cast<double>(1500 / 32768.0f));
}

TEST(InputRendererAudio, TheStatusObserverHearsTheLevelsOfEveryBlock) {
  static std::vector<zeAudioInputStatus> seen;
  seen.clear();
  zeInputRendererGL::SetAudioInStatusObserver(&seen, [](const void*, const zeAudioInputStatus* status) {
    seen.push_back(*status);
  });
  {
    AudioChain chain;
    std::vector<int16_t> half(1600, 16384);
    chain.device.DeliverSamples(half.data(), 3200, 2, AUDIO_IN_FORMAT_INT16);
  }
  zeInputRendererGL::ClearAudioInStatusObserver();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].uuid, "asio:test");
  ASSERT_EQ(seen[0].channels.size(), 2u);
  EXPECT_NEAR(seen[0].channels[1].rmsDB, -6.02, 0.01);
  EXPECT_FALSE(seen[0].channels[1].clipped);
}

TEST(InputRendererAudio, PackedTwentyFourBitIsRefusedAndOtherInputsIgnored) {
  LogCapture log;
  AudioChain chain;
  std::vector<uint8_t> bytes(2400);
  chain.device.DeliverSamples(bytes.data(), 2400, 2, AUDIO_IN_FORMAT_INT24);
  EXPECT_EQ(log.Count(3, "Unsupported audio format"), 1u);
  FedAudioDevice other;
  auto block = Stereo(800, 0);
  chain.renderer.ProcessAudioData(&other, block.data(), 800, 2, AUDIO_IN_FORMAT_INT16, 2, 48000);
  EXPECT_TRUE(chain.Queued().empty());
}

TEST(InputRendererAudio, SixteenObjectsAtMost) {
  zeInputRendererGL renderer(nullptr);
  std::vector<std::unique_ptr<zeAudioObj>> objects;
  for (int i = 0; i < 17; ++i) objects.push_back(std::make_unique<zeAudioObj>());
  for (int i = 0; i < 16; ++i) EXPECT_EQ(renderer.AddAudioObj(objects[i].get()), 0);
  EXPECT_EQ(renderer.AddAudioObj(objects[16].get()), -1);
  EXPECT_EQ(renderer.LockAudioObj(15), objects[15].get());
  renderer.UnlockAudioObjs();
  EXPECT_EQ(renderer.LockAudioObj(16), nullptr);
  renderer.UnlockAudioObjs();
  for (auto& object : objects) renderer.RemoveAudioObj(object.get());
}

// The first object takes the delayed block straight into its packet and the others copy it from
// there; a first object that drops the block (detached) leaves the others theirs. Each attached
// object queues what a renderer with that object alone queues.
TEST(InputRendererAudio, EveryAttachedObjectQueuesTheSameDelayedBlocks) {
  _audioChannelInfo channels[2];
  channels[0].delay = 0.0f;
  channels[1].delay = 0.015625f;
  const auto feed = [&](zeAudioInDevice& device) {
    for (int b = 0; b < 3; ++b) {
      auto block = Stereo(800, b * 800);
      device.DeliverSamples(block.data(), static_cast<int>(block.size() * 2), 2, AUDIO_IN_FORMAT_INT16);
    }
  };
  AudioChain alone;
  alone.renderer.SetChannelInfo(2, channels);
  feed(alone.device);
  const auto expected = alone.Queued();
  ASSERT_EQ(expected.size(), 4800u);
  for (const std::vector<bool>& attached : {std::vector<bool>{true, true, true}, std::vector<bool>{false, true, true},
                                           std::vector<bool>{true, false, true}}) {
    zeAudioOut out;
    out.Init("asio:{none}", 48000, 2);
    out.StartWithoutThread();
    FedAudioDevice device;
    zeInputRendererGL renderer(nullptr);
    renderer.SetVideoEnabled(false);
    renderer.SetAudioInput(&device);
    zeAudioObj objects[3];
    for (size_t i = 0; i < 3; ++i) {
      objects[i].SetAudioOut(&out);
      objects[i].SetAttached(attached[i]);
      renderer.AddAudioObj(&objects[i]);
    }
    renderer.SetChannelInfo(2, channels);
    feed(device);
    for (size_t i = 0; i < 3; ++i) {
      const std::string row = std::to_string(attached[0]) + std::to_string(attached[1]) + std::to_string(attached[2]);
      EXPECT_EQ(QueuedIn(objects[i]), attached[i] ? expected : std::vector<double>{}) << row << " object " << i;
    }
    for (auto& object : objects) renderer.RemoveAudioObj(&object);
    renderer.SetAudioInput(nullptr);
  }
}
