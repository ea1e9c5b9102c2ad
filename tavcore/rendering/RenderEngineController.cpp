#include "tavcore/rendering/RenderEngineController.h"

#include "clearGroups.pb.h"
#include "graphicsData.pb.h"
#include "presentation.pb.h"
#include "slide.pb.h"
#include "tavCore.pb.h"
#include "tavcore/analytics/AnalyticRecord.h"
#include "tavcore/rendering/ClientImage.h"
#include "tavcore/rendering/IdentificationOverlays.h"
#include "tavcore/rendering/MigrationFace.h"
#include "tavcore/rendering/VideoInputList.h"
#include "tavcore/rendering/Slide.h"
#include "tavcore/runtime/Log.h"
#include "tavcore/runtime/Uuid.h"
#include "zeapi/public/IBHRender.h"

namespace rendering {

namespace {
// Changes of one render group are timed a little ahead of the engine, so none lands mid-frame.
constexpr double kGroupLead = 0.032;
constexpr TavResult kNoEngineAnswer = -1000000000;
}  // namespace

RenderEngineController::RenderEngineController()
    : Controller(tav::ControllerRole::RenderEngine, "Render Engine"),
      analytics_(&RecordAnalyticEvent),
      migrationFace_(std::make_unique<MigrationFace>(*this)),
      videoInputs_(std::make_unique<VideoInputList>()),
      clearGroups_(std::make_unique<bh::data::ClearGroupsDocument>()) {}

RenderEngineController::~RenderEngineController() {
  // Handed identification work reaches the members: it is done before any of them goes.
  renderMutex_.Stop();
  EndRecordings();
  LeaveMediaObservers();
  ReleaseActiveMedia();
}

// --- render group

int32_t RenderEngineController::BeginRenderGroup(double renderTime) {
  renderMutex_.lock();
  if (groupDepth_ == 0) {
    groupTimeGiven_ = renderTime > 0.0;
    groupTime_ = groupTimeGiven_ ? renderTime : GetCurrentRenderTime() + kGroupLead;
  }
  return ++groupDepth_;
}

void RenderEngineController::EndRenderGroup() {
  --groupDepth_;
  renderMutex_.unlock();
}


// --- factory

std::unique_ptr<IClientImage> RenderEngineController::CreateClientImage(int32_t width, int32_t height,
                                                                        TavLayerIndex kind, const TavUUID& uuid) {
  // The image keeps its size in 16 bits: a larger one would silently come out another size.
  if (width < 1 || height < 1 || width > ClientImage::kMaxSize || height > ClientImage::kMaxSize) {
    tav::ReportHandledException("Client image size out of range");
    return nullptr;
  }
  return std::make_unique<ClientImage>(Engine(), static_cast<uint16_t>(width), static_cast<uint16_t>(height), kind,
                                       uuid);
}

std::shared_ptr<ISlide> RenderEngineController::CreateSecondarySlide(ISlide* primary, TavLayerIndex kind,
                                                                     const TavUUID* screen, const char* screenName) {
  auto slide = std::make_shared<Slide>(Engine());
  if (!primary) tav::ReportHandledException("primary must not be null");
  slide->InitializeSecondary(primary, kind);
  slide->SetScreen(screen, screenName);
  return slide;
}



void RenderEngineController::CreateSlideElements(ISlide* slide, const bh::data::Slide& message,
                                                 const SlideTextElementInfo& textElements,
                                                 const bh::data::Presentation* presentation,
                                                 const tav::DataLinkContext* context) {
  if (slide) slide->CreateElements(this, message, textElements, presentation, context);
}


bh::data::ClearGroupsDocument_ClearGroup RenderEngineController::FindClearGroup(const TavUUID& uuid,
                                                                                const std::string& name) {
  std::lock_guard lock(clearGroupsMutex_);
  for (const auto& group : clearGroups_->groups()) {
    TavUUID parsed{};
    if (tav::uuid::FromMessage(group.uuid(), &parsed) && parsed == uuid) return group;
  }
  for (const auto& group : clearGroups_->groups()) {
    if (group.name() == name) return group;
  }
  return {};
}

TavResult RenderEngineController::UpdateClearGroups(const bh::data::ClearGroupsDocument& document) {
  std::lock_guard lock(clearGroupsMutex_);
  *clearGroups_ = document;
  return 0;
}

// --- renderer

void RenderEngineController::TriggerClientImage(IClientImage* image, IClientImage* previous) {
  if (!image) return;
  std::lock_guard render(renderMutex_);
  int32_t engineLayer = 0;
  LayerMapEntry* entry = layers_.Find(image->GetLayer(), image->GetUUID(), &engineLayer);
  if (!entry) {
    tav::ReportHandledException("Couldn't find destination layer for client image");
    return;
  }
  const int32_t objectIndex =
      previous && previous->GetLayer() == image->GetLayer() ? previous->GetObjectIndex() : entry->nextObjectIndex++;
  if (IBHRender* engine = Engine()) engine->RemoveAllObserversForLayer(engineLayer, objectIndex);
  image->Trigger(engineLayer, objectIndex, ChangeTime());
}

bool RenderEngineController::TriggerBuild(ISlide* slide, int32_t build, int32_t* current) {
  if (!slide) {
    tav::ReportHandledException("slideInterface must not be null");
    return false;
  }
  const int32_t reached = slide->GoToBuild(build, groupTime_);
  if (current) *current = reached;
  return reached >= build;
}


zeCOLOR RenderEngineController::GetSlideBackgroundColor(ISlide* slide) {
  return slide ? slide->GetBackgroundColor() : zeCOLOR{};
}

// --- timecode

TavResult RenderEngineController::CreateTimecodeCapture(const char* input, int32_t channel, float a, double b) {
  if (!input || channel < 0 || a < 0) return -1;
  IBHRender* engine = Engine();
  return engine && engine->CreateTimecodeCapture(input, channel, a, b) == 0 ? 0 : kNoEngineAnswer;
}
TavResult RenderEngineController::DestroyTimecodeCapture() {
  IBHRender* engine = Engine();
  if (!engine) return kNoEngineAnswer;
  engine->DestroyTimecodeCapture();
  return 0;
}
TavResult RenderEngineController::GetTimecodeTime(double* time, int32_t* value) {
  IBHRender* engine = Engine();
  if (!engine) return kNoEngineAnswer;
  if (!time || !value) return -1;
  return engine->GetTimecodeTime(time, value) == 0 ? 0 : kNoEngineAnswer;
}
TavResult RenderEngineController::EnableTimecodeMonitor(bool enable) {
  IBHRender* engine = Engine();
  return engine && engine->EnableTimecodeMonitor(enable) == 0 ? 0 : kNoEngineAnswer;
}

}  // namespace rendering
