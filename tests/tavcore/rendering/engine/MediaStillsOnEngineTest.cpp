// Media facts and stills the host asks the controller for, on the engine library itself: a file's
// metadata against ffprobe and its picture against ffmpeg's frame, raw and as PNG, at the fitted
// sizes; an MP3's facts without a picture; the inspector's picture; a transition's frames against
// ImageMagick's blends and the engine's own answer; broken PNGs of every kind refused; and phone photos
// played as presentation media, upright as their EXIF orientation says.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "action.pb.h"
#include "effects.pb.h"
#include "graphicsData.pb.h"
#include "mediaMetadata.pb.h"
#include "tavcore/rendering/EffectRecords.h"
#include "tavcore/rendering/RenderEngineController.h"
#include "tavcore/runtime/CoreUrlResolver.h"
#include "tavcore/support/ReportRecorder.h"
#include "tavcore/support/SlideOnEngine.h"
#include "tests/support/Command.h"
#include "tests/support/PngKinds.h"
#include "tests/support/ScratchDir.h"
#include "zeapi/public/IBHRender.h"

namespace {

using Request = bh::data::MediaMetadataRequestInfo;
using Response = bh::data::MediaMetadataRequestResponse;

std::string Probe(const std::string& file, const std::string& entry, const std::string& stream = "v:0") {
  std::string out = tavtest::RunCommand("ffprobe -v error -select_streams " + stream + " -show_entries " +
                                        entry + " -of default=nw=1:nk=1 '" + file + "'")
                        .output;
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
  return out;
}

// What the host function was handed: the answer, and a copy of the picture (none for null).
struct Answer {
  int calls = 0;
  Response response;
  std::optional<std::vector<uint8_t>> picture;
};

void KeepAnswer(const void* bytes, int32_t length, const void* picture, void* user) {
  auto* answer = static_cast<Answer*>(user);
  ++answer->calls;
  EXPECT_TRUE(answer->response.ParseFromArray(bytes, length));
  if (picture) {
    const auto* first = static_cast<const uint8_t*>(picture);
    answer->picture.emplace(first, first + answer->response.generated_bitmap_info().size());
  }
}

struct Snapshot {
  int calls = 0;
  int width = 0, height = 0;
  std::vector<uint8_t> pixels;
};

void KeepSnapshot(const void* pixels, int32_t width, int32_t height, void* further) {
  auto* snapshot = static_cast<Snapshot*>(further);
  ++snapshot->calls;
  snapshot->width = width;
  snapshot->height = height;
  if (pixels) {
    const auto* first = static_cast<const uint8_t*>(pixels);
    snapshot->pixels.assign(first, first + static_cast<size_t>(width) * height * 4);
  }
}

class MediaStillsOnEngine : public testing::Test {
 protected:
  // Each test runs in a process of its own: it makes only the files it reads.
  static void SetUpTestSuite() { files = new tavtest::ScratchDir(); }
  static void TearDownTestSuite() {
    delete files;
    files = nullptr;
  }
  void SetUp() override {
    setenv("TAV_DRIVE_MAP", ("C:=" + files->path().string()).c_str(), 1);
    ASSERT_TRUE(on.Start(ZE_GLSL_DIR));
  }
  void TearDown() override { on.Stop(); }

  // The fixture file of that name, made by ffmpeg at first use.
  static std::string File(const std::string& name) {
    static const std::map<std::string, std::string> recipes = {
        {"hd.mp4",
         "-f lavfi -i testsrc2=size=1920x1080:rate=30:duration=1 -f lavfi -i "
         "sine=frequency=1000:sample_rate=48000:duration=1 -ac 2 -c:v libx264 -preset ultrafast -pix_fmt "
         "yuv420p "
         "-colorspace bt709 -color_primaries bt709 -color_trc bt709 -c:a aac -shortest"},
        {"tone.mp3", "-f lavfi -i sine=frequency=440:duration=2 -c:a libmp3lame"},
        {"still.png", "-f lavfi -i testsrc2=size=640x360:rate=1 -frames:v 1"},
    };
    const std::string path = (*files / name).string();
    const auto recipe = recipes.find(name);
    if (recipe != recipes.end() && !std::filesystem::exists(path))
      tavtest::RunChecked("ffmpeg -v error -y -nostdin " + recipe->second + " '" + path + "'");
    return path;
  }

