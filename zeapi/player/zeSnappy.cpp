#include "zeapi/player/zeSnappy.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <utility>

#include "zeapi/base/zeFile.h"
#include "zeapi/base/zeMessage.h"
#include "zeapi/gfx/device/zeGfxDevice.h"
#include "zeapi/gfx/device/zeRenderTexture.h"
#include "zeapi/gfx/device/zeTexture.h"
#include "zeapi/gfx/image/zeCanvasSize.h"
#include "zeapi/gfx/image/zeExifOrientation.h"
#include "zeapi/gfx/image/zeHEIC.h"
#include "zeapi/gfx/image/zeJPG.h"
#include "zeapi/gfx/image/zeWebP.h"
#include "zeapi/gfx/shader/zeInputConversion.h"
#include "zeapi/player/zeMediaFFmpeg.h"
#include "zeapi/player/zeMediaScaler.h"

// Every picture made here (decoded frame, HEIF, TGA) has its top row first.
zeSnappy::zeSnappy(zeGfxDevice* device, ze::media::ScalerRowsStore* scalerRows)
    : zeTexObj(device), scalerRows(scalerRows) {
  usesBufferTexture = false;
  texturesDirty = false;
  sourceFlip = 1;
}

zeSnappy::~zeSnappy() {
  CloseMedia();
  CloseFile();
  // The plane texture is the decoder's, the converted JPEG the target's.
  if (heifDecoder && baseTexture == heifDecoder->planeTextures[0]) baseTexture = currentTexture = nullptr;
  if (jpegPicture && baseTexture == jpegPicture->GetTexture(0)) baseTexture = currentTexture = nullptr;
  delete heifDecoder;
}

void zeSnappy::CloseFile() {
  delete file;
  file = nullptr;
}

void zeSnappy::CloseMedia() {
  avcodec_free_context(&codecContext);
  avformat_close_input(&formatContext);
  sws_freeContext(scaler);
  scaler = nullptr;
  av_frame_free(&stillFrame);
  videoStreamIndex = -1;
  videoStream = nullptr;
}

bool zeSnappy::OpenDemuxer(const std::string& path) {
  if (avformat_open_input(&formatContext, path.c_str(), nullptr, nullptr) < 0) return false;
  if (ze::media::FindStreamInfo(formatContext) < 0) {
    CloseMedia();
    return false;
  }
  return true;
}

bool zeSnappy::OpenDecoder(const AVStream* stream) {
  const AVCodec* codec = ze::media::DecoderFor(stream);
  if (!codec) return false;
  codecContext = avcodec_alloc_context3(codec);
  if (!codecContext) return false;
  codecName = codec->name;
  return avcodec_parameters_to_context(codecContext, stream->codecpar) >= 0 &&
         avcodec_open2(codecContext, codec, nullptr) >= 0;
}

void zeSnappy::CountAudioChannels() {
  int channels = 0;
  for (unsigned i = 0; i < formatContext->nb_streams; ++i) {
    const AVCodecParameters* parameters = formatContext->streams[i]->codecpar;
    if (parameters->codec_type != AVMEDIA_TYPE_AUDIO) continue;
    channels += parameters->ch_layout.nb_channels;
    if (audioStreamIndex < 0) audioStreamIndex = static_cast<int>(i);
  }
  SetChannelCount(channels);
}

bool zeSnappy::OpenAudio(const std::string& path) {
  if (!OpenDemuxer(path)) return false;
  // A sound written as a stream says no length: its last packet's end, as a picture's is read.
  duration = ze::media::SoundFileLength(formatContext, path);
  const size_t slash = path.find_last_of("/\\");
  title = slash == std::string::npos ? path : path.substr(slash + 1);
  if (const char* value = ze::media::FileTag(formatContext, "artist")) artist = value;
  if (const char* value = ze::media::FileTag(formatContext, "title")) title = value;
  CountAudioChannels();
  if (audioStreamIndex < 0) return false;
  const AVStream* stream = formatContext->streams[audioStreamIndex];
  if (!OpenDecoder(stream)) return false;
  if (codecContext->codec_id == AV_CODEC_ID_MP3) {
    // The container's figure for an MP3 is an estimate; the last decoded frame is not.
    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    int64_t last = AV_NOPTS_VALUE;
    while (av_read_frame(formatContext, packet) >= 0) {
      if (packet->stream_index == audioStreamIndex && avcodec_send_packet(codecContext, packet) >= 0)
        while (avcodec_receive_frame(codecContext, frame) >= 0) last = frame->pts;
      av_packet_unref(packet);
    }
    av_frame_free(&frame);
    av_packet_free(&packet);
    if (last != AV_NOPTS_VALUE && last > 0) duration = last * av_q2d(stream->time_base);
  } else if (stream->duration != AV_NOPTS_VALUE &&
             formatContext->duration_estimation_method != AVFMT_DURATION_FROM_BITRATE) {
    // Matroska gives no stream duration: the container's then stands.
    duration = stream->duration * av_q2d(stream->time_base);
  }
  return true;
}

