#pragma once
// The exported functions through which the host reaches a running core, with the records and host
// functions they take. Every function checks, in this order: a null instance (-1), an instance that
// is shutting down (-3), then its own arguments (-1 for a missing pointer, a negative length or
// bytes that do not parse, unless a function says otherwise).
//
// Ownership across the boundary, stated once:
// - Byte buffers passed as (pointer, length) stay the host's; they are parsed during the call.
// - A TavDataOut handed to tavNetWSSendClient or tavNetSendNetworkAPIMessage gives its data buffer
//   to the core, which releases it with free() before returning, whatever the result; the record
//   itself stays the host's. Such buffers (and the image buffers of the ImageRequest callback) must
//   come from tavDataTransferAlloc.
// - What the core passes to a host function lives only during that call.
#include <cstdint>

#include "tavcore/TavCoreExport.h"
#include "tavcore/TavCoreTypes.h"
#include "tavcore/TavExportTypes.h"

extern "C" {

// Memory
TAV_EXPORT void* tavDataTransferAlloc(uint32_t size);

// Triggering and transport
TAV_EXPORT int64_t tavAcquireTriggerHandle(TavCoreInstance* instance);
TAV_EXPORT TavResult tavTriggerActivateWithHandle(TavCoreInstance* instance, TavTriggerHandle handle);
TAV_EXPORT TavResult tavTriggerPrerollAction(TavCoreInstance* instance, TavTriggerHandle handle, const uint8_t* action,
                                             int32_t actionLength, const uint8_t* options, int32_t optionsLength,
                                             TavClientContext clientContext);
TAV_EXPORT TavResult tavTriggerPrerollCue(TavCoreInstance* instance, TavTriggerHandle handle, const uint8_t* cue,
                                          int32_t cueLength, const uint8_t* options, int32_t optionsLength,
                                          TavClientContext clientContext);
TAV_EXPORT TavResult tavTriggerTestPattern(TavCoreInstance* instance, TavTriggerHandle handle,
                                           TavClientContext clientContext);
TAV_EXPORT TavResult tavTriggerClearLayerAction(TavCoreInstance* instance, int32_t contentDestination, int32_t layer,
                                                void* unused);
TAV_EXPORT TavResult tavTriggerClearSlotAction(TavCoreInstance* instance, int32_t contentDestination, int32_t layer,
                                               const TavUUID* item);
TAV_EXPORT TavResult tavTriggerClearAllAction(TavCoreInstance* instance);
TAV_EXPORT TavResult tavTriggerBuildIndex(TavCoreInstance* instance, TavTriggerHandle handle, const TavUUID* slide,
                                          int32_t buildIndex);
TAV_EXPORT TavResult tavTriggerSlideElementUpdate(TavCoreInstance* instance, TavTriggerHandle handle,
                                                  const TavUUID* first, const TavUUID* second);
TAV_EXPORT TavResult tavTriggerSlideOnStageOnlyAction(TavCoreInstance* instance, int32_t on);
TAV_EXPORT TavResult tavTriggerLogo(TavCoreInstance* instance, TavTriggerHandle handle, const uint8_t* action,
                                    int32_t length);
TAV_EXPORT TavResult tavUpdateMediaPlaybackMarkers(TavCoreInstance* instance, TavTriggerHandle handle, int32_t value,
                                                   const uint8_t* action, int32_t length);
TAV_EXPORT TavResult tavTriggerWorkspace(TavCoreInstance* instance, TavTriggerHandle handle, const uint8_t* workspace,
                                         int32_t length, TavClientContext clientContext);
TAV_EXPORT TavResult tavUpdateClearGroups(TavCoreInstance* instance, const uint8_t* document, int32_t length);
TAV_EXPORT TavResult tavInspectAction(TavCoreInstance* instance, const uint8_t* action, int32_t length);
TAV_EXPORT TavResult tavControlTransport(TavCoreInstance* instance, int32_t layer, const uint8_t* command,
                                         int32_t length);
TAV_EXPORT TavResult tavCancelAutoAdvance(TavCoreInstance* instance, int32_t layer);
TAV_EXPORT int64_t tavCreateTimedPlaybackSession(TavCoreInstance* instance, const uint8_t* playback, int32_t length);
TAV_EXPORT TavResult tavDestroyTimedPlaybackSession(TavCoreInstance* instance, uint64_t session);
TAV_EXPORT TavResult tavUpdateTimedPlaybackSession(TavCoreInstance* instance, uint64_t session, const uint8_t* update,
                                                   int32_t length);
TAV_EXPORT TavResult tavGetTimedPlaybackSessionStatus(TavCoreInstance* instance, uint64_t session,
                                                      TavTimedPlaybackStatus* status);

// Data intake
TAV_EXPORT TavResult tavSendData(TavCoreInstance* instance, const uint8_t* data, int32_t length);

// Devices and clock sources
TAV_EXPORT TavResult tavEnumerateDevices(TavCoreInstance* instance, int32_t kind, void* user,
                                         TavDeviceFunction function);
TAV_EXPORT TavResult tavAddDeviceChangedCallback(TavCoreInstance* instance, int32_t kind, void* user,
                                                 TavDeviceChangedFunction function);
TAV_EXPORT TavResult tavRemoveDeviceChangedCallback(TavCoreInstance* instance, int32_t kind, void* user,
                                                    TavDeviceChangedFunction function);
TAV_EXPORT TavResult tavEnumerateClockSources(TavCoreInstance* instance, void* user, TavMessageFunction function);
TAV_EXPORT TavResult tavSetClockSource(TavCoreInstance* instance, const uint8_t* source, uint32_t length);
TAV_EXPORT TavResult tavAddClockSourceChangedCallback(TavCoreInstance* instance, void* context,
                                                      TavClockSourceChangedFunction function);
TAV_EXPORT TavResult tavRemoveClockSourceChangedCallback(TavCoreInstance* instance, void* context);

// Outputs, identification and stage message
TAV_EXPORT TavResult tavShowOutputs(TavCoreInstance* instance, int32_t mask);
TAV_EXPORT TavResult tavHideOutputs(TavCoreInstance* instance, int32_t mask);
TAV_EXPORT TavResult tavShowIdentificationOverlay(TavCoreInstance* instance, const char* outputName);
TAV_EXPORT TavResult tavHideIdentificationOverlays(TavCoreInstance* instance);
TAV_EXPORT TavResult tavIdentifyScreens(TavCoreInstance* instance);
TAV_EXPORT TavResult tavDisableScreenIdentification(TavCoreInstance* instance);
TAV_EXPORT TavResult tavIdentifyLook(TavCoreInstance* instance);
TAV_EXPORT TavResult tavDisableLookIdentification(TavCoreInstance* instance);
TAV_EXPORT TavResult tavSendStageMessage(TavCoreInstance* instance, const char* text);
TAV_EXPORT TavResult tavHideStageMessage(TavCoreInstance* instance);
TAV_EXPORT TavResult tavSetForegroundMediaAudioBehavior(TavCoreInstance* instance, int32_t index, int32_t behaviour);

// Render views, previews and GPU
TAV_EXPORT void* tavCreateRenderView(TavCoreInstance* instance, int32_t location, void* window, void* unused);
TAV_EXPORT TavResult tavDestroyRenderView(TavCoreInstance* instance, void* view);
TAV_EXPORT TavResult tavSetSidebarPreviewScreenID(TavCoreInstance* instance, const TavUUID* screen);
TAV_EXPORT TavResult tavRenderPreview(TavCoreInstance* instance, int32_t location, void* window, int32_t width,
                                      int32_t height);
TAV_EXPORT TavResult tavRenderTestPatternPreview(TavCoreInstance* instance, const uint8_t* state, int32_t length,
                                                 void* texture, int32_t width, int32_t height);
TAV_EXPORT TavResult tavCreateOutputWindow(TavCoreInstance* instance, const TavUUID* screen);
TAV_EXPORT TavResult tavGpuMeetsMinRequirement(TavCoreInstance* instance, int32_t* meets);
TAV_EXPORT TavResult tavSetOnScreenStatsVisible(TavCoreInstance* instance, int32_t visible);
TAV_EXPORT void tavInitializeGPU(const char* applicationName);

// Screen capture
TAV_EXPORT TavResult tavStartScreenCapture(TavCoreInstance* instance, const uint8_t* request, int32_t length,
                                           int32_t* engineError);
TAV_EXPORT TavResult tavStopScreenCapture(TavCoreInstance* instance, const TavUUID* capture);
TAV_EXPORT TavResult tavStopLocalScreenCapture(TavCoreInstance* instance, const TavUUID* capture);

// Inputs
TAV_EXPORT TavResult tavUpdateAudioInputs(TavCoreInstance* instance, const uint8_t* settings, int32_t length);
TAV_EXPORT TavResult tavStartMonitoringAudioInput(TavCoreInstance* instance, int32_t index);
TAV_EXPORT TavResult tavStopMonitoringAudioInput(TavCoreInstance* instance, int32_t index);
TAV_EXPORT TavResult tavStartMonitoringVideoInputAudio(TavCoreInstance* instance, int32_t index);
TAV_EXPORT TavResult tavStopMonitoringVideoInputAudio(TavCoreInstance* instance, int32_t index);
TAV_EXPORT TavResult tavPreviewVideoInput(TavCoreInstance* instance, int32_t index);
TAV_EXPORT TavResult tavUpdateVideoInputs(TavCoreInstance* instance, const uint8_t* settings, int32_t length);
TAV_EXPORT TavResult tavUpdateNDIFinderSettings(TavCoreInstance* instance, const TavNDIFinderSettings* settings);

// Media, transitions, effects and codecs
TAV_EXPORT TavResult tavGetMediaMetadata(TavCoreInstance* instance, const void* media, int32_t length, int32_t first,
                                         int32_t second, void* user, TavMediaMetadataFunction function);
TAV_EXPORT TavResult tavGetPreviewSnapshot(TavCoreInstance* instance, int32_t kind, int32_t width, int32_t height,
                                           const float* insets, int32_t rotation, void* further,
                                           TavSnapshotFunction function);
TAV_EXPORT TavResult tavEnumerateAvailableNDIModes(TavCoreInstance* instance, void* user, TavNDIModeFunction function);
TAV_EXPORT TavResult tavEnumerateAvailableTransitions(TavCoreInstance* instance, void* user,
                                                      TavMessageFunction function);
TAV_EXPORT TavResult tavEnumerateAvailableEffects(TavCoreInstance* instance, void* user, TavMessageFunction function);
TAV_EXPORT TavResult tavEnumerateAvailableCodecs(TavCoreInstance* instance, TavCodecFunction function, void* user);
TAV_EXPORT TavResult tavGenerateTransitionImages(TavCoreInstance* instance, const uint8_t* transition, int32_t length,
                                                 const TavSourceImage* first, const TavSourceImage* second,
                                                 int32_t a, int32_t b, int32_t c, void* user,
                                                 TavBufferFunction function);

// Network
TAV_EXPORT TavResult tavNetStartListener(TavCoreInstance* instance);
TAV_EXPORT TavResult tavNetWSCloseClient(TavCoreInstance* instance);
TAV_EXPORT TavResult tavNetStopListener(TavCoreInstance* instance);
TAV_EXPORT TavResult tavNetSetServiceConfig(TavCoreInstance* instance, const TavServiceConfig* config);
TAV_EXPORT TavResult tavNetSetWSCallbacks(TavCoreInstance* instance, void* user, void* registration, void* third,
                                          void* request);
TAV_EXPORT TavResult tavNetWSSendClient(TavCoreInstance* instance, uint64_t clientId, TavDataOut* data);
TAV_EXPORT TavResult tavNetSendNetworkAPIMessage(TavCoreInstance* instance, TavDataOut* data);
TAV_EXPORT TavResult tavNetSetNetworkMessageData(TavCoreInstance* instance, const uint8_t* data, int32_t length);
TAV_EXPORT TavResult tavNetSetConfigurationData(TavCoreInstance* instance, const uint8_t* data, int32_t length);

// Link (tavLinkRegisterCallback, below, is the one export with C++ linkage)
TAV_EXPORT TavResult tavLinkAction(TavCoreInstance* instance, const void* data, int32_t length);

// Resi streaming
TAV_EXPORT TavResult tavResiSetPreserveFiles(TavCoreInstance* instance);
TAV_EXPORT TavResult tavResiSetProcessLocation(TavCoreInstance* instance, const char* location);
TAV_EXPORT TavResult tavResiSetAccessToken(TavCoreInstance* instance, const char* token);
TAV_EXPORT TavResult tavResiBeginPluginRemoval(TavCoreInstance* instance);
TAV_EXPORT TavResult tavResiBeginUpdate(TavCoreInstance* instance);
TAV_EXPORT TavResult tavResiEndUpdate(TavCoreInstance* instance);
TAV_EXPORT TavResult tavResiRefreshDestinationGroups(TavCoreInstance* instance);
TAV_EXPORT TavResult tavResiAbortRemoteStream(TavCoreInstance* instance);
TAV_EXPORT TavResult tavResiAbortFileUpload(TavCoreInstance* instance);
TAV_EXPORT TavResult tavResiPrepareForShutdown(TavCoreInstance* instance);
TAV_EXPORT TavResult tavResiEnumerateEncoderProfiles(TavCoreInstance* instance, void* user,
                                                     TavResiRecordFunction function);
TAV_EXPORT TavResult tavResiEnumerateDestinationGroups(TavCoreInstance* instance, void* user,
                                                       TavResiRecordFunction function);

// Migration
TAV_EXPORT TavResult tavMigrateDocument(TavCoreInstance* instance, const char* input, const char* output,
                                        int32_t kind);

}  // extern "C"

// The host binds this one by its decorated name.
TAV_EXPORT TavResult tavLinkRegisterCallback(TavCoreInstance* instance, void* user,
                                             void (*function)(void*, int, TavDataOut*, void*));
