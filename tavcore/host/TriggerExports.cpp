// Triggering and transport: most calls parse the host's bytes and queue a typed request on the
// trigger controller; clearing the inspector or the video input preview, clear groups, the
// inspector itself and transport control act at once through the render engine.
#include <utility>

#include "action.pb.h"
#include "clearGroups.pb.h"
#include "cue.pb.h"
#include "tavCore.pb.h"
#include "tavcore/host/DataIntake.h"
#include "tavcore/host/ExportGuard.h"
#include "tavcore/host/TavExports.h"
#include "tavcore/runtime/Uuid.h"
#include "tavcore/triggering/engine/TriggerTypes.h"
#include "timedPlayback.pb.h"

using namespace tav::host;
namespace trig = tav::triggering;

namespace {

constexpr int32_t kInspectorLayer = 11;
constexpr int32_t kVideoInputPreviewLayer = 15;

template <typename Payload>
TavResult Queue(ExportServices& services, Payload payload) {
  services.Trigger().EnqueueRequest(std::make_unique<trig::TriggerRequest>(trig::TriggerRequest{std::move(payload)}));
  return kOk;
}

TavResult QueueClear(ExportServices& services, int32_t layer, const TavUUID& item, int32_t contentDestination) {
  trig::Clear clear;
  clear.handle = services.Trigger().AcquireTriggerHandle();
  clear.layer = layer;
  clear.item = item;
  clear.contentDestination = contentDestination;
  return Queue(services, std::move(clear));
}

// The preroll options are optional and a bad one is not an error: they keep what did parse.
bh::data::TriggerOptions OptionalOptions(const uint8_t* options, int32_t length) {
  bh::data::TriggerOptions parsed;
  if (options != nullptr && length > 0) (void)parsed.ParseFromArray(options, length);
  return parsed;
}

}  // namespace