bool zeSnappy::Open(const std::string& path) {
  mediaPath = path;
  openRefusal.clear();
  // A refused canvas is no other decoder's either.
  return OpenStill(path) || (openRefusal.empty() && OpenVideo(path));
}

bool zeSnappy::RefuseCanvas(int width, int height) {
  const std::string refusal = ze::CanvasRefusal(width, height, device ? device->GetMaxTextureSize() : 0);
  if (refusal.empty()) return false;
  openRefusal = refusal;
  zeMessage(kMessageTypeError, "Picture %s cannot be decoded: %s", mediaPath.c_str(), refusal.c_str());
  return true;
}

bool zeSnappy::OpenStill(const std::string& path) {
  file = new zeFile(path, std::ios::in | std::ios::binary);
  uint8_t head[32] = {};
  const size_t got = file->IsOpen() ? file->Read(head, sizeof head) : 0;
  if (got < 12) {
    CloseFile();
    return false;
  }
  file->Seek(0, std::ios::beg);
  // Before any decoder: FFmpeg's would decode the whole canvas and the texture cut it to the limit.
  int width = 0, height = 0;
  const bool jpeg = head[0] == 0xFF && head[1] == 0xD8 && head[2] == 0xFF;
  if (!jpeg && ze::DeclaredCanvasSize(head, got, &width, &height) && RefuseCanvas(width, height)) {
    CloseFile();
    return false;
  }
  if (jpeg) return OpenJPEG(path);
  if (zeHEIC::CheckFileType(head) && OpenHEIF()) return true;
  if ((head[2] & ~8) == 2 && got >= 18) return OpenTGA(head);
  // A picture FFmpeg's decoders do not read: an animated WebP (its first frame), the texture file
  // loader's.
  if (zeWebP::IsAnimated(head, got)) return OpenThroughLoader(path, "webp", 255);
  CloseFile();
  return false;
}

bool zeSnappy::OpenJPEG(const std::string& path) {
  // The engine's still decoder, as the player and zeapi-cli's still decode the file: the same
  // colours, the same black where a damaged file's decode stops, arithmetic-coded files too. The
  // open reads the header; the first request decodes the picture at the scale its size asks for.
  jpegDecoder = std::make_unique<zeJPG>(device, file, 16384, 16384);
  CloseFile();
  int width = 0, height = 0;
  if (jpegDecoder->ReadHeader(&width, &height, &m_TWidth, &m_THeight, false)) {
    if (RefuseCanvas(width, height)) {
      jpegDecoder.reset();
      return false;
    }
    mediaWidth = width;
    mediaHeight = height;
    sourceKind = 5;
    codecName = "mjpeg";
    mediaKind = 2;
    duration = 0.33;
    frameRate = 0.0;
    const zeOrientation orientation = ze::OrientationFromExif(ze::ReadExifOrientationOfFile(path));
    rotation = orientation.rotation;
    exifMirrored = orientation.mirrored;
    return true;
  }
  // As on the player: a file libjpeg gives up on too shows nothing in any decoder, and other kinds
  // (lossless, 12-bit, unusual sampling) are FFmpeg's.
  RefuseJPEG();
  return false;
}

void zeSnappy::RefuseJPEG() {
  const std::string refusal = jpegDecoder->Refusal();
  jpegDecoder.reset();
  if (refusal.empty()) return;
  openRefusal = refusal;
  zeMessage(kMessageTypeError, "Picture %s cannot be decoded: %s", mediaPath.c_str(), refusal.c_str());
}