  TavResult Ask(const Request& request, Answer& answer, bool useFileRotation = false) {
    const std::string bytes = request.SerializeAsString();
    return render.GetMediaMetadata(bytes.data(), static_cast<int32_t>(bytes.size()), &answer, &KeepAnswer,
                                   true, useFileRotation);
  }

  // ffmpeg's frame at `time` scaled to width x height, as a PNG file.
  std::string FFmpegFrame(const std::string& file, double time, int width, int height) {
    const std::string out = (scratch / ("ffmpeg-" + std::to_string(width) + ".png")).string();
    tavtest::RunChecked("ffmpeg -v error -y -nostdin -ss " + std::to_string(time) + " -i '" + file +
                        "' -frames:v 1 -vf scale=" + std::to_string(width) + ":" + std::to_string(height) +
                        ":in_color_matrix=bt709:in_range=tv:flags=area+accurate_rnd+full_chroma_int '" + out +
                        "'");
    return out;
  }
  // Raw pixels (`format` is ImageMagick's name for their order) as a PNG file.
  std::string AsPng(const std::vector<uint8_t>& pixels, int width, int height, const std::string& format) {
    const std::string raw = (scratch / "ours.raw").string(), png = (scratch / "ours.png").string();
    std::ofstream(raw, std::ios::binary)
        .write(reinterpret_cast<const char*>(pixels.data()), static_cast<std::streamsize>(pixels.size()));
    tavtest::RunChecked("convert -size " + std::to_string(width) + "x" + std::to_string(height) +
                        " -depth 8 " + format + ":'" + raw + "' -alpha off '" + png + "'");
    return png;
  }

  static tavtest::ScratchDir* files;
  tavtest::ScratchDir scratch;
  tav::test::ReportRecorder reports;
  tav::test::EngineOnLlvmpipe on;
  rendering::RenderEngineController& render = *on.render;
};

tavtest::ScratchDir* MediaStillsOnEngine::files = nullptr;

// The facts agree with ffprobe; the picture fits the box (320 x 320 gives 320 x 180; 101 x 50
// gives 89 made even) and is ffmpeg's frame at the asked time, raw or as PNG.
TEST_F(MediaStillsOnEngine, AVideosFactsAndPictureAgreeWithFFmpeg) {
  struct Case {
    Request::BufferFormat format;
    uint32_t boxWidth, boxHeight;
    int width, height;
  } const cases[] = {
      {Request::BUFFER_FORMAT_RAW, 320, 320, 320, 180},
      {Request::BUFFER_FORMAT_PNG, 101, 50, 90, 50},
  };
  const std::string hd = File("hd.mp4");
  const uint32_t width = std::stoi(Probe(hd, "stream=width")), height = std::stoi(Probe(hd, "stream=height"));
  const uint32_t channels = std::stoi(Probe(hd, "stream=channels", "a:0"));
  const double duration = std::stod(Probe(hd, "format=duration"));
  const std::string codec = Probe(hd, "stream=codec_name");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.boxWidth);
    Request request;
    request.set_file_path(hd);
    request.set_time(0.4f);
    request.set_width(c.boxWidth);
    request.set_height(c.boxHeight);
    request.set_buffer_format(c.format);
    Answer answer;
    ASSERT_EQ(Ask(request, answer), 0);
    ASSERT_EQ(answer.calls, 1);
    const auto& facts = answer.response.metadata();
    EXPECT_EQ(facts.width(), width);
    EXPECT_EQ(facts.height(), height);
    EXPECT_NEAR(facts.fps(), 30.0, 0.01);
    EXPECT_NEAR(facts.duration(), duration, 1.0 / 30);
    EXPECT_EQ(facts.number_audio_channels(), channels);
    EXPECT_EQ(facts.codec(), codec);
    EXPECT_EQ(facts.content_type(), Response::Metadata::CONTENT_TYPE_VIDEO);
    const auto& bitmap = answer.response.generated_bitmap_info();
    EXPECT_EQ(bitmap.width(), static_cast<uint32_t>(c.width));
    EXPECT_EQ(bitmap.height(), static_cast<uint32_t>(c.height));
    ASSERT_TRUE(answer.picture.has_value());
    std::string ours;
    if (c.format == Request::BUFFER_FORMAT_RAW) {
      EXPECT_EQ(bitmap.size(), static_cast<uint64_t>(c.width) * c.height * 4);
      ours = AsPng(*answer.picture, c.width, c.height, "rgba");
    } else {
      ours = (scratch / "answer.png").string();
      std::ofstream(ours, std::ios::binary)
          .write(reinterpret_cast<const char*>(answer.picture->data()),
                 static_cast<std::streamsize>(answer.picture->size()));
      EXPECT_EQ(Probe(ours, "stream=width"), std::to_string(c.width));
      EXPECT_EQ(Probe(ours, "stream=height"), std::to_string(c.height));
    }
    const double near = tavtest::ComparePsnr(ours, FFmpegFrame(hd, 0.4, c.width, c.height));
    EXPECT_GE(near, 30.0);
    // A picture a third of a second away is clearly further off: the time was honoured.
    EXPECT_LT(tavtest::ComparePsnr(ours, FFmpegFrame(hd, 0.74, c.width, c.height)), near - 3.0);
  }
  for (const std::string& report : reports.Messages()) ADD_FAILURE() << report;
}

