#include "zeapi/output/zeBaseOutput.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>
#include <vector>

#include "zeapi/base/zeMessage.h"
#include "zeapi/gfx/device/RGBATargetDesc.h"
#include "zeapi/gfx/device/zeGfxDevice.h"
#include "zeapi/gfx/device/zePrimitive.h"
#include "zeapi/gfx/device/zeRenderTexture.h"
#include "zeapi/gfx/device/zeTexture.h"

namespace {

// The ring's buffer format as the outputs set it: 0 for outputs read back to the CPU, 1 else;
// both are four bytes a pixel here.
int32_t PixelFormatOf(int32_t bufferFormat) {
  return bufferFormat == 0 ? texturePixelFormatBGRA : texturePixelFormatRGBA;
}

}  // namespace

zeOutputKindTraits zeBaseOutput::KindTraits(int32_t kind) {
  // Read back, handed the pixels, clock, restarted, mode on start, skips when behind, label.
  switch (kind) {
    case kOutputTypeDisplay: return {false, false, true, false, false, false, ""};
    case kOutputTypeSDI: return {true, false, true, true, false, true, "Blackmagic: "};
    case kOutputTypeAJA: return {true, false, true, false, true, false, "AJA: "};
    case kOutputTypeNDI: return {true, true, true, true, true, false, "NDI: "};
    case kOutputTypeSyphon: return {false, false, false, false, false, false, "Syphon: "};
    default: return {};
  }
}

zeBaseOutput::zeBaseOutput() {
  sourceKind_ = kKindOutput;
  zeRenderClockSource::SetName("DVI");
}

zeBaseOutput::~zeBaseOutput() {
  zeOutputGfx gfx;
  zeOutputStatistics* owner = lock_.Lock([&] {
    modes_.reset();
    audioBuffer_.reset();
    if (statistics_ != nullptr) gfx = TakeGfxLocked();
    return std::exchange(statistics_, nullptr);
  });
  // Outside our lock: the compositor takes its own, and binding takes them the other way round.
  if (owner != nullptr) owner->OutputReleased(this, std::move(gfx));
  FlushDiscardRenderTextureList();
}

void zeBaseOutput::ReleaseResources() {
  // A window's thread may still be taking a picture: the ring leaves under the lock, goes outside it.
  zeRenderTexture* ring = lock_.Lock([this] {
    lastFinished_ = lastTaken_ = nullptr;
    if (started_ == internalBuffer_) started_ = nullptr;
    return std::exchange(internalBuffer_, nullptr);
  });
  delete ring;
}

zeRenderTexture* zeBaseOutput::MakeRing(int width, int height, const char* label, int32_t format, bool shared,
                                        int buffers) {
  renderTextureDesc record = RGBATargetDesc(width, height, buffers);
  record.desc.format = record.desc.uploadFormat = format;
  record.desc.isShared = shared ? 1 : 0;
  return zeRenderTexture::Alloc(device_, &record, label, __LINE__);
}

zeRenderTexture* zeBaseOutput::GetInternalBuffer() {
  if (internalBuffer_ != nullptr) return internalBuffer_;
  ringSize_ = delay_ + kRingSlack;
  internalBuffer_ =
      MakeRing(width_, height_, "zeTexObj::InternalBuffer", PixelFormatOf(bufferFormat_), shared_, ringSize_);
  ResetQueue();
  return internalBuffer_;
}

int zeBaseOutput::GetNumModes() { return modeCount_; }

int32_t zeBaseOutput::ReadbackPixelFormat() const { return texturePixelFormatRGBA; }

bool zeBaseOutput::IsAvailable() const { return available_.load(); }

zeIOMode* zeBaseOutput::GetMode(int index) {
  if (modes_ == nullptr || index < 0 || index >= modeCount_) return nullptr;
  return &modes_[index];
}

int zeBaseOutput::SetMode(int index) {
  zeIOMode* mode = GetMode(index);
  if (mode == nullptr) return -1;
  currentMode_ = index;
  if (!renderAspectSet_ && mode->width != 0 && mode->height != 0) {
    renderAspect_ = static_cast<double>(mode->width) / mode->height;
    renderAspectSet_ = true;
  }
  currentFrameRate_ = mode->frameRate;
  SetDefaultTime(static_cast<int32_t>(1000.0f / mode->frameRate + 0.5f));
  return 0;
}