void zeSnappy::DecodeJPEGFor(const SnapshotConfiguration& config) {
  // The smallest of TurboJPEG's scales (n/8) that gives each of the request's pixels a picture pixel
  // of its own, over the part of the picture shown, turned as it is shown: the player's reduced
  // decode, sized for the thumbnail. A smaller decode takes a fraction of the time and the GPU's.
  const bool turned = static_cast<int>(config.rotation) % 180 != 0;
  double shownWidth = turned ? mediaHeight : mediaWidth, shownHeight = turned ? mediaWidth : mediaHeight;
  if (config.useInsets) {
    shownWidth -= config.insets.i2 + config.insets.i3;
    shownHeight -= config.insets.i0 + config.insets.i1;
  }
  auto eighths = [](double wanted, double shown) {
    return shown > 0.0 ? static_cast<int>(std::ceil(8.0 * wanted / shown)) : 8;
  };
  const int n =
      std::clamp(std::max(eighths(config.width, shownWidth), eighths(config.height, shownHeight)), 1, 8);
  jpegDecoder->maxWidth = (mediaWidth * n + 7) / 8;
  jpegDecoder->maxHeight = (mediaHeight * n + 7) / 8;
  int width = 0, height = 0, decodedWidth = 0, decodedHeight = 0;
  if (!jpegDecoder->ReadHeader(&width, &height, &decodedWidth, &decodedHeight, true) ||
      !jpegDecoder->DecodeBody(&jpegProps)) {
    RefuseJPEG();
    return;
  }
  m_TWidth = decodedWidth;
  m_THeight = decodedHeight;
  // The request's rectangle is in the picture's pixels, this scale of them in the texture's.
  SetScaledWidthHeight(decodedWidth, decodedHeight);
}

void zeSnappy::ConvertJPEG() {
  if (jpegDecoder)
    jpegPicture = ze::ConvertStillPlanes(device, jpegProps, jpegDecoder->planeTextures,
                                         jpegDecoder->planeCount, m_TWidth, m_THeight);
  // The planes are let go once converted: the picture is held once, on the GPU.
  jpegDecoder.reset();
  if (!jpegPicture) {
    zeMessage(kMessageTypeError, "No picture of %s: its planes did not decode or convert", mediaPath.c_str());
    FailSnapshot();
    return;
  }
  baseTexture = currentTexture = jpegPicture->GetTexture(0);
}

bool zeSnappy::OpenHEIF() {
  heifDecoder = new zeHEIC(device, file, 16384, 16384);
  uploadProps props{};
  props.planeCount = 1;
  props.chromaWidthScale = props.chromaHeightScale = 1.0f;
  if (!heifDecoder->DecodeBody(&props, &mediaWidth, &mediaHeight, &m_TWidth, &m_THeight)) {
    delete heifDecoder;
    heifDecoder = nullptr;
    return false;
  }
  zeTexture* texture = heifDecoder->planeTextures[0];
  // libheif's rows may be padded: the texture can be wider than the picture, which stays the media size.
  m_TWidth = texture->desc.width;
  m_THeight = texture->desc.height;
  mediaKind = 2;
  duration = 0.33;
  frameRate = 0.0;
  sourceKind = 4;
  baseTexture = currentTexture = texture;
  codecName = "HEIC";
  CloseFile();
  return true;
}

bool zeSnappy::OpenTGA(const uint8_t* head) {
  const uint64_t width = head[12] | (head[13] << 8), height = head[14] | (head[15] << 8);
  const uint64_t depth = head[16];
  const uint64_t size = file->GetLength(false);
  const bool mapless = head[1] == 0 && head[5] == 0 && head[6] == 0;
  if (!mapless || width * height * (depth / 8) + 274 < size || RefuseCanvas(static_cast<int>(width), static_cast<int>(height))) {
    CloseFile();
    return false;
  }
  return OpenThroughLoader("", "TGA", 255);
}

