#pragma once
// Base of every place a composed frame goes: its video modes, the publish ring into which the
// compositor renders frame after frame (with a delay line on the consumer side), the strip that
// draws or converts a frame, and the window state flags of display outputs. It is also a clock
// source: an output whose device takes frames at its own pace signals each one.
#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "zeapi/base/zeCountingEvent.h"
#include "zeapi/base/zeCriticalSection.h"
#include "zeapi/base/zeEnums.h"
#include "zeapi/clock/zeRenderClock.h"
#include "zeapi/clock/zeRenderClockSource.h"
#include "zeapi/public/zeExport.h"
#include "zeapi/public/zeCOLOR.h"
#include "zeapi/gfx/zeGfxObjectGarbageCollector.h"
#include "zeapi/output/zeOutputTypes.h"

struct zeDeviceSchedulerKind;
class zeGfxDevice;
class zePrimitive;
class zeRenderTexture;
class zeTexture;

class zeBaseOutput : public zeGfxGarbageCollectable, public zeRenderClockSource {
 public:
  static constexpr int32_t kMaxDelay = 60;
  static constexpr int32_t kRingSlack = 6;
  static constexpr int kDrawWaitMs = 16;

  zeBaseOutput();
  ~zeBaseOutput() override;

  // Garbage collection.
  void SetIsInGarbageCollection() override {}
  void ReleaseGfxResources() override {}
  void ReleaseResources() override;
  bool IsReadyForRelease() override { return true; }

  virtual zeRenderTexture* GetInternalBuffer();
  virtual int GetNumModes();
  virtual zeIOMode* GetMode(int index);
  virtual int SetMode(int index);
  // An output that takes a mode record of its own (not one of its list) answers true.
  virtual bool SetPendingMode(const zeIOMode& /*mode*/, bool /*immediate*/) { return false; }
  virtual void Invalidate() {}
  virtual void GetBytes(void** out) { *out = nullptr; }
  virtual void Start();
  virtual void Stop();
  virtual void Pause() {}
  virtual bool ShouldRender(long frame, double time);
  virtual void FinishRender(int target, double time);
  // The output's own statistics overlay, drawn into the frame being rendered; most have none.
  virtual void DrawStats(double /*internalFps*/, double /*now*/) {}
  virtual bool NeedsReadback(long) { return false; }
  // What the compositor asks of the output; the answers are its kind's unless the class differs.
  static zeOutputKindTraits KindTraits(int32_t kind);
  virtual bool NeedsHostReadback() const { return KindTraits(outputType_).hostReadback; }
  virtual bool TakesHostFrames() const { return KindTraits(outputType_).takesHostFrames; }
  virtual bool CanProvideFrameClock() const { return KindTraits(outputType_).frameClock; }
  virtual bool RestartsOnModeChange() const { return KindTraits(outputType_).restartOnModeChange; }
  virtual bool SetsModeOnStart() const { return KindTraits(outputType_).modeOnStart; }
  virtual bool SkipsFramesWhileBacklogged() const { return KindTraits(outputType_).skipWhileBacklogged; }
  virtual const char* LabelPrefix() const { return KindTraits(outputType_).label; }
  virtual void ReadbackRender(zeTexture* readbackTexture);
  // A frame read back for this output (mapped pixels of `texture`), on the readback thread. True
  // when the output keeps the buffer: it gives it back to `owner` once done with the pixels.
  virtual bool PublishFrame(void* /*data*/, zeTexture* /*texture*/, zeReadbackOwner* /*owner*/) { return false; }
  // The scheduler kind of an output whose device takes its frames at its own pace from a ring of its
  // own (the readback hands them to the scheduler, not to PublishFrame); null for the others.
  virtual const zeDeviceSchedulerKind* SchedulerKind() const { return nullptr; }
  // Gives back at once every readback buffer kept (the readback frees or reuses them next).
  virtual void ReturnReadbacks() {}
  // The byte order the readback reads the converted picture in.
  virtual int32_t ReadbackPixelFormat() const;
  virtual bool Draw(zeGfxDevice* device, float x, float y, float w, float h, std::optional<zeCOLOR> clear);
  virtual void Draw(float x, float y, float w, float h);
  // That draw on the output's own device; false when there was no frame to draw.
  bool DrawOnOwnDevice(float x, float y, float w, float h);
  virtual void Publish(const std::function<void(zeTexture*)>& publish);
  virtual void Resize(int width, int height);
  virtual double GetRenderAspect();
  virtual void ShowIdentificationOverlay() {}
  virtual void HideIdentificationOverlay() {}
  virtual bool SetAlphaKeyMode(ScreenAlphaKeyMode mode);
  virtual void SetDeviceProps(std::weak_ptr<const IDisplayDeviceProps>) {}
  virtual int AddMode(int width, int height, float fps, zeIOFieldDominance dominance);
  virtual void SetupWindow(const zeRenderInterfaceOptions&) {}
  virtual void SetWindowFrame(const zeRect<float>*) {}
  virtual void RenderPreview(void*, int, int) {}
  virtual void UpdateWindowVisibility();
  virtual void ShowSystemWindow() {}
  virtual void HideSystemWindow() {}
  virtual void DoResize();
  virtual void SetDrawingViewport(zeGfxDevice* device, float x, float y, float w, float h);
  virtual bool UpdateStripIfNeeded(int width, int height, bool interlaced, bool yuv, ScreenAlphaKeyMode mode,
                                   zeGfxDevice* device);

