#pragma once
// The client of the Planning Center Services web interface: REST reads of a plan's times and items,
// the live channel and the organization, and the requests that set up its live updates. Every
// request asks the service again; tokens and cookies never reach a log line.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <rapidjson/document.h>

#include "tavcore/runtime/WebFetch.h"

namespace pco {

// 100 ns ticks since 1970-01-01T00:00:00Z.
using Ticks = int64_t;
constexpr Ticks kTicksPerSecond = 10'000'000;

struct PlanTime {
  std::string id;
  std::string time_type;
  Ticks starts_at = 0;
  Ticks ends_at = 0;
  std::optional<Ticks> live_starts_at;
  std::optional<Ticks> live_ends_at;
};

struct ItemTime {
  std::optional<Ticks> live_start_at;
  std::optional<Ticks> live_end_at;
  std::string item_id;
  std::string plan_time_id;
};

struct PlanItem {
  std::string id;
  int64_t length = 0;  // seconds
  int32_t sequence = 0;
  std::string service_position;
  std::vector<ItemTime> item_times;
};

struct Organization {
  std::string legacy_id;
  std::string secret;
  std::string time_zone;
  bool twenty_four_hour_time = false;
};

struct JoltGrant {
  std::string id;
  std::string wss_url;
};

struct Cookie {
  std::string name, value, domain;
  int64_t expiry = 0;  // seconds since 1970
};
struct Cookies {
  bool encode = true;  // values are percent-encoded on the wire
  std::vector<Cookie> list;
};

// (channel, data): a live message's channel and parsed data, or "" and null for a timer tick.
using EventHandler = std::function<void(std::string_view, const rapidjson::Value&)>;

// The API base address and the Services web origin: the service's HTTPS origins unless the
// environment (TAV_PCO_API_BASE, TAV_PCO_WEB_ORIGIN) names others.
std::string ApiBase();
std::string WebOrigin();

bool ReadString(const rapidjson::Value& value, const char* pointer, std::string& out);
bool ReadTime(const rapidjson::Value& value, const char* pointer, Ticks& out);
bool ReadPlanTime(PlanTime& out, const rapidjson::Value& data);
bool ReadPlanItem(PlanItem& out, const rapidjson::Value& data);
bool ReadPlanTimes(std::vector<PlanTime>& out, const rapidjson::Value& data, const rapidjson::Value* included);
bool ReadLiveChannel(std::string& out, const rapidjson::Value& data, const rapidjson::Value* included);
bool ReadPlanItems(std::vector<PlanItem>& out, const rapidjson::Value& data, const rapidjson::Value* included);
bool ReadOrganization(Organization& out, const rapidjson::Value& data, const rapidjson::Value* included);
bool ReadJoltGrant(JoltGrant& out, const rapidjson::Value& data, const rapidjson::Value* included);

class IPCOConsumer {
 public:
  virtual ~IPCOConsumer() = default;
  virtual void SetCookies(const Cookies& cookies) = 0;
  virtual void SetAccessToken(std::string_view token) = 0;
  virtual bool GetPlanTimes(std::vector<PlanTime>& out, std::string_view serviceTypeId, std::string_view planId) = 0;
  virtual bool GetLiveChannel(std::string& out, std::string_view serviceTypeId, std::string_view planId) = 0;
  virtual bool GetPlanItems(std::vector<PlanItem>& out, std::string_view serviceTypeId, std::string_view planId) = 0;
  virtual bool GetOrganization(Organization& out) = 0;
  virtual bool JoltAuthorize(JoltGrant& out) = 0;
  virtual bool JoltSubscribe(JoltGrant& out, const std::vector<std::string>& channels) = 0;
  virtual void SetWebsocketURI(std::string_view uri, std::string_view token) = 0;
  virtual void SetUpdateTimer(int64_t periodSeconds) = 0;
  virtual void SetEventHandler(EventHandler handler) = 0;
  virtual void SubscribeChannels(std::string_view token, const std::vector<std::string>& channels) = 0;
  // Ends the requests under way, the live connection and the timer, and refuses what comes after:
  // whoever owns the client is not held by a server that never answers.
  virtual void Close() {}
};

class PCOConsumer final : public IPCOConsumer {
 public:
  // A request answered 429 blocks the client at most this long.
  static constexpr int64_t kMaxRetryAfterSeconds = 600;
  static constexpr int kMaxPages = 100;

  explicit PCOConsumer(std::shared_ptr<tav::IWebFetch> fetcher = nullptr);
  ~PCOConsumer() override;

  void SetCookies(const Cookies& cookies) override;
  void SetAccessToken(std::string_view token) override;
  bool GetPlanTimes(std::vector<PlanTime>& out, std::string_view serviceTypeId, std::string_view planId) override;
  bool GetLiveChannel(std::string& out, std::string_view serviceTypeId, std::string_view planId) override;
  bool GetPlanItems(std::vector<PlanItem>& out, std::string_view serviceTypeId, std::string_view planId) override;
  bool GetOrganization(Organization& out) override;
  bool JoltAuthorize(JoltGrant& out) override;
  bool JoltSubscribe(JoltGrant& out, const std::vector<std::string>& channels) override;
  void SetWebsocketURI(std::string_view uri, std::string_view token) override;
  void SetUpdateTimer(int64_t periodSeconds) override;
  void SetEventHandler(EventHandler handler) override;
  void SubscribeChannels(std::string_view token, const std::vector<std::string>& channels) override;
  void Close() override;

  struct Data;

 private:
  std::unique_ptr<Data> data_;
};

}  // namespace pco
