// Frame buffers: the frame allocator FFmpeg calls (the fast path, planes written straight into the
// textures' CPU memory), the RGBA buffers of the software conversion, and the counts that keep a
// buffer out of the free pool while the decoder, a queue or the display holds it.
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "zeapi/base/zeThread.h"
#include "zeapi/gfx/device/zeGfxDevice.h"
#include "zeapi/gfx/device/zeTexture.h"
#include "zeapi/gfx/image/zeICCProfileInfo.h"
#include "zeapi/player/zeMediaFFmpeg.h"
#include "zeapi/player/zeMediaPlayer.h"

namespace {

constexpr int kDescriptorBytes = 88;
// Decoders may read (never write) a little past a plane's last row.
constexpr size_t kPlanePadding = 64 + AV_INPUT_BUFFER_PADDING_SIZE;

struct FormatRow {
  AVPixelFormat format;
  int bytesPerSample, kind, planes, code;
  float chromaWidth, chromaHeight;
  bool alpha;
  AVPixelFormat fullRangeOf;  // the format whose range is full, or AV_PIX_FMT_NONE
};

constexpr FormatRow kFormats[] = {
    {AV_PIX_FMT_YUV420P, 1, kUploadKindPlanar, 3, kUploadPlain8, 0.5f, 0.5f, false, AV_PIX_FMT_YUVJ420P},
    {AV_PIX_FMT_YUVJ420P, 1, kUploadKindPlanar, 3, kUploadPlain8, 0.5f, 0.5f, false, AV_PIX_FMT_YUVJ420P},
    {AV_PIX_FMT_YUV422P, 1, kUploadKindPlanar, 3, kUploadPlain8, 0.5f, 1.0f, false, AV_PIX_FMT_YUVJ422P},
    {AV_PIX_FMT_YUVJ422P, 1, kUploadKindPlanar, 3, kUploadPlain8, 0.5f, 1.0f, false, AV_PIX_FMT_YUVJ422P},
    {AV_PIX_FMT_YUV444P, 1, kUploadKindPlanar, 3, kUploadPlain8, 1.0f, 1.0f, false, AV_PIX_FMT_YUVJ444P},
    {AV_PIX_FMT_YUVJ444P, 1, kUploadKindPlanar, 3, kUploadPlain8, 1.0f, 1.0f, false, AV_PIX_FMT_YUVJ444P},
    {AV_PIX_FMT_YUV440P, 1, kUploadKindPlanar, 3, kUploadPlain8, 1.0f, 0.5f, false, AV_PIX_FMT_YUVJ440P},
    {AV_PIX_FMT_YUVJ440P, 1, kUploadKindPlanar, 3, kUploadPlain8, 1.0f, 0.5f, false, AV_PIX_FMT_YUVJ440P},
    {AV_PIX_FMT_YUV410P, 1, kUploadKindPlanar, 3, kUploadPlain8, 0.25f, 0.25f, false, AV_PIX_FMT_NONE},
    {AV_PIX_FMT_YUV411P, 1, kUploadKindPlanar, 3, kUploadPlain8, 0.25f, 1.0f, false, AV_PIX_FMT_NONE},
    {AV_PIX_FMT_YUV420P10LE, 2, kUploadKindPlanar, 3, kUploadPlain10, 0.5f, 0.5f, false, AV_PIX_FMT_NONE},
    {AV_PIX_FMT_YUV422P10LE, 2, kUploadKindPlanar, 3, kUploadPlain10, 0.5f, 1.0f, false, AV_PIX_FMT_NONE},
    {AV_PIX_FMT_YUV444P10LE, 2, kUploadKindPlanar, 3, kUploadPlain10, 1.0f, 1.0f, false, AV_PIX_FMT_NONE},
    {AV_PIX_FMT_YUV444P12LE, 2, kUploadKindPlanar, 3, kUploadPlain12, 1.0f, 1.0f, false, AV_PIX_FMT_NONE},
    {AV_PIX_FMT_YUVA422P, 1, kUploadKindPlanarAlpha, 4, kUploadPlain8, 0.5f, 1.0f, true, AV_PIX_FMT_NONE},
    {AV_PIX_FMT_YUVA444P, 1, kUploadKindPlanarAlpha, 4, kUploadPlain8, 1.0f, 1.0f, true, AV_PIX_FMT_NONE},
    {AV_PIX_FMT_YUVA444P10LE, 2, kUploadKindPlanarAlpha, 4, kUploadPlain10, 1.0f, 1.0f, true, AV_PIX_FMT_NONE},
    {AV_PIX_FMT_YUVA444P12LE, 2, kUploadKindPlanarAlpha, 4, kUploadPlain12, 1.0f, 1.0f, true, AV_PIX_FMT_NONE},
    {AV_PIX_FMT_GRAY8, 1, kUploadKindLuma, 1, kUploadBGRA, 1.0f, 1.0f, false, AV_PIX_FMT_NONE},
    {AV_PIX_FMT_RGB24, 3, kUploadKindRGB2, 1, kUploadRGBX, 1.0f, 1.0f, false, AV_PIX_FMT_NONE},
    {AV_PIX_FMT_BGR24, 3, kUploadKindRGB2, 1, kUploadBGRX, 1.0f, 1.0f, false, AV_PIX_FMT_NONE},
    {AV_PIX_FMT_ARGB, 4, kUploadKindRGB, 1, kUploadARGB, 1.0f, 1.0f, true, AV_PIX_FMT_NONE},
    {AV_PIX_FMT_RGBA, 4, kUploadKindRGB, 1, kUploadRGBA, 1.0f, 1.0f, true, AV_PIX_FMT_NONE},
    {AV_PIX_FMT_ABGR, 4, kUploadKindRGB, 1, kUploadABGR, 1.0f, 1.0f, true, AV_PIX_FMT_NONE},
    {AV_PIX_FMT_BGRA, 4, kUploadKindRGB, 1, kUploadBGRA, 1.0f, 1.0f, true, AV_PIX_FMT_NONE},
    {AV_PIX_FMT_0RGB, 4, kUploadKindRGB, 1, kUploadXRGB, 1.0f, 1.0f, false, AV_PIX_FMT_NONE},
    {AV_PIX_FMT_RGB0, 4, kUploadKindRGB, 1, kUploadRGBX, 1.0f, 1.0f, false, AV_PIX_FMT_NONE},
    {AV_PIX_FMT_0BGR, 4, kUploadKindRGB, 1, kUploadXBGR, 1.0f, 1.0f, false, AV_PIX_FMT_NONE},
    {AV_PIX_FMT_BGR0, 4, kUploadKindRGB, 1, kUploadBGRX, 1.0f, 1.0f, false, AV_PIX_FMT_NONE},
};

// The free buffer freed longest ago (the first on a tie), or -1.
int OldestFree(const videoBufferGroup& group) {
  int index = -1;
  for (size_t i = 0; i < group.buffers.size(); ++i) {
    const videoBufDesc* b = group.buffers[i];
    if (b->useCount != 0) continue;
    if (index < 0 || b->lastUsed < group.buffers[static_cast<size_t>(index)]->lastUsed) index = static_cast<int>(i);
  }
  return index;
}

int RoundUp(int value, int multiple) { return multiple > 0 ? (value + multiple - 1) / multiple * multiple : value; }

// A picture's planes of its own, padded as the decoder needs, freed with its last reference: FFmpeg's
// own allocator keeps the buffers of pictures gone by in a pool for the next ones, which of a huge
// canvas is a canvas more than the decoder holds.
int UnpooledBuffer(AVCodecContext* context, AVFrame* frame) {
  const int width = frame->width, height = frame->height;
  int alignedWidth = width, alignedHeight = height;
  int alignments[AV_NUM_DATA_POINTERS] = {};
  avcodec_align_dimensions2(context, &alignedWidth, &alignedHeight, alignments);
  frame->width = alignedWidth;
  frame->height = alignedHeight;
  const int result = av_frame_get_buffer(frame, 0);
  frame->width = width;
  frame->height = height;
  return result;
}

}  // namespace

