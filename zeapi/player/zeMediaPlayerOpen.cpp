// Opening: probing the file's first bytes, still images through the engine's decoders, the demuxer
// over the player's own file stream, and the stream information.
#include <libexif/exif-data.h>
extern "C" {
#include <libavutil/parseutils.h>
}

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <system_error>

#include "zeapi/base/zeFile.h"
#include "zeapi/base/zeMessage.h"
#include "zeapi/base/zeStrings.h"
#include "zeapi/gfx/device/zeGfxDevice.h"
#include "zeapi/gfx/device/zeTexture.h"
#include "zeapi/gfx/image/zeCanvasSize.h"
#include "zeapi/gfx/image/zeExifOrientation.h"
#include "zeapi/gfx/image/zeHEIC.h"
#include "zeapi/gfx/image/zeICCProfileInfo.h"
#include "zeapi/gfx/image/zeJPG.h"
#include "zeapi/gfx/image/zeWebP.h"
#include "zeapi/player/zeMediaFFmpeg.h"
#include "zeapi/player/zeMediaPlayer.h"

namespace {

// A guard of the process-wide codec lock that also counts who is inside.
std::atomic<int> g_inside{0};
std::atomic<int> g_maxInside{0};

class CodecOpenGuard {
 public:
  CodecOpenGuard() { Enter(); }
  ~CodecOpenGuard() {
    if (held_) Leave();
  }
  void Leave() {
    g_inside.fetch_sub(1);
    held_ = false;
    zeMediaPlayer::CodecOpenLock().Unlock();
  }
  static void Enter() {
    zeMediaPlayer::CodecOpenLock().Lock();
    const int now = g_inside.fetch_add(1) + 1;
    int seen = g_maxInside.load();
    while (now > seen && !g_maxInside.compare_exchange_weak(seen, now)) {
    }
  }

 private:
  bool held_ = true;
};

}  // namespace

zeCriticalSection& zeMediaPlayer::CodecOpenLock() {
  // Never destroyed: an exit stop that ran out of time may still close a decoder under it.
  static auto* lock = new zeCriticalSection;
  return *lock;
}

int zeMediaPlayer::CodecOpenMaxInside() { return g_maxInside.load(); }

namespace ze::media {
void EnterCodecOpenLock() { CodecOpenGuard::Enter(); }
void LeaveCodecOpenLock() {
  g_inside.fetch_sub(1);
  zeMediaPlayer::CodecOpenLock().Unlock();
}
}  // namespace ze::media

int zeMediaPlayer::Open(const std::string& path) {
  openRefusal.clear();
  int result = OpenFile(path);
  if (result != 0) return result;
  if (stillImageKind != 0) {
    UpdateOutputSize();
    return 0;
  }
  result = ReadStreamInfo();
  if (result != 0) return result;
  if (singleFrame) {
    // FFmpeg's still decoders open a picture whose data they then refuse (a palette, grey or 16-bit
    // PNG whose image data does not inflate): the workers would show nothing. Its one picture is
    // decoded here first, and a refusal fails the open with the decoder's words.
    std::string reason;
    if (ze::media::DecodeStill(filePath.string(), videoStreamIndex,
                               formatContext->streams[videoStreamIndex]->codecpar, &reason) != 0)
      return Refuse(reason);
  }
  StartWorkers();
  return 0;
}

