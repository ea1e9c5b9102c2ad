#pragma once
// The live countdown of the Planning Center plan the host names: read through the client, kept in a
// cache, and recomputed from the cache at every request, so a text request never waits for the network.
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <unicode/datefmt.h>

#include "tavcore/datalinks/DataLinkResolver.h"
#include "tavcore/datalinks/PlanningCenterClient.h"
#include "tavcore/runtime/Event.h"

namespace bh::data {
class Graphics_Fill;
class PCOData;
class SendData;
class Slide_Element_DataLink_PCOLive;
}  // namespace bh::data

namespace tav {

class PlanningCenterDataLinkResolver : public IDataLinkResolver {
 public:
  // How long the host has to answer the token request.
  static constexpr int64_t kTokenWaitMs = 10'000;

  explicit PlanningCenterDataLinkResolver(std::shared_ptr<pco::IPCOConsumer> client = nullptr);
  ~PlanningCenterDataLinkResolver() override;

  bool ResolveTextInContext(const DataLink& link, std::shared_ptr<bhtext::TextDocument>& document,
                            const DataLinkContext& context) override;
  void ResolvePlaceholderText(const DataLink& link, std::shared_ptr<bhtext::TextDocument>& document) override;
  bool ResolveFill(const DataLink& link, bh::data::Graphics_Fill& fill) override;
  void ResolvePlaceholderFill(const DataLink& link, bh::data::Graphics_Fill& fill) override;

  // Wall time in ticks; every computation of a call reads it once.
  virtual pco::Ticks Now() const;

  // The handler of the host's plan data (public for tests that skip the store).
  void DataUpdated(const bh::data::PCOData& data);

  // The countdown value's text and sign at `now` (under the caller's lock).
  std::pair<std::string, bool> CountdownText(const bh::data::Slide_Element_DataLink_PCOLive& link, pco::Ticks now) const;
  std::string ServiceEndText(pco::Ticks now) const;

 private:
  bool BelongsToPlan(const pco::ItemTime& time) const;
  int64_t RemainingItemSeconds(pco::Ticks t) const;
  std::string FormatTime(pco::Ticks t) const;
  void SetTimeFormat(const pco::Organization& organization);
  bool RefreshPlan();
  void ConnectLiveUpdates();
  void ApplyWebToken(const std::optional<bh::data::SendData>& answer);
  bool RequestToken(bool refreshFirst, bool connect);
  void WantRefresh();
  void RunRefreshes();
  void RefreshOnEvent();

  tav_data::EventId subscription_;
  std::string serviceTypeId_, planId_;
  std::optional<pco::PlanTime> currentPlanTime_;
  std::vector<pco::PlanItem> items_;
  std::unique_ptr<icu::DateFormat> organizationTimeFormat_;
  bool serviceEnded_ = false;
  mutable std::mutex mutex_;
  std::shared_ptr<pco::IPCOConsumer> client_;

  // Live events and polling ticks only ask for a refresh; one worker runs them, so a burst of events
  // that arrives while a refresh is under way costs one more refresh, not one each.
  std::mutex refreshMutex_;
  std::condition_variable refreshWake_;
  bool refreshWanted_ = false;
  bool refreshStop_ = false;
  std::thread refreshWorker_;
  // The host's token is reused by those refreshes until one fails or a cookie given with it expires
  // (seconds since 1970; empty: none kept).
  std::optional<int64_t> tokenGoodUntil_;
};

}  // namespace tav
