#include "zeapi/record/zeRecordOutput.h"

#include <cmath>
#include <cstring>

#include "zeapi/afx/zeAudioOut.h"
#include "zeapi/afx/zeAudioOutDevice.h"
#include "zeapi/base/zeMessage.h"
#include "zeapi/base/zeThread.h"
#include "zeapi/gfx/device/zeGfxDevice.h"
#include "zeapi/gfx/device/zePrimitive.h"
#include "zeapi/gfx/device/zeRenderTexture.h"
#include "zeapi/gfx/device/zeRenderTexturePlanar.h"
#include "zeapi/gfx/device/zeTexture.h"
#include "zeapi/gfx/gl/zeGLContext.h"
#include "zeapi/gfx/gl/zeGfxDeviceGL.h"

namespace {

constexpr float kClear[4] = {0, 0, 0, 0};
constexpr double kAudioRate = 48000.0;

}  // namespace

zeRecordOutput::zeRecordOutput() {
  outputType_ = kOutputTypeRecord;
  SetBufferFormat(0);
  available_ = true;
}

zeRecordOutput::~zeRecordOutput() {
  Stop();
  // The encoder flushes and closes its destinations; its thread ends before the planes go.
  encoder_.reset();
  ReleaseBuffers();
  delete internalBuffer_;
  internalBuffer_ = nullptr;
  capture_.reset();
}

void zeRecordOutput::ReleaseBuffers() {
  for (zePrimitive*& pass : passes_) {
    delete pass;
    pass = nullptr;
  }
  delete firstPlanes_;
  delete secondPlanes_;
  delete outputBuffer_;
  firstPlanes_ = secondPlanes_ = nullptr;
  outputBuffer_ = nullptr;
}

int zeRecordOutput::SetupEncoder(const zeOutputStreamProps& props, zeAudioOut* mixer) {
  props_ = props;
  encoder_ = std::make_unique<zeMediaEncoder>(device_);
  // Given before the encoder's thread exists: a restarted stream's thread still reads them.
  encoder_->SetPlaneSource(this);
  encoder_->SetFrameQueue(&queue_);
  const int result = encoder_->SetProps(props_);
  mixer_ = mixer;
  _audioDeviceInfo info;
  std::snprintf(info.name, sizeof(info.name), "Record Audio Output");
  info.channelCount = 2;
  for (int c = 0; c < 2; ++c) std::snprintf(info.channelNames[c], sizeof(info.channelNames[c]), "Channel %d", c + 1);
  info.formats[0].sampleRate = 48000;
  info.formats[0].bitsPerSample = 16;
  capture_ = std::make_unique<zeAudioOutDevice>(info, this);
  capture_->SetAutoDelay(false);
  AttachCapture();
  exactSamplesPerFrame_ = props_.frameRate > 0.0 ? kAudioRate / props_.frameRate : 0.0;
  samplesPerFrame_ = static_cast<int32_t>(exactSamplesPerFrame_);
  width_ = props_.width;
  height_ = props_.height;
  return result;
}

void zeRecordOutput::AttachCapture() {
  if (!mixer_ || !capture_ || captureAttached_) return;
  const int slot = mixer_->AddDevice(capture_.get());
  if (slot < 0) return;
  mixer_->SetV2PMapping(slot, 16, props_.audioRouting);
  captureAttached_ = true;
}

void zeRecordOutput::SetStatusCallback(StatusCallback callback, void* user, int32_t streamIndex) {
  std::lock_guard state(streamStateLock_);
  callback_ = callback;
  callbackUser_ = user;
  streamIndex_ = streamIndex;
  reportPending_ = true;
}

void zeRecordOutput::StartStream() {
  {
    std::lock_guard state(streamStateLock_);
    totalSamples_ = 0;
    audioFrames_ = 0;
    startTime_ = 0.0;
    endTime_ = 0.0;
    streamStopped_ = false;
    for (recordOutputFrame& slot : slots_) slot.audioSampleFrames = 0;
  }
  zeBaseOutput::Start();
  // A stopped stream left its mixer: started again, it takes its audio from there once more.
  AttachCapture();
  if (capture_) capture_->Start();
  if (encoder_) encoder_->StartEncoding();
}

