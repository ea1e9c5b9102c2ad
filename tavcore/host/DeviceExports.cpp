// Devices, outputs, screens and inputs: thin guards in front of the render engine controller, run
// at once on the host's thread. The stage message and the foreground media audio behaviour go to the
// trigger controller, the video input list to the document state store, the test pattern preview to
// the test pattern controller.
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <string>

#include "tavCore.pb.h"
#include "tavcore/host/ExportGuard.h"
#include "tavcore/host/TavExports.h"
#include "tavcore/runtime/StringHelpers.h"
#include "testPattern.pb.h"
#include "zeapi/public/zeGPUProfile.h"

using namespace tav::host;
namespace trig = tav::triggering;

namespace {

constexpr int32_t kIdentificationRequester = 1;
constexpr size_t kMaxWideText = 260;  // characters, terminator included

// The two foreground media entries of the trigger engine: slides and announcement slides.
constexpr int32_t kForegroundMediaEntries = 2;

// Serialises each message into a buffer of its own for the host function, which sees it only
// during the call. -2 when a buffer cannot be had, -4 when a message cannot be written; the list
// stops there.
template <typename Message>
TavResult SendEach(const std::vector<Message>& messages, TavMessageFunction function, void* user) {
  for (const Message& message : messages) {
    const size_t size = message.ByteSizeLong();
    if (size > INT32_MAX) return kBadMessage;
    void* buffer = std::malloc(size == 0 ? 1 : size);
    if (buffer == nullptr) return kAllocationFailed;
    if (!message.SerializeToArray(buffer, static_cast<int>(size))) {
      std::free(buffer);
      return kBadMessage;
    }
    {
      const tav::HostCall call;
      if (call) function(static_cast<const uint8_t*>(buffer), static_cast<int32_t>(size), user);
    }
    std::free(buffer);
  }
  return kOk;
}

// UTF-8 to UTF-16, cut to `limit` code units with the terminator.
std::u16string ToUtf16(const char* text, size_t limit) {
  return std::u16string(tav::CutUtf16(tav::Utf8ToWide(text), limit - 1));
}

std::string ExecutablePath() {
  char path[PATH_MAX];
  const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
  return n > 0 ? std::string(path, static_cast<size_t>(n)) : std::string();
}

// A capture start that is a Resi stream starts or stops the encoder's stream; others are not ours.
StartStopFunction StartCallback(TavCoreInstance* instance) {
  return [instance](const StartStopData& data) {
    const CallHold services(instance);
    if (!services || data.kind != kResiStream) return;
    if (data.started)
      services->Resi().StartStream(data.folder, data.first, data.second, data.third);
    else
      services->Resi().StopStream();
  };
}

StartStopFunction StopCallback(TavCoreInstance* instance) {
  return [instance](const StartStopData& data) {
    if (data.started) {
      tav::ReportHandledException(
          "A Start/Stop callback indicates a stream was started when only expecting it to stop");
      return;
    }
    const CallHold services(instance);
    if (services && data.kind == kResiStream) services->Resi().StopStream();
  };
}

bool ValidIndex(int32_t index) { return index >= 0; }

}  // namespace

