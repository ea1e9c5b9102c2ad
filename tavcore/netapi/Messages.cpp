#include "messages.pb.h"
#include "tavApiV1.pb.h"
#include "tavcore/netapi/Conversions.h"
#include "tavcore/netapi/Handlers.h"
#include "tavcore/netapi/ResourceLookup.h"
#include "tavcore/runtime/DocumentStateStore.h"
#include "tavcore/runtime/InterfaceRegistry.h"
#include "tavcore/triggering/ITriggerController.h"
#include "timers.pb.h"

namespace ipc_v1::messages {

namespace {

constexpr int32_t kMessagesLayer = 6;

struct MessageKeys {
  const bh::data::UUID& Uuid(const bh::data::Message& message) const { return message.uuid(); }
  const std::string& Name(const bh::data::Message& message) const { return message.title(); }
};

using ApiToken = bh::data::API_v1_Message_API_v1_MessageToken;

void FillTimerToken(const bh::data::Message_Token& token, const bh::data::Message_TokenValue& value, ApiToken& out) {
  const bool isTimer = value.TokenValueType_case() == bh::data::Message_TokenValue::kTimer;
  const bh::data::Timer_Configuration& configuration =
      isTimer ? value.timer().configuration() : bh::data::Timer_Configuration::default_instance();
  const bh::data::Timer_Format& format = isTimer ? value.timer().format() : bh::data::Timer_Format::default_instance();
  auto& timer = *out.mutable_timer();
  const bh::data::UUID& timerUuid = token.timer().timer_uuid();
  DocumentStateStore::Instance().timers_document.Read([&](const bh::data::TimersDocument& document) {
    const int64_t found = tav::FindByUuid(document.timers(), timerUuid);
    if (found == tav::kNotFound)
      FillIdentifier(timer.mutable_id(), timerUuid.string(), kNoIndex, "");
    else
      FillIdentifier(timer.mutable_id(), timerUuid.string(), found, document.timers(static_cast<int>(found)).name());
  });
  timer.set_allows_overrun(configuration.allows_overrun());
  switch (configuration.TimerType_case()) {
    case bh::data::Timer_Configuration::kCountdown:
      ToApiCountdown(*timer.mutable_countdown(), configuration.countdown());
      break;
    case bh::data::Timer_Configuration::kCountdownToTime:
      ToApiCountdownToTime(*timer.mutable_count_down_to_time(), configuration.countdown_to_time());
      break;
    case bh::data::Timer_Configuration::kElapsedTime:
      ToApiElapsed(*timer.mutable_elapsed(), configuration.elapsed_time());
      break;
    default:
      break;
  }
  ToApiTimerFormat(*timer.mutable_format(), format);
  if (!token.timer().name().empty()) out.set_name(token.timer().name());
}

}  // namespace

void FillMessage(const bh::data::Message& message, int64_t position, bh::data::API_v1_Message& out) {
  FillIdentifier(out.mutable_id(), message.uuid().string(), position, message.title());
  out.set_message(message.message_text());
  out.mutable_theme()->set_uuid(message.template_().slide_uuid().string());
  out.mutable_theme()->set_name(message.template_().slide_name());
  out.set_visible_on_network(message.visible_on_network());
  for (const auto& token : message.tokens()) {
    const bh::data::Message_TokenValue* value = nullptr;
    for (const auto& candidate : message.token_values())
      if (candidate.token_id().string() == token.uuid().string()) {
        value = &candidate;
        break;
      }
    if (value == nullptr) continue;
    ApiToken& api = *out.add_tokens();
    api.set_name(value->token_name());
    switch (token.TokenType_case()) {
      case bh::data::Message_Token::kText:
        api.mutable_text()->set_text(value->text().value());
        break;
      case bh::data::Message_Token::kClock: {
        const auto& format = value->clock().format();
        const auto style = [](int v) {
          return static_cast<ApiToken::API_v1_ClockToken::API_v1_ClockTokenFormat>(v >= 1 && v <= 4 ? v : 0);
        };
        api.mutable_clock()->set_date(style(format.date_type()));
        api.mutable_clock()->set_time(style(format.time_format()));
        api.mutable_clock()->set_is_24_hours(format.military_time_enabled());
        break;
      }
      case bh::data::Message_Token::kTimer:
        FillTimerToken(token, *value, api);
        break;
      default:
        break;
    }
  }
}

bool HandleRequest(const bh::data::API_v1_Message_Request& request, bh::data::NetworkAPI_v1_Action& response) {
  using Request = bh::data::API_v1_Message_Request;
  auto& store = DocumentStateStore::Instance();
  switch (request.Request_case()) {
    case Request::kMessages: {
      auto& list = *response.mutable_message_response()->mutable_messages();
      store.message_document.Read([&](const bh::data::MessageDocument& document) {
        for (int i = 0; i < document.messages_size(); ++i) FillMessage(document.messages(i), i, *list.add_messages());
      });
      SetUpdateIdentifier(response, "/v1/messages");
      return true;
    }
    case Request::kGetMessage:
      store.message_document.Read([&](const bh::data::MessageDocument& document) {
        const int64_t found = tav::FindResourceFlat(request.get_message().id(), document.messages(), MessageKeys{});
        if (found == tav::kNotFound)
          SetError(response, bh::data::API_v1_Error_Response::NOT_FOUND);
        else
          FillMessage(document.messages(static_cast<int>(found)), found,
                      *response.mutable_message_response()->mutable_get_message()->mutable_message());
      });
      return true;
    case Request::kClearMessage: {
      // Told apart, unlike a clear that always answers success: an unknown id, and no controller to clear with.
      std::optional<TavUUID> uuid;
      const bool found = store.message_document.Read([&](const bh::data::MessageDocument& document) {
        const int64_t at = tav::FindResourceFlat(request.clear_message().id(), document.messages(), MessageKeys{});
        if (at == tav::kNotFound) return false;
        uuid = tav::uuid::ToOptional(document.messages(static_cast<int>(at)).uuid());
        return true;
      });
      if (!found || !uuid) {
        SetError(response, bh::data::API_v1_Error_Response::NOT_FOUND);
        return true;
      }
      const auto controller = tav::InterfaceRegistry::Current().Get<tav::triggering::ITriggerController>();
      if (!controller) {
        SetError(response, bh::data::API_v1_Error_Response::INTERNAL_ERROR);
        return true;
      }
      controller->ClearLayer(kMessagesLayer, *uuid, 0);
      response.mutable_message_response()->mutable_clear_message();
      return true;
    }
    default:
      return false;
  }
}

}  // namespace ipc_v1::messages