void zeRecordOutput::StopStream(int32_t) {
  if (!capture_) return;
  {
    // A stop asked again (the host's answer to the first one's status) has nothing more to say.
    std::lock_guard state(streamStateLock_);
    if (streamStopped_ && status_.state == 0) return;
  }
  capture_->Stop();
  {
    // No frame is queued from here on.
    std::lock_guard state(streamStateLock_);
    streamStopped_ = true;
  }
  // The files end with the frames queued before the stop, and are finished before the stop's status
  // goes out: a trailer or an index that failed (the volume full or gone) makes it an error, told
  // first. A failure already told (the last status sent says so) is not told again; one the encoder
  // met after the last frame's report (its packets are written behind the frames) is told here.
  if (encoder_) encoder_->StopDiskStream(true);
  const bool failed = encoder_ && encoder_->GetStreamState(0) == 5;
  StatusNotice failure, notice;
  {
    std::lock_guard state(streamStateLock_);
    // The files end where the last frame queued does, not at the last once-a-second report.
    status_.elapsed = endTime_;
    status_.framesCaptured = framesCaptured_;
    if (failed && status_.state != 5) {
      status_.state = 5;
      failure = Notice();
    }
    status_.state = 0;
    notice = Notice();
  }
  // Out of the mixer before the stop is told: the host's answer to it may retire this output (the core
  // releases the stream there), which the display thread then frees, so nothing of it is touched after.
  if (captureAttached_) mixer_->RemoveDevice(capture_.get());
  captureAttached_ = false;
  failure.Send();
  notice.Send();
}

void zeRecordOutput::DetachMixer() {
  if (captureAttached_) mixer_->RemoveDevice(capture_.get());
  captureAttached_ = false;
  mixer_ = nullptr;
}

void zeRecordOutput::Stop() { StopStream(0); }

void zeRecordOutput::StopLocalStreams() {
  if (encoder_) encoder_->StopDiskStream();
}

bool zeRecordOutput::ShouldRender(long frame, double time) {
  if (!capture_ || capture_->GetState() != zeAudioOutDevice::kStarted) return zeBaseOutput::ShouldRender(frame, time);
  if (capture_->GetAvailable() < samplesPerFrame_) return false;
  ++frameCounter_;
  return true;
}

zeRenderTexture* zeRecordOutput::GetInternalBuffer() {
  if (!internalBuffer_ && device_) {
    internalBuffer_ = MakeRing(width_, height_, "zeRecordOutput::InternalBuffer", texturePixelFormatRGBA, false, 1);
  }
  return internalBuffer_;
}

void zeRecordOutput::InitBuffers() {
  if (buffersDirty_ != 1) return;
  buffersDirty_ = 0;
  queue_.Init(kQueueSlots);
  queue_.SetReserve(0);
  videoFrames_ = 0;
  ReleaseBuffers();
  if (!encoder_ || !device_) return;
  encoder_->GetFrameLayout(&layout_);
  const int W = width_, H = height_;
  textureDesc plane;
  plane.format = plane.uploadFormat = texturePixelFormatRGBA;
  plane.access = textureAccessRenderTarget;
  plane.canCache = 0;
  const float s = device_->GetYAxisSign();
  const float w = static_cast<float>(W), h = static_cast<float>(H);
  float quad[20] = {1, -s, 0, w, 0, -1, -s, 0, 0, 0, 1, s, 0, w, h, -1, s, 0, 0, h};
  auto makePass = [&](int index, const char* shader) {
    passes_[index] = zePrimitive::Alloc(kPrimitiveTriangleStrip, device_, "Sources\\gfx\\zeRecordOutput", 0);
    if (passes_[index]) passes_[index]->Create(shader, zePrimitive::kVertexPosTex, quad, 4, 1, nullptr);
  };
  // Planar kinds: the first texture's width in 32-bit texels and target count, the second's.
  auto makePlanes = [&](int firstWidth, int firstTargets, int secondWidth, int secondHeight) {
    renderTexturePlanarDesc first;
    first.desc = plane;
    first.desc.width = firstWidth;
    first.desc.height = H;
    first.planePitches = layout_.pitch;
    first.planeHeights = layout_.rows;
    first.bufferCount = kQueueSlots;
    first.planeCount = firstTargets;
    firstPlanes_ = zeRenderTexturePlanar::Alloc(device_, &first, "zeBaseOutput::Start", 0);
    firstTargets_ = firstTargets;
    if (firstTargets >= layout_.planeCount) return;
    renderTexturePlanarDesc second = first;
    second.desc.width = secondWidth;
    second.desc.height = secondHeight;
    second.planePitches = layout_.pitch + firstTargets;
    second.planeHeights = layout_.rows + firstTargets;
    second.planeCount = layout_.planeCount - firstTargets;
    secondPlanes_ = zeRenderTexturePlanar::Alloc(device_, &second, "zeBaseOutput::Start", 0);
  };
  switch (layout_.kind) {
    case 0:
    case 1:
      outputBuffer_ = MakeRing(W, H, "zeRecordOutput::OutputBuffer", texturePixelFormatRGBA, false, kQueueSlots);
      makePass(0, "pixCopy");
      break;
    case 2:
      // Packed 4:2:2: one texel holds two pixels.
      outputBuffer_ = MakeRing(W / 2, H, "zeRecordOutput::OutputBuffer", texturePixelFormatRGBA, false, kQueueSlots);
      makePass(0, "RGB2YUV709_422");
      break;
    case 4:
      makePlanes(W / 4, 1, W / 8, H / 2);
      makePass(1, "ExtractY");
      makePass(2, "ExtractUV");
      break;
    case 9:
      makePlanes(W / 4, 1, W / 4, H / 2);
      makePass(1, "ExtractY");
      makePass(2, "ExtractInterleaveUV");
      break;
    case 7:
      // 16-bit samples: two per 32-bit texel.
      makePlanes(W / 2, 1, W / 4, H);
      makePass(1, "ExtractY16");
      makePass(2, "ExtractUV16");
      break;
    case 8:
      makePlanes(W / 2, layout_.planeCount, 0, 0);
      makePass(1, "ExtractYUVA16");
      break;
    case 3:
      ZE_ASSERT(false, "encoderPixelFormatYUVA444 not implemented");
      break;
    default:
      zeMessage(kMessageTypeError, "[Record] no GPU conversion for layout kind %d", layout_.kind);
      break;
  }
  for (int i = 0; i < kQueueSlots; ++i) {
    slots_[i].bufferIndex = static_cast<uint32_t>(i);
    queue_.SetBuffer(&slots_[i], i);
  }
}

