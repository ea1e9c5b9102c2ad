#pragma once
// FFmpeg's C headers for the player's sources.
extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/display.h>
#include <libavutil/hwcontext.h>
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include "zeapi/gfx/device/uploadProps.h"

class zeBufferQueue;
class zeFile;

namespace ze::media {
// A worker's pause between polls (the worker threads' own pacing, not a test's).
inline void SleepMs(int milliseconds) {
  std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}
inline void SleepUs(int microseconds) {
  std::this_thread::sleep_for(std::chrono::microseconds(microseconds));
}

// Drops the packets queued now by reading them: only the queue's reader may do it, so a slot the
// writer holds meanwhile keeps its packet. Returns how many were dropped.
int DiscardQueuedPackets(zeBufferQueue* queue);

// Seeks the video `stream` so that the packets read next decode the picture shown at `target` (in
// the stream's time base; one `slack` later still counts as shown then): the key frame at or before
// it, a group further back while the first picture read lies beyond it (fragmented MP4 indexes its
// key frames by decoding time). The player's seeks and the thumbnails' go through it. False when the
// seek fell back to the start of the file.
bool SeekToShow(AVFormatContext* format, int stream, int64_t target, int64_t slack);

// A video decoder's threads for `cpus` usable CPUs, FFmpeg's own rule: one a CPU and one more, at
// most 16; one for a single CPU. A player of a single picture decodes on one thread whatever this says.
int DecoderThreadsFor(int cpus);
// The CPUs the calling thread may run on (its affinity mask, which threads it starts inherit); at
// least one.
int UsableCpus();

// The clockwise turn that shows a stream's picture upright: 0, 90, 180 or 270.
int StreamRotation(const AVStream* stream);

// The value of the file's first tag whose key begins with `prefix` (any case): the container's tags,
// then each audio stream's (an Ogg file keeps its Vorbis comments, an Opus title among them, on its
// stream). Null without one.
const char* FileTag(const AVFormatContext* format, const char* prefix);

// Decodes the first picture of `stream` through `decoder` (open) into `frame`: 0, or FFmpeg's error,
// with what the decoder logged of it on this thread in `reason`. A picture without a size is none.
int DecodeFirstPicture(AVFormatContext* format, int stream, AVCodecContext* decoder, AVFrame* frame,
                       std::string* reason);
// Fills a newly allocated picture's planes with the middle of every component (alpha full): the part
// of a damaged picture its decoder never writes (a JPEG cut short) is then grey, as libjpeg shows
// it, not the zero samples' flat green.
void FillGrey(AVFrame* frame);
// FFmpeg's frame allocator whose pictures start grey (FillGrey): the decoder's for a still's one
// picture.
int GreyPictureBuffer(AVCodecContext* context, AVFrame* frame, int flags);
// Opens the file at `path` on its own and decodes the first picture of `stream` (DecodeFirstPicture),
// whose decoder `parameters` (those of an open of the same file) describe.
int DecodeStill(const std::string& path, int stream, const AVCodecParameters* parameters,
                std::string* reason);

// A decoder the video decode thread asks in place of FFmpeg's, for a stream whose packets FFmpeg
// cannot decode, with the contract of FFmpeg's send and receive: 0, AVERROR(EAGAIN) (nothing to
// hand out until the next packet), AVERROR_EOF (drained until a flush), or another error.
class FrameSource {
 public:
  virtual ~FrameSource() = default;
  // A packet of the stream; null or empty: the data ends and what was sent is still received.
  virtual int Send(const AVPacket* packet) = 0;
  // The picture of the packet sent, its pixels the source's own until the next call.
  virtual int Receive(AVFrame* frame) = 0;
  // Forgets what was sent and not received, and the drain (a seek, a loop, a park).
  virtual void Flush() = 0;
};

// A frame source whose pictures are whole canvases of its own, BGRA (the order of the player's RGBA
// buffers, whose conversion is then a copy), one a packet, each a key frame.
class CanvasFrameSource : public FrameSource {
 public:
  int Send(const AVPacket* packet) final {
    if (draining) return AVERROR_EOF;
    // An empty packet ends the data as a null one does (FFmpeg's decoders read it so, and the decode
    // thread sends one at the end of the stream).
    if (!packet || packet->size == 0) {
      draining = true;
      return 0;
    }
    const int taken = Take(*packet);
    if (taken < 0) return taken;
    pictureTaken = true;
    packetPts = packet->pts;
    packetDuration = packet->duration;
    return 0;
  }

