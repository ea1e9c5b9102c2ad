#pragma once
// What the exported functions reach through an instance: the controllers they hand work to (each
// through the interface its folder owns) and the process-wide services (state stores, pending host
// requests, registry look-ups). The exports own the checks, the parsing and the result codes;
// everything behind these interfaces is the controllers'. Tests put gmock doubles in their place.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tavCore.pb.h"
#include "tavcore/host/TavExports.h"
#include "tavcore/network/IIPCHub.h"
#include "tavcore/network/IResiController.h"
#include "tavcore/network/StageNetworkHandler.h"
#include "tavcore/rendering/IRenderEngine.h"
#include "tavcore/triggering/ITestPatternController.h"
#include "tavcore/triggering/ITriggerController.h"
#include "testPattern.pb.h"
#include "tavworkspace.pb.h"

namespace tav::host {

using rendering::ClientContextRecord;
using rendering::kResiStream;
using rendering::StartStopData;
using rendering::StartStopFunction;
// The exports' files say `using namespace tav::host`: the interfaces of `tav` are found from there too.
using tav::IIPCHub;
using tav::IRemoteStage;
using tav::IResiController;
using tav::ITestPatternController;

// Major, minor, patch and build of the host application.
using ApplicationVersionNumbers = int32_t[4];

// The 2D renderer library's test-pattern services.
class TestPatternLibraryFace {
 public:
  virtual ~TestPatternLibraryFace() = default;
  virtual std::vector<bh::data::TestPatternDefinition> TestPatternDefinitions() = 0;
  virtual std::string RenderTestPatternThumbnail(const bh::data::TestPatternRenderSettings& settings, int32_t width,
                                                 int32_t height) = 0;
};

// The properties of the document and runtime state stores that data intake writes.
enum class StoreProperty {
  // document state store
  StageDocument, TimersDocument, DigitalAudioSetup, MacrosDocument, MessageDocument, PropDocument, CCLIDocument,
  AudienceLooks, LiveAudienceLook, Masks, RecordSettings, CopyrightLayout, GlobalBackgroundTransition,
  GlobalMessagesTransition, GlobalForegroundTransition, GlobalPropsTransition, GlobalAudioTransition, Preferences,
  LiveVideoPlaylist, MediaPlaylist, AudioPlaylist, LibraryPlaylist, MacroIcons,
  // runtime state store
  AudioPlaylistFocusUuid, MediaPlaylistFocusUuid, LibraryPlaylistFocusUuid, LibraryPlaylistItemFocusUuid, PcoData,
  TestPatternState,
};

class StoreFace {
 public:
  virtual ~StoreFace() = default;
  // Sets the property from the message; AudienceLooks and Masks take the collection message and
  // store its list. Raises the property's event only on a real change.
  virtual void Set(StoreProperty property, const google::protobuf::Message& value) = 0;
  virtual void SetVideoInputsAndWait(std::vector<bh::data::VideoInput> inputs) = 0;
  virtual std::optional<bh::data::TestPatternState> CurrentTestPatternState() = 0;
  // Workspace: the stored screens; a set that reports whether the screens event fired (its delivery
  // awaited); and a plain set.
  virtual google::protobuf::RepeatedPtrField<bh::data::TavimoScreen> StoredScreens() = 0;
  virtual bool SetWorkspaceAndWaitForScreens(const bh::data::TavimoWorkspace& workspace) = 0;
  virtual void SetWorkspace(const bh::data::TavimoWorkspace& workspace) = 0;
};

// Everything an export reaches through one instance.
class ExportServices {
 public:
  virtual ~ExportServices() = default;
  virtual bool ShuttingDown() const = 0;
  virtual const ApplicationVersionNumbers& ApplicationVersion() const = 0;

  // The controllers.
  virtual triggering::ITriggerController& Trigger() = 0;
  virtual rendering::IRenderEngine& RenderEngine() = 0;
  virtual IIPCHub& Hub() = 0;
  virtual IResiController& Resi() = 0;
  virtual ITestPatternController& TestPattern() = 0;
  virtual StoreFace& Stores() = 0;

  // Look-ups that may find nothing. Shared, so that a host thread keeps what it found alive while
  // another thread looks it up again.
  virtual std::shared_ptr<TestPatternLibraryFace> TestPatternLibrary() = 0;  // the 2D renderer library
  virtual std::shared_ptr<IRemoteStage> RemoteStage() = 0;                   // from the interface registry

  virtual TavResult MigrateDocument(const char* input, const char* output, int32_t kind) = 0;
  // Pending requests of the core to the host: true when the message answered one.
  virtual bool ResolveHostRequest(const bh::data::SendData& message) = 0;
  virtual void CompleteCaptureActionRequest(int32_t messageId, const bh::data::CaptureActionResponse& response) = 0;
  // Asks the host, through its TriggerTransfer callback, for the client context of a new trigger.
  virtual triggering::ClientContext RequestClientContext(uint64_t handle) = 0;
  virtual void LoadLocalizedStrings(const std::string& language) = 0;
};

// How an instance handle leads to its services; installed by the instance life cycle (and by tests).
using ServicesResolver = ExportServices* (*)(TavCoreInstance* instance);
void SetServicesResolver(ServicesResolver resolver);
ExportServices* ServicesOf(TavCoreInstance* instance);

}  // namespace tav::host
