#include "zeapi/input/zeInputRendererGL.h"

#include <pthread.h>

#include <cstring>
#include <string>

#include "zeapi/gfx/device/RGBATargetDesc.h"
#include "zeapi/gfx/device/uploadProps.h"
#include "zeapi/gfx/device/zeGfxDevice.h"
#include "zeapi/gfx/device/zeGfxObjectFactory.h"
#include "zeapi/gfx/device/zeRenderTexture.h"
#include "zeapi/gfx/device/zeTexture.h"
#include "zeapi/gfx/gl/zeGLContext.h"
#include "zeapi/gfx/gl/zeGfxDeviceGL.h"
#include "zeapi/gfx/gl/zeTextureGL.h"
#include "zeapi/gfx/shader/zeInputConversion.h"
#include "zeapi/gfx/shader/zeInputShader.h"
#include "zeapi/input/zeBaseAVInput.h"

namespace {

constexpr int kRingSize = 3;
constexpr int kMaxReady = 2;

struct UploadShape {
  int32_t code;
  int32_t kind;
  bool alpha;
};

// Each format's bytes as the conversion reads them: 3 carries B,G,R,A and 4 R,G,B,A, and a V4L2
// RGB24 frame R,G,B.
bool ShapeOf(int format, UploadShape* shape) {
  switch (format) {
    case kPixelYUY2: *shape = {kUploadYUYV, kUploadKindPacked422, false}; return true;
    case kPixelUYVY: *shape = {kUploadUYVY, kUploadKindPacked422, false}; return true;
    case kPixelRGB24: *shape = {kUploadRGBX, kUploadKindRGB2, false}; return true;
    case kPixelRGBA32: *shape = {kUploadBGRA, kUploadKindRGB, true}; return true;
    case kPixelBGRA32: *shape = {kUploadRGBA, kUploadKindRGB, true}; return true;
    case kPixelYUVA: *shape = {kUploadYUVA, kUploadKindPacked422Alpha, true}; return true;
    default: return false;
  }
}

bool IsPacked422(int format) { return format == kPixelYUY2 || format == kPixelUYVY || format == kPixelYUVA; }

zeTexture* MakeUploadTexture(zeGfxDevice* device, int width, int height, int pitch, int32_t pixelFormat) {
  textureDesc desc;
  desc.width = width;
  desc.height = height;
  desc.pitch = pitch;
  desc.size = pitch * height;
  desc.format = desc.uploadFormat = pixelFormat;
  desc.access = textureAccessDynamic;
  desc.sampleMode = 1;
  desc.canCache = 0;
  return device->CreateTexture(&desc, 0, __FILE__, __LINE__);
}

void UploadInto(zeGfxDevice* device, zeTexture* texture, const uint8_t* data, int rowBytes) {
  device->BindTexture(texture, 0, textureShaderPath3);
  texture->Upload(data, texture->desc.width, texture->desc.height, rowBytes);
  texture->UnbindUnit(0);
}

bool IsOpenGL(zeGfxDevice* device) {
  return device != nullptr && device->factory != nullptr && device->factory->GetDeviceType() == kGfxDeviceOpenGL;
}

}  // namespace

zeInputRendererGL::zeInputRendererGL(zeGfxDevice* device) : device_(device) {}

zeInputRendererGL::~zeInputRendererGL() {
  if (destroyNotify_) {
    try {
      destroyNotify_(this);
    } catch (...) {
    }
  }
  StopUploadThread();
  DeleteUploadObjects();
  FreeResampler();
}

void zeInputRendererGL::SetVideoInput(zeBaseInput* input) {
  zeBaseInput* old = videoInput_.load();
  if (input == old) return;
  if (old != nullptr) old->RemoveRenderer(this);
  {
    std::lock_guard guard(videoInputLock_);
    videoInput_.store(input);
  }
  StopUploadThread();
  if (input == nullptr) return;
  if (IsOpenGL(device_)) {
    std::lock_guard lock(pendingLock_);
    stop_ = false;
    pendingFull_ = false;
    uploadThread_ = std::thread([this, name = input->GetName()] {
      // The kernel keeps 15 bytes of a thread's name.
      const std::string label = name.substr(0, 4) + " GPU Upload";
      pthread_setname_np(pthread_self(), label.c_str());
      UploadLoop();
    });
  }
  input->AddRenderer(this);
}