void zeBaseOutput::Start() {
  SetActive(true);
  frameCounter_ = 0;
}

void zeBaseOutput::Stop() {
  SetActive(false);
  if (externalOwner_ != nullptr) {
    stopping_.store(true);
    stopEvent_.Wait(500);
    stopping_.store(false);
  }
}

bool zeBaseOutput::ShouldRender(long frame, double time) {
  if (!ValidMode()) return true;
  if (pacingStart_ == -1.0) pacingStart_ = time;
  const zeIOMode& mode = modes_[currentMode_];
  const bool interlaced = ze::IsInterlaced(mode.fieldDominance);
  const double rate = interlaced ? mode.frameRate * 2.0 : mode.frameRate;
  const double ahead = static_cast<double>(frameCounter_) / rate - (time - pacingStart_);
  if (ahead < -0.75 || ahead > 0.75) {
    pacingStart_ = time;
    frameCounter_ = 1;
    return true;
  }
  if (ahead > 1.2 / rate && (frame % 2 != 0 || !interlaced)) return false;
  ++frameCounter_;
  return true;
}

void zeBaseOutput::DiscardLocked(zeRenderTexture** buffer) {
  if (*buffer == nullptr) return;
  // A take that times out must not hand out a frame of a ring deleted at the next flush.
  const std::vector<zeTexture*>& frames = (*buffer)->textures;
  zeTexture* held = nullptr;
  for (zeTexture** kept : {&lastFinished_, &lastTaken_}) {
    if (std::find(frames.begin(), frames.end(), *kept) == frames.end()) continue;
    if (kept == &lastTaken_) held = *kept;
    *kept = nullptr;
  }
  discardLock_.Lock([&] {
    discard_.push_back(*buffer);
    if (held != nullptr) heldFrame_ = held;
  });
  if (started_ == *buffer) started_ = nullptr;
  *buffer = nullptr;
}

void zeBaseOutput::ResetInternalBuffer() { DiscardLocked(&internalBuffer_); }
void zeBaseOutput::ResetTmpBuffer() { DiscardLocked(&tmpBuffer_); }

void zeBaseOutput::FlushDiscardRenderTextureList() {
  discardLock_.Lock([this] {
    heldFrame_ = nullptr;
    for (zeRenderTexture* texture : discard_) delete texture;
    discard_.clear();
  });
}

size_t zeBaseOutput::DiscardCount() {
  return discardLock_.Lock([this] { return discard_.size(); });
}

void zeBaseOutput::ResetQueue() {
  publish_.Reset();
  writeIndex_ = 0;
  readIndex_ = 0;
  count_.exchange(0);
}

bool zeBaseOutput::StartRender(int target, zeCOLOR clearColor, bool clear, int frame, const char* label) {
  return lock_.Lock([&]() -> bool {
    if (count_.load() >= ringSize_ - 1) return false;
    currentFrame_ = frame;
    if (needsResize_.exchange(false)) {
      DoResize();
      stripDirty_.store(true);
      ResetInternalBuffer();
      ResetTmpBuffer();
    }
    if (bufferResetRequest_.exchange(0) != 0) {
      ResetInternalBuffer();
      stripDirty_.store(true);
    }
    if (pendingDelay_ != -1) {
      delay_ = pendingDelay_;
      ResetInternalBuffer();
      pendingDelay_ = -1;
    }
    internalBuffer_ = GetInternalBuffer();
    const float colour[4] = {clearColor.r, clearColor.g, clearColor.b, clearColor.a};
    if (target > 0) {
      if (tmpBuffer_ == nullptr) {
        tmpBuffer_ = MakeRing(width_, height_, "zeBaseOutput::TmpBuffer", texturePixelFormatRGBA, false, 2);
        if (tmpBuffer_ == nullptr) return false;
      }
      tmpBuffer_->BeginTargetIndex(target - 1, colour, clear, 0, "BaseOutput - tmpBuffer");
      started_ = tmpBuffer_;
      return true;
    }
    started_ = internalBuffer_;
    if (internalBuffer_ == nullptr) return false;
    // An interlaced frame pairs two ring buffers: an odd frame never starts on an odd slot.
    if (IsInterlaced() && frame % 2 != 0 && writeIndex_ % 2 != 0) {
      count_.fetch_add(1);
      writeIndex_ = (writeIndex_ + 1) % ringSize_;
    }
    return internalBuffer_->BeginTargetIndex(writeIndex_, colour, clear, frame, label);
  });
}

