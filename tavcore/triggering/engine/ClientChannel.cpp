#include "tavcore/triggering/engine/ClientChannel.h"

#include <algorithm>
#include <cstdlib>
#include <iterator>
#include <memory>

#include "platform/clock/Clock.h"
#include "action.pb.h"
#include "cue.pb.h"
#include "effects.pb.h"
#include "macros.pb.h"
#include "messages.pb.h"
#include "slide.pb.h"
#include "tavCore.pb.h"
#include "timedPlayback.pb.h"
#include "tavcore/runtime/Log.h"
#include "tavcore/runtime/RuntimeStateStore.h"
#include "tavcore/triggering/engine/RemoteStageSlideData.h"
#include "tavcore/triggering/engine/TriggerHost.h"

namespace tav::triggering {
namespace {

// The host's call back into a render request: copies its values and runs the caller's function.
bool RenderCallback(void* record, float x, float y, int32_t width, int32_t height, uint64_t function, int32_t count,
                    const int32_t* values, uint64_t user) {
  const auto* request = static_cast<const RenderElementTransfer*>(record);
  if (request == nullptr || request->completion == nullptr || !*request->completion) return false;
  std::vector<int32_t> segments;
  if (values != nullptr && count > 0) segments.assign(values, values + count);
  return (*request->completion)({x, y}, {width, height}, function, segments, user);
}

}  // namespace

bh::data::TriggerTransferRenderState CurrentRenderState() {
  auto& store = RuntimeStateStore::Instance();
  bh::data::TriggerTransferRenderState state;
  state.set_stage_message(store.stage_message.Get());
  *state.mutable_capture() = store.capture.Get();
  if (auto media = store.presentation_media.Get()) *state.mutable_presentation_media() = *media;
  if (auto media = store.announcement_media.Get()) *state.mutable_announcement_media() = *media;
  if (auto media = store.audio_media.Get()) *state.mutable_audio_media() = *media;
  if (auto media = store.live_video_media.Get()) *state.mutable_live_video_media() = *media;
  if (auto slide = store.presentation.Get()) *state.mutable_presentation() = *slide;
  if (auto slide = store.announcement.Get()) *state.mutable_announcement() = *slide;
  *state.mutable_timecode() = store.timecode.Get();
  for (const auto& timer : store.timer_runtime_states.Get()) {
    auto* entry = state.add_timers();
    entry->mutable_timer()->set_name(timer.timer_name());
    *entry->mutable_timer()->mutable_uuid() = timer.timer_uuid();
    entry->set_is_running(timer.is_running());
    entry->set_has_overrun(timer.has_overrun());
    entry->set_value(static_cast<float>(timer.current_time()));
  }
  state.set_system_time(static_cast<uint64_t>(tavplatform::clock::WallTicks() / 10'000'000));
  return state;
}

void ClientChannel::Send(void* record) const {
  if (host_) host_->TriggerTransfer(context_, record);
}

// Takes the host's reply bytes (freed here) into target; false without bytes or when they do not parse.
static bool ParseReply(void* bytes, uint32_t length, google::protobuf::MessageLite* target) {
  if (bytes == nullptr) return false;
  const bool parsed = length > 0 && target->ParseFromArray(bytes, static_cast<int>(length));
  std::free(bytes);
  return parsed;
}

bool ClientChannel::RequestCCLISlide(int32_t width, int32_t height, const ResourceHostRecord* slide,
                                     bh::data::Slide* target) {
  if (target == nullptr) return false;
  CCLISlideTransfer request;
  request.width = width;
  request.height = height;
  request.slide = slide;
  Send(&request);
  return ParseReply(request.reply, request.replyLength, target);
}

bool ClientChannel::RequestRemoteStageSlideData(uint64_t value, StageSlideData& target) {
  RemoteStageSlideTransfer request;
  request.value = value;
  Send(&request);
  // The texts are the host's allocations, handed over: copied, then freed.
  const auto adopt = [](char* text, std::string& field) {
    if (text == nullptr) return;
    field = text;
    std::free(text);
  };
  for (int i = 0; i < 3; ++i) adopt(request.leading[i], target.leading[static_cast<size_t>(i)]);
  std::copy(std::begin(request.data), std::end(request.data), target.value.begin());
  for (int i = 0; i < 3; ++i) adopt(request.trailing[i], target.trailing[static_cast<size_t>(i)]);
  return true;
}

bool ClientChannel::RequestAltSlide(const TavUUID* look, const TavUUID* screen, int32_t width, int32_t height,
                                    const ResourceHostRecord* slide, bh::data::Slide* target) {
  if (target == nullptr) return false;
  AltSlideTransfer request;
  request.look = look;
  request.screen = screen;
  request.width = width;
  request.height = height;
  request.slide = slide;
  Send(&request);
  return ParseReply(request.reply, request.replyLength, target);
}

bool ClientChannel::StartMonitoringResource(uint64_t resource, uint64_t element, uint64_t handle) {
  MonitorTransfer request{17, 0, resource, element, handle};
  Send(&request);
  return true;
}

bool ClientChannel::StopMonitoringResource(uint64_t resource, uint64_t element, uint64_t handle) {
  MonitorTransfer request{18, 0, resource, element, handle};
  Send(&request);
  return true;
}

bool ClientChannel::RenderElement(const std::shared_ptr<rendering::ISlideElement>& element, int32_t layer,
                                  int32_t value, const ElementRenderFunction& render) {
  const std::string state = CurrentRenderState().SerializeAsString();
  RenderElementTransfer request;
  request.currentSlide = &currentSlide_;
  request.currentCue = &currentCue_;
  if (element) {
    request.owner = element->GetOwnerUUID();
    if (const TavUUID* id = element->GetUUID()) request.element = *id;
  }
  request.layer = layer;
  request.value = value;
  request.state = state.data();
  request.stateLength = static_cast<uint32_t>(state.size());
  request.callback = reinterpret_cast<void*>(&RenderCallback);
  request.completion = &render;
  Send(&request);
  return true;
}

bool ClientChannel::RequestTextRenderInfo(const TavUUID* slide, const TavUUID* element, uint64_t handle,
                                          ElementRenderInfoMap& map) {
  auto& store = RuntimeStateStore::Instance();
  const std::string message = store.stage_message.Get();
  TextRenderInfoTransfer request;
  request.slide = slide;
  request.element = element;
  request.handle = handle;
  request.stageMessage = message.c_str();
  const tav_data::MediaStateProperty* media[] = {&store.presentation_media, &store.announcement_media,
                                                 &store.audio_media};
  for (int i = 0; i < 3; ++i) {
    if (auto value = media[i]->Get()) {
      request.remaining[i] = value->time_remaining();
      request.looping[i] = value->is_looping() ? 1 : 0;
    }
  }
  request.currentSlide = &currentSlide_;
  request.currentCue = &currentCue_;
  Send(&request);
  // A buffer handed over with no length is the core's to free all the same.
  if (request.reply == nullptr || request.replyLength == 0) {
    std::free(request.reply);
    return true;
  }
  bh::data::SlideElementTextRenderInfo info;
  const bool parsed = info.ParseFromArray(request.reply, static_cast<int>(request.replyLength));
  std::free(request.reply);
  if (!parsed) return false;
  auto& layers = map[element ? *element : uuid::Null()];
  for (const auto& layer : info.layers()) layers.push_back(layer);
  return true;
}

bool ClientChannel::RequestMessage(const bh::data::Action_MessageType& action, bh::data::Slide* slide,
                                   bh::data::Message* message) {
  if (slide == nullptr || message == nullptr) return false;
  const std::string bytes = action.SerializeAsString();
  MessageTransfer request;
  request.length = static_cast<uint32_t>(bytes.size());
  request.bytes = bytes.data();
  Send(&request);
  const bool slideParsed = ParseReply(request.slide, request.slideLength, slide);
  const bool messageParsed = ParseReply(request.message, request.messageLength, message);
  return slideParsed && messageParsed;
}

bool ClientChannel::ElementHasText(const TavUUID* element, const std::string& text, bool* answer) {
  if (answer == nullptr) return false;
  const std::string stageMessage = RuntimeStateStore::Instance().stage_message.Get();
  ElementHasTextTransfer request;
  request.element = element;
  request.text = text.c_str();
  request.currentSlide = &currentSlide_;
  request.stageMessage = stageMessage.c_str();
  Send(&request);
  *answer = request.answer != 0;
  return true;
}

bool ClientChannel::RequestMacro(const TavUUID* macro, const std::string& name,
                                 bh::data::MacrosDocument_Macro* target) {
  if (target == nullptr) return false;
  MacroTransfer request;
  request.macro = macro;
  request.name = name.c_str();
  Send(&request);
  (void)ParseReply(request.reply, request.replyLength, target);
  return true;
}

bool ClientChannel::RequestClientContext(uint64_t handle, const bh::data::Action& action,
                                         const bh::data::TriggerSource& source, double value, uint64_t* clientData) {
  if (clientData == nullptr) ReportHandledException("Client context must not be null");
  const std::string actionBytes = action.SerializeAsString();
  const std::string sourceBytes = source.SerializeAsString();
  ClientContextTransfer request;
  request.handle = handle;
  request.value = value;
  request.actionLength = static_cast<uint32_t>(actionBytes.size());
  request.action = actionBytes.data();
  request.clientData = clientData ? *clientData : 0;
  request.sourceLength = static_cast<uint32_t>(sourceBytes.size());
  request.source = sourceBytes.data();
  Send(&request);
  if (clientData) *clientData = request.clientData;
  return true;
}

bool ClientChannel::RequestEffectiveTransition(int32_t layer, bh::data::Transition* target) {
  EffectiveTransitionTransfer request;
  request.layer = layer;
  Send(&request);
  if (target == nullptr) {
    std::free(request.reply);
    return true;
  }
  (void)ParseReply(request.reply, request.replyLength, target);
  return true;
}

void ClientChannel::SendAction(const bh::data::Action& action) {
  const std::string bytes = action.SerializeAsString();
  ActionTransfer request;
  request.length = static_cast<uint32_t>(bytes.size());
  request.bytes = bytes.data();
  Send(&request);
}

bool ClientChannel::RequestPropCue(const TavUUID* prop, const std::string& name, uint64_t value,
                                   bh::data::Cue* target, uint64_t* valueBack) {
  if (target == nullptr) return false;
  PropCueTransfer request;
  request.prop = prop;
  request.name = name.c_str();
  request.value = value;
  Send(&request);
  std::free(request.reply);
  if (valueBack) *valueBack = request.valueBack;
  return true;
}

bool ClientChannel::RequestStageDocument() {
  StageDocumentTransfer request;
  Send(&request);
  std::free(request.reply);
  return true;
}

bool ClientChannel::RequestPlaylistItemCue(int32_t flag, const TavUUID* item, const std::string& name, bool second,
                                           uint64_t handle, bh::data::Cue* target, uint64_t* clientData) {
  if (target == nullptr) return false;
  PlaylistItemCueTransfer request;
  request.flag = flag;
  request.item = item;
  request.name = name.c_str();
  request.second = second ? 1 : 0;
  request.handle = handle;
  Send(&request);
  if (!ParseReply(request.reply, request.replyLength, target)) return false;
  if (clientData != nullptr) *clientData = request.clientData;
  return true;
}

namespace {
// The host's completion of a trigger data request: the block goes with its one call.
void CompleteTriggerData(const TriggerDataReply* reply, void* user) {
  if (user == nullptr) {
    ReportHandledException("The user data must not be null");
    return;
  }
  std::unique_ptr<TriggerDataCompletion> completion(static_cast<TriggerDataCompletion*>(user));
  if (reply == nullptr) ReportHandledException("The data must not be null");
  bh::data::NetworkTriggerDataItem item;
  if (reply != nullptr && reply->status == 0 && reply->bytes != nullptr && reply->length != 0 &&
      item.ParseFromArray(reply->bytes, static_cast<int>(reply->length)))
    (*completion)(true, &item, reply->user);
  else
    (*completion)(false, nullptr, 0);
}
}  // namespace

bool ClientChannel::RequestTriggerData(uint64_t handle, const bh::data::NetworkIdentifier& identifier, int32_t type,
                                       TriggerDataCompletion completion) {
  if (!completion || identifier.identifiers_size() == 0) return false;
  const std::string bytes = identifier.SerializeAsString();
  auto block = std::make_unique<TriggerDataCompletion>(std::move(completion));
  TriggerDataTransfer request;
  request.completion = &CompleteTriggerData;
  request.user = block.get();
  request.handle = handle;
  request.type = type;
  request.bytes = bytes.data();
  request.length = static_cast<int32_t>(bytes.size());
  // Without a host to answer, nobody would free the block.
  if (host_ && host_->AsyncTriggerTransfer(context_, &request)) (void)block.release();
  return true;
}

}  // namespace tav::triggering
