#include "stage.pb.h"
#include "tavApi.pb.h"
#include "tavApiV1.pb.h"
#include "tavCore.pb.h"
#include "tavcore/netapi/Conversions.h"
#include "tavcore/netapi/Handlers.h"
#include "tavcore/netapi/MemoryMonitor.h"
#include "tavcore/runtime/DocumentStateStore.h"
#include "tavcore/runtime/HostRequests.h"
#include "tavcore/runtime/InterfaceRegistry.h"
#include "tavcore/runtime/RuntimeStateStore.h"
#include "tavcore/triggering/ITriggerController.h"
#include "tavscreen.pb.h"

namespace ipc_v1::stage {

using Assignments = std::vector<bh::data::Stage_ScreenAssignment>;
using Screens = std::vector<bh::data::TavimoScreen>;

struct NameAndIndex {
  std::string name;
  int64_t index = -1;
};

NameAndIndex LookupStageScreen(const bh::data::UUID& uuid) {
  return DocumentStateStore::Instance().tav_screens.Read([&](const Screens& screens) {
    NameAndIndex result;
    bool named = false;
    int64_t stageIndex = 0;
    for (const auto& screen : screens) {
      const bool same = tav::uuid::Equals(screen.uuid(), uuid);
      if (same && !named) {
        result.name = screen.name();
        named = true;
      }
      if (screen.screen_type() != bh::data::TavimoScreen::SCREEN_TYPE_STAGE) continue;
      if (same && result.index < 0) result.index = stageIndex;
      ++stageIndex;
    }
    return result;
  });
}

NameAndIndex LookupStageLayout(const bh::data::UUID& uuid) {
  return DocumentStateStore::Instance().stage_document.Read([&](const bh::data::Stage_Document& document) {
    for (int i = 0; i < document.layouts_size(); ++i)
      if (tav::uuid::Equals(document.layouts(i).uuid(), uuid)) return NameAndIndex{document.layouts(i).name(), i};
    return NameAndIndex{};
  });
}

namespace {

void FillLayoutMap(const Assignments& assignments, bh::data::NetworkAPI_v1_Action& action) {
  auto& answer = *action.mutable_stage_response()->mutable_get_layout_map();
  for (const auto& assignment : assignments) {
    auto& entry = *answer.mutable_map()->add_entries();
    const auto screen = LookupStageScreen(assignment.screen().parameter_uuid());
    FillIdentifier(entry.mutable_screen(), assignment.screen().parameter_uuid().string(), screen.index, screen.name);
    const auto layout = LookupStageLayout(assignment.layout().parameter_uuid());
    FillIdentifier(entry.mutable_layout(), assignment.layout().parameter_uuid().string(), layout.index, layout.name);
  }
  SetUpdateIdentifier(action, "/v1/stage/layout_map");
}

void FillScreens(const Screens& screens, bh::data::NetworkAPI_v1_Action& action) {
  auto& answer = *action.mutable_stage_response()->mutable_get_screens();
  int64_t index = 0;
  for (const auto& screen : screens) {
    if (screen.screen_type() != bh::data::TavimoScreen::SCREEN_TYPE_STAGE) continue;
    FillIdentifier(answer.add_screens(), screen.uuid().string(), index++, screen.name());
  }
  SetUpdateIdentifier(action, "/v1/stage/screens");
}

void FillLayouts(const bh::data::Stage_Document& document, bh::data::NetworkAPI_v1_Action& action) {
  auto& answer = *action.mutable_stage_response()->mutable_get_layouts();
  for (int i = 0; i < document.layouts_size(); ++i)
    FillIdentifier(answer.add_layouts()->mutable_id(), document.layouts(i).uuid().string(), i, document.layouts(i).name());
  SetUpdateIdentifier(action, "/v1/stage/layouts");
}

void FillMessage(const std::string& text, bh::data::NetworkAPI_v1_Action& action) {
  action.mutable_stage_response()->mutable_get_message()->set_message(text);
  SetUpdateIdentifier(action, "/v1/stage/message");
}

void Push(const std::function<void(bh::data::NetworkAPI_v1_Action&)>& fill) {
  bh::data::TavApiOut out;
  fill(*out.mutable_network_api_v1()->mutable_action());
  memory_monitor::SendUpdate(out);
}

Assignments CurrentAssignments() { return DocumentStateStore::Instance().stage_layout_mappings.Get(); }

}  // namespace

// Three sources: a changed map goes out 100 ms after the last change, from a loop of its own.
class LayoutMapMonitor {
 public:
  LayoutMapMonitor(const std::shared_ptr<tav::NetworkApiMonitors>& registry, const bh::data::NetworkAPI_v1_Action& initial)
      : loop_(registry->Clock()) {
    *stored_.mutable_network_api_v1()->mutable_action() = initial;
    loop_.Start(0);
    auto& store = DocumentStateStore::Instance();
    subscriptions_.push_back(store.stage_layout_mappings.changed.Add([this](const Assignments& list) { OnChange(list); }));
    subscriptions_.push_back(store.tav_screens.changed.Add([this](const Screens&) { OnChange(CurrentAssignments()); }));
    subscriptions_.push_back(
        store.stage_document.changed.Add([this](const bh::data::Stage_Document&) { OnChange(CurrentAssignments()); }));
  }
  ~LayoutMapMonitor() {
    subscriptions_.clear();
    loop_.Stop();  // a pending send is lost; a running one finishes first
  }

