#include <unicode/unistr.h>

#include "action.pb.h"
#include "presentation.pb.h"
#include "presentationSlide.pb.h"
#include "tavApi.pb.h"
#include "tavApiV1.pb.h"
#include "tavCore.pb.h"
#include "tavCoreFeatureFlags.pb.h"
#include "tavcore/netapi/Conversions.h"
#include "tavcore/netapi/Handlers.h"
#include "tavcore/netapi/MemoryMonitor.h"
#include "tavcore/runtime/DocumentStateStore.h"
#include "tavcore/runtime/RuntimeStateStore.h"
#include "tavcore/text/model/TextDocumentReader.h"

namespace ipc_v1::presentation {

using SlideState = std::optional<bh::data::TriggerTransferRenderState_SlideState>;
using TimelineState = bh::data::TriggerTransferRenderState_TimelineState;

std::string PlainTextFromRtf(const std::string& bytes) {
  bhtext::TextDocumentReader reader;
  const auto document = reader.Read(icu::UnicodeString::fromUTF8(bytes));
  if (!document) return {};
  std::string text;
  document->GetText().toUTF8String(text);
  return text;
}

namespace {

const char kCarriageReturn = '\r';

void FillSlide(const bh::data::Cue& cue, bh::data::API_v1_Presentation_SlideGroup_Slide& out) {
  out.set_enabled(cue.isenabled());
  if (cue.actions_size() == 0) return;
  const bh::data::Action& first = cue.actions(0);
  out.set_label(first.label().text());
  if (first.slide().Slide_case() != bh::data::Action_SlideType::kPresentation) return;
  const bh::data::PresentationSlide& slide = first.slide().presentation();
  out.set_notes(PlainTextFromRtf(slide.notes().rtf_data()));
  std::string text;
  for (const auto& element : slide.base_slide().elements()) {
    text += PlainTextFromRtf(element.element().text().rtf_data());
    text += kCarriageReturn;
  }
  if (!text.empty()) text.pop_back();
  out.set_text(text);
}

bool Active(const SlideState& state) { return state.has_value() && state->has_presentation(); }

}  // namespace

void FillActive(bh::data::NetworkAPI_v1_Action& action) {
  auto& active = *action.mutable_presentation_response()->mutable_active();
  SetUpdateIdentifier(action, "/v1/presentation/active");
  RuntimeStateStore::Instance().presentation.Read([&](const SlideState& state) {
    if (!Active(state)) return;
    const bh::data::Presentation& presentation = state->presentation();
    auto& out = *active.mutable_presentation();
    FillIdentifier(out.mutable_id(), presentation.uuid().string(), state->current_playlist_index(), presentation.name());
    for (const auto& entry : presentation.cue_groups()) {
      auto& group = *out.add_groups();
      group.set_name(entry.group().name());
      group.mutable_color()->set_red(entry.group().color().red());
      group.mutable_color()->set_green(entry.group().color().green());
      group.mutable_color()->set_blue(entry.group().color().blue());
      group.mutable_color()->set_alpha(entry.group().color().alpha());
      for (const auto& identifier : entry.cue_identifiers())
        for (const auto& cue : presentation.cues())
          if (tav::uuid::Equals(cue.uuid(), identifier)) {
            FillSlide(cue, *group.add_slides());
            break;
          }
    }
    // True only for a timeline that holds cues.
    out.set_has_timeline(presentation.timeline().cues_size() > 0);
    out.set_destination(bh::data::API_v1_Presentation::presentation);
    if (state->playlist().ChildrenType_case() == bh::data::Playlist::kItems) {
      const auto& items = state->playlist().items().items();
      const int index = state->current_playlist_index();
      if (index >= 0 && index < items.size() && items[index].has_presentation() &&
          items[index].presentation().document_path().Storage_case() == bh::data::URL::kAbsoluteString)
        out.set_presentation_path(items[index].presentation().document_path().absolute_string());
    }
  });
}

void FillSlideIndex(bh::data::NetworkAPI_v1_Action& action) {
  auto& answer = *action.mutable_presentation_response()->mutable_slide_index();
  SetUpdateIdentifier(action, "/v1/presentation/slide_index");
  RuntimeStateStore::Instance().presentation.Read([&](const SlideState& state) {
    if (!state) return;
    auto& index = *answer.mutable_presentation_index();
    index.set_index(static_cast<uint32_t>(state->current_cue_index()));
    FillIdentifier(index.mutable_presentation_id(), state->presentation().uuid().string(), kNoIndex,
                   state->presentation().name());
  });
}

void FillActiveTimelineStatus(bh::data::NetworkAPI_v1_Action& action, const TimelineState& state) {
  SetUpdateIdentifier(action, "/v1/presentation/active/timeline");
  auto& status = *action.mutable_presentation_response()->mutable_active_presentation_timeline_status();
  status.set_is_running(state.active());
  status.set_current_time(state.current_time());
}

namespace {

using memory_monitor::SourceMonitor;

class ActiveMonitor final : public SourceMonitor {
 public:
  ActiveMonitor(const std::shared_ptr<tav::NetworkApiMonitors>& registry, const bh::data::NetworkAPI_v1_Action& initial)
      : SourceMonitor(registry, initial, kQuietPeriod, 100) {
    Watch(RuntimeStateStore::Instance().presentation.changed);
  }
  ~ActiveMonitor() override { Unwatch(); }