void zeBaseOutput::ClearStarted(zeCOLOR colour) {
  const float levels[4] = {colour.r, colour.g, colour.b, colour.a};
  lock_.Lock([&] {
    if (started_ != nullptr) started_->ClearTarget(levels);
  });
}

void zeBaseOutput::FinishRender(int target, double) {
  if (target > 0) {
    if (tmpBuffer_ == nullptr) return;
    tmpBuffer_->EndTarget(false);
    lastFinished_ = tmpBuffer_->GetTexture(target - 1);
    return;
  }
  if (internalBuffer_ == nullptr) return;
  internalBuffer_->EndTarget(endOfRender_);
  lastFinished_ = internalBuffer_->GetTexture(writeIndex_);
  const int32_t count = count_.load();
  if (count < ringSize_) {
    count_.fetch_add(1);
    writeIndex_ = (writeIndex_ + 1) % ringSize_;
    publish_.Signal();
  } else {
    ZE_ASSERT(false, "m_Count overflow: " + std::to_string(count));
  }
}

bool zeBaseOutput::TakeFrame(int* index) {
  *index = readIndex_;
  readIndex_ = (readIndex_ + 1) % ringSize_;
  count_.fetch_sub(1);
  return true;
}

int zeBaseOutput::GetOutIndex() {
  int index = 0;
  TakeFrame(&index);
  return index;
}

zeTexture* zeBaseOutput::GetTexture(zeGfxDevice* device, int timeoutMs) {
  return lock_.Lock([&] { return GetTextureLocked(device, timeoutMs); });
}

zeTexture* zeBaseOutput::GetTextureLocked(zeGfxDevice* device, int timeoutMs) {
  if (internalBuffer_ == nullptr) return nullptr;
  // The producer publishes while a consumer waits: the lock is given back for the wait.
  lock_.Unlock();
  const bool signalled = publish_.Wait(timeoutMs) == 0;
  lock_.Lock();
  if (internalBuffer_ == nullptr) return nullptr;
  if (!signalled) return device == device_ ? lastTaken_ : nullptr;
  if (count_.load() <= delay_) return nullptr;
  int index = 0;
  while (count_.load() > delay_ + 1 + backlog_) {
    publish_.Wait(timeoutMs);
    TakeFrame(&index);
    if (zeTexture* dropped = internalBuffer_->GetTexture(index); dropped != nullptr && device != nullptr) {
      device->BindTexture(dropped, 0, textureShaderPath2);
      device->UnbindTexture(dropped, 0);
    }
  }
  TakeFrame(&index);
  lastTaken_ = internalBuffer_->GetTexture(index);
  return lastTaken_;
}

void zeBaseOutput::Publish(const std::function<void(zeTexture*)>&) {
  ZE_ASSERT(false, "must be overridden");
}

void zeBaseOutput::Resize(int width, int height) {
  if (width == 0 || height == 0 || (width == width_ && height == height_)) return;
  renderAspect_ = static_cast<double>(width) / height;
  renderAspectSet_ = true;
  pendingWidth_ = width;
  pendingHeight_ = height;
  needsResize_.store(true);
}

double zeBaseOutput::GetRenderAspect() {
  if (!renderAspectSet_ && ValidMode() && modes_[currentMode_].width != 0 && modes_[currentMode_].height != 0) {
    renderAspect_ = static_cast<double>(modes_[currentMode_].width) / modes_[currentMode_].height;
    renderAspectSet_ = true;
  }
  return renderAspect_;
}

bool zeBaseOutput::SetAlphaKeyMode(ScreenAlphaKeyMode mode) {
  if (alphaKeyMode_.load() == mode) return false;
  alphaKeyMode_.exchange(mode);
  stripDirty_.store(true);
  return true;
}

