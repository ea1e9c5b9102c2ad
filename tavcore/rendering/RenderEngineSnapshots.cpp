// Facts and stills for the host: a media file's metadata and picture through the engine's inspector
// media file, the picture the inspector or the video input preview shows, and a transition's frames.
#include <chrono>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <thread>

#include "effects.pb.h"
#include "mediaMetadata.pb.h"
#include "tavcore/rendering/EffectRecords.h"
#include "tavcore/rendering/MediaInformation.h"
#include "tavcore/rendering/MediaRecords.h"
#include "tavcore/rendering/RenderEngineController.h"
#include "tavcore/runtime/Log.h"
#include "tavcore/runtime/UrlFilesystem.h"
#include "zeapi/public/IBHRender.h"
#include "zeapi/public/zeEngine.h"

namespace rendering {

namespace {

constexpr TavResult kUnparsable = -1;
constexpr TavResult kNoMemory = -2;
constexpr TavResult kNotSerialized = -4;
constexpr TavResult kNothingToSnapshot = -4;
constexpr TavResult kEngineNotReady = -6;
constexpr TavResult kCannotOpen = -7;
constexpr const char* kNotReadyReport =
    "Expected render engine to be ready before making media snapshot requests";

// The inspector media file stays the caller's from a successful open until this closes it.
class MediaFileHold {
 public:
  MediaFileHold(IBHRender& engine, bool release) : engine_(engine), release_(release) {}
  ~MediaFileHold() { engine_.MediaFileClose(release_); }
  MediaFileHold(const MediaFileHold&) = delete;
  MediaFileHold& operator=(const MediaFileHold&) = delete;

 private:
  IBHRender& engine_;
  bool release_;
};

bool TurnsSideways(int32_t rotation) { return rotation == 90 || rotation == 270; }

// A picture larger than this cannot be addressed by the engine's snapshot (its byte count is an int).
bool FitsEngineSnapshot(const PictureSize& size) {
  return size.width <= INT32_MAX && size.height <= INT32_MAX &&
         (size.height == 0 || size.width <= INT32_MAX / 4 / size.height);
}

}  // namespace

bool RenderEngineController::WaitForEngine(double seconds) {
  IBHRender* engine = Engine();
  if (!engine) return false;
  if (engine->IsReady()) return true;
  const auto start = std::chrono::steady_clock::now();
  const auto limit = std::chrono::duration<double>(seconds);
  for (;;) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    if (engine->IsReady()) return true;
    if (engine->IsShutdown() || std::chrono::steady_clock::now() - start > limit) return false;
  }
}

TavResult RenderEngineController::GetMediaMetadata(const void* request, int32_t length, void* user,
                                                   TavMediaMetadataFunction callback, bool release) {
  return GetMediaMetadata(request, length, user, callback, release, false);
}

TavResult RenderEngineController::GetMediaMetadata(const void* bytes, int32_t length, void* user,
                                                   TavMediaMetadataFunction callback, bool release,
                                                   bool useFileRotation) {
  bh::data::MediaMetadataRequestInfo request;
  if (length < 0 || (length > 0 && !bytes) || !request.ParseFromArray(bytes, length)) return kUnparsable;
  IBHRender* engine = Engine();
  if (!engine) return tav::kNoEngine;
  if (!WaitForEngine(10.0)) return kEngineNotReady;
  const bool audio = IsAudioFileExtension(request.file_path());
  const std::vector<zeEffect> effects = EffectsFromProto(request.effects());
  if (!engine->IsReady()) tav::ReportHandledException(kNotReadyReport);
  const std::string path = tav::url::CoreWindowsFilesystem().NativePath(request.file_path());
  zeMediaData data;
  if (engine->MediaFileOpen(path, &data, effects, audio ? 1 : 0) != 0 &&
      engine->MediaFileOpen(path, &data, {}, 1) != 0)
    return kCannotOpen;
  const MediaFileHold hold(*engine, release);

  bh::data::MediaMetadataRequestResponse response;
  MetadataFromMediaData(*response.mutable_metadata(), data);
  std::vector<uint8_t> picture;
  bool pictured = false;
  if (!audio) {
    const int32_t rotation =
        useFileRotation ? data.nativeRotation : static_cast<int32_t>(request.native_rotation());
    int32_t sourceWidth = data.width, sourceHeight = data.height;
    if (TurnsSideways(rotation)) std::swap(sourceWidth, sourceHeight);
    float insets[4] = {0, 0, 0, 0};
    if (request.has_crop_insets()) {
      const auto& crop = request.crop_insets();
      insets[0] = static_cast<float>(crop.top());
      insets[1] = static_cast<float>(crop.bottom());
      insets[2] = static_cast<float>(crop.left());
      insets[3] = static_cast<float>(crop.right());
    }
    const PictureSize size =
        FitPictureSize(request.width(), request.height(), sourceWidth, sourceHeight, insets);
    // The engine could not address such a picture; nor could the host's buffer hold it.
    if (!FitsEngineSnapshot(size)) return kNoMemory;
    int32_t width = static_cast<int32_t>(size.width), height = static_cast<int32_t>(size.height);
    if (static_cast<uint64_t>(request.width()) * request.height() <
        static_cast<uint64_t>(size.width * size.height))
      tav::ReportHandledException(
          "buffered data larger than the request buffer size which may lead to an overrun");
    const zeFlipMode flip = (request.flipped_horizontally() ? 2 : 0) + (request.flipped_vertically() ? 1 : 0);
    const zeAlphaType alpha =
        IsPremultipliedAlpha(request.alpha_type()) ? kAlphaPremultiplied : kAlphaStraight;
    const zeINSETSf engineInsets{insets[0], insets[1], insets[2], insets[3]};
    auto* bitmap = response.mutable_generated_bitmap_info();
    if (request.buffer_format() == bh::data::MediaMetadataRequestInfo::BUFFER_FORMAT_PNG) {
      const int taken = engine->MediaFileSnapshotPNG(request.time(), width, height, &engineInsets, flip,
                                                     rotation, alpha, [&](const std::string& png) {
                                                       picture.assign(png.begin(), png.end());
                                                       bitmap->set_size(png.size());
                                                     });
      if (taken != 0) width = height = 0;
      pictured = taken == 0 && !picture.empty();
    } else {
      try {
        picture.resize(static_cast<size_t>(width) * static_cast<size_t>(height) * 4);
      } catch (const std::bad_alloc&) {
        return kNoMemory;
      }
      if (engine->MediaFileSnapshot(request.time(), picture.data(), width, height, &engineInsets, flip,
                                    rotation, alpha) == 0) {
        bitmap->set_size(picture.size());
        pictured = !picture.empty();
      } else {
        width = height = 0;
        bitmap->set_size(0);
      }
    }
    bitmap->set_width(static_cast<uint32_t>(width));
    bitmap->set_height(static_cast<uint32_t>(height));
  }

  std::vector<uint8_t> answer;
  try {
    answer.resize(response.ByteSizeLong());
  } catch (const std::bad_alloc&) {
    return kNoMemory;
  }
  if (!response.SerializeToArray(answer.data(), static_cast<int>(answer.size()))) return kNotSerialized;
  // Through the host door like every other answer: a request still under way when its host's
  // destruction gave up waiting calls nothing of that host's.
  const tav::HostCall call;
  if (call) callback(answer.data(), static_cast<int32_t>(answer.size()), pictured ? picture.data() : nullptr, user);
  return 0;
}

