#include "tavcore/rendering/MediaInformation.h"

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <filesystem>
#include <string_view>
#include <system_error>

#include "mediaMetadata.pb.h"
#include "tavcore/runtime/Log.h"
#include "tavcore/runtime/UrlFilesystem.h"
#include "zeapi/public/zeFacadeTypes.h"

namespace rendering {

namespace {
constexpr std::array<std::string_view, 12> kAudioExtensions = {".caf", ".aac", ".aifc", ".aiff", ".midi", ".mp3",
                                                               ".m4a", ".wav", ".mpa",  ".wma",  ".mid",  ".aif"};
}  // namespace

bool IsAudioFileExtension(const std::string& path) {
  for (std::string_view extension : kAudioExtensions)
    if (std::string_view(path).ends_with(extension)) return true;
  return false;
}

void MetadataFromMediaData(bh::data::MediaMetadataRequestResponse_Metadata& metadata, const zeMediaData& data) {
  metadata.set_width(static_cast<uint32_t>(data.width));
  metadata.set_height(static_cast<uint32_t>(data.height));
  metadata.set_fps(data.frameRate);
  metadata.set_duration(data.duration);
  metadata.set_number_audio_channels(static_cast<uint32_t>(data.audioChannels));
  metadata.set_codec(data.decoder);
  metadata.set_artist(data.artist);
  metadata.set_title(data.title);
  metadata.set_rotation(static_cast<float>(data.nativeRotation));
  if (data.kind >= 0 && data.kind <= 3)
    metadata.set_content_type(static_cast<bh::data::MediaMetadataRequestResponse_Metadata_ContentType>(data.kind));
  metadata.set_has_alpha_channel(data.hasAlpha);
}

PictureSize FitPictureSize(uint32_t boxWidth, uint32_t boxHeight, int32_t sourceWidth, int32_t sourceHeight,
                           const float insets[4]) {
  const double cw = std::max(1.0, static_cast<double>(sourceWidth) - insets[2] - insets[3]);
  const double ch = std::max(1.0, static_cast<double>(sourceHeight) - insets[0] - insets[1]);
  const double W = boxWidth, H = boxHeight;
  PictureSize size;
  if (W / H > cw / ch) {
    size.height = boxHeight;
    size.width = static_cast<int64_t>(H * cw / ch + 0.5);
  } else {
    size.width = boxWidth;
    size.height = static_cast<int64_t>(W * ch / cw + 0.5);
  }
  if (size.width % 2 != 0) ++size.width;
  return size;
}

int32_t EncoderTypeFromRecordingCodec(int codec) {
  static constexpr int32_t kEncoders[] = {4, 4, 5, 0, 1, 2, 3, 9, 10, 6, 7, 8, 11, 14, 12, 13};
  if (codec >= 0 && codec < 16) return kEncoders[codec];
  tav::ReportHandledException("Unknown recording codec");
  return 4;
}

int32_t HostCodecFromEncoderType(int32_t encoderType) {
  static constexpr int32_t kHostCodecs[] = {4, 5, 6, 7, 0, 2, 10, 11, 12, 8, 9, 13, 1, 3, 14};
  return encoderType >= 0 && encoderType < 15 ? kHostCodecs[encoderType] : 0;
}

double FrameRateFromRecording(int frameRate) {
  static constexpr double kRates[] = {24.0, 25.0, 29.97, 30.0, 50.0, 59.94, 60.0};
  if (frameRate >= 1 && frameRate <= 7) return kRates[frameRate - 1];
  tav::ReportHandledException("Unknown recording frame rate");
  return 0.0;
}

DiskSpace GetDiskSpace(const char* path) {
  DiskSpace space;
  if (!path) {
    space.error = "no path";
    return space;
  }
  const std::string native = tav::url::CoreWindowsFilesystem().NativePath(path);
  struct stat volume {}, root {};
  if (::stat(native.c_str(), &volume) == 0) {
    space.identified = true;
    space.device = volume.st_dev;
    space.inode = volume.st_ino;
    space.onSystemDrive = ::stat("/", &root) == 0 && volume.st_dev == root.st_dev;
  } else {
    space.missing = errno == ENOENT || errno == ENOTDIR;
  }
  std::error_code error;
  const std::filesystem::space_info info = std::filesystem::space(native, error);
  if (error) {
    space.error = error.message();
    return space;
  }
  space.freeBytes = info.free;
  space.totalBytes = info.capacity;
  return space;
}

}  // namespace rendering