  // The lock serialising the ring, the size and the drawing paths.
  void Lock(const std::function<void()>& function);
  zeCriticalSection& GetLock() { return lock_; }

  bool HasWindow() const { return window_ != nullptr; }
  bool IsActive() const { return active_.load(); }
  // The one member the core imports by name.
  ZE_EXPORT bool IsAvailable() const;
  bool IsVisible() const { return visible_.load(); }
  void SetActive(bool active);
  void SetAvailable(bool available);
  void SetVisible(bool visible);

  void SetDisplayScale(float scale) { displayScale_ = scale; }
  float GetDisplayScale() const { return displayScale_; }
  void ScaleToDisplay(zeRect<int>* out, const zeRect<int>* in, int count) const;
  void SetExternalOwner(void* owner) { externalOwner_ = owner; }
  // Set while the display thread already runs, which reads it every frame.
  void SetRenderClock(zeRenderClock* clock) { renderClock_.store(clock, std::memory_order_release); }
  zeRenderClock* GetRenderClock() const { return renderClock_.load(std::memory_order_acquire); }
  void SetColorProfile(zeColorProfile profile) { colorProfile_ = profile; }
  void SetIsShared(bool shared) { shared_ = shared; }
  bool NeedsResize() const { return needsResize_.load(); }
  void SetNeedsResize() { needsResize_.store(true); }
  virtual void DestroyWindow() {}
  ScreenAlphaKeyMode GetAlphaKeyMode() const { return alphaKeyMode_.load(); }
  bool IsYUV2() const { return alphaKeyMode_.load() == kAlphaKeyNone; }

  int Width();
  int Height();
  // The size of the textures the frames are drawn into (set before the first frame, and by a
  // resize at the start of a frame).
  int RenderTargetWidth() const { return width_; }
  int RenderTargetHeight() const { return height_; }
  float CurFPS();
  bool IsInterlaced();
  int InterlaceStyle();
  void SetRenderAspect(double width, double height);
  void ToPublic(zeIODevice* device);

  void SetNumFramesOfDelay(int frames);
  int GetNumFramesOfDelay() { return lock_.Lock([this] { return delay_; }); }
  int GetRingSize() { return lock_.Lock([this] { return ringSize_; }); }
  void ResetQueue();
  void ResetInternalBuffer();
  void ResetTmpBuffer();
  void FlushDiscardRenderTextureList();
  // Draws one frame through the window strip; true when the strip was made anew for its size.
  bool DrawFrame(zeGfxDevice* device, zeTexture* texture, float x, float y, float w, float h,
                 std::optional<zeCOLOR> clear);
  size_t DiscardCount();
  void RequestBufferReset() { bufferResetRequest_.store(1); }