zeBaseInput* zeInputRendererGL::GetAudioInput() { return audioInput_.load(); }
zeBaseInput* zeInputRendererGL::GetVideoInput() { return videoInput_.load(); }

std::string zeInputRendererGL::GetVideoInputName() {
  zeBaseInput* input = videoInput_.load();
  return input != nullptr ? input->GetName() : std::string();
}

zeBaseInput* zeInputRendererGL::LockVideoInput() {
  videoInputLock_.lock();
  return videoInput_.load();
}

void zeInputRendererGL::UnlockVideoInput() { videoInputLock_.unlock(); }

int zeInputRendererGL::GetInputType() {
  zeBaseInput* input = videoInput_.load();
  return input != nullptr ? static_cast<int>(input->GetType()) : 0;
}

int zeInputRendererGL::GetFieldDominance() {
  auto* input = dynamic_cast<zeBaseAVInput*>(videoInput_.load());
  return input != nullptr ? static_cast<int>(input->ActiveFieldDominance()) : -1;
}

int zeInputRendererGL::GetFieldOrder() { return GetFieldDominance(); }

int zeInputRendererGL::ReadyCount() {
  std::lock_guard lock(ringLock_);
  return readyCount_;
}

void zeInputRendererGL::QueueVideoFrame(zeBaseInput* input, const uint8_t* data, int width, int height, int stride,
                                        zeIOPixelFormat format, int, bool bottomUp) {
  if (input != videoInput_.load() || data == nullptr || width <= 0 || height <= 0 || stride <= 0) return;
  frameWidth_.store(width);
  frameHeight_.store(height);
  std::lock_guard lock(pendingLock_);
  // The previous frame has not been taken: this one is dropped, the capture thread never waits.
  if (stop_ || pendingFull_) return;
  size_t bytes = static_cast<size_t>(stride) * static_cast<size_t>(height);
  if (format == kPixelYUVA) bytes += static_cast<size_t>(stride / 2) * static_cast<size_t>(height);
  pending_.bytes.assign(data, data + bytes);
  pending_.width = width;
  pending_.height = height;
  pending_.stride = stride;
  pending_.format = format;
  pending_.bottomUp = bottomUp;
  pendingFull_ = true;
  pendingChanged_.notify_all();
}

bool zeInputRendererGL::RunOnUploadThread(const std::function<void(zeGfxDevice*)>& work) {
  std::unique_lock lock(pendingLock_);
  if (stop_ || !uploadThread_.joinable()) return false;
  bool done = false;
  work_.push_back([&](zeGfxDevice* device) {
    work(device);
    std::lock_guard finished(pendingLock_);
    done = true;
    pendingChanged_.notify_all();
  });
  pendingChanged_.notify_all();
  // The upload thread takes the work in turn; it needs no clock.
  pendingChanged_.wait(lock, [&] { return done || stop_; });
  return done;
}

