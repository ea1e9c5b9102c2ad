// The loopback NDI runtime: what finders list, what receivers get and how a clocked sender is paced.
#include <gtest/gtest.h>

#include <future>
#include <string>
#include <vector>

#include "platform/clock/Clock.h"
#include "platform/ndi/NdiRuntime.h"

namespace {

using tavplatform::clock::ScopedManualClock;

std::vector<std::string> Listed(NDIlib_find_instance_t finder, const std::string& prefix) {
  uint32_t count = 0;
  const NDIlib_source_t* sources = NDIlib_find_get_current_sources(finder, &count);
  std::vector<std::string> names;
  for (uint32_t i = 0; i < count; ++i) {
    if (std::string(sources[i].name).rfind(prefix, 0) == 0) names.push_back(sources[i].name);
  }
  return names;
}

TEST(NdiRuntime, FindersListTheSendersOfTheirGroupsAndLocalOnesOnlyWhenAsked) {
  NDIlib_send_instance_t local = tavplatform::ndi::CreateSender("find.local", "", true, true);
  NDIlib_send_instance_t remote = tavplatform::ndi::CreateSender("find.remote", "Stage, Booth", true, false);
  struct Case {
    bool showLocal;
    const char* groups;
    std::vector<std::string> listed;
  };
  const Case cases[] = {
      {true, nullptr, {"find.local"}},
      {true, "", {"find.local"}},
      {false, "", {}},
      {true, "booth", {"find.remote"}},
      {true, "public,stage", {"find.local", "find.remote"}},
      {false, " STAGE ", {"find.remote"}},
  };
  for (const Case& c : cases) {
    NDIlib_find_create_t settings{c.showLocal, c.groups, nullptr};
    NDIlib_find_instance_t finder = NDIlib_find_create_v2(&settings);
    EXPECT_EQ(Listed(finder, "find."), c.listed) << c.showLocal << " " << (c.groups ? c.groups : "null");
    NDIlib_find_destroy(finder);
  }
  uint32_t count = 7;
  EXPECT_EQ(NDIlib_find_get_current_sources(nullptr, &count), nullptr);
  EXPECT_EQ(count, 0u);
  NDIlib_send_destroy(local);
  NDIlib_send_destroy(remote);
}

TEST(NdiRuntime, AWaitForSourcesWakesOnANewSenderAndTimesOutOnTheEngineClock) {
  ScopedManualClock clock;
  NDIlib_find_instance_t finder = NDIlib_find_create_v2(nullptr);
  NDIlib_find_wait_for_sources(finder, 0);
  Listed(finder, "");
  auto waited = std::async(std::launch::async, [&] { return NDIlib_find_wait_for_sources(finder, 1000); });
  ASSERT_TRUE(clock->AwaitWaiters(1));
  clock->AdvanceMs(1000);
  EXPECT_FALSE(waited.get());
  waited = std::async(std::launch::async, [&] { return NDIlib_find_wait_for_sources(finder, 1000); });
  ASSERT_TRUE(clock->AwaitWaiters(1));
  NDIlib_send_instance_t sender = tavplatform::ndi::CreateSender("wait.new", "", true, true);
  EXPECT_TRUE(waited.get());
  EXPECT_EQ(Listed(finder, "wait."), std::vector<std::string>{"wait.new"});
  NDIlib_send_destroy(sender);
  EXPECT_TRUE(NDIlib_find_wait_for_sources(finder, 0));
  EXPECT_TRUE(Listed(finder, "wait.").empty());
  EXPECT_FALSE(NDIlib_find_wait_for_sources(nullptr, 0));
  NDIlib_find_destroy(finder);
}

// A receiver made before its source connects once the source appears; what it announces and its
// tally show at the sender, and it gets copies of the frames.
TEST(NdiRuntime, ReceiversConnectByNameAndGetCopiesOfTheFrames) {
  NDIlib_recv_create_v3_t settings;
  settings.source.name = "loop.late";
  NDIlib_recv_instance_t receiver = NDIlib_recv_create_v3(&settings);
  NDIlib_video_frame_v2_t video;
  NDIlib_audio_frame_v3_t audio;
  EXPECT_EQ(NDIlib_recv_capture_v3(receiver, &video, &audio, nullptr, 0), NDIlib_frame_type_none);
  EXPECT_FALSE(tavplatform::ndi::ViewSender("loop.late").exists);
  NDIlib_send_instance_t sender = tavplatform::ndi::CreateSender("loop.late", "", false, true);
  const std::string text = "<ndi_product/>";
  NDIlib_metadata_frame_t metadata{static_cast<int32_t>(text.size()), kNdiSynthesizeTimecode, const_cast<char*>(text.c_str())};
  EXPECT_TRUE(NDIlib_recv_add_connection_metadata(receiver, &metadata));
  NDIlib_tally_t tally{true, false};
  EXPECT_TRUE(NDIlib_recv_set_tally(receiver, &tally));
  tavplatform::ndi::SenderView view = tavplatform::ndi::ViewSender("loop.late");
  EXPECT_EQ(view.connections, 1);
  EXPECT_TRUE(view.tally.onProgram);
  EXPECT_FALSE(view.tally.onPreview);
  EXPECT_EQ(view.connectionMetadata, std::vector<std::string>{text});

  std::vector<uint8_t> pixels(4 * 2 * 2);
  for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<uint8_t>(i * 7);
  NDIlib_video_frame_v2_t sent;
  sent.xres = 4;
  sent.yres = 2;
  sent.stride = 8;
  sent.data = pixels.data();
  NDIlib_send_send_video_v2(sender, &sent);
  std::vector<float> planar{0.5f, -0.5f, 0.25f, 1.0f, 0.0f, -1.0f};
  NDIlib_audio_frame_v2_t sound;
  sound.channels = 2;
  sound.samples = 3;
  sound.channelStride = 12;
  sound.data = planar.data();
  NDIlib_send_send_audio_v2(sender, &sound);
  pixels.assign(pixels.size(), 0);  // the receiver holds its own copy

  ASSERT_EQ(NDIlib_recv_capture_v3(receiver, &video, &audio, nullptr, 0), NDIlib_frame_type_video);
  EXPECT_EQ(video.xres, 4);
  EXPECT_EQ(video.fourCC, kNdiFourCCUYVY);
  ASSERT_NE(video.data, nullptr);
  for (int i = 0; i < 16; ++i) EXPECT_EQ(video.data[i], static_cast<uint8_t>(i * 7)) << i;
  NDIlib_recv_free_video_v2(receiver, &video);
  ASSERT_EQ(NDIlib_recv_capture_v3(receiver, &video, &audio, nullptr, 0), NDIlib_frame_type_audio);
  EXPECT_EQ(audio.fourCC, kNdiFourCCFLTp);
  EXPECT_EQ(audio.samples, 3);
  const auto* samples = reinterpret_cast<const float*>(audio.data);
  EXPECT_EQ(std::vector<float>(samples, samples + 6), planar);
  NDIlib_recv_free_audio_v3(receiver, &audio);
  EXPECT_EQ(tavplatform::ndi::ViewSender("loop.late").audio, (std::vector<float>{0.5f, 1.0f, -0.5f, 0.0f, 0.25f, -1.0f}));

  // An audio-only receiver gets no video.
  settings.bandwidth = 10;
  NDIlib_recv_instance_t audioOnly = NDIlib_recv_create_v3(&settings);
  NDIlib_send_send_video_v2(sender, &sent);
  EXPECT_EQ(NDIlib_recv_capture_v3(audioOnly, &video, &audio, nullptr, 0), NDIlib_frame_type_none);
  NDIlib_recv_destroy(audioOnly);
  NDIlib_recv_destroy(receiver);
  EXPECT_EQ(tavplatform::ndi::ViewSender("loop.late").connections, 0);
  NDIlib_send_destroy(sender);
}

// 60000/1001: the first frame goes at once, the next a period later on the engine clock; a sender
// that fell behind starts again from now.
TEST(NdiRuntime, AClockedSenderSendsOneFrameAPeriodOnTheEngineClock) {
  ScopedManualClock clock;
  NDIlib_send_instance_t sender = tavplatform::ndi::CreateSender("clocked", "", true, true);
  NDIlib_video_frame_v2_t frame;
  frame.rateN = 60000;
  frame.rateD = 1001;
  const int64_t period = 16'683'333;
  const int64_t start = clock->NowNs();
  NDIlib_send_send_video_v2(sender, &frame);
  EXPECT_EQ(clock->NowNs(), start);
  auto second = std::async(std::launch::async, [&] { NDIlib_send_send_video_v2(sender, &frame); });
  ASSERT_TRUE(clock->AwaitWaitersAt(1, start + period));
  EXPECT_EQ(tavplatform::ndi::WaitingSends(), 1);
  clock->Advance(period - 1);
  EXPECT_EQ(tavplatform::ndi::ViewSender("clocked").videoFrames, 1);
  clock->Advance(1);
  second.get();
  EXPECT_EQ(tavplatform::ndi::ViewSender("clocked").videoFrames, 2);
  clock->Advance(3 * period);
  NDIlib_send_send_video_v2(sender, &frame);
  EXPECT_EQ(tavplatform::ndi::ViewSender("clocked").videoFrames, 3);
  NDIlib_send_destroy(sender);
}

TEST(NdiRuntime, ASenderThatCannotBeMadeIsNullAndTheVersionIsPrintable) {
  tavplatform::ndi::SetSenderCreationFails(true);
  NDIlib_send_create_t settings{"never", nullptr, true, false};
  EXPECT_EQ(NDIlib_send_create(&settings), nullptr);
  tavplatform::ndi::SetSenderCreationFails(false);
  NDIlib_send_instance_t sender = NDIlib_send_create(&settings);
  EXPECT_NE(sender, nullptr);
  NDIlib_send_destroy(sender);
  EXPECT_GT(std::string(NDIlib_version()).size(), 0u);
}

}  // namespace
