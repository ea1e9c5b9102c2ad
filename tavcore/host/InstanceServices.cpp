#include "tavcore/host/InstanceServices.h"

#include <cstddef>

#include "clearGroups.pb.h"
#include "tavcore/host/CoreInstance.h"
#include "tavcore/host/ExportGuard.h"
#include "tavcore/host/HostCallbacks.h"
#include "tavcore/migration/MigrateDocument.h"
#include "tavcore/network/IRemoteStage.h"
#include "tavcore/network/TavIPCHub.h"
#include "tavcore/render2d/BH2DController.h"
#include "tavcore/runtime/DocumentStateStore.h"
#include "tavcore/runtime/InterfaceRegistry.h"
#include "tavcore/runtime/LocalizedStrings.h"
#include "tavcore/runtime/RuntimeStateStore.h"
#include "tavcore/triggering/actions/CaptureRequests.h"
#include "tavcore/triggering/engine/ClientChannel.h"

namespace tav::host {
namespace {

template <typename T>
std::vector<T> Copies(const google::protobuf::RepeatedPtrField<T>& items) {
  return std::vector<T>(items.begin(), items.end());
}

class Stores final : public StoreFace {
 public:
  void Write(const void*, const google::protobuf::Message&, const std::function<void()>& apply) override {
    apply();
  }

  void SetVideoInputsAndWait(std::vector<bh::data::VideoInput> inputs) override {
    auto& property = DocumentStateStore::Instance().video_inputs;
    property.Set(std::move(inputs));
    property.changed.WaitForPendingRaise();
  }

  std::optional<bh::data::TestPatternState> CurrentTestPatternState() override {
    return RuntimeStateStore::Instance().test_pattern_state.Get();
  }

  google::protobuf::RepeatedPtrField<bh::data::TavimoScreen> StoredScreens() override {
    return DocumentStateStore::Instance().tav_screens.Read(
        [](const std::vector<bh::data::TavimoScreen>& screens) {
          return google::protobuf::RepeatedPtrField<bh::data::TavimoScreen>(screens.begin(), screens.end());
        });
  }

  bool SetWorkspaceAndWaitForScreens(const bh::data::TavimoWorkspace& workspace) override {
    auto& screens = DocumentStateStore::Instance().tav_screens;
    const bool changed = screens.Set(Copies(workspace.tav_screens()));
    screens.changed.WaitForPendingRaise();
    return changed;
  }

  void SetWorkspace(const bh::data::TavimoWorkspace& workspace) override {
    DocumentStateStore::Instance().workspace.Set(workspace);
  }
};

class Library final : public TestPatternLibraryFace {
 public:
  explicit Library(bh2d::IBH2D& library) : library_(library) {}
  std::vector<bh::data::TestPatternDefinition> TestPatternDefinitions() override {
    return library_.GetTestPatternDefinitions();
  }
  std::string RenderTestPatternThumbnail(const bh::data::TestPatternRenderSettings& settings, int32_t width,
                                         int32_t height) override {
    const std::vector<uint8_t> bytes = library_.RenderTestPatternThumbnail(
        settings, static_cast<uint32_t>(width), static_cast<uint32_t>(height));
    return std::string(bytes.begin(), bytes.end());
  }

 private:
  bh2d::IBH2D& library_;
};

class Services final : public ExportServices {
 public:
  explicit Services(TavCore& core) : core_(core) {}

  bool ShuttingDown() const override { return core_.IsShuttingDown(); }
  const ApplicationVersionNumbers& ApplicationVersion() const override {
    return core_.info.applicationVersion;
  }
  triggering::ITriggerController& Trigger() override { return *core_.trigger; }
  rendering::IRenderEngine& RenderEngine() override { return *core_.renderEngine; }
  IIPCHub& Hub() override { return *core_.hub; }
  IResiController& Resi() override { return *core_.resi; }
  ITestPatternController& TestPattern() override { return *core_.testPattern; }
  StoreFace& Stores() override { return ProcessStores(); }

  std::shared_ptr<TestPatternLibraryFace> TestPatternLibrary() override {
    bh2d::IBH2D* library = core_.bh2d ? core_.bh2d->Library() : nullptr;
    if (library == nullptr) return nullptr;
    return std::make_shared<Library>(*library);
  }
  std::shared_ptr<IRemoteStage> RemoteStage() override {
    return InterfaceRegistry::Current().Get<IRemoteStage>();
  }
  TavResult MigrateDocument(const char* input, const char* output, int32_t kind) override {
    // Without an engine, converting a transition or an effect answers "Render controller not
    // configured".
    migration::MigrationContext context;
    if (core_.renderEngine) context.effects = core_.renderEngine->MigrationEffects();
    return tav::MigrateDocument(input, output, kind, context, reinterpret_cast<MessageLog*>(&core_));
  }
  bool ResolveHostRequest(const bh::data::SendData& message) override {
    return tav::ResolveHostRequest(message);
  }
  void CompleteCaptureActionRequest(int32_t messageId, const bh::data::CaptureActionResponse& response) override {
    if (auto questions = InterfaceRegistry::Current().Get<triggering::CaptureRequests>())
      questions->Complete(messageId, response);
  }
  triggering::ClientContextValue RequestClientContext(uint64_t handle) override {
    // Request 19 of the trigger transfer: the host may give the trigger its own client data.
    triggering::ClientContextTransfer request;
    request.handle = handle;
    ClientContext context;
    context.triggerHandle = handle;
    InvokeTriggerTransferCallback(&context, &request);
    return request.clientData;
  }
  void LoadLocalizedStrings(const std::string& language) override {
    // The folder "resources" beside the host's executable; the load's result does not matter here.
    (void)LocalizedStringsImpl::Instance().Load(GetResourcesFolder(), language);
  }

 private:
  TavCore& core_;
};

}  // namespace

StoreFace& ProcessStores() {
  // Never destroyed: a thread still at work as the process exits (a destruction's, a late stop's, an
  // engine's) may reach it.
  static Stores& stores = *new Stores;
  return stores;
}

std::unique_ptr<ExportServices> MakeInstanceServices(TavCore& core) {
  return std::make_unique<Services>(core);
}

}  // namespace tav::host