TavResult RenderEngineController::GetPreviewSnapshot(int32_t kind, int32_t width, int32_t height,
                                                     const float* insets, int32_t rotation, void* further,
                                                     TavSnapshotFunction function) {
  if (kind != 1 && kind != 3) return kUnparsable;
  IBHRender* engine = Engine();
  // The controller keeps no video input preview of its own: the engine's is the one there is.
  if (!engine || (kind == 1 && !inspected_)) return kNothingToSnapshot;
  if (!WaitForEngine(kind == 1 ? 10.0 : 1.0)) return kEngineNotReady;
  const zeShownObjectKind shown = kind == 1 ? kShownInspector : kShownVideoInputPreview;
  const std::optional<zeShownObject> object = zeDescribeShownObject(*engine, shown);
  if (!object) return kNothingToSnapshot;
  int32_t sourceWidth = object->width, sourceHeight = object->height;
  if (kind == 1 && TurnsSideways(rotation)) std::swap(sourceWidth, sourceHeight);
  const float none[4] = {0, 0, 0, 0};
  const float* given = insets ? insets : none;
  // A negative box is no box.
  const PictureSize size =
      FitPictureSize(static_cast<uint32_t>(std::max(width, 0)), static_cast<uint32_t>(std::max(height, 0)),
                     sourceWidth, sourceHeight, given);
  if (!FitsEngineSnapshot(size)) return kNoMemory;
  if (!engine->IsReady()) tav::ReportHandledException(kNotReadyReport);
  const int32_t pictureWidth = static_cast<int32_t>(size.width),
                pictureHeight = static_cast<int32_t>(size.height);
  std::vector<uint8_t> pixels(static_cast<size_t>(pictureWidth) * static_cast<size_t>(pictureHeight) * 4);
  const zeINSETSf engineInsets{given[0], given[1], given[2], given[3]};
  if (!pixels.empty() && !zeSnapshotShownObject(*engine, shown, pictureWidth, pictureHeight, object->flipMode,
                                                kind == 1 ? rotation : object->rotation,
                                                insets ? &engineInsets : nullptr, pixels.data()))
    return kNothingToSnapshot;
  const tav::HostCall call;
  if (call) function(pixels.empty() ? nullptr : pixels.data(), pictureWidth, pictureHeight, further);
  return 0;
}

std::vector<uint8_t> RenderEngineController::GenerateTransitionImages(const bh::data::Transition& transition,
                                                                      const TavSourceImage& source,
                                                                      const TavSourceImage& destination,
                                                                      int32_t width, int32_t height,
                                                                      int32_t count) {
  IBHRender* engine = Engine();
  if (!engine || width <= 0 || height <= 0 || count <= 0) return {};
  zeTransitionFrameRequestInfo request;
  request.transition = TransitionFromProto(transition);
  request.source = static_cast<const uint8_t*>(source.pixels);
  request.destination = static_cast<const uint8_t*>(destination.pixels);
  request.imageWidth = source.width;
  request.imageHeight = source.height;
  request.width = width;
  request.height = height;
  request.count = count;
  void* frames = engine->ImagesForTransition(request);
  if (!frames) return {};
  const auto* first = static_cast<const uint8_t*>(frames);
  std::vector<uint8_t> copy(first, first + static_cast<size_t>(width) * static_cast<size_t>(height) *
                                               static_cast<size_t>(count) * 4);
  engine->FreeImageBuffer(frames);
  return copy;
}

}  // namespace rendering