// An MP3: its facts, and neither a picture nor a picture's size.
TEST_F(MediaStillsOnEngine, AnMP3GivesItsFactsAndNoPicture) {
  const std::string tone = File("tone.mp3");
  Request request;
  request.set_file_path(tone);
  request.set_width(320);
  request.set_height(320);
  Answer answer;
  ASSERT_EQ(Ask(request, answer), 0);
  ASSERT_EQ(answer.calls, 1);
  const auto& facts = answer.response.metadata();
  EXPECT_EQ(facts.content_type(), Response::Metadata::CONTENT_TYPE_AUDIO);
  EXPECT_EQ(facts.codec(), "mp3");
  EXPECT_EQ(facts.number_audio_channels(),
            static_cast<uint32_t>(std::stoi(Probe(tone, "stream=channels", "a:0"))));
  EXPECT_NEAR(facts.duration(), std::stod(Probe(tone, "format=duration", "a:0")), 0.05);
  EXPECT_EQ(facts.width(), 0u);
  EXPECT_FALSE(answer.picture.has_value());
  EXPECT_FALSE(answer.response.has_generated_bitmap_info());
}

// A file the engine cannot open answers -7 and leaves the inspector free for the next request.
TEST_F(MediaStillsOnEngine, AFileThatDoesNotOpenAnswersSeven) {
  Request request;
  request.set_file_path(File("missing.mp4"));
  Answer answer;
  EXPECT_EQ(Ask(request, answer), -7);
  EXPECT_EQ(answer.calls, 0);
  request.set_file_path(File("tone.mp3"));
  EXPECT_EQ(Ask(request, answer), 0);
}

// A PNG of each kind whose image data no longer inflates neither answers a metadata request nor
// prerolls as a picture cue; the whole file does both, at its size.
class BrokenPngOnEngine : public MediaStillsOnEngine, public testing::WithParamInterface<tavtest::PngKind> {};