  // Built and compared under the mutex, so that two sources at once cannot store the older map last.
  void OnChange(const Assignments& assignments) {
    bh::data::TavApiOut fresh;
    std::lock_guard lock(mutex_);
    FillLayoutMap(assignments, *fresh.mutable_network_api_v1()->mutable_action());
    if (tav_data::MessagesEqual(fresh, stored_)) return;
    stored_.Swap(&fresh);
    if (pending_) loop_.RemoveTimer(pending_);
    pending_ = loop_.CreateTimer(
        [this] {
          std::lock_guard sendLock(mutex_);
          memory_monitor::SendUpdate(stored_);
        },
        100'000'000, true);
  }

 private:
  tav::event_loop::EventLoop loop_;
  std::mutex mutex_;
  bh::data::TavApiOut stored_;
  std::shared_ptr<tav::event_loop::Timer> pending_;
  std::vector<tav_data::EventId> subscriptions_;
};

class MessageMonitor {
 public:
  MessageMonitor()
      : subscription_(RuntimeStateStore::Instance().stage_message.changed.Add(
            [](const std::string& text) { Push([&](auto& action) { FillMessage(text, action); }); })) {}

 private:
  tav_data::EventId subscription_;
};

class ScreensMonitor {
 public:
  ScreensMonitor()
      : subscription_(DocumentStateStore::Instance().tav_screens.changed.Add([this](const Screens& all) { OnChange(all); })) {}
  ~ScreensMonitor() { subscription_.Remove(); }

 private:
  void OnChange(const Screens& all) {
    Screens stage;
    for (const auto& screen : all)
      if (screen.screen_type() == bh::data::TavimoScreen::SCREEN_TYPE_STAGE) stage.push_back(screen);
    if (tav_data::ValueComparer<Screens>::Equal(stage, last_)) return;
    last_ = std::move(stage);
    Push([&](auto& action) { FillScreens(last_, action); });
  }
  Screens last_;  // one event delivers one raise at a time
  tav_data::EventId subscription_;
};

class LayoutsMonitor {
 public:
  LayoutsMonitor()
      : subscription_(DocumentStateStore::Instance().stage_document.changed.Add(
            [](const bh::data::Stage_Document& document) { Push([&](auto& action) { FillLayouts(document, action); }); })) {}