int zeBaseOutput::AddMode(int width, int height, float fps, zeIOFieldDominance dominance) {
  auto grown = std::make_unique<zeIOMode[]>(static_cast<size_t>(modeCount_) + 1);
  for (int i = 0; i < modeCount_; ++i) grown[i] = std::move(modes_[i]);
  zeIOMode& mode = grown[modeCount_];
  mode.width = width;
  mode.height = height;
  mode.frameRate = fps;
  mode.fieldDominance = dominance;
  mode.pixelFormat = kPixelUnknown;
  mode.EnsureName();
  modes_ = std::move(grown);
  return modeCount_++;
}

void zeBaseOutput::UpdateWindowVisibility() {
  if (outputType_ != kOutputTypeDisplay) return;
  if (available_.load() && active_.load() && visible_.load()) {
    ShowSystemWindow();
  } else {
    HideSystemWindow();
  }
}

void zeBaseOutput::DoResize() {
  lock_.Lock([this] {
    width_ = pendingWidth_;
    height_ = pendingHeight_;
    if (ValidMode()) {
      modes_[currentMode_].width = pendingWidth_;
      modes_[currentMode_].height = pendingHeight_;
    }
  });
}

void zeBaseOutput::SetDrawingViewport(zeGfxDevice* device, float x, float y, float w, float h) {
  if (device != nullptr) device->SetViewport(x, y, w, h);
}

void zeBaseOutput::Lock(const std::function<void()>& function) {
  lock_.Lock([&] {
    if (function) function();
  });
  if (!function) throw std::bad_function_call();
}

void zeBaseOutput::SetActive(bool active) {
  if (active_.exchange(active) != active) UpdateWindowVisibility();
}

void zeBaseOutput::SetAvailable(bool available) {
  if (available_.exchange(available) != available) UpdateWindowVisibility();
}

void zeBaseOutput::SetVisible(bool visible) {
  if (visible_.exchange(visible) != visible) UpdateWindowVisibility();
}

void zeBaseOutput::ScaleToDisplay(zeRect<int>* out, const zeRect<int>* in, int count) const {
  for (int i = 0; i < count; ++i) {
    out[i].left = static_cast<int>(static_cast<float>(in[i].left) * displayScale_);
    out[i].top = static_cast<int>(static_cast<float>(in[i].top) * displayScale_);
    out[i].right = static_cast<int>(static_cast<float>(in[i].right) * displayScale_);
    out[i].bottom = static_cast<int>(static_cast<float>(in[i].bottom) * displayScale_);
  }
}

int zeBaseOutput::Width() { return ValidMode() ? modes_[currentMode_].width : width_; }
int zeBaseOutput::Height() { return ValidMode() ? modes_[currentMode_].height : height_; }
float zeBaseOutput::CurFPS() { return ValidMode() ? modes_[currentMode_].frameRate : 60.0f; }
bool zeBaseOutput::IsInterlaced() { return ValidMode() && ze::IsInterlaced(modes_[currentMode_].fieldDominance); }

int zeBaseOutput::InterlaceStyle() {
  return outputType_ == kOutputTypeSDI && ValidMode() && modes_[currentMode_].fieldDominance == kFieldLowerFirst ? 1
                                                                                                                 : 0;
}

void zeBaseOutput::SetRenderAspect(double width, double height) {
  if (width == 0 || height == 0) return;
  renderAspect_ = width / height;
  renderAspectSet_ = true;
}

void zeBaseOutput::ToPublic(zeIODevice* device) {
  device->type = outputType_;
  device->uuid = GetUUID();
  device->name = GetName();
  device->deviceName = GetDeviceName();
  device->manufacturer = manufacturerName;
  device->modelName = modelName;
  device->modeCount = modeCount_;
  device->width = modeCount_ > 0 ? modes_[0].width : 0;
  device->height = modeCount_ > 0 ? modes_[0].height : 0;
  for (int i = 0; i < modeCount_; ++i) device->modes.push_back(modes_[i]);
  device->primary = primary_ != 0;
  device->deviceIndex = deviceIndex_;
  device->keyModes = supportedKeyModes;
}

