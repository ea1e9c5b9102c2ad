// Frame buffers: the upload description of each decoder pixel format, allocation and reuse, line
// sizes, and that a long decode leaves every buffer free again.
#include <gtest/gtest.h>

#include "PlayerFixture.h"
#include "zeapi/gfx/device/zeTexture.h"
#include "zeapi/player/zeMediaFFmpeg.h"

namespace {

using playertest::Media;
using playertest::PlayerTest;
using playertest::WaitFor;

using MediaPlayerBuffers = PlayerTest;

TEST_F(MediaPlayerBuffers, UploadDescriptionOfEachPixelFormat) {
  struct Row {
    AVPixelFormat format;
    bool fast;
    int bytesPerSample, kind, planes, code;
    float chromaWidth, chromaHeight;
    bool alpha, fullRange;
  } rows[] = {
      {AV_PIX_FMT_YUV420P, true, 1, 5, 3, 11, 0.5f, 0.5f, false, false},
      {AV_PIX_FMT_YUVJ420P, true, 1, 5, 3, 11, 0.5f, 0.5f, false, true},
      {AV_PIX_FMT_YUV422P, true, 1, 5, 3, 11, 0.5f, 1.0f, false, false},
      {AV_PIX_FMT_YUVJ444P, true, 1, 5, 3, 11, 1.0f, 1.0f, false, true},
      {AV_PIX_FMT_YUV440P, true, 1, 5, 3, 11, 1.0f, 0.5f, false, false},
      {AV_PIX_FMT_YUV410P, true, 1, 5, 3, 11, 0.25f, 0.25f, false, false},
      {AV_PIX_FMT_YUV411P, true, 1, 5, 3, 11, 0.25f, 1.0f, false, false},
      {AV_PIX_FMT_YUV420P10LE, true, 2, 5, 3, 12, 0.5f, 0.5f, false, false},
      {AV_PIX_FMT_YUV422P10LE, true, 2, 5, 3, 12, 0.5f, 1.0f, false, false},
      {AV_PIX_FMT_YUV444P12LE, true, 2, 5, 3, 13, 1.0f, 1.0f, false, false},
      {AV_PIX_FMT_YUVA422P, true, 1, 7, 4, 11, 0.5f, 1.0f, true, false},
      {AV_PIX_FMT_YUVA444P12LE, true, 2, 7, 4, 13, 1.0f, 1.0f, true, false},
      {AV_PIX_FMT_GRAY8, true, 1, 3, 1, 0, 1.0f, 1.0f, false, false},
      {AV_PIX_FMT_RGB24, true, 3, 2, 1, 6, 1.0f, 1.0f, false, false},
      {AV_PIX_FMT_BGR24, true, 3, 2, 1, 4, 1.0f, 1.0f, false, false},
      {AV_PIX_FMT_ARGB, true, 4, 1, 1, 1, 1.0f, 1.0f, true, false},
      {AV_PIX_FMT_RGBA, true, 4, 1, 1, 2, 1.0f, 1.0f, true, false},
      {AV_PIX_FMT_ABGR, true, 4, 1, 1, 3, 1.0f, 1.0f, true, false},
      {AV_PIX_FMT_BGRA, true, 4, 1, 1, 0, 1.0f, 1.0f, true, false},
      {AV_PIX_FMT_0RGB, true, 4, 1, 1, 5, 1.0f, 1.0f, false, false},
      {AV_PIX_FMT_RGB0, true, 4, 1, 1, 6, 1.0f, 1.0f, false, false},
      {AV_PIX_FMT_0BGR, true, 4, 1, 1, 7, 1.0f, 1.0f, false, false},
      {AV_PIX_FMT_BGR0, true, 4, 1, 1, 4, 1.0f, 1.0f, false, false},
      // Not in the table: the RGBA path (BGRA buffers, 32 bits).
      {AV_PIX_FMT_NV12, false, 4, 1, 1, 0, 1.0f, 1.0f, true, false},
      {AV_PIX_FMT_PAL8, false, 4, 1, 1, 0, 1.0f, 1.0f, true, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(av_get_pix_fmt_name(row.format));
    zeMediaPlayer player(device.get());
    player.fastPath = true;
    AVFrame* frame = av_frame_alloc();
    frame->format = row.format;
    EXPECT_EQ(player.ChooseUploadFormat(frame), row.fast);
    const uploadProps& u = player.GetUploadFormat();
    EXPECT_EQ(player.fastPath, row.fast);
    EXPECT_EQ(player.bytesPerSample, row.bytesPerSample);
    EXPECT_EQ(u.formatKind, row.kind);
    EXPECT_EQ(u.planeCount, row.planes);
    EXPECT_EQ(u.formatCode, row.code);
    EXPECT_EQ(u.chromaWidthScale, row.chromaWidth);
    EXPECT_EQ(u.chromaHeightScale, row.chromaHeight);
    EXPECT_EQ(u.hasAlpha, row.alpha);
    EXPECT_EQ(u.fullRange, row.fullRange);
    av_frame_free(&frame);
  }
  // The colour profile follows the frame's primaries.
  zeMediaPlayer player(device.get());
  player.fastPath = true;
  AVFrame* frame = av_frame_alloc();
  frame->format = AV_PIX_FMT_YUV420P;
  for (auto [primaries, profile] : {std::pair{AVCOL_PRI_BT2020, 4}, {AVCOL_PRI_SMPTE432, 2}, {AVCOL_PRI_BT709, 0}}) {
    frame->color_primaries = primaries;
    player.ChooseUploadFormat(frame);
    EXPECT_EQ(player.GetUploadFormat().colorProfile, profile);
  }
  // A grey plane takes the range its picture names, as YUV planes do: FFmpeg's PNG decoders name full.
  frame->format = AV_PIX_FMT_GRAY8;
  for (auto [range, full] :
       {std::pair{AVCOL_RANGE_JPEG, true}, {AVCOL_RANGE_MPEG, false}, {AVCOL_RANGE_UNSPECIFIED, false}}) {
    SCOPED_TRACE(av_color_range_name(range));
    frame->color_range = range;
    player.ChooseUploadFormat(frame);
    EXPECT_EQ(player.GetUploadFormat().formatKind, kUploadKindLuma);
    EXPECT_EQ(player.GetUploadFormat().fullRange, full);
  }
  av_frame_free(&frame);
}

// A 1920-wide yuv420p stream: line sizes 1920, 960, 960 and chroma planes of half the aligned
// height. While fewer than three buffers are free every picture gets a new one; with three or more
// free, the one freed longest ago is reused.
TEST_F(MediaPlayerBuffers, AllocationAndReuse) {
  zeMediaPlayer player(device.get());
  player.fastPath = true;
  player.videoWidth = 1920;
  player.videoHeight = 1080;
  AVCodecContext* context = avcodec_alloc_context3(avcodec_find_decoder(AV_CODEC_ID_H264));
  context->width = 1920;
  context->height = 1080;
  context->pix_fmt = AV_PIX_FMT_YUV420P;
  AVFrame* frame = av_frame_alloc();
  frame->format = AV_PIX_FMT_YUV420P;
  frame->width = 1920;
  frame->height = 1080;
  player.ChooseUploadFormat(frame);
  std::vector<videoBufDesc*> taken;
  for (int i = 0; i < 4; ++i) {
    frame->width = 1920;
    frame->height = 1080;
    taken.push_back(player.TakeDecoderBuffer(context, frame, 0));
  }
  const videoBufDesc* first = taken[0];
  ASSERT_EQ(first->planes, 3);
  EXPECT_EQ(first->planeTextures[0]->desc.pitch, 1920);
  EXPECT_EQ(first->planeTextures[1]->desc.pitch, 960);
  EXPECT_EQ(first->planeTextures[2]->desc.pitch, 960);
  EXPECT_EQ(first->planeTextures[1]->desc.height, first->planeTextures[0]->desc.height / 2);
  int alignments[AV_NUM_DATA_POINTERS] = {};
  int w = 1920, h = 1080;
  avcodec_align_dimensions2(context, &w, &h, alignments);
  for (int p = 0; p < 3; ++p)
    EXPECT_EQ(reinterpret_cast<uintptr_t>(first->planeTextures[p]->desc.buffer) % alignments[0], 0u);
  EXPECT_EQ(player.BufferGroup(0).count, 4);
  EXPECT_EQ(player.BufferGroup(0).freeCount, 0);
  // Freed in the order 2, 0, 3: only three free, so the oldest freed (2) is reused.
  for (int i : {2, 0, 3}) {
    player.ReleaseFrameUse(taken[i]);
    std::this_thread::sleep_for(std::chrono::milliseconds(2));  // distinct release times
  }
  EXPECT_EQ(player.BufferGroup(0).freeCount, 3);
  EXPECT_EQ(player.TakeDecoderBuffer(context, frame, 0), taken[2]);
  // Two free now: a new buffer.
  videoBufDesc* fresh = player.TakeDecoderBuffer(context, frame, 0);
  EXPECT_EQ(std::find(taken.begin(), taken.end(), fresh), taken.end());
  EXPECT_EQ(player.BufferGroup(0).count, 5);
  av_frame_free(&frame);
  avcodec_free_context(&context);
}

// A thousand frames with frame threads: every buffer is free again once the player is stopped, and
// the player's release leaves nothing behind (the address sanitizer's leak check sees the rest).
TEST_F(MediaPlayerBuffers, AThousandFramesLeaveEveryBufferFree) {
  zeMediaPlayer::SetDecoderThreadCountOverride(4);
  clients.outputRunning = false;  // decoded audio is dropped, not queued for a mixer
  auto player = std::make_unique<zeMediaPlayer>(device.get());
  player->handToGPU = false;
  _playbackBehaviorProps loop;
  loop.behavior = 1;
  player->SetPlaybackBehavior(&loop);
  ASSERT_EQ(player->Open(Media("h264_aac.mp4")), 0);
  player->Play();
  int frames = 0;
  EXPECT_TRUE(WaitFor(
      [&] {
        void* pointer = nullptr;
        while (player->FrameQueue(0)->TryPop(&pointer) == 0) {
          player->ReleaseFrameHold(static_cast<videoFrameSlot*>(pointer)->buffer);
          ++frames;
        }
        return frames >= 1000;
      },
      60000));
  EXPECT_EQ(player->videoSets[0].codecContext->thread_count, 4);  // set before the frames came
  zeMediaPlayer::SetDecoderThreadCountOverride(0);
  player->StopWorkers();
  for (int group = 0; group < 3; ++group)
    EXPECT_EQ(player->BufferGroup(group).freeCount, player->BufferGroup(group).count) << group;
  EXPECT_GT(player->BufferGroup(0).count, 0);
}

}  // namespace
