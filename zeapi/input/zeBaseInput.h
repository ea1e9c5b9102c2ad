#pragma once
// Base of every live input device (capture cards, capture devices, network sources, audio-in):
// identity (held by the clock-source face), kind, video modes and the current one, signal and
// availability, its audio channels and formats, the renderers that consume its frames, and the
// process-wide callback through which the facade hears of mode and signal changes. Finders list
// plain objects of this class as placeholders for the devices they discover.
#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string_view>
#include <vector>

#include "zeapi/afx/zeAudioTypes.h"
#include "zeapi/base/zeCriticalSection.h"
#include "zeapi/base/zeEnums.h"
#include "zeapi/clock/zeRenderClockSource.h"
#include "zeapi/gfx/zeGfxObjectGarbageCollector.h"
#include "zeapi/input/zeInputTypes.h"
#include "zeapi/public/zeExport.h"

class zeInputRenderer;
class zePBuffer;
class zeTexObjInput;

// Exported member by member: what the core reads of an input and what a device made outside the
// library calls; the rest (the garbage collector's slots, the start and stop of capture, the
// mode-change and channel-name helpers, the callback's statics) stays inside.
class zeBaseInput : public zeGfxGarbageCollectable, public zeRenderClockSource {
 public:
  static constexpr int32_t kRendererSlots = 16;
  static constexpr int32_t kMaxRenderers = 15;
  static constexpr int32_t kChannelNameSlots = 64;
  static constexpr int32_t kChannelNameBytes = 256;
  static constexpr int32_t kNamedChannels = 16;
  static constexpr int32_t kAudioFormatSlots = 32;

  ZE_EXPORT explicit zeBaseInput(inputDeviceType type);
  ZE_EXPORT ~zeBaseInput() override;
  zeBaseInput(const zeBaseInput&) = delete;
  zeBaseInput& operator=(const zeBaseInput&) = delete;

  // An input holds no graphics resources of its own.
  void SetIsInGarbageCollection() override;
  void ReleaseGfxResources() override;
  void ReleaseResources() override;
  bool IsReadyForRelease() override;

 protected:
  // Declared before the public virtuals below: the slots keep this order.
  virtual void ModeDidChange(int previousModeIndex);

 public:
  // 0, or -1 for an index outside the modes; selecting the current index again is a status change
  // only until a mode has been set once.
  ZE_EXPORT virtual int SetMode(int index);
  virtual int StopInput();
  virtual int StartInput();

  ZE_EXPORT void SetAvailable(bool available);
  ZE_EXPORT bool IsAvailable() const;
  ZE_EXPORT inputDeviceType GetType() const;
  ZE_EXPORT int GetNumModes() const;
  // May be out of range while the input has no modes.
  ZE_EXPORT int GetCurrentModeIndex() const;
  ZE_EXPORT bool HasAudio() const;
  int GetAudioChannelCount() const { return audioChannelCount_; }
  // What a finder knows of a device's sound: its channels and its one format.
  void SetAudioDescription(int channels, const zeAudioFormat& format) {
    audioChannelCount_ = channels;
    audioFormatCount_ = 1;
    audioFormats_[0] = format;
  }
  const zeAudioFormat& GetAudioFormat(int index) const { return audioFormats_[index]; }
  int GetAudioFormatCount() const { return audioFormatCount_; }
  const char* GetChannelName(int index) const { return channelNames_[index]; }
  ZE_EXPORT bool HasSignal() const;
  ZE_EXPORT void SetInputQueue(zePBuffer* queue);
  ZE_EXPORT zePBuffer* GetInputQueue() const;
  ZE_EXPORT void SetSignalChangeMonitor(zeSignalChangeMonitor* monitor);
  ZE_EXPORT void SetHasSignal(bool signal);
  ZE_EXPORT bool SupportsAlpha() const;
  // Whether the device follows the arriving signal's format by itself.
  bool DetectsFormat() const { return formatDetection_; }
  void SetFormatDetection(bool on) { formatDetection_ = on; }

  ZE_EXPORT int AddClient(zeTexObjInput* client);
  ZE_EXPORT void RemoveClient(zeTexObjInput* client);
  // Ignored when the table is full, the renderer is already in it, or it is null.
  ZE_EXPORT void AddRenderer(zeInputRenderer* renderer);
  ZE_EXPORT void RemoveRenderer(zeInputRenderer* renderer);

  // The new number of modes (-1 for a null mode); an empty name is generated.
  ZE_EXPORT int AddMode(int width, int height, float fps, zeIOFieldDominance dominance, std::string_view name,
                        zeIOPixelFormat pixelFormat);
  ZE_EXPORT int AddMode(const zeIOMode* mode);
  // Leaves the current index and whether a mode was set.
  ZE_EXPORT void ClearModes();
  // Null outside the modes.
  ZE_EXPORT zeIOMode* GetMode(int index);
  ZE_EXPORT zeIOMode* GetCurrentMode();
  // Takes the other input's UUID and selects its current mode index.
  ZE_EXPORT void CopyFromOther(zeBaseInput* other);

  ZE_EXPORT static void SetStatusChangeCallback(const void* context, zeIODeviceStatusCallback callback);
  ZE_EXPORT static void ClearModeChangeCallback();

 protected:
  ZE_EXPORT void CallStatusChangedCallback();
  // Lets every attached renderer give up the graphics context of its upload thread.
  ZE_EXPORT void ClearContext();
  // Under the renderer lock, in the table's order.
  template <typename Function>
  void ForEachRenderer(Function&& function) {
    std::lock_guard guard(rendererLock_);
    for (int32_t i = 0; i < rendererCount_; ++i) function(renderers_[static_cast<size_t>(i)]);
  }
  // Texts longer than a slot are cut to its size, at a character boundary.
  void SetChannelName(int index, std::string_view name);

  inputDeviceType type_;
  std::vector<zeIOMode> modes_;
  std::atomic<bool> modeSet_{false};
  std::atomic<int32_t> currentModeIndex_{0};
  std::atomic<bool> hasSignal_{true};
  std::atomic<zePBuffer*> inputQueue_{nullptr};
  zeSignalChangeMonitor* signalMonitor_ = nullptr;
  zeCriticalSection rendererLock_;
  int32_t rendererCount_ = 0;
  std::array<zeInputRenderer*, kRendererSlots> renderers_{};
  bool formatDetection_ = false;
  int32_t audioChannelCount_ = 0;
  char channelNames_[kChannelNameSlots][kChannelNameBytes] = {};
  int32_t audioFormatCount_ = 1;
  zeAudioFormat audioFormats_[kAudioFormatSlots];
  std::atomic<bool> available_{false};

 private:
  ZE_EXPORT void CallStatusChangeCallback(const zeIODeviceStatus& status);

  static zeCriticalSection s_modeChangeCallbackLock;
  static const void* s_modeChangeContext;
  static zeIODeviceStatusCallback s_modeChangeCallback;
};