void zeBaseOutput::SetNumFramesOfDelay(int frames) {
  if (frames < 0 || frames > kMaxDelay) return;
  lock_.Lock([&] {
    if (frames != delay_) pendingDelay_ = frames;
  });
}

void zeBaseOutput::AllocateAudioBuffer(int bytes) {
  audioBuffer_.reset(bytes > 0 ? new uint8_t[static_cast<size_t>(bytes)]() : nullptr);
}

void zeBaseOutput::Bind(zeGfxDevice* device, zeOutputStatistics* statistics, int outputIndex) {
  zeOutputGfx gfx;
  zeOutputStatistics* previous = lock_.Lock([&] {
    if (statistics_ != nullptr && statistics_ != statistics) gfx = TakeGfxLocked();
    device_ = device;
    outputIndex_ = outputIndex;
    bound_ = device != nullptr;
    return std::exchange(statistics_, statistics);
  });
  if (previous == statistics) return;
  if (previous != nullptr) previous->OutputReleased(this, std::move(gfx));
  if (statistics != nullptr) statistics->OutputBound(this);
}

zeOutputGfx zeBaseOutput::Detach() {
  return lock_.Lock([this] {
    zeOutputGfx gfx = TakeGfxLocked();
    device_ = nullptr;
    statistics_ = nullptr;
    bound_ = false;
    return gfx;
  });
}

zeOutputGfx zeBaseOutput::TakeGfxLocked() {
  zeOutputGfx gfx;
  gfx.rings = discardLock_.Lock([this] {
    heldFrame_ = nullptr;
    return std::exchange(discard_, std::vector<zeRenderTexture*>{});
  });
  for (zeRenderTexture** ring : {&internalBuffer_, &tmpBuffer_}) {
    if (*ring != nullptr) gfx.rings.push_back(std::exchange(*ring, nullptr));
  }
  if (ownsReadbackTarget_ && readbackTarget_ != nullptr) gfx.rings.push_back(std::exchange(readbackTarget_, nullptr));
  if (readbackStrip_) gfx.readbackStrip = std::exchange(strip_, nullptr);
  readbackStrip_ = false;
  lastFinished_ = lastTaken_ = nullptr;
  ResetQueue();
  return gfx;
}

void zeBaseOutput::SetOutputSize(int width, int height) {
  lock_.Lock([&] {
    width_ = width;
    height_ = height;
  });
}

bool zeBaseOutput::PairedShouldRender(long frame, double time) {
  const bool render = zeBaseOutput::ShouldRender(frame, time);
  if (!IsInterlaced()) return render;
  // After every frame the base skips, one more call is skipped, so the fields stay paired.
  if (renderSkip_) {
    if (render) --frameCounter_;
    renderSkip_ = false;
    return false;
  }
  if (render) return true;
  renderSkip_ = true;
  return false;
}

void zeBaseOutput::PairedFinishRender(int target, double time) {
  if (target > 0) {
    zeBaseOutput::FinishRender(target, time);
    return;
  }
  if (!internalBuffer_) return;
  const bool interlaced = IsInterlaced();
  const int32_t limit = ringSize_ - (interlaced ? 2 : 1);
  internalBuffer_->EndTarget(false);
  if (interlaced && fieldPair_) {
    fieldPair_ = false;
    return;
  }
  if (count_.load() != limit) {
    count_.fetch_add(1);
    writeIndex_ = (writeIndex_ + 1) % ringSize_;
  } else if (interlaced) {
    // The ring keeps its slot (overwritten next time), and the pair's second field with it.
    fieldPair_ = true;
  }
}

bool zeBaseOutput::PairedNeedsReadback(long frame) {
  if (!IsInterlaced()) return count_.load() >= 1;
  return frame % 2 != 0 && count_.load() >= 2;
}

void zeBaseOutput::MakeReadbackTarget(const char* label) {
  delete std::exchange(readbackTarget_, nullptr);
  ownsReadbackTarget_ = true;
  if (device_ == nullptr) return;
  renderTextureDesc record = RGBATargetDesc(IsYUV2() ? Width() / 2 : Width(), Height());
  if (record.desc.width > 0 && record.desc.height > 0) {
    readbackTarget_ = zeRenderTexture::Alloc(device_, &record, label, __LINE__);
  }
}
