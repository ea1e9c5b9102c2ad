#pragma once
// What the exports ask of the render engine controller. Each operation's body here is the answer
// of a controller that holds no engine (kNoEngine, an empty result, or nothing done), so an
// operation is added in this one place; the controller overrides what its engine carries.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "tavcore/TavCoreResults.h"
#include "tavcore/TavExportTypes.h"
#include "tavcore/rendering/RenderInterfaces.h"

namespace bh::data {
class Action;
class AudioInputSettings;
class ClearGroupsDocument;
class ControlTransport;
class Effect;
class RecordRequest;
class Recording_Stream_Encoder;
class TavClockSource;
class Transition;
}  // namespace bh::data

namespace rendering {

// The 48-byte client context record of the client channel: two UUIDs and two words.
struct ClientContextRecord {
  TavUUID first{};
  TavUUID second{};
  uint64_t words[2]{};
};
static_assert(sizeof(ClientContextRecord) == 48);

class IRenderEngine {
 public:
  virtual ~IRenderEngine() = default;

  // Triggering and transport
  virtual TavResult ClearVideoInputPreview() { return tav::kNoEngine; }
  virtual TavResult ClearInspector() { return tav::kNoEngine; }
  virtual TavResult UpdateClearGroups(const bh::data::ClearGroupsDocument&) { return tav::kNoEngine; }
  virtual TavResult InspectAction(const bh::data::Action&, const ClientContextRecord&) {
    return tav::kNoEngine;
  }
  virtual TavResult ControlTransport(int32_t, const bh::data::ControlTransport&) { return tav::kNoEngine; }
  virtual void SetOutputDelay(const std::string&, int32_t) {}
  // Whether the engine's device would refuse the workspace whole (a size past its largest texture), asked
  // quietly as the workspace arrives: the display settings' operation logs the refusal as it fails.
  virtual bool DeviceRefusesWorkspace(const bh::data::TavimoWorkspace&) { return false; }
  virtual TavResult ValidateEncoder(const bh::data::Recording_Stream_Encoder&, int32_t) {
    return tav::kNoEngineObject;
  }
  // Devices and clock sources
  virtual TavResult EnumerateDevices(int32_t, TavDeviceFunction, void*) { return tav::kNoEngine; }
  virtual TavResult AddDeviceChangedCallback(int32_t, TavDeviceChangedFunction, void*) {
    return tav::kNoEngine;
  }
  virtual TavResult RemoveDeviceChangedCallback(int32_t, TavDeviceChangedFunction, void*) {
    return tav::kNoEngine;
  }
  virtual std::vector<bh::data::TavClockSource> ClockSources();
  virtual TavResult SetClockSource(const bh::data::TavClockSource&) { return tav::kNoEngine; }
  virtual void AddClockSourceChangedCallback(void*, TavClockSourceChangedFunction) {}
  virtual void RemoveClockSourceChangedCallback(void*) {}
  // Outputs and identification
  virtual TavResult ShowOutputs(int32_t) { return tav::kNoEngine; }
  virtual TavResult HideOutputs(int32_t) { return tav::kNoEngine; }
  virtual TavResult ShowIdentificationOverlay(const std::string&) { return tav::kNoEngine; }
  virtual TavResult HideIdentificationOverlays() { return tav::kNoEngine; }
  virtual void IdentifyScreens(int32_t) {}
  virtual void DisableScreenIdentification(int32_t) {}
  virtual void IdentifyLook() {}
  virtual void DisableLookIdentification() {}
  // Views, previews and GPU
  virtual void* CreateRenderView(int32_t, void*, void*) { return nullptr; }
  virtual TavResult DestroyRenderView(void*) { return tav::kNoEngine; }
  virtual TavResult SetSidebarPreviewScreenID(const TavUUID&) { return tav::kNoEngine; }
  virtual TavResult RenderPreview(int32_t, void*, int32_t, int32_t) { return tav::kNoEngine; }
  virtual TavResult CreateOutputWindow(const TavUUID&) { return tav::kNoEngine; }
  virtual std::optional<bool> GpuMeetsMinRequirement() { return std::nullopt; }
  virtual TavResult SetOnScreenStatsVisible(bool) { return tav::kNoEngine; }
  // Screen capture
  virtual TavResult StartScreenCapture(const bh::data::RecordRequest&, int32_t*, const ClientContextRecord&,
                                       StartStopFunction) {
    return tav::kNoEngine;
  }
  virtual TavResult StopScreenCapture(const TavUUID&, StartStopFunction) { return tav::kNoEngine; }
  virtual TavResult StopLocalScreenCapture(const TavUUID&) { return tav::kNoEngine; }
  // Inputs
  virtual TavResult UpdateAudioInputs(const bh::data::AudioInputSettings&) { return tav::kNoEngine; }
  virtual TavResult StartMonitoringAudioInput(int32_t) { return tav::kNoEngine; }
  virtual TavResult StopMonitoringAudioInput(int32_t) { return tav::kNoEngine; }
  virtual TavResult StartMonitoringVideoInputAudio(int32_t) { return tav::kNoEngine; }
  virtual TavResult StopMonitoringVideoInputAudio(int32_t) { return tav::kNoEngine; }
  virtual TavResult PreviewVideoInput(int32_t) { return tav::kNoEngine; }
  virtual void UpdateNDIFinderSettings(bool, const char*, const char*) {}
  // Media, transitions, effects and codecs
  virtual TavResult GetMediaMetadata(const void*, int32_t, void*, TavMediaMetadataFunction, bool, bool) {
    return tav::kNoEngine;
  }
  virtual TavResult GetPreviewSnapshot(int32_t, int32_t, int32_t, const float*, int32_t, void*,
                                       TavSnapshotFunction) {
    return tav::kNoEngine;
  }
  virtual TavResult EnumerateAvailableNDIModes(TavNDIModeFunction, void*) { return tav::kNoEngine; }
  virtual std::vector<bh::data::Transition> AvailableTransitions();
  virtual std::vector<bh::data::Effect> AvailableEffects();
  virtual std::optional<std::vector<uint32_t>> AvailableCodecs() { return std::nullopt; }
  // The rendered frames, all in one buffer; empty when the engine rendered nothing.
  virtual std::vector<uint8_t> GenerateTransitionImages(const bh::data::Transition&, const TavSourceImage&,
                                                        const TavSourceImage&, int32_t, int32_t, int32_t) {
    return {};
  }
  // Network clock
  virtual void StopNetworkClockSync() {}
};

// The controller without an engine: every operation gives the answer above.
class NoRenderEngine final : public IRenderEngine {};

}  // namespace rendering