bool zeSnappy::OpenThroughLoader(const std::string& path, const char* codec, uint16_t layout) {
  sourceKind = 3;
  codecName = codec;
  mediaKind = 2;
  duration = 0.33;
  frameRate = 0.0;
  delete bufferTexture;
  bufferTexture = zeTexture::Alloc(device, __FILE__, __LINE__);
  const int32_t result = bufferTexture ? bufferTexture->LoadImage(file, &rotation, layout, nullptr) : -1;
  if (result == zeTexture::kCanvasTooLarge) RefuseCanvas(bufferTexture->desc.width, bufferTexture->desc.height);
  const bool loaded = result == 0;
  CloseFile();
  if (!loaded) return false;
  if (!path.empty()) {
    // The loader gives the turn alone; a photo's mirror is in its EXIF data too.
    const zeOrientation orientation = ze::OrientationFromExif(ze::ReadExifOrientationOfFile(path));
    rotation = orientation.rotation;
    exifMirrored = orientation.mirrored;
    // A WebP's alpha is its own.
    hasAlpha = layout == 255 && bufferTexture->desc.hasAlpha != 0;
  }
  mediaWidth = m_TWidth = bufferTexture->desc.width;
  mediaHeight = m_THeight = bufferTexture->desc.height;
  bufferTexture->CreateResources(2);
  baseTexture = currentTexture = bufferTexture;
  return true;
}

