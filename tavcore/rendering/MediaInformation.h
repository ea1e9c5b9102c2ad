#pragma once
// Facts about media files and recordings in the host's vocabulary: audio file names, a file's
// metadata, the encoders and rates of recordings and the space of the volume a recording fills.
#include <cstdint>
#include <string>

struct zeMediaData;

namespace bh::data {
class MediaMetadataRequestResponse_Metadata;
}

namespace rendering {

// The extension must match in case: ".MP3" is not an audio file.
bool IsAudioFileExtension(const std::string& path);
void MetadataFromMediaData(bh::data::MediaMetadataRequestResponse_Metadata& metadata, const zeMediaData& data);
// A still's size for a request box of boxWidth x boxHeight: the source (less its insets: top,
// bottom, left, right; each side at least 1 pixel) fitted in the box, its width made even.
struct PictureSize {
  int64_t width = 0, height = 0;
};
PictureSize FitPictureSize(uint32_t boxWidth, uint32_t boxHeight, int32_t sourceWidth, int32_t sourceHeight,
                           const float insets[4]);
int32_t EncoderTypeFromRecordingCodec(int codec);
int32_t HostCodecFromEncoderType(int32_t encoderType);
double FrameRateFromRecording(int frameRate);

struct DiskSpace {
  uint64_t freeBytes = 0;   // the volume's free bytes, not those available to this user
  uint64_t totalBytes = 0;
  bool onSystemDrive = false;  // the volume also holds the root directory
  std::string error{};         // why the volume could not be queried; empty when it was
  bool missing = false;        // nothing is at the path: not a query that failed, an answer
  // The file or folder at the path, when it could be looked at: another one there later is not it.
  bool identified = false;
  uint64_t device = 0, inode = 0;
};
// The path is a host path (drive letters mapped as everywhere); a volume that cannot be queried
// has no bytes.
DiskSpace GetDiskSpace(const char* path);

}  // namespace rendering