int zeMediaPlayer::OpenFile(const std::string& path) {
  const auto parsed = ze::ParseFilePath(path);
  if (!parsed) return -1;
  std::error_code error;
  const bool exists = std::filesystem::exists(*parsed, error);
  if (error || !exists) {
    zeMessage(kMessageTypeError, "Unable to read media at path: %s (%s)", path.c_str(),
              std::system_category().message(error.value()).c_str());
    return -2;
  }
  filePath = *parsed;
  utf8Path = path;
  SetName(path);

  fileStream = std::make_unique<zeFile>(filePath, std::ios::in | std::ios::binary);
  if (!fileStream->IsOpen()) {
    zeMessage(kMessageTypeError, "Couldn't open %s", path.c_str());
    fileStream.reset();
    return -1;
  }
  uint8_t head[32] = {};
  const size_t headBytes = fileStream->Read(head, sizeof head);
  if (headBytes < 12) return -1;

  stillImageKind = 0;
  fileLoopCount = -1;
  for (auto& source : frameSources) source.reset();
  // What the header declares, before any decoder is asked: a JPEG may still be decoded smaller (its
  // check follows its header), a TGA's size is read where its kind is told.
  int declaredWidth = 0, declaredHeight = 0;
  const bool jpeg = head[0] == 0xFF && head[1] == 0xD8 && head[2] == 0xFF;
  if (!jpeg && ze::DeclaredCanvasSize(head, headBytes, &declaredWidth, &declaredHeight) &&
      RefuseCanvas(declaredWidth, declaredHeight))
    return -1;
  // An animation FFmpeg's APNG demuxer plays: an APNG, or the frame index of an animated WebP.
  ze::media::AnimationStream animation;
  bool animated = false;
  if (head[0] == 0xFF && head[1] == 0xD8 && head[2] == 0xFF) {
    stillImageKind = 1;
    ReadExifOrientation();
  } else if (std::memcmp(head + 1, "PNG", 3) == 0) {
    // An APNG would open as the still of its first frame: its frames play through FFmpeg's demuxer
    // instead, composed by FFmpeg's decoder, or a huge canvas's (and one of packed pixels) by the
    // engine's own canvas, which holds it once where FFmpeg's decoder holds it four times.
    animated = ze::media::ReadApngAnimation(fileStream.get(), &animation,
                                            ze::IsHugeCanvas(declaredWidth, declaredHeight));
    for (int set = 0; set < 2; ++set) frameSources[set] = std::move(animation.sources[set]);
    if (!animated) {
      stillImageKind = 2;
      // A PNG's eXIf chunk turns and mirrors the picture as a JPEG's EXIF data does.
      ReadExifOrientation();
    }
  } else if (head[2] == 2 || head[2] == 10) {
    fileStream->Seek(12, std::ios::beg);
    fileStream->Read(head + 12, 6);
    const int width = head[12] | (head[13] << 8);
    const int height = head[14] | (head[15] << 8);
    const int bits = head[16];
    const uint64_t length = fileStream->GetLength(false);
    const int mapLength = head[5] | (head[6] << 8);
    if (head[1] == 0 && mapLength == 0 &&
        length <= static_cast<uint64_t>(width) * height * (bits / 8) + 274) {
      if (RefuseCanvas(width, height)) return -1;
      stillImageKind = 3;
    }
  } else if (zeHEIC::CheckFileType(head)) {
    stillImageKind = 4;
  } else if (zeWebP::IsAnimated(head, headBytes)) {
    // FFmpeg's decoder reads WebP stills only: FFmpeg's demuxer reads the frame index and the frame
    // sources decode the frames; a single frame shows as the still the texture file loader decodes.
    std::string why;
    const int maxSide = device->GetMaxTextureSize();
    if (ze::media::OpenWebPAnimation(filePath, fileStream.get(), maxSide, &animation, &why)) {
      animated = true;
      fileStream = std::move(animation.index);
      for (int set = 0; set < 2; ++set) frameSources[set] = std::move(animation.sources[set]);
    } else if (why == "one frame") {
      stillImageKind = 2;
    } else {
      return Refuse(why);
    }
  }
  const AVInputFormat* animationFormat = animated ? av_find_input_format("apng") : nullptr;
  if (animated) fileLoopCount = animation.loopCount;
  fileStream->Seek(0, std::ios::beg);

  const zeRendererProps& props = rendererProps;
  const int targetWidth = std::max(props.width, props.width2);
  const int targetHeight = std::max(props.height, props.height2);
  if (stillImageKind == 2 || stillImageKind == 3) {
    ownTexture = false;
    const double start = ze::GetTimeSeconds();
    stillSource = zeTexture::Alloc(device, __FILE__, __LINE__);
    const int32_t loaded =
        stillSource ? stillSource->LoadImage(fileStream.get(), &rotation, 255, iccProfile.get()) : -1;
    imageLoadTime = ze::GetTimeSeconds() - start;
    zeMessage(kMessageTypeInfo, "[PNG/TGA] image load time: %f", imageLoadTime);
    if (loaded == zeTexture::kCanvasTooLarge) {
      RefuseCanvas(stillSource->desc.width, stillSource->desc.height);
      ResetStill();
      return -1;
    }
    if (loaded == zeTexture::kBrokenPNG) {
      // FFmpeg's PNG decoder reads the same broken data: it would open the file and show nothing. The
      // decoder's reason is in the log line before this one. Kinds of PNG libpng is not asked to read
      // (16-bit, palette, grey) still go to FFmpeg below.
      zeMessage(kMessageTypeError, "Picture %s cannot be decoded: libpng refused its data", path.c_str());
      ResetStill();
      return -1;
    }
    if (loaded != 0) {
      ResetStill();
    } else {
      videoWidth = outputWidth = stillSource->desc.width;
      videoHeight = outputHeight = stillSource->desc.height;
      if (RefuseCanvas(videoWidth, videoHeight)) return -1;
      stillSource->CreateResources(2);
      frameReady[0] = 1;
      uploadFormat.fullRange = true;
      uploadFormat.colorProfile = iccProfile->colorProfile;
      if (stillSource->desc.hasAlpha) {
        uploadFormat.formatCode = kUploadRGBA;
        uploadFormat.formatKind = kUploadKindRGB;
        uploadFormat.hasAlpha = true;
        bytesPerSample = 4;
      } else if (stillSource->desc.format != texturePixelFormatR8) {
        uploadFormat.formatCode = kUploadRGBX;
        uploadFormat.formatKind = kUploadKindRGB2;
        bytesPerSample = 3;
      } else {
        uploadFormat.formatKind = kUploadKindLuma;
        bytesPerSample = 1;
      }
      uploadFormat.planeCount = 1;
      uploadFormat.chromaWidthScale = uploadFormat.chromaHeightScale = 1.0f;
      uploadFormat.bytesPerSample = bytesPerSample;
      return 0;
    }
  } else if (stillImageKind == 1) {
    ownTexture = false;
    const double start = ze::GetTimeSeconds();
    jpegDecoder = std::make_unique<zeJPG>(device, fileStream.get(), targetWidth, targetHeight);
    if (jpegDecoder->ReadHeader(&videoWidth, &videoHeight, &outputWidth, &outputHeight, IsFullFrameCrop())) {
      if (RefuseCanvas(outputWidth, outputHeight)) return -1;
      frameReady[0] = 1;
      uploadFormat.fullRange = true;
      const bool decoded = jpegDecoder->DecodeBody(&uploadFormat);
      imageLoadTime = ze::GetTimeSeconds() - start;
      zeMessage(kMessageTypeInfo, "[jpeg] image load time: %f", imageLoadTime);
      if (decoded) {
        sizeIndex = 1;
        scaledVideoWidth = outputWidth;
        scaledVideoHeight = outputHeight;
        stillScale = videoWidth > 0 ? static_cast<float>(outputWidth) / videoWidth : 1.0f;
        return 0;
      }
    }
    // A file libjpeg gives up on too (a scan header cut short, a scan of a component the frame
    // lacks) is refused as the still decoder refuses it: FFmpeg's decoder would open it and show a
    // flat picture it never decoded. Kinds TurboJPEG does not read (lossless, 12-bit, unusual
    // sampling) go to FFmpeg below.
    const std::string refusal = jpegDecoder->Refusal();
    ResetStill();
    if (!refusal.empty()) return Refuse(refusal);
  } else if (stillImageKind == 4) {
    ownTexture = false;
    const double start = ze::GetTimeSeconds();
    heicDecoder = std::make_unique<zeHEIC>(device, fileStream.get(), targetWidth, targetHeight);
    if (!heicDecoder->DecodeBody(&uploadFormat, &videoWidth, &videoHeight, &outputWidth, &outputHeight)) {
      ResetStill();
    } else {
      if (RefuseCanvas(outputWidth, outputHeight)) return -1;
      sizeIndex = 1;
      scaledVideoWidth = outputWidth;
      scaledVideoHeight = outputHeight;
      stillScale = videoWidth > 0 ? static_cast<float>(outputWidth) / videoWidth : 1.0f;
      frameReady[0] = 1;
      uploadFormat.fullRange = true;
      imageLoadTime = ze::GetTimeSeconds() - start;
      zeMessage(kMessageTypeInfo, "[heic] image load time: %f", imageLoadTime);
      return 0;
    }
  }

  // The demuxer, reading only through the player's file stream.
  CodecOpenGuard guard;
  demuxerOpen = 1;
  formatContext = avformat_alloc_context();
  ioBuffer = static_cast<uint8_t*>(av_malloc(kIOBufferBytes));
  ioContext =
      avio_alloc_context(ioBuffer, kIOReadBytes, 0, this, &ReadPacketCallback, nullptr, &SeekCallback);
  formatContext->pb = ioContext;
  ioContext->seekable = AVIO_SEEKABLE_NORMAL;
  const int opened = avformat_open_input(&formatContext, "dummyfile", animationFormat, nullptr);
  guard.Leave();
  if (opened != 0) {
    zeMessage(kMessageTypeError, "Error %d opening %s", opened, path.c_str());
    return opened;
  }
  demuxerOpened = true;
  if (animationFormat && formatContext->nb_streams > 0) {
    // What the APNG demuxer cannot tell: the animation's frames and its length; and for a frame
    // index, whose packets FFmpeg does not decode, the picture's format and mean rate.
    AVStream* stream = formatContext->streams[0];
    stream->nb_frames = animation.frames;
    const int64_t microseconds = std::llround(animation.seconds * 1e6);
    stream->duration = av_rescale_q(microseconds, AVRational{1, 1000000}, stream->time_base);
    formatContext->duration = microseconds;
    if (frameSources[0]) {
      stream->codecpar->format = AV_PIX_FMT_BGRA;
      if (microseconds > 0)
        stream->avg_frame_rate = stream->r_frame_rate = av_d2q(animation.frames / animation.seconds, 100000);
    }
  }
  return 0;
}

