#pragma once
// The facade's input state: the two input lists, the registry of device objects in use with their
// references, the video input slots' remembered devices and parameters, and the live video objects'
// private renderers.
#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "zeapi/afx/zeAudioTypes.h"
#include "zeapi/facade/zeBHRender.h"
#include "zeapi/input/zeInputFinder.h"
#include "zeapi/input/zeInputTypes.h"

class zeAudioObj;
class zeBaseInput;
class zeInputRendererGL;

class zeBHRender::Inputs : public zeInputChangeListener, public zeSignalChangeMonitor {
 public:
  static constexpr int kSlots = 64;

  explicit Inputs(zeBHRender& facade);
  // Deletes every device still in use; the lists go with their descriptors.
  ~Inputs();

  void ConfigurationChange(zeDeviceType type, void* device, zeDeviceChangeFlags flags) override {
    facade_.ConfigurationChange(type, device, flags);
  }
  void RenderClockSourceChange() const override { facade_.RenderClockSourceChange(); }

  // The slot's stored parameters: the channel records are copied, not the caller's pointer kept.
  struct VideoInputParams {
    int modeIndex = 0;
    std::string audioDeviceID;
    std::vector<_audioChannelInfo> audioChannels;
    double audioLevel = 1.0;
    int alphaType = 0;
  };
  struct LiveObjectEntry {
    std::string deviceID;
    std::string audioDeviceID;
    zeInputRendererGL* renderer = nullptr;
    int modeIndex = 0;
    // The references AllocLiveObj took, given back when the renderer lets go of its inputs.
    std::vector<zeBaseInput*> references;
  };

  zeBHRender& facade_;
  std::unique_ptr<zeInputFinder> videoFinder;
  std::unique_ptr<zeInputFinder> audioFinder;
  std::mutex listLock;
  std::mutex refLock;
  std::vector<zeBaseInput*> active;
  std::unordered_map<zeBaseInput*, uint16_t> refCounts;
  std::recursive_mutex slotDevicesLock;
  std::map<int, std::string> slotDevices;
  std::mutex paramsLock;
  std::unordered_map<std::string, VideoInputParams> params;
  std::array<zeBaseInput*, kSlots> savedVideo{};
  std::array<zeBaseInput*, kSlots> savedAudio{};
  std::recursive_mutex liveLock;
  std::vector<LiveObjectEntry> liveObjects;

  // An audio input's object as AllocAudioObj made it: what RemoveAudioObject gives back.
  struct AudioObjectEntry {
    std::string id;
    zeBaseInput* device = nullptr;
    zeAudioObj* object = nullptr;
  };
  std::mutex audioObjectsLock;
  std::unordered_map<zeInputRendererGL*, AudioObjectEntry> audioObjects;
  // Sources the core asked for, with the renderer made for each (null while the source is missing).
  std::unordered_map<std::string, zeInputRendererGL*> requestedAudioObjects;
};