 private:
  tav_data::EventId subscription_;
};

namespace {

bool ShowOrHide(bool show, const std::string& text, bh::data::NetworkAPI_v1_Action& response) {
  const auto controller = tav::InterfaceRegistry::Current().Get<tav::triggering::ITriggerController>();
  if (!controller) {
    SetError(response, bh::data::API_v1_Error_Response::INTERNAL_ERROR);
    return true;
  }
  bh::data::SendDataResponse notice;
  if (show) {
    controller->SendStageMessage(text.c_str());
    response.mutable_stage_response()->mutable_put_message();
    notice.mutable_show_message()->set_message(text);
  } else {
    controller->HideStageMessage();
    response.mutable_stage_response()->mutable_delete_message();
    notice.mutable_hide_message();
  }
  tav::SendDataResponseToHost(notice);
  return true;
}

}  // namespace

bool HandleRequest(const bh::data::API_v1_Stage_Request& request, bh::data::NetworkAPI_v1_Action& response) {
  using Request = bh::data::API_v1_Stage_Request;
  using memory_monitor::EnsureMonitor;
  auto& documents = DocumentStateStore::Instance();
  switch (request.Request_case()) {
    case Request::kGetLayoutMap:
      documents.stage_layout_mappings.Read([&](const Assignments& list) { FillLayoutMap(list, response); });
      EnsureMonitor<LayoutMapMonitor>(
          [&](const auto& registry) { return std::make_shared<LayoutMapMonitor>(registry, response); });
      return true;
    case Request::kGetMessage:
      FillMessage(RuntimeStateStore::Instance().stage_message.Get(), response);
      EnsureMonitor<MessageMonitor>([](const auto&) { return std::make_shared<MessageMonitor>(); });
      return true;
    case Request::kPutMessage: return ShowOrHide(true, request.put_message().message(), response);
    case Request::kDeleteMessage: return ShowOrHide(false, "", response);
    case Request::kGetScreens:
      documents.tav_screens.Read([&](const Screens& screens) { FillScreens(screens, response); });
      EnsureMonitor<ScreensMonitor>([](const auto&) { return std::make_shared<ScreensMonitor>(); });
      return true;
    case Request::kGetScreenLayout: {
      const std::string& id = request.get_screen_layout().id();
      const auto assignment = documents.stage_layout_mappings.Read([&](const Assignments& list) {
        for (size_t i = 0; i < list.size(); ++i) {
          bh::data::UUID asUuid;
          asUuid.set_string(id);
          if (tav::uuid::Equals(asUuid, list[i].screen().parameter_uuid()) || id == list[i].screen().parameter_name() ||
              id == std::to_string(i))
            return std::optional(list[i]);
        }
        return std::optional<bh::data::Stage_ScreenAssignment>();
      });
      if (!assignment) {
        SetError(response, bh::data::API_v1_Error_Response::NOT_FOUND);
        return true;
      }
      auto& out = *response.mutable_stage_response()->mutable_get_screen_layout();
      const bool found = documents.stage_document.Read([&](const bh::data::Stage_Document& document) {
        for (int i = 0; i < document.layouts_size(); ++i) {
          const auto& layout = document.layouts(i);
          if (layout.uuid().string() != assignment->layout().parameter_uuid().string()) continue;
          FillIdentifier(out.mutable_id(), layout.uuid().string(), i, layout.name());
          return true;
        }
        return false;
      });
      if (!found) SetError(response, bh::data::API_v1_Error_Response::INTERNAL_ERROR);
      return true;
    }
    case Request::kGetLayouts:
      documents.stage_document.Read([&](const bh::data::Stage_Document& document) { FillLayouts(document, response); });
      EnsureMonitor<LayoutsMonitor>([](const auto&) { return std::make_shared<LayoutsMonitor>(); });
      return true;
    default:
      return false;
  }
}

}  // namespace ipc_v1::stage