bool zeMediaPlayer::HugeCanvas() const { return ze::IsHugeCanvas(videoWidth, videoHeight); }

bool zeMediaPlayer::GivesShownBufferBack() const {
  return HugeCanvas() && !crossfadeLoop && deinterlaceMode.load() == 0 && !frameDoubling;
}

bool zeMediaPlayer::ShownBufferGivenBack() {
  std::lock_guard<zeCriticalSection> guard(shownFrameLock);
  return shownHoldReleased;
}

int zeMediaPlayer::Refuse(const std::string& reason) {
  openRefusal = reason;
  zeMessage(kMessageTypeError, "Picture %s cannot be decoded: %s", utf8Path.c_str(), reason.c_str());
  return -1;
}

bool zeMediaPlayer::RefuseCanvas(int width, int height) {
  const std::string refusal = ze::CanvasRefusal(width, height, device ? device->GetMaxTextureSize() : 0);
  if (refusal.empty()) return false;
  Refuse(refusal);
  return true;
}

void zeMediaPlayer::ResetStill() {
  stillImageKind = 0;
  delete stillSource;
  stillSource = nullptr;
  jpegDecoder.reset();
  heicDecoder.reset();
  hwDecodeRequested = false;
  sizeIndex = 0;
  if (fileStream) fileStream->Seek(0, std::ios::beg);
}

