#pragma once
// The input renderer on OpenGL: takes the frames a capture thread submits, uploads them on a
// " GPU Upload" thread of its own (a device on a context of the share group) and converts them with
// the input shader into a ring of three ready frames, one texture a field; the render thread takes
// the picture of each frame from it. At most one frame waits for upload and two converted frames
// for display: capture threads never wait for the GPU.
#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "zeapi/afx/zeMultiChannelDelay.h"
#include "zeapi/base/zeCriticalSection.h"
#include "zeapi/public/zeExport.h"
#include "zeapi/slide/zeInputRenderer.h"

class zeGfxDevice;
struct SwrContext;
struct zeAudioInputStatus;
class zeInputConversion;
class zeInputShader;
class zeRenderTexture;
class zeTexture;
struct zeGLContextObj;

class zeInputRendererGL : public zeInputRenderer {
 public:
  static constexpr int kAudioSlots = 16;
  static constexpr int kNoSignalSize = 64;

  // The device is the compositor's (null: no pictures, as for an audio-only renderer).
  explicit zeInputRendererGL(zeGfxDevice* device);
  // Stops the upload thread; neither detaches from the inputs nor frees the textures.
  ~zeInputRendererGL() override;

  zeTexture* GetVideoTexture(int request, int* width, int* height) override;
  int GetFieldOrder() override;
  int AddAudioObj(zeAudioObj* object) override;
  bool RemoveAudioObj(zeAudioObj* object) override;
  zeAudioObj* LockAudioObj(int index) override;
  zeAudioObj* const* LockAudioObjs() override;
  void UnlockAudioObjs() override;
  void SetChannelInfo(int count, const _audioChannelInfo* records) override;
  void SetMasterAudioLevel(double level);
  void ProcessAudioData(zeBaseInput* input, const void* data, int samples, int channels, zeAudioInputFormat format,
                        int stride, int sampleRate) override;
  // An audio-only renderer converts no pictures.
  void SetVideoEnabled(bool enabled) { videoEnabled_ = enabled; }
  // The channel count of the audio input, else of the video input, else 0.
  int GetAudioChannelCount();
  std::vector<zeMultiChannelDelay::ChannelLevel> GetChannelLevels() const { return delay_.GetChannelLevels(); }
  // The rate the next block is resampled to (48000, or 48010 / 47990 while the first object drifts).
  int OutputRate() const { return outputRate_; }
  // One process-wide observer of the inputs' levels, called after every converted block.
  using StatusObserver = void (*)(const void* context, const zeAudioInputStatus* status);
  static void SetAudioInStatusObserver(const void* context, StatusObserver observer);
  static void ClearAudioInStatusObserver();
  void SetAudioInput(zeBaseInput* input) override;
  void SetVideoInput(zeBaseInput* input) override;
  zeBaseInput* GetAudioInput() override;
  zeBaseInput* GetVideoInput() override;
  std::string GetVideoInputName() override;
  void ReleaseGpuObjects() override;
  void QueueVideoFrame(zeBaseInput* input, const uint8_t* data, int width, int height, int stride,
                       zeIOPixelFormat format, int frameNumber, bool bottomUp) override;
  void ClearContext() override;

  // Cleared for previews: the renderer then lets go of its inputs when its last audio object leaves.
  void SetKeep(bool keep) { keep_ = keep; }
  void SetAlphaType(int alphaType) { alphaType_.store(alphaType); }
  // Called first by the destructor (previews tell the facade).
  void SetDestroyNotification(std::function<void(zeInputRendererGL*)> notify) { destroyNotify_ = std::move(notify); }
  zeBaseInput* LockVideoInput();
  void UnlockVideoInput();
  // The kind of the video input; 0 without one.
  int GetInputType();
  // The active field dominance of the video input; -1 without one.
  int GetFieldDominance();
  // Converted frames not shown yet (0 to 2) and frames converted so far.
  int ReadyCount();
  int ConvertedFrames() const { return converted_.load(); }
  uint64_t VideoTextureGeneration() override { return generation_.load(); }
  // The size of the last frame received; 1280 by 720 before the first.
  void FrameSize(int* width, int* height) const {
    *width = frameWidth_.load();
    *height = frameHeight_.load();
  }
  // Runs `work` on the upload thread's context, after the frames queued before it (tests read
  // converted pictures back this way). False without an upload thread.
  bool RunOnUploadThread(const std::function<void(zeGfxDevice*)>& work);