TEST_P(BrokenPngOnEngine, NeitherAnswersNorPrerollsWhereTheWholeOneDoes) {
  const tavtest::PngKind& kind = GetParam();
  for (const bool broken : {false, true}) {
    SCOPED_TRACE(broken ? "broken" : "whole");
    const std::filesystem::path file = scratch / (broken ? "broken.png" : "whole.png");
    const std::string bytes =
        broken ? tavtest::DamageImageData(tavtest::MakePng(kind)) : tavtest::MakePng(kind);
    std::ofstream(file, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    Request request;
    request.set_file_path(file.string());
    request.set_width(tavtest::kPngWidth);
    request.set_height(tavtest::kPngHeight);
    request.set_buffer_format(Request::BUFFER_FORMAT_RAW);
    Answer answer;
    if (broken) {
      EXPECT_EQ(Ask(request, answer), -7);
      EXPECT_EQ(answer.calls, 0);
    } else {
      ASSERT_EQ(Ask(request, answer), 0);
      EXPECT_EQ(answer.response.metadata().width(), static_cast<uint32_t>(tavtest::kPngWidth));
      EXPECT_EQ(answer.response.metadata().height(), static_cast<uint32_t>(tavtest::kPngHeight));
      EXPECT_TRUE(answer.picture.has_value());
    }
    bh::data::Media message;
    message.mutable_uuid()->set_string(broken ? "5E0C8A7B-9F61-4E0A-8D43-6A1E2B3C4D71"
                                              : "5E0C8A7B-9F61-4E0A-8D43-6A1E2B3C4D72");
    message.mutable_url()->set_absolute_string("file://" + file.string());
    message.mutable_url()->set_platform(bh::data::URL::PLATFORM_MACOS);
    message.mutable_image();
    std::shared_ptr<rendering::IMedia> media = render.CreateMedia(message, TavLayerIndexMedia, false);
    ASSERT_NE(media, nullptr);
    tav::url::CoreUrlResolver resolver(bh::data::URL::PLATFORM_MACOS);
    EXPECT_EQ(media->Preroll(&resolver, 0.0), !broken);
  }
}

INSTANTIATE_TEST_SUITE_P(Png, BrokenPngOnEngine, testing::ValuesIn(tavtest::kPngKinds),
                         [](const testing::TestParamInfo<tavtest::PngKind>& info) {
                           return std::string(info.param.name);
                         });

// Kind 2 is no snapshot kind; kinds 1 and 3 with nothing shown have nothing to snapshot; the
// inspector's picture fits the box (turned sideways for 90 degrees) and is the inspected image.
TEST_F(MediaStillsOnEngine, PreviewSnapshotsOfTheInspector) {
  Snapshot snapshot;
  EXPECT_EQ(render.GetPreviewSnapshot(2, 320, 320, nullptr, 0, &snapshot, &KeepSnapshot), -1);
  EXPECT_EQ(render.GetPreviewSnapshot(1, 320, 320, nullptr, 0, &snapshot, &KeepSnapshot), -4);
  EXPECT_EQ(render.GetPreviewSnapshot(3, 320, 320, nullptr, 0, &snapshot, &KeepSnapshot), -4);
  EXPECT_EQ(snapshot.calls, 0);

  bh::data::Action action;
  action.set_type(bh::data::Action::ACTION_TYPE_MEDIA);
  bh::data::Media* media = action.mutable_media()->mutable_element();
  (void)File("still.png");
  media->mutable_url()->set_absolute_string("file:///C:/still.png");
  media->mutable_url()->set_platform(bh::data::URL::PLATFORM_WIN32);
  media->mutable_image();
  ASSERT_EQ(render.InspectAction(action, {}), 0);

  ASSERT_EQ(render.GetPreviewSnapshot(1, 320, 320, nullptr, 0, &snapshot, &KeepSnapshot), 0);
  ASSERT_EQ(snapshot.calls, 1);
  ASSERT_EQ(snapshot.width, 320);
  ASSERT_EQ(snapshot.height, 180);
  const std::string reference = (scratch / "still-320.png").string();
  tavtest::RunChecked("convert '" + File("still.png") + "' -resize 320x180! '" + reference + "'");
  EXPECT_GE(tavtest::ComparePsnr(AsPng(snapshot.pixels, 320, 180, "bgra"), reference), 30.0);

  Snapshot turned;
  ASSERT_EQ(render.GetPreviewSnapshot(1, 320, 320, nullptr, 90, &turned, &KeepSnapshot), 0);
  ASSERT_EQ(turned.width, 180);
  ASSERT_EQ(turned.height, 320);
  // Turned clockwise.
  const std::string clockwise = (scratch / "still-turned.png").string();
  tavtest::RunChecked("convert '" + File("still.png") + "' -rotate 90 -resize 180x320! '" + clockwise + "'");
  EXPECT_GE(tavtest::ComparePsnr(AsPng(turned.pixels, 180, 320, "bgra"), clockwise), 30.0);
  EXPECT_EQ(render.GetPreviewSnapshot(3, 320, 320, nullptr, 0, &turned, &KeepSnapshot), -4);
  for (const std::string& report : reports.Messages()) ADD_FAILURE() << report;
}

// The frames of a dissolve the engine lists: frame i of 4 is ImageMagick's blend at i / 4, and
// every byte is what the engine itself renders for the same request.
TEST_F(MediaStillsOnEngine, TransitionImagesAreTheEnginesFrames) {
  constexpr int kW = 64, kH = 48, kFrames = 4;
  const std::string from = (scratch / "from.png").string(), to = (scratch / "to.png").string();
  tavtest::RunChecked("convert -size 64x48 gradient:'#ff2000-#0030c0' '" + from + "'");
  tavtest::RunChecked("convert -size 64x48 radial-gradient:'#20f040-#400080' '" + to + "'");
  auto pixelsOf = [&](const std::string& args) {
    const std::string out = (scratch / "magick.bgra").string();
    tavtest::RunChecked("convert " + args + " -alpha set -depth 8 'bgra:" + out + "'");
    std::ifstream in(out, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  };
  const std::vector<uint8_t> fromPixels = pixelsOf("'" + from + "'"), toPixels = pixelsOf("'" + to + "'");
  ASSERT_EQ(fromPixels.size(), static_cast<size_t>(kW * kH * 4));

  std::optional<bh::data::Transition> dissolve;
  for (const bh::data::Transition& listed : render.AvailableTransitions())
    if (listed.effect().render_id() == "AB29D07B-E9E2-4E0A-93BD-AD3EA58120FA") dissolve = listed;
  ASSERT_TRUE(dissolve.has_value()) << "the engine lists no dissolve";
  dissolve->set_duration(2.0);
  const TavSourceImage source{0, kW, kH, 0, fromPixels.data()};
  const TavSourceImage destination{0, kW, kH, 0, toPixels.data()};
  const std::vector<uint8_t> frames =
      render.GenerateTransitionImages(*dissolve, source, destination, kW, kH, kFrames);
  const size_t frameSize = static_cast<size_t>(kW) * kH * 4;
  ASSERT_EQ(frames.size(), frameSize * kFrames);
  for (int i = 0; i < kFrames; ++i) {
    SCOPED_TRACE(i);
    const double p = static_cast<double>(i) / kFrames;
    const auto want = pixelsOf("'" + from + "' '" + to + "' -fx 'u*" + std::to_string(1.0 - p) + "+v*" +
                               std::to_string(p) + "'");
    int worst = 0;
    for (size_t b = 0; b < frameSize; ++b)
      worst = std::max(worst, std::abs(int(want[b]) - int(frames[frameSize * i + b])));
    EXPECT_LE(worst, 2);
  }

  zeTransitionFrameRequestInfo request;
  request.transition = rendering::TransitionFromProto(*dissolve);
  request.source = fromPixels.data();
  request.destination = toPixels.data();
  request.imageWidth = request.width = kW;
  request.imageHeight = request.height = kH;
  request.count = kFrames;
  void* own = render.Engine()->ImagesForTransition(request);
  ASSERT_NE(own, nullptr);
  EXPECT_EQ(std::vector<uint8_t>(static_cast<uint8_t*>(own), static_cast<uint8_t*>(own) + frames.size()),
            frames);
  render.Engine()->FreeImageBuffer(own);
}

// A picture of four colours stored with each EXIF orientation (exiftool), some in an element of
// native rotation 90, played on the presentation media layer: shown as ImageMagick shows the photo
// (-auto-orient, then -rotate by the native rotation), fitted to the screen. A photo left as stored,
// turned the wrong way or not mirrored differs in its box's shape or in its quadrants' colours.
struct PhotoCase {
  int orientation;  // EXIF, 1 to 8
  int native;       // the element's native rotation
};

void PrintTo(const PhotoCase& c, std::ostream* out) {
  *out << "orientation " << c.orientation << ", native " << c.native;
}

// Mean difference (levels of 255) under which the picture is the photo as ImageMagick shows it: the
// scalers' and JPEG's differences at the colours' edges stay far below; one quadrant of a wrong colour
// is far above.
constexpr double kSameAsShown = 8.0;

class OrientedPhotoCue : public MediaStillsOnEngine, public testing::WithParamInterface<PhotoCase> {
 protected:
  void SetUp() override {
    MediaStillsOnEngine::SetUp();
    view = tav::test::ShowTheScreenInASidebarView(on, sidebar);
    ASSERT_NE(view, nullptr);
    ASSERT_GT(sidebar.Frames(), 0);
  }
  void TearDown() override {
    media.reset();
    if (view) render.DestroyRenderView(view);
    MediaStillsOnEngine::TearDown();
  }

  tav::test::SidebarPicture sidebar{[this](void* record, int width, int height) {
    EXPECT_EQ(render.RenderPreview(0, record, width, height), 0);
  }};
  void* view = nullptr;
  std::shared_ptr<rendering::IMedia> media;
};

TEST_P(OrientedPhotoCue, ShowsThePhotoAsImageMagickShowsIt) {
  using tav::test::SidebarPicture;
  const PhotoCase& c = GetParam();
  const std::string folder = "cd '" + scratch.path().string() + "' && ";
  tavtest::RunChecked(
      folder +
      "convert -size 120x80 xc:red -fill blue -draw 'rectangle 60,0 119,39' -fill lime -draw "
      "'rectangle 0,40 59,79' -fill white -draw 'rectangle 60,40 119,79' -quality 100 photo.jpg && "
      "exiftool -q -overwrite_original -n -Orientation=" +
      std::to_string(c.orientation) + " photo.jpg && convert photo.jpg -auto-orient -rotate " +
      std::to_string(c.native) + " shown.png");
  bh::data::Media message;
  message.mutable_uuid()->set_string("5E0C8A7B-9F61-4E0A-8D43-6A1E2B3C4D70");
  message.mutable_url()->set_absolute_string("file://" + (scratch.path() / "photo.jpg").string());
  message.mutable_url()->set_platform(bh::data::URL::PLATFORM_MACOS);
  message.mutable_image()->mutable_drawing()->set_native_rotation(
      static_cast<bh::data::Media_DrawingProperties_NativeRotationType>(c.native));
  media = render.CreateMedia(message, TavLayerIndexMedia, false);
  ASSERT_NE(media, nullptr);
  tav::url::CoreUrlResolver resolver(bh::data::URL::PLATFORM_MACOS);
  ASSERT_TRUE(media->Preroll(&resolver, 0.0));
  render.TriggerMedia(media, std::nullopt, {}, nullptr, true, 0.0);
  ASSERT_TRUE(media->IsTriggered());

  // ImageMagick's picture of the photo fitted to the screen, at the sidebar's size.
  const std::string shown = "'" + (scratch.path() / "shown.png").string() + "' -resize " +
                            std::to_string(SidebarPicture::kWidth) + "x" +
                            std::to_string(SidebarPicture::kHeight) + " -gravity center -composite";
  double difference = -1.0;
  EXPECT_TRUE(tav::test::Within(std::chrono::seconds(30),
                                [&] {
                                  difference = SidebarPicture::DifferenceFrom(sidebar.Take(), shown);
                                  return difference >= 0.0 && difference < kSameAsShown;
                                }))
      << "the picture differs from ImageMagick's by " << difference;
  for (const std::string& report : reports.Messages()) ADD_FAILURE() << report;
}

INSTANTIATE_TEST_SUITE_P(Photos, OrientedPhotoCue,
                         testing::Values(PhotoCase{1, 0}, PhotoCase{2, 0}, PhotoCase{3, 0}, PhotoCase{4, 0},
                                         PhotoCase{5, 0}, PhotoCase{6, 0}, PhotoCase{7, 0}, PhotoCase{8, 0},
                                         PhotoCase{6, 90}, PhotoCase{5, 90}),
                         [](const testing::TestParamInfo<PhotoCase>& info) {
                           return "Orientation" + std::to_string(info.param.orientation) + "Native" +
                                  std::to_string(info.param.native);
                         });

}  // namespace