void zeMediaPlayer::ReadExifOrientation() {
  const zeOrientation orientation = ze::OrientationFromExif(ze::ReadExifOrientationOfFile(utf8Path));
  rotation = orientation.rotation;
  exifMirrored = orientation.mirrored;
}

bool zeMediaPlayer::IsFullFrameCrop() {
  if (!srcRect) return true;
  const zeRect<float>& r = *srcRect;
  if (r.left == 0 && r.top == 0 && r.right == 0 && r.bottom == 0) return true;
  return r.left == 0 && r.top == 0 && r.right == static_cast<float>(createdWidth) &&
         r.bottom == static_cast<float>(createdHeight);
}

void zeMediaPlayer::UpdateOutputSize() {
  std::lock_guard<zeCriticalSection> guard(geometryLock);
  const int baseWidth = sizeIndex == 1 ? scaledVideoWidth : videoWidth;
  const int baseHeight = sizeIndex == 1 ? scaledVideoHeight : videoHeight;
  const bool turned = nativeRotation == 90 || nativeRotation == 270;
  int w = baseWidth, h = baseHeight;
  if (srcRect) {
    w = static_cast<int>(srcRect->right - srcRect->left);
    h = static_cast<int>(srcRect->bottom - srcRect->top);
  }
  if (turned) std::swap(w, h);
  // The second decoder set of a crossfade loop opens on its own thread, on a loaded machine after the
  // first render: it finds the size the first set wrote and leaves it as the render thread reads it.
  if (outputWidth != w) outputWidth = w;
  if (outputHeight != h) outputHeight = h;
}