void zeInputRendererGL::UploadLoop() {
  // Its buffer and the pending one take turns: the capture thread copies the next frame into the one
  // this loop converted last.
  PendingFrame frame;
  for (;;) {
    bool taken = false;
    std::vector<std::function<void(zeGfxDevice*)>> work;
    {
      std::unique_lock lock(pendingLock_);
      pendingChanged_.wait(lock, [this] { return stop_ || pendingFull_ || !work_.empty(); });
      if (stop_) break;
      if (pendingFull_) {
        // Taken: the capture thread may hand over the next frame while this one is converted.
        frame.bytes.swap(pending_.bytes);
        frame.width = pending_.width, frame.height = pending_.height, frame.stride = pending_.stride;
        frame.format = pending_.format, frame.bottomUp = pending_.bottomUp;
        pendingFull_ = false;
        taken = true;
      }
      work.swap(work_);
    }
    if (uploadDevice_ == nullptr) {
      uploadDevice_ = device_->Clone();
    } else {
      MakeContextCurrent(static_cast<zeGfxDeviceGL*>(uploadDevice_)->GetContext());
    }
    if (taken && !frame.bytes.empty()) CreateVideoTexture(frame);
    for (auto& item : work) item(uploadDevice_);
  }
  std::vector<std::function<void(zeGfxDevice*)>> left;
  {
    std::lock_guard lock(pendingLock_);
    left.swap(work_);
  }
  for (auto& item : left) item(uploadDevice_);
  MakeContextCurrent(nullptr);
}

void zeInputRendererGL::StopUploadThread() {
  {
    std::lock_guard lock(pendingLock_);
    stop_ = true;
    pendingChanged_.notify_all();
  }
  if (uploadThread_.joinable()) uploadThread_.join();
}

void zeInputRendererGL::DeleteRetiredTargets(bool all) {
  if (retiredTargets_.empty()) return;
  if (!all) {
    std::lock_guard lock(ringLock_);
    if (!targetTakenOver_) return;
  }
  for (zeRenderTexture* target : retiredTargets_) delete target;
  retiredTargets_.clear();
}

bool zeInputRendererGL::PrepareConversion(const PendingFrame& frame, int dominance) {
  UploadShape shape{};
  if (!ShapeOf(frame.format, &shape)) return false;
  const int alphaType = alphaType_.load();
  bool changed = false;
  if (!shader_ || frame.format != shaderFormat_ || dominance != shaderDominance_ || alphaType != shaderAlphaType_) {
    uploadProps props;
    props.planeCount = frame.format == kPixelYUVA ? 2 : 1;
    props.formatCode = shape.code;
    props.formatKind = shape.kind;
    props.chromaWidthScale = IsPacked422(frame.format) ? 0.5f : 1.0f;
    props.hasAlpha = shape.alpha;
    props.alphaType = alphaType;
    shader_.reset(zeInputShader::Alloc(uploadDevice_));
    if (!shader_) return false;
    shader_->pixelExact = true;
    const bool interlaced = dominance == kFieldLowerFirst || dominance == kFieldUpperFirst ||
                            dominance == kFieldSegmentedFrame;
    shader_->Create(&props, interlaced && dominance != kFieldSegmentedFrame, 0, zeCOLOR{}, false);
    shaderFormat_ = frame.format, shaderDominance_ = dominance, shaderAlphaType_ = alphaType;
    changed = true;
  }
  DeleteRetiredTargets(false);
  if (!target_ || changed || frame.width != convertedWidth_ || frame.height != convertedHeight_ ||
      frame.bottomUp != convertedBottomUp_) {
    if (target_) {
      // The render thread may be showing a picture of the old target: it stays until a picture of the
      // new one is taken, and the frames waiting in it (of the old shape) are dropped.
      retiredTargets_.push_back(target_);
      std::lock_guard lock(ringLock_);
      DropWaitingFrames();
      targetTakenOver_ = false;
    }
    renderTextureDesc record = RGBATargetDesc(frame.width, frame.height, 2 * kRingSize, false);
    target_ = zeRenderTexture::Alloc(uploadDevice_, &record, __FILE__, __LINE__);
    if (!target_) return false;
    delete scratch_;
    renderTextureDesc fields = RGBATargetDesc(frame.width, frame.height, 2, false);
    scratch_ = zeRenderTexture::Alloc(uploadDevice_, &fields, __FILE__, __LINE__);
    if (!scratch_) return false;
    convertedWidth_ = frame.width, convertedHeight_ = frame.height, convertedBottomUp_ = frame.bottomUp;
    changed = true;
  }
  if (!conversion_) conversion_ = std::make_unique<zeInputConversion>(uploadDevice_);
  if (changed || !uploads_[0]) {
    for (zeTexture*& texture : uploads_) {
      delete texture;
      if (IsPacked422(frame.format)) {
        texture = MakeUploadTexture(uploadDevice_, frame.width / 2, frame.height, frame.width * 2,
                                    texturePixelFormatRGBA);
      } else if (frame.format == kPixelRGB24) {
        texture = MakeUploadTexture(uploadDevice_, frame.width, frame.height, frame.width * 3, texturePixelFormatRGB);
      } else {
        texture = MakeUploadTexture(uploadDevice_, frame.width, frame.height, frame.width * 4,
                                    texturePixelFormatRGBA);
      }
    }
    for (zeTexture*& texture : alphaUploads_) {
      delete texture;
      texture = frame.format == kPixelYUVA
                    ? MakeUploadTexture(uploadDevice_, frame.width, frame.height, frame.width, texturePixelFormatR8)
                    : nullptr;
    }
  }
  return uploads_[0] != nullptr;
}

