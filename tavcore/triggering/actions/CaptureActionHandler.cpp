#include "tavcore/triggering/actions/CaptureActionHandler.h"

#include <filesystem>
#include <system_error>

#include "analyticsEvent.pb.h"
#include "analyticsTrigger.pb.h"
#include "recording.pb.h"
#include "tavcore/network/IResiController.h"
#include "tavcore/runtime/DocumentStateStore.h"
#include "tavcore/runtime/InterfaceRegistry.h"
#include "tavcore/runtime/Log.h"
#include "tavcore/runtime/Uuid.h"
#include "tavcore/triggering/actions/CaptureRequests.h"
#include "tavcore/triggering/engine/TriggerEngine.h"

namespace tav {

namespace {

// A Resi stream's start hands its records to the Resi controller; its stop ends the stream.
void OnCaptureStartStop(const rendering::StartStopData& data) {
  if (data.kind != rendering::kResiStream) return;
  auto resi = InterfaceRegistry::Current().Get<IResiController>();
  if (!resi) return;
  if (data.started)
    resi->StartStream(data.folder, data.first, data.second, data.third);
  else
    resi->StopStream();
}

std::shared_ptr<triggering::CaptureRequests> CaptureQuestions() {
  return InterfaceRegistry::Current().Get<triggering::CaptureRequests>();
}

// The Resi controller's encoder profile of that id; all zero when it has none or is gone.
TavResiEncoderProfile FindResiEncoderProfile(const std::string& id) {
  auto resi = InterfaceRegistry::Current().Get<IResiController>();
  return resi ? resi->FindEncoderProfile(id) : TavResiEncoderProfile{};
}

bool CaptureQuestionWaiting() {
  auto questions = CaptureQuestions();
  return questions && questions->AnyPending();
}

// The stored preset by UUID, else by name (an empty name finds a preset without one).
const bh::data::Recording_Preset* FindCapturePreset(const bh::data::Recording_SettingsDocument& settings,
                                                    const bh::data::UUID& id, const std::string& name) {
  for (const auto& preset : settings.presets())
    if (uuid::Equals(preset.id(), id)) return &preset;
  for (const auto& preset : settings.presets())
    if (preset.name() == name) return &preset;
  return nullptr;
}

}  // namespace

TavResult StartEngineCapture(TriggerEngine& engine, const bh::data::RecordRequest& request) {
  auto factory = engine.Faces().factory.lock();
  if (!factory) return -1000000000;
  int32_t started = 0;
  return factory->StartOutputRecording(request, &started, nullptr, OnCaptureStartStop);
}

void StopEngineCapture(TriggerEngine& engine) {
  if (auto factory = engine.Faces().factory.lock()) factory->StopAllOutputRecordings(OnCaptureStartStop);
}

bool IsEngineCapturing(TriggerEngine& engine) {
  auto factory = engine.Faces().factory.lock();
  return factory && factory->IsOutputRecording();
}

bool CaptureActionHandler::Create(ActionContext& context) {
  if (context.action && context.action->has_capture()) capture_ = context.action->capture();
  if (capture_.has_stop()) {
    isStart_ = false;
    confirmStop_ = capture_.stop().shows_alert_before_stopping();
    return true;
  }
  if (!capture_.has_start()) return false;
  isStart_ = true;
  hasPreset_ = capture_.start().has_preset_identification();
  presetId_ = capture_.start().preset_identification().parameter_uuid();
  presetName_ = capture_.start().preset_identification().parameter_name();
  return true;
}

void CaptureActionHandler::Preroll(ActionContext& context) {
  const bool recordUsage = !context.operation->options.ignore_analytics() && context.engine.Analytics();
  if (!isStart_) {
    if (!recordUsage) return;
    bh::analytics::Event event;
    event.mutable_trigger_action_capture_stop()->set_confirm_before_stopping(confirmStop_);
    context.engine.Analytics()(event);
    return;
  }
  const bh::data::Recording_SettingsDocument settings = DocumentStateStore::Instance().record_settings.Get();
  const bh::data::Recording_Preset* preset =
      hasPreset_ ? FindCapturePreset(settings, presetId_, presetName_)
                 : (settings.has_active_preset() ? &settings.active_preset() : nullptr);
  // A preset without a stream has nothing to record.
  if (!preset || preset->streams().empty()) {
    error_ = kNoPreset;
    return;
  }
  *request_.mutable_stream() = preset->streams(0);
  for (const auto& destination : request_.stream().destinations()) {
    if (!destination.has_resi()) continue;
    hasResiDestination_ = true;
    // The stream's encoder settings are those of the profile the destination names.
    const TavResiEncoderProfile profile =
        FindResiEncoderProfile(destination.resi().encoder_profile_id().string());
    auto* resiSettings = request_.mutable_resi();
    resiSettings->set_gop(profile.gop);
    resiSettings->set_bufsize(profile.videoBufSizeKbps);
    resiSettings->set_minrate(profile.videoMinRateKbps);
    resiSettings->set_maxrate(profile.videoMaxRateKbps);
    resiSettings->set_segmentsize(static_cast<double>(profile.segmentDuration));
    resiSettings->set_destinationgroupid(destination.resi().destination_group_id().string());
    auto resi = InterfaceRegistry::Current().Get<IResiController>();
    TavUUID folderId{};
    const std::filesystem::path folder =
        std::filesystem::path(resi ? resi->WorkingFolder() : std::string()) / uuid::ToString(*uuid::Create(&folderId));
    std::error_code failure;
    std::filesystem::create_directories(folder, failure);
    if (failure) {
      LogError("Capture: cannot make the working folder %s: %s", folder.c_str(), failure.message().c_str());
      error_ = kNoWorkingFolder;
      return;
    }
    request_.mutable_working_directory()->set_absolute_string(folder.string());
    break;
  }
  if (!recordUsage) return;
  bh::analytics::Event event;
  event.mutable_trigger_action_capture_start()->set_preset_type(
      hasPreset_ ? bh::analytics::trigger::ActionCaptureStart::CAPTURE_PRESET
                 : bh::analytics::trigger::ActionCaptureStart::ACTIVE_SETTINGS);
  context.engine.Analytics()(event);
}

void CaptureActionHandler::Execute(ActionContext& context) {
  if (error_ != 0) return triggering::ReportCaptureError(error_, capture_);
  if (isStart_)
    StartCapture(context);
  else
    StopCapture(context);
}

void CaptureActionHandler::StartCapture(ActionContext& context) const {
  if (IsEngineCapturing(context.engine) || CaptureQuestionWaiting()) return;
  if (!hasResiDestination_) {
    if (const TavResult result = StartEngineCapture(context.engine, request_); result != 0)
      triggering::ReportCaptureError(result, capture_);
    return;
  }
  auto questions = CaptureQuestions();
  if (!questions) return;
  bh::data::CaptureActionRequest question;
  question.mutable_start_resi();
  // The answer is acted on by the trigger loop; the engine outlives the questions, which close first.
  TriggerEngine* engine = &context.engine;
  questions->Send(question, [engine, request = request_, capture = capture_](const bh::data::CaptureActionResponse& answer) {
    if (!answer.has_start_resi()) return;
    bh::data::RecordRequest named = request;
    named.mutable_resi()->set_eventname(answer.start_resi().event_name());
    named.mutable_resi()->set_social_description(answer.start_resi().event_description());
    if (const TavResult result = StartEngineCapture(*engine, named); result != 0)
      triggering::ReportCaptureError(result, capture);
  });
}

void CaptureActionHandler::StopCapture(ActionContext& context) const {
  if (!IsEngineCapturing(context.engine) || CaptureQuestionWaiting()) return;
  if (!confirmStop_) return StopEngineCapture(context.engine);
  auto questions = CaptureQuestions();
  if (!questions) return;
  bh::data::CaptureActionRequest question;
  question.mutable_stop_capture();
  TriggerEngine* engine = &context.engine;
  questions->Send(question, [engine](const bh::data::CaptureActionResponse& answer) {
    if (answer.has_stop_capture() && answer.stop_capture().stop_capture()) StopEngineCapture(*engine);
  });
}

}  // namespace tav
