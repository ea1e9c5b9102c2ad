// Media stills on a mocked engine: the fitted picture size, what a metadata request hands the
// engine (the second open, rotation, insets, flips, alpha) and what the host gets when the engine
// refuses; the snapshot kinds and the transition frames' buffer.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "AdoptedMock.h"
#include "effects.pb.h"
#include "mediaMetadata.pb.h"
#include "tavcore/rendering/MediaInformation.h"

namespace {

using testing::_;
using testing::DoAll;
using testing::Return;
using testing::SetArgPointee;
using Request = bh::data::MediaMetadataRequestInfo;

TEST(PictureSize, FitsTheSourceLessItsInsetsInTheBoxWithAnEvenWidth) {
  struct Case {
    const char* name;
    uint32_t boxWidth, boxHeight;
    int32_t sourceWidth, sourceHeight;
    float insets[4];  // top, bottom, left, right
    int64_t width, height;
  } const cases[] = {
      {"wider box: the height fills", 320, 320, 1920, 1080, {}, 320, 180},
      {"89 made even", 101, 50, 1920, 1080, {}, 90, 50},
      {"same shape: the width fills", 640, 360, 1920, 1080, {}, 640, 360},
      {"a half rounds up, then even", 5, 3, 3, 2, {}, 6, 3},
      {"just under a half rounds down", 1000, 3, 1499, 1000, {}, 4, 3},
      {"side insets narrow the source", 320, 320, 1920, 1080, {0, 0, 480, 480}, 284, 320},
      {"top and bottom insets", 320, 320, 1920, 1080, {270, 270, 0, 0}, 320, 90},
      {"insets past the source leave one pixel", 50, 50, 100, 100, {0, 0, 80, 80}, 2, 50},
      {"no box", 0, 0, 1920, 1080, {}, 0, 0},
  };
  for (const Case& c : cases) {
    const rendering::PictureSize size =
        rendering::FitPictureSize(c.boxWidth, c.boxHeight, c.sourceWidth, c.sourceHeight, c.insets);
    EXPECT_EQ(size.width, c.width) << c.name;
    EXPECT_EQ(size.height, c.height) << c.name;
  }
}

// The picture is the core's only during the call: its first bytes are kept.
struct Answer {
  int calls = 0;
  bh::data::MediaMetadataRequestResponse response;
  const void* picture = nullptr;
  std::string start;
};

void KeepAnswer(const void* bytes, int32_t length, const void* picture, void* user) {
  auto* answer = static_cast<Answer*>(user);
  ++answer->calls;
  EXPECT_TRUE(answer->response.ParseFromArray(bytes, length));
  answer->picture = picture;
  if (picture)
    answer->start.assign(static_cast<const char*>(picture),
                         std::min<size_t>(4, answer->response.generated_bitmap_info().size()));
}

void NoSnapshot(const void*, int32_t, int32_t, void*) { ADD_FAILURE() << "no snapshot was due"; }

class MediaStills : public ControllerOnMock {
 protected:
  void SetUp() override {
    ON_CALL(engine, IsReady()).WillByDefault(Return(true));
    video.width = 1920;
    video.height = 1080;
    video.kind = 3;
    video.decoder = "h264";
    Start();
  }
  TavResult Ask(const Request& request, Answer& answer, bool useFileRotation = false) {
    const std::string bytes = request.SerializeAsString();
    return controller.GetMediaMetadata(bytes.data(), static_cast<int32_t>(bytes.size()), &answer, &KeepAnswer,
                                       true, useFileRotation);
  }
  static Request VideoRequest(uint32_t width, uint32_t height) {
    Request request;
    request.set_file_path("/media/clip.mp4");
    request.set_width(width);
    request.set_height(height);
    return request;
  }
  zeMediaData video;
};

TEST_F(MediaStills, RequestsThatNeverReachTheHost) {
  Answer answer;
  const char junk[] = {'\x0a', '\x7f'};
  EXPECT_CALL(engine, MediaFileOpen).Times(0);
  EXPECT_EQ(controller.GetMediaMetadata(junk, 2, &answer, &KeepAnswer, true, false), -1);
  // Not ready and shutting down: the wait gives up at once.
  ON_CALL(engine, IsReady()).WillByDefault(Return(false));
  ON_CALL(engine, IsShutdown()).WillByDefault(Return(true));
  EXPECT_EQ(Ask(VideoRequest(320, 320), answer), -6);
  EXPECT_EQ(answer.calls, 0);
}

// The first open carries the effects and the audio flag; the second has neither and asks for
// audio only. Failing both holds nothing, so nothing is closed.
TEST_F(MediaStills, AFileThatOpensNeitherWayAnswersSeven) {
  Request request = VideoRequest(320, 320);
  auto* effect = request.add_effects();
  effect->set_render_id("some-effect");
  effect->set_enabled(true);
  testing::InSequence order;
  EXPECT_CALL(engine, MediaFileOpen("/media/clip.mp4", _, testing::SizeIs(1), 0)).WillOnce(Return(-1));
  EXPECT_CALL(engine, MediaFileOpen("/media/clip.mp4", _, testing::IsEmpty(), 1)).WillOnce(Return(-1));
  EXPECT_CALL(engine, MediaFileClose).Times(0);
  Answer answer;
  EXPECT_EQ(Ask(request, answer), -7);
  EXPECT_EQ(answer.calls, 0);
}

// A file without an audio extension that opens only the second time still gets a picture attempt;
// a raw snapshot the engine refuses gives a picture of 0 x 0 with 0 bytes, and no pointer.
TEST_F(MediaStills, ARefusedRawSnapshotGivesAnEmptyPicture) {
  EXPECT_CALL(engine, MediaFileOpen(_, _, _, 0)).WillOnce(Return(-1));
  EXPECT_CALL(engine, MediaFileOpen(_, _, _, 1)).WillOnce(DoAll(SetArgPointee<1>(video), Return(0)));
  EXPECT_CALL(engine, MediaFileSnapshot(_, _, 320, 180, _, _, _, _)).WillOnce(Return(-1));
  EXPECT_CALL(engine, MediaFileClose(true)).Times(1);
  Answer answer;
  ASSERT_EQ(Ask(VideoRequest(320, 320), answer), 0);
  ASSERT_EQ(answer.calls, 1);
  EXPECT_EQ(answer.picture, nullptr);
  ASSERT_TRUE(answer.response.has_generated_bitmap_info());
  EXPECT_EQ(answer.response.generated_bitmap_info().width(), 0u);
  EXPECT_EQ(answer.response.generated_bitmap_info().height(), 0u);
  EXPECT_EQ(answer.response.generated_bitmap_info().size(), 0u);
  EXPECT_EQ(answer.response.metadata().width(), 1920u);
}

// What the picture request hands the engine: the file's or the request's rotation (turning the
// source sideways), the insets as top, bottom, left, right, both flips, premultiplied alpha.
TEST_F(MediaStills, ThePictureRequestCarriesTheRequestsDrawing) {
  video.nativeRotation = 90;
  ON_CALL(engine, MediaFileOpen).WillByDefault(DoAll(SetArgPointee<1>(video), Return(0)));
  struct Case {
    const char* name;
    bool useFileRotation;
    int rotation, width, height;
  } const cases[] = {
      {"the file's rotation", true, 90, 180, 320},
      {"the request's rotation", false, 180, 320, 180},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Request request = VideoRequest(320, 320);
    request.set_native_rotation(bh::data::Media::DrawingProperties::NATIVE_ROTATION_TYPE_ROTATE_180);
    request.set_flipped_horizontally(true);
    request.set_flipped_vertically(true);
    request.set_alpha_type(bh::data::ALPHA_TYPE_PREMULTIPLIED);
    request.set_time(2.5f);
    auto* crop = request.mutable_crop_insets();
    crop->set_top(1), crop->set_bottom(2), crop->set_left(3), crop->set_right(4);
    zeINSETSf insets{};
    EXPECT_CALL(engine, MediaFileSnapshot(2.5, _, c.width, c.height, _, 3, c.rotation, kAlphaPremultiplied))
        .WillOnce(DoAll(testing::WithArg<4>([&](const zeINSETSf* given) { insets = *given; }), Return(0)));
    Answer answer;
    ASSERT_EQ(Ask(request, answer, c.useFileRotation), 0);
    EXPECT_EQ(insets.i0, 1);
    EXPECT_EQ(insets.i1, 2);
    EXPECT_EQ(insets.i2, 3);
    EXPECT_EQ(insets.i3, 4);
    EXPECT_NE(answer.picture, nullptr);
    EXPECT_EQ(answer.response.generated_bitmap_info().size(), static_cast<uint64_t>(c.width) * c.height * 4);
  }
}

// A box of 89 x 50 gives a picture one column wider than the host's box: reported, and made.
TEST_F(MediaStills, APictureLargerThanTheBoxIsReported) {
  ON_CALL(engine, MediaFileOpen).WillByDefault(DoAll(SetArgPointee<1>(video), Return(0)));
  EXPECT_CALL(engine, MediaFileSnapshotPNG(_, 90, 50, _, _, _, _, _))
      .WillOnce(DoAll(
          testing::WithArg<7>([](const std::function<void(const std::string&)>& done) { done("png!"); }),
          Return(0)));
  Request request = VideoRequest(89, 50);
  request.set_buffer_format(Request::BUFFER_FORMAT_PNG);
  Answer answer;
  ASSERT_EQ(Ask(request, answer), 0);
  EXPECT_THAT(
      Handled(),
      testing::Contains("buffered data larger than the request buffer size which may lead to an overrun"));
  EXPECT_EQ(answer.response.generated_bitmap_info().size(), 4u);
  EXPECT_NE(answer.picture, nullptr);
  EXPECT_EQ(answer.start, "png!");
}

// A picture whose bytes the engine could not count is refused before anything is drawn.
TEST_F(MediaStills, APictureTooLargeToAddressIsNoMemory) {
  ON_CALL(engine, MediaFileOpen).WillByDefault(DoAll(SetArgPointee<1>(video), Return(0)));
  EXPECT_CALL(engine, MediaFileSnapshot).Times(0);
  EXPECT_CALL(engine, MediaFileClose(true)).Times(1);
  Answer answer;
  EXPECT_EQ(Ask(VideoRequest(4000000000u, 4000000000u), answer), -2);
  EXPECT_EQ(answer.calls, 0);
}

TEST_F(MediaStills, SnapshotKindsWithNothingToShow) {
  EXPECT_EQ(controller.GetPreviewSnapshot(2, 320, 320, nullptr, 0, nullptr, &NoSnapshot), -1);
  EXPECT_EQ(controller.GetPreviewSnapshot(0, 320, 320, nullptr, 0, nullptr, &NoSnapshot), -1);
  EXPECT_EQ(controller.GetPreviewSnapshot(1, 320, 320, nullptr, 0, nullptr, &NoSnapshot), -4);
  // A stand-in engine shows no video input preview.
  EXPECT_EQ(controller.GetPreviewSnapshot(3, 320, 320, nullptr, 0, nullptr, &NoSnapshot), -4);
}

// The engine's frames buffer is copied whole (width x height x count x 4 bytes) and given back.
TEST_F(MediaStills, TransitionFramesAreCopiedAndTheEnginesBufferFreed) {
  std::vector<uint8_t> frames(2 * 3 * 5 * 4);
  for (size_t i = 0; i < frames.size(); ++i) frames[i] = static_cast<uint8_t>(i);
  const uint8_t pixels[4] = {};
  zeTransitionFrameRequestInfo asked;
  EXPECT_CALL(engine, ImagesForTransition(_))
      .WillOnce(DoAll(testing::SaveArg<0>(&asked), Return(frames.data())));
  EXPECT_CALL(engine, FreeImageBuffer(frames.data())).Times(1);
  bh::data::Transition transition;
  transition.set_duration(1.5);
  const TavSourceImage source{0, 1, 1, 0, pixels}, destination{0, 1, 1, 0, pixels + 1};
  EXPECT_EQ(controller.GenerateTransitionImages(transition, source, destination, 2, 3, 5), frames);
  EXPECT_EQ(asked.source, pixels);
  EXPECT_EQ(asked.destination, pixels + 1);
  EXPECT_EQ(asked.width, 2);
  EXPECT_EQ(asked.height, 3);
  EXPECT_EQ(asked.count, 5);
  ASSERT_TRUE(asked.transition.has_value());
  EXPECT_FLOAT_EQ(asked.transition->duration, 1.5f);
  EXPECT_CALL(engine, ImagesForTransition(_)).WillOnce(Return(nullptr));
  EXPECT_TRUE(controller.GenerateTransitionImages(transition, source, destination, 2, 3, 5).empty());
}

}  // namespace
