// Opening a video decoder set: software, or Direct3D 11 hardware decoding when the engine device
// grants a claim, falling back to software whenever any step of the hardware way is refused.
#include <sched.h>

#include <algorithm>
#include <atomic>
#include <thread>

#include "zeapi/base/zeMessage.h"
#include "zeapi/gfx/device/zeGfxDevice.h"
#include "zeapi/player/zeMediaFFmpeg.h"
#include "zeapi/player/zeMediaPlayer.h"

namespace ze::media {
void EnterCodecOpenLock();
void LeaveCodecOpenLock();
}  // namespace ze::media

namespace {
std::atomic<int> g_threadCountOverride{0};
}

void zeMediaPlayer::SetDecoderThreadCountOverride(int threads) { g_threadCountOverride.store(threads); }

// FFmpeg's rule for an automatic count (libavcodec's, for a thread count of 0): a thread a CPU and
// one more, at most 16, where there is more than one CPU. A 4K HEVC stream needs them all to keep up.
int ze::media::DecoderThreadsFor(int cpus) {
  constexpr int kMostAutomaticThreads = 16;
  return cpus > 1 ? std::min(cpus + 1, kMostAutomaticThreads) : 1;
}

// The machine's CPUs are not all the process's: a container or `taskset` leaves it fewer, and a
// thread more than it may run on only waits.
int ze::media::UsableCpus() {
  cpu_set_t mask;
  CPU_ZERO(&mask);
  if (sched_getaffinity(0, sizeof mask, &mask) == 0) return std::max(1, CPU_COUNT(&mask));
  return static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
}

namespace {
int AutomaticThreadCount(bool singleFrame) {
  if (singleFrame) return 1;
  if (const int chosen = g_threadCountOverride.load(); chosen > 0) return chosen;
  return ze::media::DecoderThreadsFor(ze::media::UsableCpus());
}
}  // namespace

bool zeMediaPlayer::OpenVideoCodec(int set) {
  videoDecoderProcess& process = videoSets[set];
  AVCodecContext* context = avcodec_alloc_context3(nullptr);
  if (!context) return false;
  avcodec_parameters_to_context(context, formatContext->streams[videoStreamIndex]->codecpar);
  if (set >= 1) process.decoder = videoSets[0].decoder;
  process.codecContext = context;
  context->opaque = this;
  context->get_buffer2 = set == 0 ? &GetDecoderBufferSet0 : &GetDecoderBufferSet1;
  context->thread_count = AutomaticThreadCount(singleFrame || HugeCanvas());
#if FF_API_THREAD_SAFE_CALLBACKS
  // The frame allocator takes the player's buffer lock: frame threads may call it at once.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
  context->thread_safe_callbacks = 1;
#pragma GCC diagnostic pop
#endif
  // Decoders that cannot write into caller buffers take FFmpeg's own and the RGBA conversion.
  if (!process.decoder || !(process.decoder->capabilities & AV_CODEC_CAP_DR1)) fastPath = false;

  ze::media::EnterCodecOpenLock();
  // Under the lock: both sets of a crossfade loop open at once and write the same size.
  UpdateOutputSize();
  if (context->field_order > AV_FIELD_PROGRESSIVE) hwDecodeRequested = false;
  if (crossfadeLoop) {
    hwDecodeRequested = false;
  } else if (hwDecodeRequested) {
    return OpenCodecDirectX(set);
  }
  const int result = avcodec_open2(context, process.decoder, nullptr);
  ze::media::LeaveCodecOpenLock();
  if (result != 0) {
    zeMessage(kMessageTypeError, "Error %d opening video codec", result);
    return false;
  }
  return true;
}

// Enters with the codec lock held and leaves with it released. Direct3D 11 decoding needs the
// device's claim and FFmpeg's D3D11VA device; neither exists on this platform's OpenGL devices, so
// every request ends in the software fallback, the same way a refused claim does.
bool zeMediaPlayer::OpenCodecDirectX(int set) {
  videoDecoderProcess& process = videoSets[set];
  AVCodecContext* context = process.codecContext;
  process.hwDecodeClaim = device->ReserveHardwareDecode(videoWidth, videoHeight, context->codec_id);
  AVBufferRef* hwDevice = nullptr;
  if (process.hwDecodeClaim != 0) hwDevice = av_hwdevice_ctx_alloc(AV_HWDEVICE_TYPE_D3D11VA);
  if (hwDevice) {
    // A D3D11VA context cannot be initialised without the Direct3D device this platform lacks.
    av_buffer_unref(&hwDevice);
  }
  zeMessage(kMessageTypeWarning, "Max HW decode limit exceeded, falling back to SW");
  device->ReleaseHardwareDecode(process.hwDecodeClaim, videoWidth, videoHeight);
  if (process.hwDecodeClaim != 0) {
    process.hwDecodeClaim = 0;
    context->thread_count = AutomaticThreadCount(singleFrame || HugeCanvas());
  }
  ReleaseHardwareDecodeDevice();
  const int result = avcodec_open2(context, process.decoder, nullptr);
  ze::media::LeaveCodecOpenLock();
  if (result != 0) {
    zeMessage(kMessageTypeError, "Error %d opening video codec", result);
    return false;
  }
  return true;
}