  bool StartRender(int target, zeCOLOR clearColor, bool clear, int frame, const char* label);
  // Clears the target the last StartRender began (asked not to clear it) to `colour`.
  void ClearStarted(zeCOLOR colour);
  zeTexture* GetTexture(zeGfxDevice* device, int timeoutMs);
  zeTexture* GetTextureLocked(zeGfxDevice* device, int timeoutMs);
  int GetOutIndex();
  int32_t GetPendingCount() const { return count_.load(); }
  zeTexture* GetLastFinishedTexture() const { return lastFinished_; }
  void AllocateAudioBuffer(int bytes);
  void* GetAudioBuffer() const { return audioBuffer_.get(); }

  // Binding by the compositor.
  void Bind(zeGfxDevice* device, zeOutputStatistics* statistics, int outputIndex);
  // Unbinds the output and gives up the device's objects it holds to the caller.
  zeOutputGfx Detach();
  zeGfxDevice* GetDevice() const { return device_; }
  int GetOutputIndex() const { return outputIndex_; }
  bool IsBound() const { return bound_; }
  void SetOutputSize(int width, int height);
  int32_t GetOutputType() const { return outputType_; }
  // Which of its finder's devices the output drives; -1 when no finder made it.
  int32_t GetDeviceIndex() const { return deviceIndex_; }
  int GetCurrentModeIndex() const { return currentMode_; }
  void SetPrimary(bool primary) { primary_ = primary ? 1 : 0; }
  bool IsPrimary() const { return primary_ != 0; }
  void SetWindowOrigin(int x, int y) { windowX_ = x, windowY_ = y; }
  // What a monitor gives the display output that shows on it.
  void SetMonitorGeometry(int x, int y, int width, int height, bool primary) {
    windowX_ = x, windowY_ = y;
    width_ = width, height_ = height;
    primary_ = primary ? 1 : 0;
    outputType_ = kOutputTypeDisplay;
  }
  int GetWindowX() const { return windowX_; }
  int GetWindowY() const { return windowY_; }
  void SetBufferFormat(int32_t format) { bufferFormat_ = format; }
  void SetWaitForFrame(bool wait) { waitForFrame_ = wait; }
  // A consumer that takes the newest frame (beyond the delay) drops every older one at each take: a
  // render view's picture is then the frame whose time the players report, not one a frame or two older.
  void SetTakesNewestFrame(bool newest) {
    lock_.Lock([&] { backlog_ = newest ? 0 : kConsumerBacklog; });
  }
  zeCountingEvent& VerticalBlankEvent() { return verticalBlank_; }
  zePrimitive* GetStrip() const { return strip_; }
  bool IsStripDirty() const { return stripDirty_.load(); }
  void SetReadbackTarget(zeRenderTexture* target) { readbackTarget_ = target; }
  std::string modelName;
  std::string manufacturerName;
  std::vector<std::pair<int32_t, int32_t>> supportedKeyModes;

 protected:
  zeRenderTexture* MakeRing(int width, int height, const char* label, int32_t format, bool shared, int buffers);
  bool TakeFrame(int* index);
  void DiscardLocked(zeRenderTexture** buffer);
  zeOutputGfx TakeGfxLocked();
  void LoadStrip(zeGfxDevice* device, const char* shader, const char* define, const float vertices[20]);
  bool ValidMode() { return modes_ != nullptr && currentMode_ >= 0 && currentMode_ < modeCount_; }
  // Pacing of the outputs whose readback weaves two frames into one interlaced picture (NDI, SDI):
  // the frames are skipped, kept and read back in pairs.
  bool PairedShouldRender(long frame, double time);
  void PairedFinishRender(int target, double time);
  bool PairedNeedsReadback(long frame);
  // The target the readback conversion draws into, made anew on the output's device (half as wide
  // for 4:2:2); the output owns it.
  void MakeReadbackTarget(const char* label);