void zeInputRendererGL::CreateVideoTexture(const PendingFrame& frame) {
  {
    std::lock_guard lock(ringLock_);
    // The ring never overwrites a frame that may still be shown.
    if (readyCount_ >= kMaxReady) return;
  }
  const int dominance = GetFieldDominance();
  if (!PrepareConversion(frame, dominance)) return;
  const int toggle = uploadToggle_;
  uploadToggle_ ^= 1;
  zeTexture* planes[2] = {uploads_[toggle], alphaUploads_[toggle]};
  const int planeCount = frame.format == kPixelYUVA ? 2 : 1;
  UploadInto(uploadDevice_, planes[0], frame.bytes.data(), frame.stride);
  if (planeCount == 2 && planes[1] != nullptr) {
    UploadInto(uploadDevice_, planes[1], frame.bytes.data() + static_cast<size_t>(frame.stride) * frame.height,
               frame.stride / 2);
  }
  int write = 0;
  {
    std::lock_guard lock(ringLock_);
    write = writeIndex_;
  }
  bool published = false;
  int fields = 1;
  switch (dominance) {
    case -1:
    case kFieldProgressive:
    case kFieldSegmentedFrame:
      published = conversion_->Draw(shader_.get(), planes, planeCount, nullptr, scratch_, 0, 0, 0.0f);
      break;
    case kFieldLowerFirst:
      conversion_->Draw(shader_.get(), planes, planeCount, nullptr, scratch_, 0, 1, 0.0f);
      published = conversion_->Draw(shader_.get(), planes, planeCount, nullptr, scratch_, 1, 0, 0.0f);
      fields = 2;
      break;
    case kFieldUpperFirst:
      conversion_->Draw(shader_.get(), planes, planeCount, nullptr, scratch_, 0, 0, 0.0f);
      published = conversion_->Draw(shader_.get(), planes, planeCount, nullptr, scratch_, 1, 1, 0.0f);
      fields = 2;
      break;
    default: break;
  }
  for (int field = 0; published && field < fields; ++field) {
    auto* into = static_cast<zeTextureGL*>(target_->GetTexture(2 * write + field));
    published = into != nullptr && into->CopyFrom(static_cast<zeTextureGL*>(scratch_->GetTexture(field)));
  }
  if (!published) return;
  std::lock_guard lock(ringLock_);
  firstFields_[static_cast<size_t>(write)] = target_->GetTexture(2 * write);
  secondFields_[static_cast<size_t>(write)] = target_->GetTexture(2 * write + 1);
  ++readyCount_;
  writeIndex_ = (writeIndex_ + 1) % kRingSize;
  converted_.fetch_add(1);
}