 private:
  struct PendingFrame {
    std::vector<uint8_t> bytes;
    int width = 0, height = 0, stride = 0, format = -1;
    bool bottomUp = false;
  };

  void UploadLoop();
  void StopUploadThread();
  void CreateVideoTexture(const PendingFrame& frame);
  bool PrepareConversion(const PendingFrame& frame, int dominance);
  // Targets replaced by a new shape, once the render thread shows none of their pictures (`all`: now).
  void DeleteRetiredTargets(bool all);
  // Under ringLock_: no converted frame waits any more.
  void DropWaitingFrames();
  void DeleteUploadObjects();

  zeGfxDevice* device_;
  zeGfxDevice* uploadDevice_ = nullptr;  // the upload thread's own, on a cloned context
  zeCriticalSection videoInputLock_;
  std::atomic<zeBaseInput*> videoInput_{nullptr};
  std::atomic<zeBaseInput*> audioInput_{nullptr};
  bool keep_ = true;
  std::function<void(zeInputRendererGL*)> destroyNotify_;

  // Conversion state, the upload thread's alone.
  std::unique_ptr<zeInputShader> shader_;
  std::unique_ptr<zeInputConversion> conversion_;
  // The ring's textures (never a framebuffer) and the pass's own target, copied into them: llvmpipe
  // flushes and waits in any context that samples a texture another context's scenes still hold as a
  // framebuffer, and its scenes hold one until they are reused.
  zeRenderTexture* target_ = nullptr;
  zeRenderTexture* scratch_ = nullptr;
  std::vector<zeRenderTexture*> retiredTargets_;
  std::array<zeTexture*, 2> uploads_{};
  std::array<zeTexture*, 2> alphaUploads_{};
  int uploadToggle_ = 0;
  int shaderFormat_ = -1;
  int shaderDominance_ = -2;
  int shaderAlphaType_ = -1;
  int convertedWidth_ = 1280;
  int convertedHeight_ = 720;
  bool convertedBottomUp_ = false;

  // The ring, under ringLock_.
  std::mutex ringLock_;
  std::array<zeTexture*, 3> firstFields_{};
  std::array<zeTexture*, 3> secondFields_{};
  int readIndex_ = 0;
  int writeIndex_ = 0;
  int readyCount_ = 0;
  // False from a target's replacement until the render thread takes a picture of the new one.
  bool targetTakenOver_ = true;
  std::atomic<int> converted_{0};
  // Starts at 1: 0 would tell the objects that pictures are not counted.
  std::atomic<uint64_t> generation_{1};

  // The render thread's.
  zeTexture* currentTexture_ = nullptr;
  zeTexture* pendingSecondField_ = nullptr;
  int lastRequest_ = 0;
  zeTexture* noSignal_ = nullptr;

  // The hand-over to the upload thread.
  std::mutex pendingLock_;
  std::condition_variable pendingChanged_;
  bool pendingFull_ = false;
  bool stop_ = true;
  PendingFrame pending_;
  std::vector<std::function<void(zeGfxDevice*)>> work_;
  std::thread uploadThread_;

  zeCriticalSection slotLock_;
  int audioObjectCount_ = 0;
  std::array<zeAudioObj*, kAudioSlots> audioObjects_{};
  std::vector<_audioChannelInfo> channelInfo_;
  double masterLevel_ = 0.0;

  // The sound, under audioLock_ (capture threads).
  void NotifyStatus();
  // Under the slot lock: the converted block delayed and metered into the audio objects' queues.
  void HandBlockToObjects(int frames, int channels, int stride);
  void FreeResampler();
  std::mutex audioLock_;
  zeMultiChannelDelay delay_;
  SwrContext* resampler_ = nullptr;
  int outputRate_ = 48000;
  int resamplerRate_ = 0;
  int resamplerFormat_ = -1;
  int resamplerChannels_ = 0;
  std::vector<float> floats_;
  std::vector<double> doubles_;
  bool videoEnabled_ = true;
  bool audioEnabled_ = true;
  std::atomic<int> alphaType_{0};
  std::atomic<int> frameWidth_{1280};
  std::atomic<int> frameHeight_{720};
};
