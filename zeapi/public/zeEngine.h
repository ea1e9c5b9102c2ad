#pragma once
// The engine's exported functions beside IBHRender: making the facade, the render API a request
// ends up on, the exception hook, and what may be read of the outputs and transition instances the
// facade hands out (outside the engine they are only held, never looked into).
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "zeapi/public/IBHRender.h"
#include "zeapi/public/zeEnums.h"
#include "zeapi/public/zeExport.h"
#include "zeapi/public/zeFXTypes.h"
#include "zeapi/public/zeFacadeTypes.h"
#include "zeapi/public/zeRenderRecords.h"

// The engine; nothing runs until its Startup. Deleted through IBHRender.
ZE_EXPORT std::unique_ptr<IBHRender> zeCreateBHRender(const zeRenderCreateOptions& options);

// The render API a request for `requested` runs on.
ZE_EXPORT zeRenderAPIType zeRenderAPIAfterFallback(zeRenderAPIType requested);

// The one slot for the exception callback; null clears it.
ZE_EXPORT void zeSetExceptionCallback(void (*callback)(const std::string& text));

// What the library that drives the engines waits for as the process exits, before the engines' threads are
// stopped there: its destructions still under way, on whatever thread. Bounded by the caller; null for none.
ZE_EXPORT void zeSetExitWait(void (*wait)());

// An output as the facade's GetOutput and GetVideoOutput hand it out, read at one moment.
struct zeOutputDescription {
  std::string uuid;
  std::string name;
  std::string manufacturer;
  std::string modelName;
  int32_t type = 0;  // zeOutputType
  std::vector<zeIOMode> modes;
  int32_t currentMode = 0;
  bool primary = false;
  bool active = false;     // running
  bool available = false;  // its device is present
  int32_t windowX = 0, windowY = 0;
  int32_t width = 0, height = 0;
  int32_t deviceIndex = -1;
  std::vector<std::pair<int32_t, int32_t>> keyModes;  // key mode, supported (1) or not
};

ZE_EXPORT zeOutputDescription zeDescribeOutput(zeBaseOutput* output);

// An input as the facade's input lists hand it out: the host's device records read it.
struct zeInputDescription {
  std::string uuid;
  std::string name;
  int32_t kind = 0;  // inputDeviceType
  int32_t channelCount = 0;
  std::vector<std::string> channelNames;  // 64
  std::vector<zeAudioFormat> formats;
  std::vector<zeIOMode> modes;
  int32_t currentMode = 0;
  bool available = false;
  bool signal = false;
  bool detectsFormat = false;
  bool alpha = false;
};

ZE_EXPORT zeInputDescription zeDescribeInput(zeBaseInput* input);

// The public record of a transition instance MakeTX made, and freeing one the caller keeps.
ZE_EXPORT zeTransition zeEffectTransition(const zeBHFX* effect);
ZE_EXPORT void zeDeleteEffect(zeBHFX* effect);

// The objects shown outside the layers that a host may take a still of.
enum zeShownObjectKind : int32_t { kShownInspector = 0, kShownVideoInputPreview = 3 };
// What the engine shows there now; nothing when it shows nothing (or is not the library's engine).
ZE_EXPORT std::optional<zeShownObject> zeDescribeShownObject(IBHRender& engine, zeShownObjectKind kind);
// Draws what is shown there at width x height on the render thread and copies the picture (4 bytes a
// pixel, blue first, top row first) into pixels; a picture that does not come in time leaves pixels
// zero. False, with pixels untouched, when nothing is shown there.
ZE_EXPORT bool zeSnapshotShownObject(IBHRender& engine, zeShownObjectKind kind, int32_t width, int32_t height,
                                     zeFlipMode flip, int32_t rotation, const zeINSETSf* insets, void* pixels);