bool zeSnappy::OpenVideo(const std::string& path) {
  if (!OpenDemuxer(path)) return false;
  videoStreamIndex = av_find_best_stream(formatContext, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
  if (videoStreamIndex < 0) {
    CloseMedia();
    return false;
  }
  videoStream = formatContext->streams[videoStreamIndex];
  if (!OpenDecoder(videoStream)) {
    CloseMedia();
    return false;
  }
  mediaWidth = codecContext->width;
  mediaHeight = codecContext->height;
  if (RefuseCanvas(mediaWidth, mediaHeight)) {
    CloseMedia();
    return false;
  }
  Create(0, 0, mediaWidth, mediaHeight, 0.0f, 0);
  SetBaseSize(mediaWidth, mediaHeight);
  const AVRational average = videoStream->avg_frame_rate, real = videoStream->r_frame_rate;
  frameRate = average.num && average.den ? av_q2d(average) : real.num && real.den ? av_q2d(real) : 30.0;
  // The picture's length as the player reads it (a Matroska file written as a stream says none: its
  // last packet's end); the container's where the file says none at all.
  double length = ze::media::StreamLength(formatContext, videoStream, path, 1.0 / frameRate);
  if (length == 0.0 && formatContext->duration != AV_NOPTS_VALUE) length = formatContext->duration / 1000000.0;
  const bool moving = videoStream->nb_frames > 1 || (videoStream->nb_frames == 0 && length * frameRate > 1.5);
  mediaKind = moving ? 3 : 2;
  duration = moving ? length : 0.33;
  rotation = ze::media::StreamRotation(videoStream);
  exifMirrored = false;
  const AVCodecID codec = videoStream->codecpar->codec_id;
  if (!moving && (codec == AV_CODEC_ID_MJPEG || codec == AV_CODEC_ID_PNG)) {
    // A photo's turn is in its EXIF data (a PNG's "eXIf" chunk), as the media player reads it.
    const zeOrientation orientation = ze::OrientationFromExif(ze::ReadExifOrientationOfFile(path));
    rotation = orientation.rotation;
    exifMirrored = orientation.mirrored;
  }
  // A still's or a cover's one picture starts grey: what a damaged one's decoder leaves unwritten
  // shows so, as libjpeg shows it.
  if (!moving || (videoStream->disposition & AV_DISPOSITION_ATTACHED_PIC))
    codecContext->get_buffer2 = ze::media::GreyPictureBuffer;
  if (!moving) {
    // A still whose picture its decoder refuses opens with nothing to show: it does not open.
    stillFrame = av_frame_alloc();
    std::string reason;
    if (!stillFrame || ze::media::DecodeFirstPicture(formatContext, videoStreamIndex, codecContext,
                                                     stillFrame, &reason) != 0) {
      zeMessage(kMessageTypeError, "Picture %s cannot be decoded: %s", path.c_str(), reason.c_str());
      CloseMedia();
      return false;
    }
  }
  // The renderer reads a video's channels after this open too.
  CountAudioChannels();
  const AVPixFmtDescriptor* format = av_pix_fmt_desc_get(codecContext->pix_fmt);
  // A VP8 or VP9 stream's alpha is in its own pictures: the stream's pixel format does not tell it.
  hasAlpha = (format && (format->flags & AV_PIX_FMT_FLAG_ALPHA)) || ze::media::StreamCarriesAlpha(videoStream);
  return true;
}

void zeSnappy::RenderSetup(double time, long frame) {
  zeTexObj::RenderSetup(time, frame);
  // A JPEG's planes, decoded for the first request, are converted on its render, on the thread whose
  // context draws.
  if (sourceKind == 5 && !jpegPicture && (!jpegDecoder || jpegDecoder->planeTextures[0])) ConvertJPEG();
  if (sourceKind != 0) return;
  double t = snapshotTime;
  const bool anyFrame = t == -1.0;
  if (anyFrame) snapshotTime = t = 5.0;
  if (!videoStream || !codecContext) return;
  if (stillFrame) {
    ShowFrame(stillFrame);
    return;
  }
  if (videoStream->disposition & AV_DISPOSITION_ATTACHED_PIC) {
    ShowAttachedPicture();
    return;
  }
  int64_t target = 0;
  if (mediaKind != 2 && t > 0) {
    const double timeBase = av_q2d(videoStream->time_base);
    target = static_cast<int64_t>(t / timeBase);
    // The player's seek: the group that decodes the picture due, a group back where the index holds
    // decoding times (fragmented MP4).
    ze::media::SeekToShow(formatContext, videoStreamIndex, target,
                          static_cast<int64_t>(0.5 / frameRate / timeBase));
    avcodec_flush_buffers(codecContext);
  }
  AVPacket* packet = av_packet_alloc();
  AVFrame* decoded = av_frame_alloc();
  bool shown = false, draining = false;
  // At the end of the file the decoder is drained: its held frames may be the only ones that qualify.
  while (!shown) {
    if (!draining) {
      if (av_read_frame(formatContext, packet) < 0) {
        draining = true;
        avcodec_send_packet(codecContext, nullptr);
      } else if (packet->stream_index != videoStreamIndex || avcodec_send_packet(codecContext, packet) < 0) {
        av_packet_unref(packet);
        continue;
      }
      av_packet_unref(packet);
    }
    bool received = false;
    while (!shown && avcodec_receive_frame(codecContext, decoded) >= 0) {
      received = true;
      const int64_t pts = decoded->best_effort_timestamp;
      if (anyFrame || pts == AV_NOPTS_VALUE || pts >= target) {
        ShowFrame(decoded);
        shown = true;
      }
      av_frame_unref(decoded);
    }
    if (draining && !received) break;
  }
  av_frame_free(&decoded);
  av_packet_free(&packet);
  if (!shown && !currentTexture) {
    // The file ended without a picture the decoder would give, and none is left from an earlier
    // request: the request has its answer now.
    zeMessage(kMessageTypeError, "No picture of %s at %.3f s: the decoder gave none", mediaPath.c_str(), t);
    FailSnapshot();
  }
}

// A sound file's cover is its thumbnail at every time: its one packet is decoded again for each.
void zeSnappy::ShowAttachedPicture() {
  AVFrame* decoded = av_frame_alloc();
  avcodec_flush_buffers(codecContext);
  const bool sent = decoded && avcodec_send_packet(codecContext, &videoStream->attached_pic) >= 0;
  if (sent) avcodec_send_packet(codecContext, nullptr);
  const bool shown = sent && avcodec_receive_frame(codecContext, decoded) >= 0;
  if (shown) ShowFrame(decoded);
  av_frame_free(&decoded);
  avcodec_flush_buffers(codecContext);
  if (!shown && !currentTexture) {
    zeMessage(kMessageTypeError, "No picture of %s: its cover does not decode", mediaPath.c_str());
    FailSnapshot();
  }
}

void zeSnappy::ShowFrame(const AVFrame* frame) {
  const int w = frame->width, h = frame->height;
  if (w <= 0 || h <= 0 || !device) return;
  scaler = sws_getCachedContext(scaler, w, h, static_cast<AVPixelFormat>(frame->format), w, h,
                                AV_PIX_FMT_RGBA, SWS_POINT, nullptr, nullptr, nullptr);
  if (!scaler) return;
  ze::media::SetScalerColour(scaler, frame, videoStream->codecpar);
  const int pitch = w * 4;
  // The scaler writes rows of its own stride; the texture reads them packed. The rows are lent for
  // this frame alone (the renderer's kept block, touched already, where it has one).
  const ze::media::ScalerRows layout = ze::media::ScalerRowsFor(w, h, 4);
  const ze::media::ScalerRowsLease lent(scalerRows, layout);
  uint8_t* pixels = lent.get();
  if (!pixels) return;
  uint8_t* rows[4] = {pixels, nullptr, nullptr, nullptr};
  int strides[4] = {layout.stride, 0, 0, 0};
  sws_scale(scaler, frame->data, frame->linesize, 0, h, rows, strides);
  ze::media::CloseUpRows(pixels, layout.stride, pitch, h);
  ze::media::ConvertPrimariesToBT709(pixels, w, h, pitch,
                                     ze::media::PicturePrimaries(frame, videoStream->codecpar));
  textureDesc desc;
  desc.width = w;
  desc.height = h;
  desc.pitch = pitch;
  desc.size = pitch * h;
  desc.buffer = pixels;
  desc.uploadFormat = desc.format = texturePixelFormatRGBA;
  desc.access = textureAccessStream;
  desc.sampleMode = 1;
  desc.canCache = 1;
  // Made on the GPU now (usage 0) from the lent rows, which go back when this returns: the texture
  // keeps no CPU copy, so the frame is held on the CPU once, the decoder's (a huge one too).
  zeTexture* texture = device->CreateTexture(&desc, 0, "zeSnappy", 0);
  if (!texture) return;
  texture->desc.base = texture->desc.buffer = nullptr;
  delete bufferTexture;
  bufferTexture = baseTexture = currentTexture = texture;
  m_TWidth = w, m_THeight = h;
}

void zeSnappy::PrepareSnapshot(const SnapshotConfiguration& config, SnapshotState state) {
  if (sourceKind == 5 && jpegDecoder && !jpegDecoder->planeTextures[0]) DecodeJPEGFor(config);
  zeTexObj::PrepareSnapshot(config, state);
  // Each request is rendered, also at the time of the last one or at -1 (the unset time).
  lastPreRenderTime = std::numeric_limits<double>::quiet_NaN();
  std::lock_guard<zeCriticalSection> guard(snapshotLock);
  // The source rectangle is in the picture's own frame: the turn is applied when drawing, so the
  // insets, given for the turned and flipped picture, are carried back into it.
  // A reduced decode rounds each side up on its own (a 3 x 31 JPEG at 4/8 is 2 x 16): one factor
  // for both would read past the texture's end along the other.
  const float W = static_cast<float>(mediaWidth), H = static_cast<float>(mediaHeight);
  const float sx = W > 0.0f ? static_cast<float>(GetScaledWidth()) / W : 1.0f;
  const float sy = H > 0.0f ? static_cast<float>(GetScaledHeight()) / H : 1.0f;
  if (!config.useInsets) {
    snapshotSourceRect[0] = snapshotSourceRect[1] = 0.0f;
    snapshotSourceRect[2] = sx * W;
    snapshotSourceRect[3] = sy * H;
    return;
  }
  float i[4] = {config.insets.i0, config.insets.i1, config.insets.i2, config.insets.i3};
  const int f = flipMode ^ sourceFlip;
  if (f & 1) std::swap(i[0], i[1]);
  if (f & 2) std::swap(i[2], i[3]);
  float h[4] = {i[0], i[1], i[2], i[3]};
  switch (requestedNativeRotation) {
    case 90:
      h[0] = i[2], h[1] = i[3], h[2] = i[1], h[3] = i[0];
      break;
    case 180:
      h[0] = i[1], h[1] = i[0], h[2] = i[3], h[3] = i[2];
      break;
    case 270:
      h[0] = i[3], h[1] = i[2], h[2] = i[0], h[3] = i[1];
      break;
    default:
      break;
  }
  snapshotSourceRect[0] = sx * h[2];
  snapshotSourceRect[1] = sy * h[1];
  snapshotSourceRect[2] = sx * (W - h[3]);
  snapshotSourceRect[3] = sy * (H - h[0]);
}

bool zeSnappy::RenderSnapshot() {
  int flip, turn;
  {
    std::lock_guard<zeCriticalSection> guard(geometryLock);
    flip = flipMode ^ sourceFlip ^ (exifMirrored ? 2 : 0);
    turn = requestedNativeRotation;
  }
  // Always RGBA out: the caller encodes the picture as it stands. Decoded frames and stills hold
  // straight colour.
  return RenderSnapshotAs(texturePixelFormatRGBA, texturePixelFormatBGRA, static_cast<float>(turn), flip,
                          texturePixelFormatRGBA, true);
}
