#include "zeapi/devices/ndi/zeNDIOutput.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <string>

#include "platform/clock/Clock.h"
#include "zeapi/afx/zeAudioOut.h"
#include "zeapi/base/zeMessage.h"
#include "zeapi/base/zeThread.h"
#include "zeapi/gfx/device/zeGfxDevice.h"
#include "zeapi/gfx/device/zeRenderTexture.h"
#include "zeapi/gfx/device/zeTexture.h"
#include "zeapi/output/zeOutputAudioDevice.h"

zeNDIOutput::zeNDIOutput(zeAudioOut* mixer) : mixer_(mixer) {
  outputType_ = kOutputTypeNDI;
  modes_ = std::make_unique<zeIOMode[]>(1);
  modes_[0].fieldDominance = kFieldProgressive;
  modeCount_ = 1;
  bufferFormat_ = 0;
  supportedKeyModes.emplace_back(1, 1);
  shared_ = false;
  ownsReadbackTarget_ = true;
  SetAvailable(true);
  videoFrame_.formatType = NDIlib_frame_format_type_progressive;
  audioFrame_.sampleRate = 48000;
  audioFrame_.channels = 2;
  // Three slots and the queue's reserve of two: frames are handed over one at a time.
  queue_.Init(3);
  for (int slot = 0; slot < 3; ++slot) queue_.SetBuffer(&entries_[slot], slot);
  audioDevice_ = AttachOutputAudioDevice(mixer, "NDI Audio Output", 8, kAudioDeviceNDI, kAudioOutputFloat32Planar, this);
}

zeNDIOutput::~zeNDIOutput() {
  if (mixer_ && audioDevice_) mixer_->RemoveDevice(audioDevice_.get());
  EndThread();
  ReturnReadbacks();
  std::lock_guard lock(senderLock_);
  if (sender_) NDIlib_send_destroy(std::exchange(sender_, nullptr));
}

zeAudioOutDevice* zeNDIOutput::GetAudioDevice() const { return audioDevice_.get(); }

int zeNDIOutput::CreateSender(const char* name, const char* uuid, const zeIOMode& mode) {
  const std::string ndiName = name ? name : "";
  {
    std::lock_guard lock(senderLock_);
    if (sender_) NDIlib_send_destroy(std::exchange(sender_, nullptr));
    NDIlib_send_create_t settings{ndiName.c_str(), nullptr, true, false};
    sender_ = NDIlib_send_create(&settings);
    if (!sender_) return 1;
  }
  const std::string id = uuid ? std::string(uuid) : "ndi:" + ndiName.substr(0, 251);
  SetName(ndiName);
  SetUUID(id);
  SetDeviceName(ndiName);
  modes_[0] = mode;
  currentMode_ = 0;
  SetupVideoFrame();
  if (audioDevice_) {
    const int channels = audioDevice_->GetChannels();
    const int bytes = audioDevice_->GetFormat() != kAudioOutputInt16 ? 4 : 2;
    audioData_.reset(new uint8_t[static_cast<size_t>(kAudioFrames) * channels * bytes]());
    audioFrame_.sampleRate = 48000;
    audioFrame_.channels = channels;
    audioFrame_.samples = kAudioFrames;
    audioFrame_.timecode = kNdiSynthesizeTimecode;
    audioFrame_.channelStride = kAudioFrames * 4;
    audioFrame_.data = reinterpret_cast<float*>(audioData_.get());
    audioFrame_.metadata = nullptr;
  }
  return 0;
}