void zeMediaPlayer::OutputSize(int* width, int* height) {
  std::lock_guard<zeCriticalSection> guard(geometryLock);
  *width = outputWidth, *height = outputHeight;
  if (*width > 0 && *height > 0) return;
  *width = videoWidth, *height = videoHeight;
  if (nativeRotation == 90 || nativeRotation == 270) std::swap(*width, *height);
}

int zeMediaPlayer::ReadPacketCallback(void* opaque, uint8_t* buffer, int size) {
  auto* player = static_cast<zeMediaPlayer*>(opaque);
  if (size < 0) return -1;
  const size_t read = player->fileStream->Read(buffer, static_cast<size_t>(size));
  if (read == 0 && size > 0) return AVERROR_EOF;
  return static_cast<int>(read);
}

int64_t zeMediaPlayer::SeekCallback(void* opaque, int64_t offset, int whence) {
  auto* player = static_cast<zeMediaPlayer*>(opaque);
  zeFile* file = player->fileStream.get();
  switch (whence) {
    case SEEK_SET:
      return static_cast<int64_t>(file->Seek(offset, std::ios::beg));
    case SEEK_CUR:
      return static_cast<int64_t>(file->Seek(offset, std::ios::cur));
    case SEEK_END:
      return static_cast<int64_t>(file->Seek(offset, std::ios::end));
    case AVSEEK_SIZE:
      return static_cast<int64_t>(file->GetLength(false));
    default:
      return -1;
  }
}

namespace {

// Both timecode forms pass; anything else is logged.
bool TestTimecode(const char* text, bool* dropFrame) {
  int h, m, s, f;
  char tail;
  if (std::sscanf(text, "%d:%d:%d;%d%c", &h, &m, &s, &f, &tail) == 4) {
    *dropFrame = true;
    return true;
  }
  if (std::sscanf(text, "%d:%d:%d:%d%c", &h, &m, &s, &f, &tail) == 4) return true;
  zeMessage(kMessageTypeError, "error reading timecode string %s", text);
  return false;
}

}  // namespace