  int Receive(AVFrame* frame) final {
    if (!pictureTaken) return draining ? AVERROR_EOF : AVERROR(EAGAIN);
    pictureTaken = false;
    const uint8_t* canvas = nullptr;
    int width = 0, height = 0;
    const int made = Picture(&canvas, &width, &height);
    if (made < 0) return made;
    frame->format = AV_PIX_FMT_BGRA;
    frame->width = width;
    frame->height = height;
    frame->data[0] = const_cast<uint8_t*>(canvas);
    frame->linesize[0] = width * 4;
    frame->key_frame = 1;
    frame->pict_type = AV_PICTURE_TYPE_I;
    frame->color_range = AVCOL_RANGE_JPEG;
    frame->pts = frame->best_effort_timestamp = packetPts;
    frame->pkt_duration = packetDuration;
    return 0;
  }

  void Flush() override {
    pictureTaken = false;
    draining = false;
  }

 protected:
  // A packet of the stream, its picture received next: 0 or FFmpeg's error.
  virtual int Take(const AVPacket& packet) = 0;
  // The picture of the packet taken last: 0 or FFmpeg's error.
  virtual int Picture(const uint8_t** canvas, int* width, int* height) = 0;

 private:
  bool pictureTaken = false;
  bool draining = false;
  int64_t packetPts = 0, packetDuration = 0;
};

// An animation FFmpeg's demuxer reads as an APNG of the same frames, times and loop count.
struct AnimationStream {
  // What the demuxer reads in place of the file, null where it reads the file itself.
  std::unique_ptr<zeFile> index;
  // Per decoder set: what decodes the index's packets (null: FFmpeg's APNG decoder).
  std::unique_ptr<FrameSource> sources[2];
  int frames = 0;
  // The sum of the frames' times, in the demuxer's own reading of them.
  double seconds = 0.0;
  // How many times the file says it plays: 0 for ever.
  int loopCount = 0;
};

// An animated WebP of two frames or more (FFmpeg's decoder reads WebP stills only): its frame index
// as an APNG in memory, read from the chunk headers alone, whose packets the sources decode with
// libwebp, one frame each, as the decode thread asks. False, with the reason, when the file does not
// read, when its canvas is larger than `maxTextureSize` on a side (none when 0 or less), or when it
// holds a single frame ("one frame").
bool OpenWebPAnimation(const std::filesystem::path& path, zeFile* webp, int maxTextureSize,
                       AnimationStream* animation, std::string* reason);
// A PNG file that holds an animation of two frames or more (an APNG, whose acTL chunk comes before
// the image data): its frame count, length (each delay as FFmpeg's APNG demuxer reads it) and loop
// count. False for a still PNG; the file is read from the start and left there. `composeHere` (and
// always for pixels of fewer than 8 bits a sample, which FFmpeg's decoder misplaces in a frame over
// part of the canvas): the demuxer's packets are composed by sources of the engine's own
// (`zeApng::Canvas`), which hold the canvas once, where FFmpeg's decoder holds it four times.
bool ReadApngAnimation(zeFile* png, AnimationStream* animation, bool composeHere = false);

// The end of a Matroska or WebM file's `ordinal`-th video (else sound) track (from 0, as FFmpeg's
// streams of the type follow) in its time units (`tick` seconds), as FFmpeg times its packets: the
// latest time plus length (its own, else `frameLength`, else that of `bytesPerSecond` of uncompressed
// sound, else the step from the block before; less a sound's discard padding) of the track's
// blocks in the file's last clusters, read from its track list and its last bytes alone. A jump of the
// clock (a reconnected source) starts the run of times the track ends in; clusters whose times depart
// from those around them while the next come back count for nothing, nor do sums past 2^63. Past a
// damaged size (a cluster's, a block's in a cluster of unknown size) the clusters after it are found
// by their IDs. False where no plausible cluster holds a block of the track; then FFmpeg's demuxer
// reads the file's packets of stream `streamIndex` (its first 512 MiB), judged on their times alike.
// False where neither finds an end. The file is left where it stood.
bool MatroskaTrackEnd(zeFile* file, bool video, int ordinal, int streamIndex, int64_t frameLength, double tick,
                      double bytesPerSecond, int64_t* end);
// A stream's own length in seconds from the container's first sample, 0 where the file does not say
// it: its duration (not one FFmpeg guessed from the bit rate, given to every stream alike: the sound's
// bytes counted as the picture's), else (Matroska, WebM, which keep only the segment's, the longest
// stream's) the DURATION tag their muxers write per track, else (a Matroska or WebM file written as a
// stream, which says no length at all) the end of its last packet, read from the file's last clusters
// (`file`, may be null: then 0). `frameLength` is a packet's length where its block says none (0: a
// sound's is that of its bytes where they are uncompressed, else the step from the packet before).
double StreamLength(const AVFormatContext* format, const AVStream* stream, zeFile* file, double frameLength);
// The same of a file opened by its path, which is opened again only where its last clusters are read.
double StreamLength(const AVFormatContext* format, const AVStream* stream, const std::string& path,
                    double frameLength);
// A sound file's length: the container's, where FFmpeg did not guess it from the bit rate; else the
// longest of its sound streams, as StreamLength reads each (`path` is the file's, for its last
// clusters); else FFmpeg's guess; 0 where nothing says it.
double SoundFileLength(const AVFormatContext* format, const std::string& path);

// The process-wide lock around demuxer opens, stream-information reads, codec opens and closes.
void EnterCodecOpenLock();
void LeaveCodecOpenLock();
class CodecLock {
 public:
  CodecLock() { EnterCodecOpenLock(); }
  ~CodecLock() { LeaveCodecOpenLock(); }
  CodecLock(const CodecLock&) = delete;
  CodecLock& operator=(const CodecLock&) = delete;
};

// avformat_find_stream_info, keeping the colour the container declares (matrix, range, primaries,
// curve) where the decoder the reading ran names none.
int FindStreamInfo(AVFormatContext* format);
// A decoded picture's colour comes from its own tags, else from its stream's (`stream`, may be
// null), which hold what the container declares (a decoder may tag its pictures "unspecified"
// while the container names the colour), and only then from the rules below.
// The YUV matrix the picture is converted with: the one named; an unnamed one is BT.601's when the
// picture is standard definition (at most 1024x576), BT.709's when larger.
AVColorSpace PictureMatrix(const AVFrame* frame, const AVCodecParameters* stream);
// The picture's samples span the full range (tagged so, or a JPEG format).
bool PictureFullRange(const AVFrame* frame, const AVCodecParameters* stream);
// The primaries named (unspecified when neither names them).
AVColorPrimaries PicturePrimaries(const AVFrame* frame, const AVCodecParameters* stream);
// PictureMatrix as the input shader knows matrices.
zeYuvMatrix ShaderMatrix(const AVFrame* frame, const AVCodecParameters* stream);
// Gives `scaler` (made for the frame's format, into RGB) the picture's matrix and range; pictures
// without a matrix (RGB, palette, grey) keep the scaler's own reading.
void SetScalerColour(SwsContext* scaler, const AVFrame* frame, const AVCodecParameters* stream);
// Turns 8-bit RGBA pixels from the given primaries into BT.709's (the engine's own), the input
// shader's conversion: false, pixels untouched, for primaries that need none.
bool ConvertPrimariesToBT709(uint8_t* pixels, int width, int height, int pitch, AVColorPrimaries primaries);
// Rows for FFmpeg's scaler to write packed pixels into. Its converters store whole groups of pixels
// (eight RGBA pixels at a time on x86) and leave a row's last pixels unwritten, or write past the
// row, where the stride is narrower than the group: a picture 1-9 pixels wide, or any width that is
// not a multiple of the group, overruns rows of `width * bytesPerPixel`. The stride is a multiple of
// 64 bytes and the block holds a row more than the picture; its start is 64-byte aligned.
struct ScalerRows {
  int stride = 0;
  size_t bytes = 0;
};
ScalerRows ScalerRowsFor(int width, int height, int bytesPerPixel);
// A block for those rows that std::free releases, or null.
uint8_t* AllocateScalerRows(const ScalerRows& rows);
// Moves `height` rows of `rowBytes` from `stride` apart to `rowBytes` apart, in place (the first row
// stays where it is).
void CloseUpRows(uint8_t* pixels, int stride, int rowBytes, int height);
// A VP8 or VP9 stream whose blocks carry an alpha picture (WebM's "alpha_mode" 1).
bool StreamCarriesAlpha(const AVStream* stream);
// A packet of a VP8 stream with alpha whose alpha picture (its Matroska block addition) is a key
// frame, on which libvpx's alpha decoder can start.
bool StartsAlphaPicture(const AVPacket* packet);
// The decoder for a stream: FFmpeg's default, libvpx's for a VP8 or VP9 stream with alpha (which keeps it).
const AVCodec* DecoderFor(const AVStream* stream);

// A resampler from a decoder's samples to interleaved doubles in the `output` layout at
// 48000 / playRate Hz, so the 48 kHz mixer plays them faster or slower; null when it cannot be made.
SwrContext* CreateAudioResampler(const AVChannelLayout& input, const AVChannelLayout& output, int inputRate,
                                 AVSampleFormat inputFormat, double playRate);
}  // namespace ze::media