void zeNDIOutput::SetupVideoFrame() {
  std::lock_guard lock(frameLock_);
  zeIOMode& mode = modes_[0];
  // The sender takes 4:2:2 pairs: an odd size is sent one larger.
  if (mode.width > 0 && mode.width % 2 != 0) ++mode.width;
  if (mode.height > 0 && mode.height % 2 != 0) ++mode.height;
  width_ = mode.width;
  height_ = mode.height;
  videoFrame_.xres = mode.width;
  videoFrame_.yres = mode.height;
  videoFrame_.fourCC = kNdiFourCCUYVY;
  videoFrame_.rateN = static_cast<int32_t>(mode.frameRate * 10000.0f);
  videoFrame_.rateD = 10000;
  videoFrame_.formatType = ze::IsInterlaced(mode.fieldDominance) ? NDIlib_frame_format_type_interleaved
                                                                : NDIlib_frame_format_type_progressive;
  videoFrame_.stride = mode.width * 2;
  videoFrame_.data = nullptr;
  videoFrame_.aspect = mode.height != 0 ? static_cast<float>(mode.width) / static_cast<float>(mode.height) : 0.0f;
  videoFrame_.timecode = kNdiSynthesizeTimecode;
}

bool zeNDIOutput::SetPendingMode(const zeIOMode& mode, bool immediate) {
  pendingMode_ = mode;
  hasPendingMode_ = true;
  pendingWidth_ = mode.width;
  pendingHeight_ = mode.height;
  if (immediate) DoResize();
  needsResize_.exchange(true);
  return true;
}

void zeNDIOutput::DoResize() {
  if (!hasPendingMode_) return;
  modes_[0] = pendingMode_;
  hasPendingMode_ = false;
  SetInterlaced(ze::IsInterlaced(modes_[0].fieldDominance));
  SetupVideoFrame();
}

NDIlib_video_frame_v2_t zeNDIOutput::VideoFrame() {
  std::lock_guard lock(frameLock_);
  return videoFrame_;
}

zeIOMode* zeNDIOutput::GetMode(int) { return &modes_[0]; }

void zeNDIOutput::GetBytes(void** out) {
  std::lock_guard lock(frameLock_);
  *out = videoFrame_.data;
}

int32_t zeNDIOutput::ReadbackPixelFormat() const {
  // The conversion writes U, Y0, V, Y1 and a keyed picture's blue, green, red, alpha into the blue,
  // green, red and alpha channels: both leave in that order.
  return texturePixelFormatBGRA;
}

int zeNDIOutput::AddMode(int, int, float, zeIOFieldDominance) {
  ZE_ASSERT(false, "called, use SetVideoFrame instead");
  return 0;
}

void zeNDIOutput::EndThread() {
  const int32_t state = senderState_.load();
  if (state != kSenderRunning && state != kSenderNotStarted) return;
  senderState_.store(kSenderStopped);
  if (!thread_) return;
  // Wakes the thread from its wait for a frame.
  queue_.FilledEvent().Signal();
  if (const int code = thread_->WaitForExit(kThreadWaitMs); code != 0) {
    zeMessage(kMessageTypeError, "Error exiting NDI thread. %i", code);
  }
  thread_.reset();
}

void zeNDIOutput::Start() {
  EndThread();
  zeBaseOutput::Start();
  senderState_.store(kSenderRunning);
  frameCounter_ = 0;
  // The readback conversion target follows the size and the key mode at each start.
  MakeReadbackTarget("zeNDIOutput::OutputBuffer");
  if (!thread_) {
    senderState_.store(kSenderRunning);
    thread_ = std::make_unique<zeThread>(
        30, this, [](void* self) { static_cast<zeNDIOutput*>(self)->SenderThread(); }, "ndiVideoOutput:" + GetName());
  }
}

void zeNDIOutput::Stop() {
  EndThread();
  // Frames still queued give their buffers back: the readback may reuse or free them now.
  ReturnReadbacks();
}

bool zeNDIOutput::ShouldRender(long frame, double time) { return PairedShouldRender(frame, time); }

void zeNDIOutput::FinishRender(int target, double time) { PairedFinishRender(target, time); }

bool zeNDIOutput::NeedsReadback(long frame) { return PairedNeedsReadback(frame); }

bool zeNDIOutput::PublishFrame(void* data, zeTexture* texture, zeReadbackOwner* owner) {
  void* slot = nullptr;
  if (queue_.AcquireWrite(&slot, kPublishWaitMs, 1) != 0 || !slot) {
    zeMessage(kMessageTypeDebug, "Just dropped a frame on the floor");
    return false;
  }
  *static_cast<FrameEntry*>(slot) = FrameEntry{data, texture, owner};
  queue_.ReleaseWrite(false);
  return true;
}