namespace ze::media {
// The clockwise turn that shows the picture upright: minus the display matrix's rotation (what
// ffmpeg's own auto-rotation applies), else the "rotate" tag; 0, 90, 180 or 270.
const char* FileTag(const AVFormatContext* format, const char* prefix) {
  // Without a case flag av_dict_get compares any case; with the suffix ignored the key is a prefix.
  const AVDictionaryEntry* entry = av_dict_get(format->metadata, prefix, nullptr, AV_DICT_IGNORE_SUFFIX);
  for (unsigned i = 0; !entry && i < format->nb_streams; ++i)
    if (format->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_AUDIO)
      entry = av_dict_get(format->streams[i]->metadata, prefix, nullptr, AV_DICT_IGNORE_SUFFIX);
  return entry ? entry->value : nullptr;
}

int StreamRotation(const AVStream* stream) {
  double degrees = 0.0;
  bool found = false;
  size_t size = 0;
  if (const uint8_t* matrix = av_stream_get_side_data(stream, AV_PKT_DATA_DISPLAYMATRIX, &size);
      matrix && size >= 9 * sizeof(int32_t)) {
    const double value = av_display_rotation_get(reinterpret_cast<const int32_t*>(matrix));
    if (!std::isnan(value)) {
      degrees = -value;
      found = true;
    }
  }
  if (!found) {
    const AVDictionaryEntry* tag = av_dict_get(stream->metadata, "rotate", nullptr, 0);
    if (!tag) return 0;
    degrees = std::atoi(tag->value);
  }
  int turn = static_cast<int>(std::lround(degrees / 90.0)) * 90 % 360;
  if (turn < 0) turn += 360;
  return turn;
}

namespace {
// StreamLength, the file to read the last clusters of asked for only where they are read.
template <typename File>
double StreamLengthOf(const AVFormatContext* format, const AVStream* stream, double frameLength, File&& openFile) {
  const bool guessed = format->duration_estimation_method == AVFMT_DURATION_FROM_BITRATE;
  if (!guessed && stream->duration != AV_NOPTS_VALUE && stream->duration > 0)
    return stream->duration * av_q2d(stream->time_base);
  const AVDictionaryEntry* tag = av_dict_get(stream->metadata, "DURATION", nullptr, 0);
  int64_t microseconds = 0;
  if (tag && av_parse_time(&microseconds, tag->value, 1) == 0 && microseconds > 0)
    return microseconds / 1000000.0;
  const char* name = format->iformat ? format->iformat->name : nullptr;
  const double tick = av_q2d(stream->time_base);
  if (!name || std::strncmp(name, "matroska", 8) != 0 || tick <= 0.0) return 0.0;
  const AVMediaType type = stream->codecpar->codec_type;
  if (type != AVMEDIA_TYPE_VIDEO && type != AVMEDIA_TYPE_AUDIO) return 0.0;
  zeFile* file = openFile();
  if (!file) return 0.0;
  int ordinal = 0;
  for (unsigned i = 0; i < format->nb_streams && format->streams[i] != stream; ++i)
    ordinal += format->streams[i]->codecpar->codec_type == type;
  // Uncompressed sound (PCM, its codes in FFmpeg's first block of sound codecs) lasts as its bytes do.
  const AVCodecParameters* parameters = stream->codecpar;
  const bool pcm = parameters->codec_id >= AV_CODEC_ID_FIRST_AUDIO && parameters->codec_id < AV_CODEC_ID_ADPCM_IMA_QT;
  const double bytesPerSecond = pcm ? av_get_bits_per_sample(parameters->codec_id) / 8.0 *
                                           parameters->ch_layout.nb_channels * parameters->sample_rate
                                     : 0.0;
  int64_t end = 0;
  if (!MatroskaTrackEnd(file, type == AVMEDIA_TYPE_VIDEO, ordinal, stream->index, std::llround(frameLength / tick),
                        tick, bytesPerSecond, &end))
    return 0.0;
  // Packet times count from the file's own start; the length from the container's first sample.
  const double start = format->start_time != AV_NOPTS_VALUE ? format->start_time / 1000000.0 : 0.0;
  const double length = end * tick - start;
  return length > 0.0 ? length : 0.0;
}

// A file of the path, opened at the first call.
class LazyFile {
 public:
  explicit LazyFile(const std::string& path) : path_(path) {}
  zeFile* operator()() {
    if (!tried_) file_ = std::make_unique<zeFile>(path_, std::ios::in | std::ios::binary);
    tried_ = true;
    return file_ && file_->IsOpen() ? file_.get() : nullptr;
  }

 private:
  const std::string& path_;
  std::unique_ptr<zeFile> file_;
  bool tried_ = false;
};
}  // namespace

double StreamLength(const AVFormatContext* format, const AVStream* stream, zeFile* file, double frameLength) {
  return StreamLengthOf(format, stream, frameLength, [file] { return file; });
}

double StreamLength(const AVFormatContext* format, const AVStream* stream, const std::string& path,
                    double frameLength) {
  return StreamLengthOf(format, stream, frameLength, LazyFile(path));
}

double SoundFileLength(const AVFormatContext* format, const std::string& path) {
  const double container = format->duration != AV_NOPTS_VALUE ? format->duration / 1000000.0 : 0.0;
  if (container > 0.0 && format->duration_estimation_method != AVFMT_DURATION_FROM_BITRATE) return container;
  LazyFile file(path);
  double longest = 0.0;
  for (unsigned i = 0; i < format->nb_streams; ++i) {
    const AVStream* stream = format->streams[i];
    const AVCodecParameters* parameters = stream->codecpar;
    if (parameters->codec_type != AVMEDIA_TYPE_AUDIO) continue;
    // A packet of sound lasts its frame's samples (an Opus packet's 20 ms where its header says none).
    const double frame = parameters->frame_size > 0 && parameters->sample_rate > 0
                             ? static_cast<double>(parameters->frame_size) / parameters->sample_rate
                             : 0.0;
    longest = std::max(longest, StreamLengthOf(format, stream, frame, std::ref(file)));
  }
  return longest > 0.0 ? longest : container;
}
}  // namespace ze::media