zeTexture* zeInputRendererGL::GetVideoTexture(int request, int* width, int* height) {
  if (!videoEnabled_) return nullptr;
  zeBaseInput* input = videoInput_.load();
  const auto report = [&](zeTexture* texture) {
    if (width != nullptr) *width = texture != nullptr ? texture->desc.width : 0;
    if (height != nullptr) *height = texture != nullptr ? texture->desc.height : 0;
    return texture;
  };
  if (input == nullptr || !input->HasSignal()) {
    {
      // Pictures from before the signal went must not come back when it returns.
      std::lock_guard lock(ringLock_);
      DropWaitingFrames();
      currentTexture_ = pendingSecondField_ = nullptr;
      targetTakenOver_ = true;
    }
    if (noSignal_ == nullptr && device_ != nullptr) {
      std::vector<uint8_t> clear(static_cast<size_t>(kNoSignalSize) * kNoSignalSize * 4, 0);
      textureDesc desc;
      desc.width = desc.height = kNoSignalSize;
      desc.pitch = kNoSignalSize * 4;
      desc.size = desc.pitch * kNoSignalSize;
      desc.format = desc.uploadFormat = texturePixelFormatRGBA;
      desc.buffer = clear.data();
      desc.canCache = 0;
      noSignal_ = device_->CreateTexture(&desc, 0, __FILE__, __LINE__);
    }
    return report(noSignal_);
  }
  if (request == lastRequest_) return report(currentTexture_);
  lastRequest_ = request;
  const int dominance = GetFieldDominance();
  if (request % 2 == 0 && dominance != kFieldProgressive) {
    generation_.fetch_add(1);
    if (pendingSecondField_ != nullptr) {
      currentTexture_ = pendingSecondField_;
      pendingSecondField_ = nullptr;
      return report(currentTexture_);
    }
    zeTexture* last = currentTexture_;
    currentTexture_ = nullptr;
    report(last);
    return nullptr;
  }
  std::lock_guard lock(ringLock_);
  // No frame waits: the current picture is shown again.
  if (readyCount_ == 0) return report(currentTexture_);
  generation_.fetch_add(1);
  targetTakenOver_ = true;
  currentTexture_ = firstFields_[static_cast<size_t>(readIndex_)];
  pendingSecondField_ = dominance != kFieldProgressive ? secondFields_[static_cast<size_t>(readIndex_)] : nullptr;
  readIndex_ = (readIndex_ + 1) % kRingSize;
  --readyCount_;
  return report(currentTexture_);
}

void zeInputRendererGL::DeleteUploadObjects() {
  if (uploadDevice_ == nullptr && noSignal_ == nullptr) return;
  if (uploadDevice_ == nullptr && !IsOpenGL(device_)) {
    delete noSignal_;
    noSignal_ = nullptr;
    return;
  }
  // The conversion's framebuffers and quad belong to the upload context: they go on it (the shared
  // textures may go on any context of the group).
  std::thread([this] {
    zeGLContextObj* context = uploadDevice_ != nullptr
                                  ? static_cast<zeGfxDeviceGL*>(uploadDevice_)->GetContext()
                                  : CloneContext(static_cast<zeGfxDeviceGL*>(device_)->GetContext());
    MakeContextCurrent(context);
    shader_.reset();
    conversion_.reset();
    DeleteRetiredTargets(true);
    delete target_;
    target_ = nullptr;
    delete scratch_;
    scratch_ = nullptr;
    for (zeTexture*& texture : uploads_) delete texture, texture = nullptr;
    for (zeTexture*& texture : alphaUploads_) delete texture, texture = nullptr;
    delete noSignal_;
    noSignal_ = nullptr;
    delete uploadDevice_;
    uploadDevice_ = nullptr;
    MakeContextCurrent(nullptr);
    DestroyContext(context);
  }).join();
  std::lock_guard lock(ringLock_);
  DropWaitingFrames();
  currentTexture_ = pendingSecondField_ = nullptr;
}

void zeInputRendererGL::DropWaitingFrames() {
  firstFields_ = {};
  secondFields_ = {};
  readyCount_ = 0;
  readIndex_ = writeIndex_;
}

void zeInputRendererGL::ReleaseGpuObjects() {
  StopUploadThread();
  DeleteUploadObjects();
}

void zeInputRendererGL::ClearContext() {}