void zeNDIOutput::ReturnReadbacks() {
  std::lock_guard hold(handOff_);
  void* slot = nullptr;
  while (queue_.TryPeek(&slot) == 0) {
    auto* entry = static_cast<FrameEntry*>(slot);
    if (entry->owner && entry->texture) entry->owner->GiveBack(entry->texture);
    *entry = FrameEntry{};
    queue_.ReleaseRead(false);
  }
}

void zeNDIOutput::SendAudio() {
  if (!mixer_ || !audioDevice_ || !audioData_) return;
  for (int wait = 20; audioDevice_->ReadSamples(audioData_.get(), kAudioFrames, wait); wait = 0) {
    std::lock_guard lock(senderLock_);
    if (sender_) NDIlib_send_send_audio_v2(sender_, &audioFrame_);
  }
}

bool zeNDIOutput::SendQueuedFrame() {
  void* slot = nullptr;
  if (queue_.PeekRead(&slot, 2) != 0) return false;
  std::lock_guard hold(handOff_);
  // Taken back meanwhile by a stop.
  if (queue_.TryPeek(&slot) != 0) return false;
  auto* entry = static_cast<FrameEntry*>(slot);
  {
    std::scoped_lock locks(frameLock_, senderLock_);
    videoFrame_.stride = entry->texture ? entry->texture->desc.pitch : videoFrame_.stride;
    videoFrame_.fourCC = GetAlphaKeyMode() != kAlphaKeyNone ? kNdiFourCCBGRA : kNdiFourCCUYVY;
    videoFrame_.data = static_cast<uint8_t*>(entry->data);
    // A frame read back before the output was placed in another mode has the old size: dropped.
    const bool fits = !entry->texture || static_cast<int64_t>(entry->texture->desc.height) >= videoFrame_.yres;
    if (sender_ && fits) NDIlib_send_send_video_v2(sender_, &videoFrame_);
    // The buffer goes back below: the pointer must not outlive it.
    videoFrame_.data = nullptr;
  }
  if (entry->owner && entry->texture) entry->owner->GiveBack(entry->texture);
  *entry = FrameEntry{};
  queue_.ReleaseRead(false);
  return true;
}

void zeNDIOutput::SenderThread() {
  while (true) {
    const int32_t state = senderState_.load();
    if (state == kSenderStopped) return;
    if (state == kSenderNotStarted) {
      tavplatform::clock::SleepForNs(100'000'000);
      continue;
    }
    SendAudio();
    SendQueuedFrame();
  }
}

namespace {

struct NDIMode {
  int width, height, numerator, denominator;
};
constexpr NDIMode kNDIModes[] = {
    {1280, 720, 60000, 1001}, {1920, 1080, 30000, 1000}, {1920, 1080, 50000, 1000},
    {1920, 1080, 60000, 1001}, {1920, 1080, 60000, 1000}, {3840, 2160, 25000, 1000},
    {3840, 2160, 30000, 1000}, {3840, 2160, 50000, 1000}, {3840, 2160, 60000, 1000},
};
constexpr int kNDIModeCount = static_cast<int>(std::size(kNDIModes));

}  // namespace

int zeNDIOutput::AvailableModes(int count, zeIOMode* modes) {
  if (count == 0 || !modes) return kNDIModeCount;
  if (count < 0) return count;
  const int written = std::min(count, kNDIModeCount);
  for (int i = 0; i < written; ++i) {
    const NDIMode& mode = kNDIModes[i];
    modes[i].width = mode.width;
    modes[i].height = mode.height;
    modes[i].frameRate = static_cast<float>(mode.numerator) / static_cast<float>(mode.denominator);
    modes[i].fieldDominance = kFieldProgressive;
    modes[i].EnsureName();
  }
  return written;
}