extern "C" {

// Devices and clock sources

TavResult tavEnumerateDevices(TavCoreInstance* instance, int32_t kind, void* user,
                              TavDeviceFunction function) {
  return Guarded(instance, [&](ExportServices& s) {
    if (function == nullptr || (kind != 0 && kind != 1 && kind != 3)) return kInvalid;
    return s.RenderEngine().EnumerateDevices(kind, function, user);
  });
}

TavResult tavAddDeviceChangedCallback(TavCoreInstance* instance, int32_t kind, void* user,
                                      TavDeviceChangedFunction function) {
  return Guarded(instance, [&](ExportServices& s) {
    if (function == nullptr) return kInvalid;
    return s.RenderEngine().AddDeviceChangedCallback(kind, function, user);
  });
}

TavResult tavRemoveDeviceChangedCallback(TavCoreInstance* instance, int32_t kind, void* user,
                                         TavDeviceChangedFunction function) {
  return Guarded(instance, [&](ExportServices& s) {
    if (function == nullptr) return kInvalid;
    return s.RenderEngine().RemoveDeviceChangedCallback(kind, function, user);
  });
}

TavResult tavEnumerateClockSources(TavCoreInstance* instance, void* user, TavMessageFunction function) {
  return Guarded(instance, [&](ExportServices& s) {
    if (function == nullptr) return kInvalid;
    return SendEach(s.RenderEngine().ClockSources(), function, user);
  });
}

TavResult tavSetClockSource(TavCoreInstance* instance, const uint8_t* source, uint32_t length) {
  return Guarded(instance, [&](ExportServices& s) {
    bh::data::TavClockSource parsed;
    if (!ParseBytes(parsed, source, length)) return kInvalid;
    return s.RenderEngine().SetClockSource(parsed);
  });
}

TavResult tavAddClockSourceChangedCallback(TavCoreInstance* instance, void* context,
                                           TavClockSourceChangedFunction function) {
  return Guarded(instance, [&](ExportServices& s) {
    if (function == nullptr) return kInvalid;
    s.RenderEngine().AddClockSourceChangedCallback(context, function);
    return kOk;
  });
}

TavResult tavRemoveClockSourceChangedCallback(TavCoreInstance* instance, void* context) {
  return Guarded(instance, [&](ExportServices& s) {
    s.RenderEngine().RemoveClockSourceChangedCallback(context);
    return kOk;
  });
}

// Outputs, identification and stage message

TavResult tavShowOutputs(TavCoreInstance* instance, int32_t mask) {
  return Guarded(instance, [&](ExportServices& s) {
    if (mask != 0) (void)s.RenderEngine().ShowOutputs(mask);
    return kOk;
  });
}

TavResult tavHideOutputs(TavCoreInstance* instance, int32_t mask) {
  return Guarded(instance, [&](ExportServices& s) {
    if (mask != 0) (void)s.RenderEngine().HideOutputs(mask);
    return kOk;
  });
}

TavResult tavShowIdentificationOverlay(TavCoreInstance* instance, const char* outputName) {
  return Guarded(instance, [&](ExportServices& s) {
    if (outputName == nullptr) return kInvalid;
    return s.RenderEngine().ShowIdentificationOverlay(outputName);
  });
}

TavResult tavHideIdentificationOverlays(TavCoreInstance* instance) {
  return Guarded(instance, [&](ExportServices& s) { return s.RenderEngine().HideIdentificationOverlays(); });
}

TavResult tavIdentifyScreens(TavCoreInstance* instance) {
  return Guarded(instance, [&](ExportServices& s) {
    s.RenderEngine().IdentifyScreens(kIdentificationRequester);
    return kOk;
  });
}

TavResult tavDisableScreenIdentification(TavCoreInstance* instance) {
  return Guarded(instance, [&](ExportServices& s) {
    s.RenderEngine().DisableScreenIdentification(kIdentificationRequester);
    return kOk;
  });
}

TavResult tavIdentifyLook(TavCoreInstance* instance) {
  return Guarded(instance, [&](ExportServices& s) {
    s.RenderEngine().IdentifyLook();
    return kOk;
  });
}

TavResult tavDisableLookIdentification(TavCoreInstance* instance) {
  return Guarded(instance, [&](ExportServices& s) {
    s.RenderEngine().DisableLookIdentification();
    return kOk;
  });
}

TavResult tavSendStageMessage(TavCoreInstance* instance, const char* text) {
  return Guarded(instance, [&](ExportServices& s) {
    trig::StageMessage request;
    if (text != nullptr) request.text = text;
    request.show = !request.text.empty();
    s.Trigger().EnqueueRequest(
        std::make_unique<trig::TriggerRequest>(trig::TriggerRequest{std::move(request)}));
    return kOk;
  });
}

TavResult tavHideStageMessage(TavCoreInstance* instance) {
  return Guarded(instance, [&](ExportServices& s) {
    s.Trigger().EnqueueRequest(
        std::make_unique<trig::TriggerRequest>(trig::TriggerRequest{trig::StageMessage{}}));
    return kOk;
  });
}

TavResult tavSetForegroundMediaAudioBehavior(TavCoreInstance* instance, int32_t index, int32_t behaviour) {
  return Guarded(instance, [&](ExportServices& s) {
    // The engine's table has two entries; anything else would write outside it.
    if (index < 0 || index >= kForegroundMediaEntries) return kInvalid;
    s.Trigger().SetForegroundMediaAudioBehavior(index, behaviour);
    return kOk;
  });
}

// Render views, previews and GPU

void* tavCreateRenderView(TavCoreInstance* instance, int32_t location, void* window, void* unused) {
  return Guarded<void*>(instance, nullptr, nullptr, nullptr, [&](ExportServices& s) {
    return s.RenderEngine().CreateRenderView(location, window, unused);
  });
}

TavResult tavDestroyRenderView(TavCoreInstance* instance, void* view) {
  return Guarded(instance, [&](ExportServices& s) { return s.RenderEngine().DestroyRenderView(view); });
}

TavResult tavSetSidebarPreviewScreenID(TavCoreInstance* instance, const TavUUID* screen) {
  return Guarded(instance, [&](ExportServices& s) {
    if (screen == nullptr) return kInvalid;
    return s.RenderEngine().SetSidebarPreviewScreenID(*screen);
  });
}

TavResult tavRenderPreview(TavCoreInstance* instance, int32_t location, void* window, int32_t width,
                           int32_t height) {
  return Guarded(instance, [&](ExportServices& s) {
    return s.RenderEngine().RenderPreview(location, window, width, height);
  });
}

TavResult tavRenderTestPatternPreview(TavCoreInstance* instance, const uint8_t* state, int32_t length,
                                      void* texture, int32_t width, int32_t height) {
  return Guarded(instance, [&](ExportServices& s) {
    bh::data::TestPatternState parsed;
    if (height <= 0 || width <= 0 || texture == nullptr || !ParseRequiredBytes(parsed, state, length))
      return kInvalid;
    return s.TestPattern().RenderPreview(parsed, texture, width, height);
  });
}

TavResult tavCreateOutputWindow(TavCoreInstance* instance, const TavUUID* screen) {
  return Guarded(instance, [&](ExportServices& s) {
    if (screen == nullptr) return kInvalid;
    return s.RenderEngine().CreateOutputWindow(*screen);
  });
}

TavResult tavGpuMeetsMinRequirement(TavCoreInstance* instance, int32_t* meets) {
  return Guarded(instance, [&](ExportServices& s) {
    if (meets == nullptr) return kInvalid;
    const std::optional<bool> answer = s.RenderEngine().GpuMeetsMinRequirement();
    if (!answer) return kNoEngine;
    *meets = *answer ? 1 : 0;
    return kOk;
  });
}

TavResult tavSetOnScreenStatsVisible(TavCoreInstance* instance, int32_t visible) {
  return Guarded(instance, [&](ExportServices& s) {
    (void)s.RenderEngine().SetOnScreenStatsVisible(visible == 1);
    return kOk;
  });
}

void tavInitializeGPU(const char* applicationName) {
  const std::u16string name = ToUtf16(applicationName != nullptr ? applicationName : "", kMaxWideText);
  const std::u16string executable = ToUtf16(ExecutablePath().c_str(), kMaxWideText);
  zeInitializeGPUProfile(name.c_str(), executable.c_str());
}

// Screen capture

TavResult tavStartScreenCapture(TavCoreInstance* instance, const uint8_t* request, int32_t length,
                                int32_t* engineError) {
  return Guarded(instance, [&](ExportServices& s) {
    if (request == nullptr || length <= 0 || engineError == nullptr) return kInvalid;
    *engineError = 0;
    bh::data::RecordRequest parsed;
    if (!parsed.ParseFromArray(request, length)) return kBadMessage;
    return s.RenderEngine().StartScreenCapture(parsed, engineError, ClientContextRecord{},
                                               StartCallback(instance));
  });
}

TavResult tavStopScreenCapture(TavCoreInstance* instance, const TavUUID* capture) {
  return Guarded(instance, [&](ExportServices& s) {
    if (capture == nullptr) return kInvalid;
    return s.RenderEngine().StopScreenCapture(*capture, StopCallback(instance));
  });
}

TavResult tavStopLocalScreenCapture(TavCoreInstance* instance, const TavUUID* capture) {
  return Guarded(instance, [&](ExportServices& s) {
    if (capture == nullptr) return kInvalid;
    (void)s.RenderEngine().StopLocalScreenCapture(*capture);
    return kOk;
  });
}

// Inputs

TavResult tavUpdateAudioInputs(TavCoreInstance* instance, const uint8_t* settings, int32_t length) {
  return Guarded(instance, [&](ExportServices& s) {
    bh::data::AudioInputSettings parsed;
    if (!ParseBytes(parsed, settings, length)) return kInvalid;
    return s.RenderEngine().UpdateAudioInputs(parsed);
  });
}

TavResult tavStartMonitoringAudioInput(TavCoreInstance* instance, int32_t index) {
  return Guarded(instance, [&](ExportServices& s) {
    return ValidIndex(index) ? s.RenderEngine().StartMonitoringAudioInput(index) : kInvalid;
  });
}

TavResult tavStopMonitoringAudioInput(TavCoreInstance* instance, int32_t index) {
  return Guarded(instance, [&](ExportServices& s) {
    return ValidIndex(index) ? s.RenderEngine().StopMonitoringAudioInput(index) : kInvalid;
  });
}

TavResult tavStartMonitoringVideoInputAudio(TavCoreInstance* instance, int32_t index) {
  return Guarded(instance, [&](ExportServices& s) {
    return ValidIndex(index) ? s.RenderEngine().StartMonitoringVideoInputAudio(index) : kInvalid;
  });
}

TavResult tavStopMonitoringVideoInputAudio(TavCoreInstance* instance, int32_t index) {
  return Guarded(instance, [&](ExportServices& s) {
    return ValidIndex(index) ? s.RenderEngine().StopMonitoringVideoInputAudio(index) : kInvalid;
  });
}

TavResult tavPreviewVideoInput(TavCoreInstance* instance, int32_t index) {
  return Guarded(instance, [&](ExportServices& s) {
    if (!ValidIndex(index)) return kInvalid;
    (void)s.RenderEngine().PreviewVideoInput(index);
    return kOk;
  });
}

TavResult tavUpdateVideoInputs(TavCoreInstance* instance, const uint8_t* settings, int32_t length) {
  return Guarded(instance, [&](ExportServices& s) {
    bh::data::VideoInputSettings parsed;
    if (!ParseRequiredBytes(parsed, settings, length)) return kInvalid;
    std::vector<bh::data::VideoInput> inputs(parsed.inputs().begin(), parsed.inputs().end());
    s.Stores().SetVideoInputsAndWait(std::move(inputs));
    return kOk;
  });
}

TavResult tavUpdateNDIFinderSettings(TavCoreInstance* instance, const TavNDIFinderSettings* settings) {
  return Guarded(instance, [&](ExportServices& s) {
    if (settings == nullptr) return kInvalid;
    s.RenderEngine().UpdateNDIFinderSettings(settings->localSources != 0, settings->groups,
                                             settings->extraAddresses);
    return kOk;
  });
}

// Media, transitions, effects and codecs

TavResult tavGetMediaMetadata(TavCoreInstance* instance, const void* media, int32_t length, int32_t first,
                              int32_t second, void* user, TavMediaMetadataFunction function) {
  return Guarded(instance, [&](ExportServices& s) {
    if (function == nullptr || length < 0 || (media == nullptr && length > 0)) return kInvalid;
    return s.RenderEngine().GetMediaMetadata(media, length, user, function, first != 0, second != 0);
  });
}

TavResult tavGetPreviewSnapshot(TavCoreInstance* instance, int32_t kind, int32_t width, int32_t height,
                                const float* insets, int32_t rotation, void* further,
                                TavSnapshotFunction function) {
  return Guarded(instance, [&](ExportServices& s) {
    if (function == nullptr) return kInvalid;
    return s.RenderEngine().GetPreviewSnapshot(kind, width, height, insets, rotation, further, function);
  });
}

TavResult tavEnumerateAvailableNDIModes(TavCoreInstance* instance, void* user, TavNDIModeFunction function) {
  return Guarded(instance, [&](ExportServices& s) {
    if (function == nullptr) return kInvalid;
    (void)s.RenderEngine().EnumerateAvailableNDIModes(function, user);
    return kOk;
  });
}

TavResult tavEnumerateAvailableTransitions(TavCoreInstance* instance, void* user,
                                           TavMessageFunction function) {
  return Guarded(instance, [&](ExportServices& s) {
    if (function == nullptr) return kInvalid;
    return SendEach(s.RenderEngine().AvailableTransitions(), function, user);
  });
}

TavResult tavEnumerateAvailableEffects(TavCoreInstance* instance, void* user, TavMessageFunction function) {
  return Guarded(instance, [&](ExportServices& s) {
    if (function == nullptr) return kInvalid;
    return SendEach(s.RenderEngine().AvailableEffects(), function, user);
  });
}

TavResult tavEnumerateAvailableCodecs(TavCoreInstance* instance, TavCodecFunction function, void* user) {
  return Guarded(instance, [&](ExportServices& s) {
    if (function == nullptr) return kInvalid;
    const std::optional<std::vector<uint32_t>> codecs = s.RenderEngine().AvailableCodecs();
    if (!codecs) return kFailed;
    const tav::HostCall call;
    if (call) function(codecs->data(), static_cast<int32_t>(codecs->size()), user);
    return kOk;
  });
}

TavResult tavGenerateTransitionImages(TavCoreInstance* instance, const uint8_t* transition, int32_t length,
                                      const TavSourceImage* first, const TavSourceImage* second, int32_t a,
                                      int32_t b, int32_t c, void* user, TavBufferFunction function) {
  return Guarded(instance, [&](ExportServices& s) {
    if (function == nullptr) return kInvalid;
    if (first == nullptr || second == nullptr) {
      tav::ReportHandledException("must have source image!");
      return kInvalid;
    }
    if (first->width < 0 || first->height < 0) {
      // A negative size describes no pixels; the engine would read from before the host's buffer.
      tav::ReportHandledException("tx source images must have valid dimensions");
      return kInvalid;
    }
    if (first->width != second->width || first->height != second->height) {
      // Blending two frames of different sizes would read past the smaller one.
      tav::ReportHandledException("tx source images must have equal dimensions");
      return kInvalid;
    }
    // The frames buffer is a*b*c*4 bytes; a product that is negative or does not fit is refused.
    int64_t byteCount = 4;
    for (int32_t factor : {a, b, c}) {
      if (factor < 0 || __builtin_mul_overflow(byteCount, static_cast<int64_t>(factor), &byteCount))
        return kInvalid;
    }
    bh::data::Transition parsed;
    if (!ParseBytes(parsed, transition, length)) return kInvalid;
    const std::vector<uint8_t> frames =
        s.RenderEngine().GenerateTransitionImages(parsed, *first, *second, a, b, c);
    if (frames.empty() || static_cast<int64_t>(frames.size()) < byteCount) return kFailed;
    const tav::HostCall call;
    if (call) function(frames.data(), byteCount, user);
    return kOk;
  });
}

}  // extern "C"
