#pragma once
// One media file outside the live compositor: what it holds (duration, size, rate, rotation, audio
// channels, codec, tags) and a picture of it at a given time, without a player. JPEG, HEIF and TGA
// stills and animated WebPs (their first frame) are decoded by the engine's own decoders, everything
// else (and JPEGs TurboJPEG does not read but for damage) through FFmpeg.
#include <cstdint>
#include <memory>
#include <string>

#include "zeapi/gfx/device/uploadProps.h"
#include "zeapi/texobj/zeTexObj.h"

struct AVFormatContext;
struct AVCodecContext;
struct AVStream;
struct AVFrame;
struct SwsContext;
class zeFile;
class zeHEIC;
class zeJPG;
class zeRenderTexture;
namespace ze::media {
class ScalerRowsStore;
}

class zeSnappy : public zeTexObj {
 public:
  // `scalerRows`, when given, lends the rows a decoded frame is converted into (the thumbnail
  // renderer keeps one for all its objects); without it each frame's rows are a block of their own.
  explicit zeSnappy(zeGfxDevice* device, ze::media::ScalerRowsStore* scalerRows = nullptr);
  ~zeSnappy() override;

  bool OpenAudio(const std::string& path);
  bool Open(const std::string& path);
  bool OpenStill(const std::string& path);
  void CloseMedia();

  bool HasAlpha() const override { return hasAlpha; }
  void RenderSetup(double time, long frame) override;
  void PrepareSnapshot(const SnapshotConfiguration& config, SnapshotState state) override;
  bool RenderSnapshot() override;

  int sourceKind = 0;
  zeFile* file = nullptr;
  zeHEIC* heifDecoder = nullptr;
  int audioStreamIndex = -1;
  int rotation = 0;
  bool exifMirrored = false;  // a JPEG's mirrored EXIF orientation: the turned picture mirrored left to right
  std::string codecName = "unknown";
  std::string mediaPath;  // the file Open was given
  // Why the last Open refused a picture (as its log line says); empty when it opened or failed otherwise.
  std::string openRefusal;
  int mediaKind = 0;
  bool hasAlpha = false;
  std::string title;
  std::string artist = "unknown";

 private:
  bool OpenVideo(const std::string& path);
  bool OpenDemuxer(const std::string& path);
  void CountAudioChannels();
  bool OpenHEIF();
  // A JPEG's header through the engine's still decoder (sourceKind 5); false, with openRefusal set
  // where the file is damaged past decoding, or empty where FFmpeg may read it.
  bool OpenJPEG(const std::string& path);
  // After the still decoder failed: lets it go, refusing the file where libjpeg gives up on it too.
  void RefuseJPEG();
  // The planes at the scale the request needs (the first request's: the planes go once converted).
  void DecodeJPEGFor(const SnapshotConfiguration& config);
  // The decoded planes into jpegPicture, which the object then shows; without planes the request fails.
  void ConvertJPEG();
  bool OpenTGA(const uint8_t* head);
  // A still the texture file loader decodes; `path` (empty for none) gives its EXIF orientation.
  bool OpenThroughLoader(const std::string& path, const char* codec, uint16_t layout);
  void CloseFile();
  bool OpenDecoder(const AVStream* stream);
  void ShowFrame(const struct AVFrame* frame);
  void ShowAttachedPicture();
  // Refuses a canvas larger than the device's largest texture (logged and kept); false when it fits.
  bool RefuseCanvas(int width, int height);

  AVFormatContext* formatContext = nullptr;
  AVCodecContext* codecContext = nullptr;
  int videoStreamIndex = -1;
  AVStream* videoStream = nullptr;
  SwsContext* scaler = nullptr;
  ze::media::ScalerRowsStore* const scalerRows;
  // A still's one picture, decoded by the open (which fails when it does not decode).
  AVFrame* stillFrame = nullptr;
  // A JPEG's decoder from the open, its planes from the first request until its render converts them.
  std::unique_ptr<zeJPG> jpegDecoder;
  uploadProps jpegProps{};
  std::unique_ptr<zeRenderTexture> jpegPicture;
};