int zeMediaPlayer::SpareBuffers() const { return HugeCanvas() ? 0 : 2; }

bool zeMediaPlayer::ChooseUploadFormat(const AVFrame* frame) {
  bytesPerSample = 1;
  uploadFormat.formatKind = kUploadKindLuma;
  uploadFormat.planeCount = 1;
  uploadFormat.formatCode = 0;
  uploadFormat.chromaWidthScale = uploadFormat.chromaHeightScale = 1.0f;
  // What the container declares stands where the decoder's pictures name nothing.
  const AVCodecParameters* stream =
      formatContext && videoStreamIndex >= 0 ? formatContext->streams[videoStreamIndex]->codecpar : nullptr;
  switch (ze::media::PicturePrimaries(frame, stream)) {
    case AVCOL_PRI_SMPTE431:
    case AVCOL_PRI_SMPTE432:
      uploadFormat.colorProfile = zeColorProfileDisplayP3;
      break;
    case AVCOL_PRI_BT2020:
      uploadFormat.colorProfile = zeColorProfileBT2020;
      break;
    default:
      uploadFormat.colorProfile = iccProfile ? iccProfile->colorProfile : zeColorProfileNone;
  }
  // The stream's own matrix and range (an untagged picture's by its size); RGB uploads have neither.
  uploadFormat.yuvMatrix = ze::media::ShaderMatrix(frame, stream);
  auto rgbaPath = [this] {
    uploadFormat.formatCode = kUploadBGRA;
    uploadFormat.formatKind = kUploadKindRGB;
    bytesPerSample = 4;
    uploadFormat.hasAlpha = true;
    uploadFormat.bytesPerSample = bytesPerSample;
  };
  if (hwDecodeActive) return false;
  if (!fastPath) {
    rgbaPath();
    return false;
  }
  for (const FormatRow& row : kFormats) {
    if (row.format != frame->format) continue;
    bytesPerSample = row.bytesPerSample;
    uploadFormat.formatKind = row.kind;
    uploadFormat.planeCount = row.planes;
    uploadFormat.formatCode = row.code;
    uploadFormat.chromaWidthScale = row.chromaWidth;
    uploadFormat.chromaHeightScale = row.chromaHeight;
    if (row.alpha) uploadFormat.hasAlpha = true;
    // A grey plane goes through the shader's YUV conversion as YUV planes do, so it takes the range its
    // picture names: a PNG's grey is full range, a monochrome video's usually limited.
    const bool ranged = row.kind != kUploadKindRGB && row.kind != kUploadKindRGB2;
    if (ranged)
      uploadFormat.fullRange = ze::media::PictureFullRange(frame, stream);
    else if (row.fullRangeOf != AV_PIX_FMT_NONE) uploadFormat.fullRange = row.format == row.fullRangeOf;
    uploadFormat.bytesPerSample = bytesPerSample;
    fastFormat = row.format;
    return true;
  }
  fastPath = false;
  rgbaPath();
  return false;
}