 protected:
  void Fill(bh::data::NetworkAPI_v1_Action& action) override { FillActive(action); }
};

class SlideIndexMonitor final : public SourceMonitor {
 public:
  SlideIndexMonitor(const std::shared_ptr<tav::NetworkApiMonitors>& registry,
                    const bh::data::NetworkAPI_v1_Action& initial)
      : SourceMonitor(registry, initial, kQuietPeriod, 100) {
    Watch(RuntimeStateStore::Instance().presentation.changed);
  }
  ~SlideIndexMonitor() override { Unwatch(); }

 protected:
  void Fill(bh::data::NetworkAPI_v1_Action& action) override { FillSlideIndex(action); }
};

class TimelineStatusMonitor final : public SourceMonitor {
 public:
  TimelineStatusMonitor(const std::shared_ptr<tav::NetworkApiMonitors>& registry,
                        const bh::data::NetworkAPI_v1_Action& initial)
      : SourceMonitor(registry, initial, kRateLimit, 1000),
        subscription_(RuntimeStateStore::Instance().presentation.changed.Add([this](const SlideState& state) {
          if (!state) return;
          {
            std::lock_guard lock(heldMutex_);
            if (tav_data::MessagesEqual(state->timeline_state(), held_)) return;
            held_ = state->timeline_state();
          }
          OnChange();
        })) {}
  ~TimelineStatusMonitor() override {
    subscription_.Remove();
    Unwatch();
  }

 protected:
  void Fill(bh::data::NetworkAPI_v1_Action& action) override {
    std::lock_guard lock(heldMutex_);
    FillActiveTimelineStatus(action, held_);
  }

 private:
  std::mutex heldMutex_;
  TimelineState held_;
  tav_data::EventId subscription_;
};

}  // namespace

bool HandleRequest(const bh::data::API_v1_Presentation_Request& request, bh::data::NetworkAPI_v1_Action& response) {
  if (!DocumentStateStore::Instance().feature_flags.Get().core_networkapi_presentation()) return false;
  using Request = bh::data::API_v1_Presentation_Request;
  switch (request.Request_case()) {
    case Request::kActive:
      FillActive(response);
      memory_monitor::EnsureSourceMonitor<ActiveMonitor>(response);
      return true;
    case Request::kSlideIndex:
      FillSlideIndex(response);
      memory_monitor::EnsureSourceMonitor<SlideIndexMonitor>(response);
      return true;
    case Request::kActivePresentationTimelineStatus:
      RuntimeStateStore::Instance().presentation.Read([&](const SlideState& state) {
        if (Active(state))
          FillActiveTimelineStatus(response, state->timeline_state());
        else
          SetError(response, bh::data::API_v1_Error_Response::NOT_FOUND);
      });
      memory_monitor::EnsureSourceMonitor<TimelineStatusMonitor>(response);
      return true;
    default:
      return false;
  }
}

}  // namespace ipc_v1::presentation