int zeMediaPlayer::ReadStreamInfo() {
  {
    CodecOpenGuard guard;
    // The packets of a frame index are no pictures FFmpeg decodes: its open said what they hold.
    const int found = frameSources[0] ? 0 : ze::media::FindStreamInfo(formatContext);
    if (found < 0) {
      zeMessage(kMessageTypeError, "Error %d reading stream information", found);
      return found;
    }
  }
  containerDuration = formatContext->duration != AV_NOPTS_VALUE ? formatContext->duration / 1000000.0 : 0.0;
  startTime = formatContext->start_time != AV_NOPTS_VALUE ? formatContext->start_time / 1000000.0 : 0.0;

  int wanted = -1;
  for (unsigned i = 0; i < formatContext->nb_streams; ++i) {
    const AVCodecID id = formatContext->streams[i]->codecpar->codec_id;
    if (formatContext->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_VIDEO &&
        (id == AV_CODEC_ID_H264 || id == AV_CODEC_ID_HEVC)) {
      wanted = static_cast<int>(i);
      break;
    }
  }
  const AVCodec* decoder = nullptr;
  const int stream = av_find_best_stream(formatContext, AVMEDIA_TYPE_VIDEO, wanted, -1, &decoder, 0);
  if (stream < 0) {
    zeMessage(kMessageTypeError, "Error %d finding video stream", stream);
    return -4;
  }
  // libvpx's decoder for a VP8 or VP9 stream with alpha: FFmpeg's own shows the picture opaque.
  if (ze::media::StreamCarriesAlpha(formatContext->streams[stream]))
    decoder = ze::media::DecoderFor(formatContext->streams[stream]);
  videoSets[0].decoder = decoder;
  videoSets[0].codecName = decoder && decoder->name ? decoder->name : "Unknown";
  codecName = videoSets[0].codecName;
  videoStreamIndex = stream;
  AVStream* video = formatContext->streams[stream];

  // A sound file's cover (an attached picture) is one picture FFmpeg hands out at the start and again
  // after each seek, its rate the demuxer's clock (90000): it is shown for the sound's length on the
  // grid of an ordinary video.
  attachedPicture = (video->disposition & AV_DISPOSITION_ATTACHED_PIC) != 0;
  if (attachedPicture) {
    frameRate = 25.0;
  } else if (video->avg_frame_rate.num != 0 && video->avg_frame_rate.den != 0) {
    frameRate = av_q2d(video->avg_frame_rate);
  } else if (video->r_frame_rate.num != 0 && video->r_frame_rate.den != 0) {
    frameRate = av_q2d(video->r_frame_rate);
  } else {
    frameRate = 30.0;
  }
  frameDuration = 1.0 / frameRate;
  frameDurationSlack = frameDuration + 0.001;
  bool fromFrameCount = false;
  const double own = ze::media::StreamLength(formatContext, video, fileStream.get(), frameDuration);
  if (own > 0.0) {
    duration = own;
  } else if (video->nb_frames <= 1 && containerDuration == 0.0) {
    // Before the decoder sets are made: a loop a cue set before the open makes one set, not two.
    PlayOneFrameOnce();
    duration = 0.033;
  } else if (containerDuration > 0.0) {
    duration = containerDuration;
  } else {
    duration = (video->nb_frames + 1) * 0.033;
    durationExact = false;
    fromFrameCount = true;
  }

  // Animations without sound: nothing but the player's clock paces them, so their runs end on it.
  bool sound = false;
  for (unsigned i = 0; i < formatContext->nb_streams; ++i)
    sound = sound || formatContext->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_AUDIO;
  // A cover is one frame lasting the whole run (its packet is stamped so as it is read): the pass ends
  // on the clock, as an animation's last frame does.
  ownFrameTimes = attachedPicture || (!sound && (video->codecpar->codec_id == AV_CODEC_ID_GIF ||
                                                 video->codecpar->codec_id == AV_CODEC_ID_APNG));
  zeTexObj::frameRate = frameRate;
  frameDoubling = frameRate >= 23.0 && frameRate <= 30.0 && rendererProps.frameRate >= 31.0f;

  inPoint = 0.0;
  // A run ends at the last frame's start, or, for frames with their own lengths, once the last one's
  // own time has run out: the end of the stream.
  const double out = ownFrameTimes ? duration : duration - frameDuration;
  outPoint = out < 0.0 ? 1000.0 : out;
  if (playTo == 0.0) playTo = outPoint.load();

  bool dropFrameTimecode = false;
  audioStreamCount = 0;
  for (unsigned i = 0; i < formatContext->nb_streams; ++i) {
    AVStream* s = formatContext->streams[i];
    if (s->codecpar->codec_type == AVMEDIA_TYPE_DATA) {
      if (const AVDictionaryEntry* tc = av_dict_get(s->metadata, "timecode", nullptr, 0)) {
        timecode = tc->value;
        bool drop = false;
        TestTimecode(tc->value, &drop);
        dropFrameTimecode = dropFrameTimecode || drop;
      }
      continue;
    }
    if (s->codecpar->codec_type != AVMEDIA_TYPE_AUDIO || singleFrame) continue;
    // The record holds 20 audio streams; later ones are not played.
    if (audioStreamCount >= kMaxAudioStreams) continue;
    const int n = audioStreamCount;
    audioStreamIndexes[n] = static_cast<int>(i);
    for (int set = 0; set < SetsInUse(); ++set) {
      AVCodecContext* context = avcodec_alloc_context3(nullptr);
      if (!context) return -12;
      avcodec_parameters_to_context(context, s->codecpar);
      audioSets[set].codecContexts[n] = context;
    }
    ++audioStreamCount;
  }
  if (!dropFrameTimecode) {
    if (const AVDictionaryEntry* tc = av_dict_get(formatContext->metadata, "timecode", nullptr, 0)) {
      timecode = tc->value;
      bool drop = false;
      TestTimecode(tc->value, &drop);
    }
  }

  // QuickTime Animation and GIF paint each picture over the last one in a buffer they keep: frames
  // queued in decoder buffers would all show the latest picture.
  const bool paintsOver = decoder && (decoder->id == AV_CODEC_ID_QTRLE || decoder->id == AV_CODEC_ID_GIF);
  // A frame source's pictures are its own, copied into the player's BGRA buffers.
  fastPath = !(singleFrame || fromFrameCount) && !paintsOver && !frameSources[0];
  SetAudioFade(0.0, 0.0);
  videoWidth = video->codecpar->width;
  videoHeight = video->codecpar->height;
  // Every frame buffer is a texture of the picture's size: a larger one would be cut to the limit.
  if (RefuseCanvas(videoWidth, videoHeight)) return -1;
  if (singleFrame && (videoWidth <= 0 || videoHeight <= 0)) {
    // A picture without a size (a JPEG whose frame header says 0 rows) decodes to nothing.
    zeMessage(kMessageTypeError, "Picture %s cannot be decoded: its size is %dx%d", utf8Path.c_str(),
              videoWidth, videoHeight);
    return -1;
  }

  if (!singleFrame) {
    if (GetAudioOut() || ze::HasPlayerAudioClientFactory()) {
      audioClient = ze::CreatePlayerAudioClient(GetAudioOut(), audioStreamCount, containerDuration, utf8Path);
      appliedPlayRate = playRate.load();
      if (audioClient) audioClient->SetRate(appliedPlayRate.load());
    }
    for (int set = 0; set < SetsInUse(); ++set) {
      for (int n = 0; n < audioStreamCount; ++n) {
        AVCodecContext* context = audioSets[set].codecContexts[n];
        const AVCodec* codec = avcodec_find_decoder(context->codec_id);
        CodecOpenGuard guard;
        const int result = avcodec_open2(context, codec, nullptr);
        guard.Leave();
        if (result != 0) {
          zeMessage(kMessageTypeError, "Error %d opening audio codec", result);
          return result;
        }
        if (set == 0) audioChannelCount += context->ch_layout.nb_channels;
      }
    }
  }
  rotation = ze::media::StreamRotation(video);
  const AVCodecID codec = video->codecpar->codec_id;
  if (singleFrame && (codec == AV_CODEC_ID_MJPEG || codec == AV_CODEC_ID_PNG)) {
    // A photo the engine's decoders left to FFmpeg (a palette or grey PNG, say) turns by its EXIF
    // data as they turn it.
    ReadExifOrientation();
  } else {
    exifMirrored = false;
  }
  streamInfoRead = true;
  return 0;
}