int zeMediaPlayer::GetDecoderBufferSet0(AVCodecContext* context, AVFrame* frame, int flags) {
  return static_cast<zeMediaPlayer*>(context->opaque)->GetDecoderBuffer(context, frame, flags, 0);
}

int zeMediaPlayer::GetDecoderBufferSet1(AVCodecContext* context, AVFrame* frame, int flags) {
  return static_cast<zeMediaPlayer*>(context->opaque)->GetDecoderBuffer(context, frame, flags, 1);
}

int zeMediaPlayer::FFmpegBuffer(AVCodecContext* context, AVFrame* frame, int flags) const {
  const int result = HugeCanvas() ? UnpooledBuffer(context, frame) : avcodec_default_get_buffer2(context, frame, flags);
  // A still's or a cover's one picture starts grey, as the frame allocator's own buffers do: what a
  // damaged one's decoder leaves unwritten shows so.
  if (result >= 0 && (attachedPicture || singleFrame)) ze::media::FillGrey(frame);
  return result;
}

int zeMediaPlayer::GetDecoderBuffer(AVCodecContext* context, AVFrame* frame, int flags, int set) {
  {
    std::lock_guard<std::recursive_mutex> guard(bufferLock);
    if (!uploadFormatChosen) {
      ChooseUploadFormat(frame);
      uploadFormatChosen = true;
    }
  }
  // A picture the buffers were not made for (the stream changed format) takes FFmpeg's buffers and
  // the RGBA conversion.
  if (!fastPath || frame->format != fastFormat || (fastWidth && (frame->width != fastWidth || frame->height != fastHeight)))
    return FFmpegBuffer(context, frame, flags);
  const int width = frame->width, height = frame->height;
  std::lock_guard<std::recursive_mutex> guard(bufferLock);
  fastWidth = width;
  fastHeight = height;
  videoBufDesc* buffer = TakeDecoderBuffer(context, frame, set);
  if (!buffer) return FFmpegBuffer(context, frame, flags);
  frame->width = width;
  frame->height = height;
  for (int i = 0; i < AV_NUM_DATA_POINTERS; ++i) {
    frame->buf[i] = nullptr;
    frame->data[i] = nullptr;
    frame->linesize[i] = 0;
  }
  frame->opaque = buffer;
  frame->buf[0] = buffer->bufferRef;
  buffer->bufferRef = nullptr;
  for (int i = 0; i < buffer->planes; ++i) {
    zeTexture* texture = buffer->planeTextures[i];
    texture->WriteCancel();
    frame->data[i] = texture->WriteLock(true);
    frame->linesize[i] = bytesPerSample * texture->desc.width;
  }
  return 0;
}