extern "C" {

int64_t tavAcquireTriggerHandle(TavCoreInstance* instance) {
  // A shutting-down instance answers -1 here too: the host only ever tests this one for -1.
  return Guarded<int64_t>(instance, -1, -1, -1, [](ExportServices& s) -> int64_t {
    return static_cast<int64_t>(s.Trigger().AcquireTriggerHandle());
  });
}

TavResult tavTriggerActivateWithHandle(TavCoreInstance* instance, TavTriggerHandle handle) {
  return Guarded(instance, [&](ExportServices& s) { return Queue(s, trig::ActivateHandle{handle, 0.0}); });
}

TavResult tavTriggerPrerollAction(TavCoreInstance* instance, TavTriggerHandle handle, const uint8_t* action,
                                  int32_t actionLength, const uint8_t* options, int32_t optionsLength,
                                  TavClientContext clientContext) {
  return Guarded(instance, [&](ExportServices& s) {
    trig::PrerollAction request;
    if (!ParseBytes(request.action, action, actionLength)) return kInvalid;
    if (!request.action.isenabled()) return kNotAsAsked;
    request.handle = handle;
    request.options = OptionalOptions(options, optionsLength);
    request.clientContext = clientContext;
    return Queue(s, std::move(request));
  });
}

TavResult tavTriggerPrerollCue(TavCoreInstance* instance, TavTriggerHandle handle, const uint8_t* cue,
                               int32_t cueLength, const uint8_t* options, int32_t optionsLength,
                               TavClientContext clientContext) {
  return Guarded(instance, [&](ExportServices& s) {
    trig::PrerollCue request;
    if (!ParseBytes(request.cue, cue, cueLength)) return kInvalid;
    request.handle = handle;
    request.options = OptionalOptions(options, optionsLength);
    request.clientContext = clientContext;
    return Queue(s, std::move(request));
  });
}

TavResult tavTriggerTestPattern(TavCoreInstance* instance, TavTriggerHandle handle, TavClientContext clientContext) {
  return Guarded(instance, [&](ExportServices& s) {
    trig::TestPattern request;
    request.handle = handle;
    request.clientContext = clientContext;
    return Queue(s, std::move(request));
  });
}

TavResult tavTriggerClearLayerAction(TavCoreInstance* instance, int32_t contentDestination, int32_t layer, void*) {
  return Guarded(instance, [&](ExportServices& s) {
    if (layer == kVideoInputPreviewLayer) {
      (void)s.RenderEngine().ClearVideoInputPreview();
      return kOk;
    }
    if (layer == kInspectorLayer) {
      (void)s.RenderEngine().ClearInspector();
      return kOk;
    }
    return QueueClear(s, layer, TavUUID{}, contentDestination);
  });
}

TavResult tavTriggerClearSlotAction(TavCoreInstance* instance, int32_t contentDestination, int32_t layer,
                                    const TavUUID* item) {
  return Guarded(instance, [&](ExportServices& s) {
    if (layer == kInspectorLayer) {
      (void)s.RenderEngine().ClearInspector();
      return kOk;
    }
    if (item == nullptr) return kInvalid;
    return QueueClear(s, layer, *item, contentDestination);
  });
}

TavResult tavTriggerClearAllAction(TavCoreInstance* instance) {
  return Guarded(instance, [&](ExportServices& s) { return QueueClear(s, tav::kAllLayers, TavUUID{}, 0); });
}

TavResult tavTriggerBuildIndex(TavCoreInstance* instance, TavTriggerHandle handle, const TavUUID* slide,
                               int32_t buildIndex) {
  return Guarded(instance, [&](ExportServices& s) {
    if (buildIndex <= 0 || slide == nullptr || handle == 0) return kInvalid;
    return Queue(s, trig::BuildIndex{handle, *slide, buildIndex});
  });
}

TavResult tavTriggerSlideElementUpdate(TavCoreInstance* instance, TavTriggerHandle handle, const TavUUID* first,
                                       const TavUUID* second) {
  return Guarded(instance, [&](ExportServices& s) {
    if (first == nullptr || second == nullptr || handle == 0) return kInvalid;
    return Queue(s, trig::SlideElementUpdate{handle, *first, *second});
  });
}

TavResult tavTriggerSlideOnStageOnlyAction(TavCoreInstance* instance, int32_t on) {
  return Guarded(instance, [&](ExportServices& s) {
    return Queue(s, trig::SlidesOnStageOnly{s.Trigger().AcquireTriggerHandle(), on != 0});
  });
}

TavResult tavTriggerLogo(TavCoreInstance* instance, TavTriggerHandle handle, const uint8_t* action, int32_t length) {
  return Guarded(instance, [&](ExportServices& s) {
    trig::Logo request;
    if (!ParseBytes(request.action, action, length)) return kInvalid;
    request.handle = handle;
    return Queue(s, std::move(request));
  });
}

TavResult tavUpdateMediaPlaybackMarkers(TavCoreInstance* instance, TavTriggerHandle handle, int32_t value,
                                        const uint8_t* action, int32_t length) {
  return Guarded(instance, [&](ExportServices& s) {
    bh::data::Action parsed;
    if (!ParseBytes(parsed, action, length)) return kBadMessage;
    trig::MediaPlaybackMarkers request;
    request.handle = handle;
    request.value = value;
    if (parsed.has_media()) request.markers = parsed.media().markers();
    return Queue(s, std::move(request));
  });
}

TavResult tavTriggerWorkspace(TavCoreInstance* instance, TavTriggerHandle handle, const uint8_t* workspace,
                              int32_t length, TavClientContext clientContext) {
  return Guarded(instance, [&](ExportServices& s) {
    trig::Workspace request;
    if (!ParseRequiredBytes(request.workspace, workspace, length)) return kInvalid;
    DelayTable delays;
    if (!UpdateWorkspace(s, request.workspace, delays)) {
      for (const auto& [renderId, delay] : delays) s.RenderEngine().SetOutputDelay(renderId, delay);
      return kNotAsAsked;
    }
    request.handle = handle;
    request.clientContext = clientContext;
    return Queue(s, std::move(request));
  });
}

TavResult tavUpdateClearGroups(TavCoreInstance* instance, const uint8_t* document, int32_t length) {
  return Guarded(instance, [&](ExportServices& s) {
    bh::data::ClearGroupsDocument parsed;
    if (!ParseBytes(parsed, document, length)) return kInvalid;
    return s.RenderEngine().UpdateClearGroups(parsed);
  });
}

TavResult tavInspectAction(TavCoreInstance* instance, const uint8_t* action, int32_t length) {
  return Guarded(instance, [&](ExportServices& s) {
    if (action == nullptr || length <= 0) return kInvalid;
    bh::data::Action parsed;
    if (!parsed.ParseFromArray(action, length)) return kBadMessage;
    ClientContextRecord channel;
    (void)tav::uuid::FromString(parsed.uuid().string(), &channel.second);
    return s.RenderEngine().InspectAction(parsed, channel);
  });
}

TavResult tavControlTransport(TavCoreInstance* instance, int32_t layer, const uint8_t* command, int32_t length) {
  return Guarded(instance, [&](ExportServices& s) {
    bh::data::ControlTransport parsed;
    if (!ParseBytes(parsed, command, length)) return kInvalid;
    return s.RenderEngine().ControlTransport(layer, parsed);
  });
}

TavResult tavCancelAutoAdvance(TavCoreInstance* instance, int32_t layer) {
  return Guarded(instance, [&](ExportServices& s) { return Queue(s, trig::CancelAutoAdvance{layer}); });
}

int64_t tavCreateTimedPlaybackSession(TavCoreInstance* instance, const uint8_t* playback, int32_t length) {
  return Guarded<int64_t>(instance, -1, -3, kFailed, [&](ExportServices& s) -> int64_t {
    // The handle is taken first, so a message that does not parse still uses one up.
    trig::CreateTimedPlayback request;
    request.session = s.Trigger().AcquireTriggerHandle();
    if (!ParseBytes(request.playback, playback, length)) return -1;
    const int64_t session = static_cast<int64_t>(request.session);
    Queue(s, std::move(request));
    return session;
  });
}

TavResult tavDestroyTimedPlaybackSession(TavCoreInstance* instance, uint64_t session) {
  return Guarded(instance, [&](ExportServices& s) { return Queue(s, trig::DestroyTimedPlayback{session}); });
}

TavResult tavUpdateTimedPlaybackSession(TavCoreInstance* instance, uint64_t session, const uint8_t* update,
                                        int32_t length) {
  return Guarded(instance, [&](ExportServices& s) {
    trig::UpdateTimedPlayback request;
    if (!ParseBytes(request.update, update, length)) return kInvalid;
    request.session = session;
    if (request.update.has_jump_to_time()) {
      // A jump the loop has not run yet takes the new time, but only when it is the session's
      // newest queued update: moving a jump past a later play or pause would change the outcome.
      const double time = request.update.jump_to_time().time();
      bool newestSeen = false;
      const bool merged = s.Trigger().MergeIntoQueued([&](trig::TriggerRequest& queued) {
        auto* pending = queued.As<trig::UpdateTimedPlayback>();
        if (pending == nullptr || pending->session != session || std::exchange(newestSeen, true)) return false;
        if (!pending->update.has_jump_to_time()) return false;
        pending->update.mutable_jump_to_time()->set_time(time);
        return true;
      });
      if (merged) return kOk;
    }
    return Queue(s, std::move(request));
  });
}

TavResult tavGetTimedPlaybackSessionStatus(TavCoreInstance* instance, uint64_t session,
                                           TavTimedPlaybackStatus* status) {
  return Guarded(instance, [&](ExportServices& s) {
    if (status == nullptr) return kInvalid;
    *status = s.Trigger().GetTimedPlaybackSessionStatus(session);
    return kOk;
  });
}

}  // extern "C"