  std::atomic<bool> active_{false};
  std::atomic<bool> available_{false};
  std::atomic<bool> visible_{false};
  bool shared_ = true;
  std::vector<zeRenderTexture*> discard_;
  zeCriticalSection discardLock_;
  std::atomic<ScreenAlphaKeyMode> alphaKeyMode_{kAlphaKeyNone};
  zeCriticalSection lock_;
  int32_t ringSize_ = kRingSlack;
  int32_t delay_ = 0;
  int32_t pendingDelay_ = -1;
  int32_t outputType_ = kOutputTypeNone;
  int32_t modeCount_ = 0;
  zeCountingEvent verticalBlank_;
  zeRenderTexture* internalBuffer_ = nullptr;
  zeRenderTexture* readbackTarget_ = nullptr;
  zeRenderTexture* tmpBuffer_ = nullptr;
  // The ring the last StartRender began a target of.
  zeRenderTexture* started_ = nullptr;
  zeTexture* lastFinished_ = nullptr;
  zeTexture* lastTaken_ = nullptr;
  // The last frame a window drew from a ring since discarded: drawn again until the new ring has a
  // frame, so a resize shows no background in between. Lives on the discard list; guarded by
  // discardLock_ and forgotten when the list is flushed.
  zeTexture* heldFrame_ = nullptr;
  bool endOfRender_ = true;
  int32_t currentFrame_ = 0;
  zeOutputStatistics* statistics_ = nullptr;
  int32_t outputIndex_ = 0;
  bool bound_ = false;
  bool waitForFrame_ = true;
  // The frames a consumer leaves in the ring behind the one it takes, beyond the delay.
  static constexpr int32_t kConsumerBacklog = 1;
  int32_t backlog_ = kConsumerBacklog;
  std::unique_ptr<zeIOMode[]> modes_;
  int32_t currentMode_ = 0;
  std::atomic<int32_t> bufferResetRequest_{0};
  zeGfxDevice* device_ = nullptr;
  int32_t windowX_ = 0;
  int32_t windowY_ = 0;
  int32_t width_ = 0;
  int32_t height_ = 0;
  int32_t primary_ = 0;
  int32_t deviceIndex_ = -1;
  // Counted by the thread that renders the output, reset by a start on the caller's.
  std::atomic<int64_t> frameCounter_{0};
  double pacingStart_ = -1.0;
  int32_t writeIndex_ = 0;
  int32_t readIndex_ = 0;
  zeCountingEvent publish_;
  std::atomic<int32_t> count_{0};
  zePrimitive* strip_ = nullptr;
  // Made by ReadbackRender on the render thread: the compositor deletes it, not a drawing thread.
  bool readbackStrip_ = false;
  bool renderSkip_ = false;
  bool fieldPair_ = false;
  // Set by outputs that make their readback target: it goes back with their other GPU objects.
  bool ownsReadbackTarget_ = false;
  std::atomic<bool> needsResize_{false};
  std::atomic<bool> stripDirty_{false};
  // The frame size Draw made the strip for; {0, 0} when the strip is not Draw's.
  std::pair<int32_t, int32_t> drawStripSize_{0, 0};
  int32_t pendingWidth_ = 0;
  int32_t pendingHeight_ = 0;
  double renderAspect_ = 1.777;
  bool renderAspectSet_ = false;
  float currentFrameRate_ = 60.0f;
  float displayScale_ = 1.0f;
  void* externalOwner_ = nullptr;
  zeCountingEvent stopEvent_;
  std::atomic<bool> stopping_{false};
  zeColorProfile colorProfile_ = zeColorProfileNone;
  std::atomic<zeRenderClock*> renderClock_{nullptr};
  int32_t bufferFormat_ = 1;
  void* window_ = nullptr;
  std::unique_ptr<uint8_t[]> audioBuffer_;
};