zeTexture* zeRecordOutput::PlaneTexture(uint32_t index, int plane) const {
  if (index >= static_cast<uint32_t>(kQueueSlots)) return nullptr;
  if (outputBuffer_) return plane == 0 ? outputBuffer_->GetTexture(static_cast<int>(index)) : nullptr;
  if (plane < firstTargets_) return firstPlanes_ ? firstPlanes_->GetTexture(static_cast<int>(index), plane) : nullptr;
  return secondPlanes_ ? secondPlanes_->GetTexture(static_cast<int>(index), plane - firstTargets_) : nullptr;
}

bool zeRecordOutput::Convert(recordOutputFrame* slot) {
  zeTexture* source = internalBuffer_ ? internalBuffer_->GetTexture(0) : nullptr;
  if (!source) return false;
  const int index = static_cast<int>(slot->bufferIndex);
  device_->EnableCulling(false);
  device_->SetBlendMode(0);
  if (outputBuffer_ && passes_[0]) {
    if (!outputBuffer_->BeginTargetIndex(index, kClear, false, 0, "Record conversion")) return false;
    passes_[0]->DrawWithTexture(source);
    outputBuffer_->EndTarget(false);
  } else if (firstPlanes_ && passes_[1] && (!secondPlanes_ || passes_[2])) {
    if (!firstPlanes_->BeginTargetIndex(index, kClear, false, 0, "Record convert Y plane")) return false;
    passes_[1]->DrawWithTexture(source);
    firstPlanes_->EndTarget(false);
    if (secondPlanes_) {
      if (!secondPlanes_->BeginTargetIndex(index, kClear, false, 0, "Record convert UV planes")) return false;
      passes_[2]->DrawWithTexture(source);
      secondPlanes_->EndTarget(false);
    }
  } else {
    return false;
  }
  for (int p = 0; p < layout_.planeCount; ++p) {
    zeTexture* plane = PlaneTexture(slot->bufferIndex, p);
    if (plane) plane->StartReadback(texturePixelFormatRGBA, true);
  }
  return true;
}

bool zeRecordOutput::CaptureAudio(recordOutputFrame* slot) {
  const int bytesPerFrame = capture_->BytesPerFrame();
  const int index = static_cast<int>(slot->bufferIndex);
  if (!audioBuffers_[index]) {
    slot->audioCapacity = (samplesPerFrame_ + 1) * bytesPerFrame * 10;
    audioBuffers_[index] = std::make_unique<uint8_t[]>(static_cast<size_t>(slot->audioCapacity));
  }
  slot->audio = audioBuffers_[index].get();
  slot->audioSampleFrames = 0;
  slot->time = static_cast<double>(totalSamples_) / kAudioRate;
  const int capacityFrames = slot->audioCapacity / bytesPerFrame;
  const int exact = static_cast<int>(exactSamplesPerFrame_);
  do {
    if (!capture_->ReadSamples(slot->audio + slot->audioSampleFrames * bytesPerFrame, samplesPerFrame_, 0)) break;
    slot->audioSampleFrames += samplesPerFrame_;
    totalSamples_ += samplesPerFrame_;
    ++audioFrames_;
    // Whole samples per frame follow the exact figure, so the total never drifts from 48 kHz.
    const double drift = static_cast<double>(totalSamples_) - static_cast<double>(audioFrames_) * exactSamplesPerFrame_;
    if (exactSamplesPerFrame_ > samplesPerFrame_ && drift < 0) ++samplesPerFrame_;
    else if (exactSamplesPerFrame_ < samplesPerFrame_ && drift > 0) --samplesPerFrame_;
  } while (capture_->GetAvailable() >= 2 * samplesPerFrame_ &&
           exact + slot->audioSampleFrames + 1 <= capacityFrames);
  return slot->audioSampleFrames > 0;
}