videoBufDesc* zeMediaPlayer::TakeDecoderBuffer(AVCodecContext* context, AVFrame* frame, int set) {
  std::lock_guard<std::recursive_mutex> guard(bufferLock);
  videoBufferGroup& group = bufferGroups[set];
  int index = group.freeCount >= SpareBuffers() + 1 ? OldestFree(group) : -1;
  if (index < 0) index = AddDecoderBuffer(context, frame, set);
  if (index < 0) return nullptr;
  videoBufDesc* buffer = group.buffers[index];
  buffer->useCount = 1;
  group.freeCount -= 1;
  return buffer;
}

int zeMediaPlayer::AddDecoderBuffer(AVCodecContext* context, AVFrame* frame, int set) {
  int width = frame->width, height = frame->height;
  int alignments[AV_NUM_DATA_POINTERS] = {};
  avcodec_align_dimensions2(context, &width, &height, alignments);
  frame->width = width;
  frame->height = height;
  int lineSizes[4] = {};
  lineSizes[0] = RoundUp(width, alignments[0]) * bytesPerSample;
  for (int i = 1; i < uploadFormat.planeCount; ++i) {
    const int chroma = static_cast<int>(width * uploadFormat.chromaWidthScale + 0.5f);
    lineSizes[i] = RoundUp(chroma, alignments[1] ? alignments[1] : alignments[0]) * bytesPerSample;
  }
  planeAlignment = 1;
  for (int a : alignments) planeAlignment = std::max(planeAlignment, a);
  videoBufDesc* buffer = CreateDecoderBufferTextures(frame, set, lineSizes, height);
  if (!buffer) return -1;
  buffer->bufferRef = av_buffer_create(reinterpret_cast<uint8_t*>(buffer), kDescriptorBytes, &BufferReleaseCallback,
                                       this, 0);
  buffer->group = set;
  videoBufferGroup& group = bufferGroups[set];
  group.buffers.push_back(buffer);
  group.count += 1;
  group.freeCount += 1;
  return static_cast<int>(group.buffers.size()) - 1;
}

videoBufDesc* zeMediaPlayer::CreateDecoderBufferTextures(const AVFrame*, int set, const int* lineSizes,
                                                         int alignedHeight) {
  auto* buffer = new videoBufDesc;
  buffer->planes = uploadFormat.planeCount;
  buffer->group = set;
  buffer->useCount = 0;
  buffer->lastUsed = ze::GetTimeSeconds();
  int32_t format = texturePixelFormatR8;
  if (buffer->planes > 1) {
    format = bytesPerSample != 1 ? texturePixelFormatR16 : texturePixelFormatR8;
  } else if (bytesPerSample == 2) {
    format = texturePixelFormatR16;
  } else if (bytesPerSample == 3) {
    format = texturePixelFormatRGB;
  } else if (bytesPerSample == 4) {
    format = texturePixelFormatRGBA;
  }
  // The decoder's planes must start on its own alignment, which can exceed what the texture's
  // private copy would give; the textures take over memory made here instead.
  const size_t align = static_cast<size_t>(std::max(64, planeAlignment));
  for (int i = 0; i < buffer->planes; ++i) {
    textureDesc desc;
    desc.width = lineSizes[i] / bytesPerSample;
    if (desc.width == 0) desc.width = lineSizes[0] / bytesPerSample;
    desc.pitch = desc.width * bytesPerSample;
    desc.height = i == 0 ? alignedHeight : static_cast<int>(alignedHeight * uploadFormat.chromaHeightScale);
    desc.size = desc.pitch * desc.height;
    desc.uploadFormat = desc.format = format;
    desc.access = textureAccessStream;
    desc.sampleMode = 0;
    desc.wrapMode = 0;
    desc.canCache = 0;
    desc.isShared = 0;
    const size_t bytes = static_cast<size_t>(desc.size) + kPlanePadding + align;
    auto* block = static_cast<uint8_t*>(std::malloc(bytes));
    if (!block) {
      delete buffer;
      return nullptr;
    }
    desc.base = block;
    desc.buffer = reinterpret_cast<uint8_t*>((reinterpret_cast<uintptr_t>(block) + align - 1) & ~(align - 1));
    zeTexture* texture = device->CreateTexture(&desc, 2, __FILE__, __LINE__);
    if (!texture) {
      std::free(block);
      delete buffer;
      return nullptr;
    }
    buffer->planeTextures[i] = texture;
    if (uint8_t* pixels = texture->WriteLock(true)) std::memset(pixels, 0x80, static_cast<size_t>(desc.size));
    texture->WriteCancel();
  }
  return buffer;
}

