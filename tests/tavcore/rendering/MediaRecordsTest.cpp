// A document's media as the engine's records: crops, channel routing, end behaviour, preroll and
// trigger records, and the host's transport status layout.
#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

#include "digitalAudio.pb.h"
#include "graphicsData.pb.h"
#include "tavcore/rendering/MediaRecords.h"
#include "tavcore/support/ReportRecorder.h"
#include "zeapi/public/zePlayerRecords.h"

namespace rendering {
namespace {

bh::data::Media_DrawingProperties Cropped(bool horizontal, bool vertical, int rotation) {
  bh::data::Media_DrawingProperties drawing;
  drawing.set_crop_enable(true);
  drawing.mutable_natural_size()->set_width(1920);
  drawing.mutable_natural_size()->set_height(1080);
  auto* insets = drawing.mutable_crop_insets();
  insets->set_left(10), insets->set_right(20), insets->set_top(5), insets->set_bottom(15);
  drawing.set_flipped_horizontally(horizontal);
  drawing.set_flipped_vertically(vertical);
  drawing.set_native_rotation(static_cast<bh::data::Media_DrawingProperties_NativeRotationType>(rotation));
  return drawing;
}

TEST(MediaRecords, CropRectanglesFollowFlipsAndRotation) {
  const struct {
    bool horizontal, vertical;
    int rotation;
    float rect[4];
  } cases[] = {
      {false, false, 0, {10, 5, 1900, 1065}},   {true, false, 0, {20, 5, 1910, 1065}},
      {false, true, 0, {10, 15, 1900, 1075}},   {false, false, 90, {20, 5, 1070, 1905}},
      {false, false, 180, {20, 15, 1910, 1075}}, {false, false, 270, {10, 15, 1060, 1915}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.horizontal << c.vertical << " " << c.rotation);
    float rect[4] = {-1, -1, -1, -1};
    CropRectFromDrawing(rect, Cropped(c.horizontal, c.vertical, c.rotation));
    for (int i = 0; i < 4; ++i) EXPECT_EQ(rect[i], c.rect[i]) << i;
  }
  auto off = Cropped(false, false, 0);
  off.set_crop_enable(false);
  float rect[4] = {1, 1, 1, 1};
  CropRectFromDrawing(rect, off);
  for (float v : rect) EXPECT_EQ(v, 0.0f);
}

bh::data::Media_AudioProperties Channels(int count, bool custom = false) {
  bh::data::Media_AudioProperties audio;
  audio.set_is_custom_mapping(custom);
  for (int i = 0; i < count; ++i) audio.add_audio_channels();
  return audio;
}

TEST(MediaRecords, ChannelRoutingOfMedia) {
  struct Case {
    const char* name;
    bh::data::Media_AudioProperties audio;
    int32_t mapped;
    uint32_t mask;
    int channel;
    float level;
    std::vector<int32_t> outputs;
  };
  auto muted = Channels(2, true);
  muted.mutable_audio_channels(1)->set_muted(true);
  muted.mutable_audio_channels(1)->add_outputs()->set_channel_index(3);
  auto quieter = Channels(2);
  quieter.mutable_audio_channels(0)->set_volume(-6.0);
  auto custom = Channels(2, true);
  custom.mutable_audio_channels(0)->add_outputs()->set_channel_index(5);
  custom.mutable_audio_channels(0)->add_outputs()->set_channel_index(2);
  const Case cases[] = {
      {"stereo left", Channels(2), 8, 0, 0, 1.0f, {0}},
      {"stereo right", Channels(2), 8, 0, 1, 1.0f, {1}},
      {"fourth of six on two", Channels(6), 2, 0, 3, 1.0f, {1}},
      {"mono to both", Channels(1), 8, 0, 0, 1.0f, {0, 1}},
      {"mono to one", Channels(1), 1, 0, 0, 1.0f, {0}},
      {"mono to none", Channels(1), 0, 0, 0, 1.0f, {}},
      {"stereo to none", Channels(2), 0, 0, 1, 1.0f, {}},
      {"muted custom", muted, 8, 0, 1, 0.0f, {}},
      {"custom", custom, 8, 0, 0, 1.0f, {5, 2}},
      {"masked out", Channels(2), 8, 1u, 1, 0.0f, {}},
      {"-6 dB", quieter, 8, 0, 0, 0.50118724f, {0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    _audioChannelInfo channels[64];
    ChannelInfoFromAudioProperties(channels, c.audio, c.mapped, c.mask);
    EXPECT_NEAR(channels[c.channel].level, c.level, 1e-6);
    ASSERT_EQ(channels[c.channel].outputCount, static_cast<int32_t>(c.outputs.size()));
    for (size_t o = 0; o < c.outputs.size(); ++o) EXPECT_EQ(channels[c.channel].outputs[o], c.outputs[o]);
  }
  // Channels beyond the document's keep the record's own routing.
  _audioChannelInfo channels[64];
  const _audioChannelInfo fresh;
  ChannelInfoFromAudioProperties(channels, Channels(2), 8, 0);
  EXPECT_EQ(channels[5].level, fresh.level);
  EXPECT_EQ(channels[5].outputCount, fresh.outputCount);
}

TEST(MediaRecords, RoutingOfADeviceStaysInsideTheRecords) {
  bh::data::DigitalAudio_Device_Routing routing;
  routing.add_channels()->set_level(-6.0);
  routing.add_channels()->set_mute_enable(true);
  routing.mutable_channels(1)->set_audio_delay(0.25);
  for (int i = 0; i < 70; ++i) routing.add_channels();
  auto* map = routing.add_map();
  map->set_channel_index(1);
  map->add_mapped_indices(4), map->add_mapped_indices(7);
  routing.add_map()->set_channel_index(64);  // beyond the records
  auto* wide = routing.add_map();
  wide->set_channel_index(2);
  for (int i = 0; i < 80; ++i) wide->add_mapped_indices(static_cast<uint32_t>(i));
  _audioChannelInfo channels[64];
  ChannelInfoFromRouting(channels, routing);
  EXPECT_NEAR(channels[0].level, 0.501187, 1e-5);
  EXPECT_EQ(channels[0].outputCount, 0);
  EXPECT_EQ(channels[1].level, 0.0f);
  EXPECT_EQ(channels[1].delay, 0.25f);
  ASSERT_EQ(channels[1].outputCount, 2);
  EXPECT_EQ(channels[1].outputs[1], 7);
  EXPECT_EQ(channels[2].outputCount, 64);
  EXPECT_EQ(channels[63].level, 1.0f);
}

TEST(MediaRecords, EndBehaviourOfVideos) {
  const struct {
    int behavior;
    int32_t mode;
    float duration, alpha;
  } cases[] = {{0, 0, 1.0f, 1}, {1, 1, 0.1f, 1}, {2, 1, 0.1f, 0}, {3, 1, 0.5f, 1}, {4, 1, 0.5f, 0}, {9, 0, 1.0f, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.behavior);
    bh::data::Media media;
    media.mutable_video()->mutable_video()->set_end_behavior(
        static_cast<bh::data::Media_VideoProperties_EndBehavior>(c.behavior));
    const _endBehaviorProps end = EndBehaviorFromProto(media);
    EXPECT_EQ(end.mode, c.mode);
    EXPECT_EQ(end.duration, c.duration);
    EXPECT_EQ(end.color[0] + end.color[1] + end.color[2], 0.0f);
    EXPECT_EQ(end.color[3], c.alpha);
  }
  bh::data::Media audio;
  audio.mutable_audio();
  EXPECT_EQ(EndBehaviorFromProto(audio).mode, 0);
}

TEST(MediaRecords, PrerollRecordsOfEachKind) {
  tav::test::ReportRecorder reports;
  bh::data::Media video;
  auto* transport = video.mutable_video()->mutable_transport();
  transport->set_in_point(1.5), transport->set_out_point(4.0);
  transport->set_playback_behavior(bh::data::Media_TransportProperties_PlaybackBehavior_PLAYBACK_BEHAVIOR_LOOP_FOR_COUNT);
  transport->set_times_to_loop(3);
  transport->set_fade_in_duration(2.0);  // not asked for
  transport->set_should_fade_out(true), transport->set_fade_out_duration(0.5);
  video.mutable_video()->mutable_video()->set_soft_loop(true);
  video.mutable_video()->mutable_video()->set_soft_loop_duration(0.25);
  _prerollVideoProps props;
  PrerollVideoPropsFromMedia(props, video);
  EXPECT_EQ(props.playRate, 1.0f) << "an absent rate plays at normal speed";
  EXPECT_EQ(props.inPoint, 1.5);
  EXPECT_EQ(props.outPoint, 4.0);
  EXPECT_EQ(props.playbackBehavior.behavior, 2);
  EXPECT_EQ(props.playbackBehavior.loopCount, 3);
  EXPECT_EQ(props.playbackBehavior.softLoop, 1);
  EXPECT_EQ(props.playbackBehavior.softLoopDuration, 0.25f);
  EXPECT_EQ(props.fadeInDuration, 0.0);
  EXPECT_EQ(props.fadeOutDuration, 0.5);
  EXPECT_EQ(props.cropRect[2], 0.0f);

  transport->set_play_rate(0.5);
  PrerollVideoPropsFromMedia(props, video);
  EXPECT_EQ(props.playRate, 0.5f);

  bh::data::Media image;
  *image.mutable_image()->mutable_drawing() = Cropped(false, false, 0);
  image.mutable_image()->mutable_drawing()->set_alpha_type(bh::data::ALPHA_TYPE_PREMULTIPLIED);
  _prerollVideoProps still;
  const _prerollVideoProps fresh;
  PrerollVideoPropsFromMedia(still, image);
  EXPECT_EQ(still.playbackBehavior.behavior, fresh.playbackBehavior.behavior);
  EXPECT_EQ(still.playRate, 1.0f);
  EXPECT_EQ(still.cropRect[2], 1900.0f);
  EXPECT_EQ(still.premultipliedAlpha, 1);
  EXPECT_TRUE(reports.Messages().empty());

  bh::data::Media audio;
  audio.mutable_audio();
  const struct {
    bool video;
    bh::data::Media media;
    const char* report;
  } wrong[] = {
      {true, bh::data::Media{}, "shouldn't request preroll video props for unknown type"},
      {true, audio, "shouldn't request preroll video props for audio type"},
      {false, image, "shouldn't request preroll audio props for image type"},
      {false, video, "shouldn't request preroll audio props for video type"},
  };
  for (const auto& c : wrong) {
    SCOPED_TRACE(c.report);
    tav::test::ReportRecorder one;
    if (c.video) {
      _prerollVideoProps v;
      PrerollVideoPropsFromMedia(v, c.media);
    } else {
      _prerollAudioProps a;
      PrerollAudioPropsFromMedia(a, c.media);
    }
    EXPECT_EQ(one.Messages(), std::vector<std::string>{c.report});
  }
}

TEST(MediaRecords, TriggerRecordOfAVideo) {
  bh::data::Media video;
  auto* drawing = video.mutable_video()->mutable_drawing();
  drawing->set_scale_behavior(bh::data::Media_ScaleBehavior_SCALE_BEHAVIOR_FILL);
  drawing->set_scale_alignment(bh::data::Media_ScaleAlignment_SCALE_ALIGNMENT_TOP_RIGHT);
  drawing->set_flipped_horizontally(true);
  video.mutable_video()->mutable_audio()->set_volume(0.75);
  video.mutable_video()->mutable_audio()->add_audio_channels();
  video.mutable_video()->mutable_video()->set_end_behavior(
      bh::data::Media_VideoProperties_EndBehavior_END_BEHAVIOR_FADE_TO_BLACK);
  _triggerProps props;
  TriggerPropsFromMedia(props, video, 2);
  EXPECT_EQ(props.scaleMode, 1);
  EXPECT_EQ(props.positionAlignment, 2);
  EXPECT_EQ(props.flipMode, 2);
  EXPECT_EQ(props.volume, 0.75f);
  EXPECT_EQ(props.level, 1.0f);
  EXPECT_EQ(props.channels[0].outputCount, 2);
  EXPECT_EQ(props.endBehavior.mode, 1);
  EXPECT_EQ(props.endBehavior.duration, 0.5f);

  _triggerProps untouched;
  const _triggerProps fresh;
  bh::data::Media web;
  web.mutable_web_content();
  TriggerPropsFromMedia(untouched, web, 2);
  EXPECT_EQ(untouched.scaleMode, fresh.scaleMode);
  EXPECT_EQ(untouched.volume, fresh.volume);
  EXPECT_EQ(untouched.level, fresh.level);
  EXPECT_EQ(untouched.endBehavior.mode, fresh.endBehavior.mode);
  EXPECT_EQ(untouched.channels[0].outputCount, fresh.channels[0].outputCount);
}

TEST(MediaRecords, TransportStatusOfTheHost) {
  EXPECT_EQ(sizeof(TavTransportStatus), 1088u);
  const TavTransportStatus none = TavTransportStatus::Default();
  EXPECT_EQ(none.valid, 0);
  EXPECT_EQ(none.peakLevels[15], -100.0);
  EXPECT_EQ(none.peakLevels[16], 0.0);
  EXPECT_EQ(none.rmsLevels[0], -100.0);
  _transportStatus engine;
  engine.playing = 1, engine.scrubbing = 1, engine.playRate = 0.5, engine.frameRate = 30;
  engine.position = 2.5, engine.remaining = 3.5, engine.channelCount = 2, engine.loopIteration = 4;
  engine.peakLevels[1] = -3, engine.rmsLevels[63] = -9;
  TavTransportStatus status = none;
  CopyTransportStatus(status, engine);
  EXPECT_EQ(status.valid, 0) << "not the copy's";
  EXPECT_EQ(status.isPlaying, 1);
  EXPECT_EQ(status.isScrubbing, 1);
  EXPECT_EQ(status.currentTime, 2.5);
  EXPECT_EQ(status.timeRemaining, 3.5);
  EXPECT_EQ(status.frameRate, 30);
  EXPECT_EQ(status.peakLevels[0], 0.0);
  EXPECT_EQ(status.peakLevels[1], -3.0);
  EXPECT_EQ(status.rmsLevels[63], -9.0);
  EXPECT_EQ(status.channelCount, 2);
  EXPECT_EQ(status.loopCount, 4);
}

TEST(MediaRecords, RetriggerAndAlpha) {
  const int settings[][2] = {{0, 0}, {1, 1}, {2, 2}, {3, 3}, {4, 0}, {-1, 0}};
  for (const auto& s : settings) EXPECT_EQ(RetriggerFromProto(s[0]), s[1]) << s[0];
  EXPECT_TRUE(IsPremultipliedAlpha(2));
  EXPECT_FALSE(IsPremultipliedAlpha(1));
}

}  // namespace
}  // namespace rendering