zeRecordOutput::StatusNotice zeRecordOutput::Notice() const {
  return {callback_, callbackUser_, streamIndex_, status_};
}

zeRecordOutput::StatusNotice zeRecordOutput::Report(double time) {
  if (!callback_) return {};
  // A change of the stream's state (a destination failed) is told at once, not at the next second.
  const int32_t state = encoder_ ? encoder_->GetStreamState(0) : 0;
  if (!reportPending_ && time - lastReport_ <= 1.0 && state == status_.state) return {};
  reportPending_ = false;
  lastReport_ = time;
  // The stream time of the frame being taken: its frames are placed by the sound captured with them,
  // which runs behind the render clock by the mixer's lead; a stop at the time reported ends the file
  // with this frame.
  const bool sounding = capture_ && capture_->GetState() == zeAudioOutDevice::kStarted;
  status_.elapsed = sounding ? static_cast<double>(totalSamples_) / kAudioRate : time - startTime_;
  status_.state = state;
  status_.dropped = encoder_ ? encoder_->GetDroppedFrames(0) : 0;
  status_.dropEvents = encoder_ ? encoder_->GetDropEvents(0) : 0;
  status_.repeated = encoder_ ? encoder_->GetRepeatedFrames() : 0;
  status_.framesCaptured = framesCaptured_;
  return Notice();
}

void zeRecordOutput::FinishRender(int mode, double time) {
  InitBuffers();
  if (mode > 0) {
    zeBaseOutput::FinishRender(mode, time);
    return;
  }
  if (!internalBuffer_) return;
  internalBuffer_->EndTarget(false);
  StatusNotice notice;
  {
    std::lock_guard state(streamStateLock_);
    // A stopped stream has said its last word (the stop's status); the compositor may still render
    // it until it leaves, but it neither reports nor queues.
    if (streamStopped_) return;
    if (startTime_ == 0.0) startTime_ = time;
    notice = Report(time);
  }
  notice.Send();
  std::lock_guard state(streamStateLock_);
  if (streamStopped_) return;
  void* item = nullptr;
  if (queue_.AcquireWrite(&item, 3, 1) != 0 || !item) {
    queueFull_.fetch_add(1);
    return;
  }
  auto* slot = static_cast<recordOutputFrame*>(item);
  if (statistics_) statistics_->CalcFPS(outputIndex_ + 1);
  ++framesCaptured_;
  slot->streamIndex = streamIndex_;
  if (capture_ && capture_->GetState() == zeAudioOutDevice::kStarted) {
    if (!CaptureAudio(slot)) {
      queue_.ReleaseWrite(true);
      zeMessage(kMessageTypeInfo, "No audio captured");
      skippedNoAudio_.fetch_add(1);
      return;
    }
  } else {
    slot->audioSampleFrames = 0;
    slot->time = time - startTime_;
  }
  if (!Convert(slot)) {
    queue_.ReleaseWrite(true);
    return;
  }
  videoFrames_.fetch_add(1);
  endTime_ = slot->time + (slot->audioSampleFrames > 0 ? slot->audioSampleFrames / kAudioRate
                                                      : (props_.frameRate > 0.0 ? 1.0 / props_.frameRate : 0.0));
  queue_.ReleaseWrite(false);
}

int32_t zeRecordOutput::WaitingFrames() {
  // The count first: a frame released after it was read still counts, one held since is its own.
  const int32_t queued = queue_.GetCount();
  const bool held = encoder_ && encoder_->HoldsAFrame();
  return held && queued > 0 ? queued - 1 : queued;
}

const uint8_t* zeRecordOutput::MapPlane(uint32_t bufferIndex, int plane) {
  zeTexture* texture = PlaneTexture(bufferIndex, plane);
  if (!texture) return nullptr;
  if (!zeGLGetCurContext()) {
    // The encoder's thread joins the share group once, to map the pack buffers. The device is read under
    // the output's lock: the compositor binds the output to its device (or to none) on its own thread.
    auto* gl = dynamic_cast<zeGfxDeviceGL*>(lock_.Lock([this] { return device_; }));
    if (!gl) return nullptr;
    mapContext_ = CloneContext(gl->GetContext());
    MakeContextCurrent(mapContext_);
  }
  return texture->ReadLock();
}

void zeRecordOutput::UnmapPlane(uint32_t bufferIndex, int plane) {
  if (zeTexture* texture = PlaneTexture(bufferIndex, plane)) texture->ReadUnlock();
}

void zeRecordOutput::ThreadEnds() {
  if (!mapContext_) return;
  MakeContextCurrent(nullptr);
  DestroyContext(mapContext_);
  mapContext_ = nullptr;
}