void zeMediaPlayer::BufferReleaseCallback(void* player, uint8_t* data) {
  static_cast<zeMediaPlayer*>(player)->ReleaseFrameUse(reinterpret_cast<videoBufDesc*>(data));
}

void zeMediaPlayer::ReleaseFrameUse(videoBufDesc* buffer) {
  if (!buffer) return;
  std::lock_guard<std::recursive_mutex> guard(bufferLock);
  if (buffer->useCount <= 0) return;
  buffer->useCount -= 1;
  if (buffer->useCount != 0) return;
  buffer->lastUsed = ze::GetTimeSeconds();
  // FFmpeg consumed the reference it was handed; the next hand-out needs a new one.
  if (fastPath && buffer->fastPath && !buffer->bufferRef)
    buffer->bufferRef = av_buffer_create(reinterpret_cast<uint8_t*>(buffer), kDescriptorBytes, &BufferReleaseCallback,
                                         this, 0);
  bufferGroups[buffer->fastPath ? buffer->group : 2].freeCount += 1;
}

void zeMediaPlayer::ReleaseFrameHold(videoBufDesc* buffer) {
  if (!buffer) return;
  std::lock_guard<std::recursive_mutex> guard(bufferLock);
  if (buffer->holdCount <= 0) return;
  buffer->holdCount -= 1;
  ReleaseFrameUse(buffer);
}

void zeMediaPlayer::ReleaseSetHolds(int set) {
  std::lock_guard<std::recursive_mutex> guard(bufferLock);
  for (videoBufDesc* buffer : bufferGroups[set].buffers) {
    if (buffer->useCount == 0 || buffer->holdCount == 0) continue;
    buffer->holdCount -= 1;
    ReleaseFrameUse(buffer);
  }
}

void zeMediaPlayer::ReleaseAllSetHolds() {
  ReleaseSetHolds(0);
  ReleaseSetHolds(1);
}

videoBufDesc* zeMediaPlayer::AcquireFrameBuffer() {
  std::lock_guard<std::recursive_mutex> guard(bufferLock);
  videoBufferGroup& group = bufferGroups[2];
  int index = group.freeCount > SpareBuffers() ? OldestFree(group) : -1;
  if (index < 0) index = AddRGBABuffer();
  if (index < 0) return nullptr;
  videoBufDesc* buffer = group.buffers[index];
  buffer->useCount = 1;
  group.freeCount -= 1;
  return buffer;
}

int zeMediaPlayer::AddRGBABuffer() {
  textureDesc desc;
  // Rows of the scaler's stride: with rows of the picture's width it would leave the last pixels of a
  // row unconverted (a width of 17: one, transparent black). The texture is as wide as the rows; the
  // conversion's quad reads the picture's width of it, as of the decoder's wider planes.
  const ze::media::ScalerRows rows = ze::media::ScalerRowsFor(videoWidth, videoHeight, 4);
  desc.width = rows.stride > 0 ? rows.stride / 4 : videoWidth;
  desc.height = videoHeight;
  desc.pitch = desc.width * 4;
  desc.size = desc.pitch * desc.height;
  desc.uploadFormat = desc.format = texturePixelFormatRGBA;
  desc.access = textureAccessStream;
  desc.isShared = 0;
  desc.canCache = 0;
  zeTexture* texture = device->CreateTexture(&desc, 2, __FILE__, __LINE__);
  if (!texture) return -1;
  auto* buffer = new videoBufDesc;
  buffer->planes = 1;
  buffer->planeTextures[0] = texture;
  buffer->lastUsed = -1.0;
  buffer->group = 0;
  buffer->fastPath = false;
  videoBufferGroup& group = bufferGroups[2];
  group.buffers.push_back(buffer);
  group.count += 1;
  group.freeCount += 1;
  return static_cast<int>(group.buffers.size()) - 1;
}

void zeMediaPlayer::FreeBufferGroups() {
  std::lock_guard<std::recursive_mutex> guard(bufferLock);
  // Unreferencing a buffer still in use ends that use; no new reference may be made for it now.
  fastPath = false;
  for (int g = 0; g < 3; ++g) {
    for (videoBufDesc* buffer : bufferGroups[g].buffers) {
      if (buffer->bufferRef) {
        AVBufferRef* ref = buffer->bufferRef;
        buffer->bufferRef = nullptr;
        av_buffer_unref(&ref);
      }
      if (buffer->descTag == videoBufDesc::kTag) {
        for (int i = 0; i < buffer->planes; ++i) delete buffer->planeTextures[i];
      }
      delete buffer;
    }
    bufferGroups[g] = videoBufferGroup{};
  }
}
