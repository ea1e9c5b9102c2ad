#include "tavcore/datalinks/PlanningCenterResolver.h"

#include <unicode/timezone.h>

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>

#include "tavcore/datalinks/Resolvers.h"
#include "tavcore/runtime/HostDoor.h"
#include "tavcore/runtime/HostRequests.h"
#include "tavcore/runtime/RuntimeStateStore.h"
#include "tavcore/text/model/RunSettings.h"
#include "tavcore/text/model/TextFill.h"

namespace tav {
namespace {

constexpr pco::Ticks kPcoTicksPerMinute = 600'000'000;
constexpr pco::Ticks kPcoTicksPerHour = 36'000'000'000;

// Item lengths come from the service: a huge one must not wrap.
pco::Ticks SecondsToTicks(int64_t seconds) {
  if (seconds > INT64_MAX / pco::kTicksPerSecond) return INT64_MAX;
  if (seconds < INT64_MIN / pco::kTicksPerSecond) return INT64_MIN;
  return seconds * pco::kTicksPerSecond;
}

std::string PcoFormat(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string PcoFormat(const char* format, ...) {
  char buffer[128];
  va_list args;
  va_start(args, format);
  std::vsnprintf(buffer, sizeof buffer, format, args);
  va_end(args);
  return buffer;
}

bhtext::RunSettings PcoRun(const bhtext::RunSettings& base, int red, int green, int blue, double size) {
  bhtext::RunSettings run = base;
  bhtext::Color c;
  c.red = red / 255.0;
  c.green = green / 255.0;
  c.blue = blue / 255.0;
  c.alpha = 1;
  run.SetFill(std::make_shared<bhtext::SolidTextFill>(c));
  run.SetFontSize(size);
  run.SetMonospacedNumbers(true);
  return run;
}

void SetFillColor(bh::data::Graphics_Fill& fill, double red, double green, double blue) {
  auto* color = fill.mutable_color();
  color->set_red(static_cast<float>(red));
  color->set_green(static_cast<float>(green));
  color->set_blue(static_cast<float>(blue));
  color->set_alpha(1);
}

bool IsLightTheme(const bh::data::Slide_Element_DataLink_PCOLive& link) {
  return link.theme() == bh::data::Slide_Element_DataLink_PCOLive::PCOLIVE_THEME_LIGHT;
}

}  // namespace

PlanningCenterDataLinkResolver::PlanningCenterDataLinkResolver(std::shared_ptr<pco::IPCOConsumer> client)
    : client_(client ? std::move(client) : std::make_shared<pco::PCOConsumer>()) {
  subscription_ = RuntimeStateStore::Instance().pco_data.changed.Add(
      [this](const bh::data::PCOData& data) { DataUpdated(data); });
}

PlanningCenterDataLinkResolver::~PlanningCenterDataLinkResolver() {
  // A server that never answers must not hold the shut-down: the client's requests end first.
  client_->Close();
  // No delivery and no handler call may reach a resolver on its way out.
  subscription_.Remove();
  client_->SetEventHandler(nullptr);
  {
    std::lock_guard lock(refreshMutex_);
    refreshStop_ = true;
  }
  refreshWake_.notify_all();
  if (refreshWorker_.joinable()) refreshWorker_.join();
  client_.reset();
}

void PlanningCenterDataLinkResolver::WantRefresh() {
  std::lock_guard lock(refreshMutex_);
  if (refreshStop_) return;
  refreshWanted_ = true;
  if (!refreshWorker_.joinable())
    refreshWorker_ = std::thread(tav::BoundToStartersDoor([this] { RunRefreshes(); }));
  refreshWake_.notify_all();
}

void PlanningCenterDataLinkResolver::RunRefreshes() {
  std::unique_lock lock(refreshMutex_);
  for (;;) {
    refreshWake_.wait(lock, [this] { return refreshWanted_ || refreshStop_; });
    if (refreshStop_) return;
    refreshWanted_ = false;
    lock.unlock();
    RefreshOnEvent();
    lock.lock();
  }
}

void PlanningCenterDataLinkResolver::RefreshOnEvent() {
  bool tokenGood = false;
  {
    std::lock_guard lock(refreshMutex_);
    tokenGood = tokenGoodUntil_ && Now() / pco::kTicksPerSecond < *tokenGoodUntil_;
  }
  if (tokenGood && RefreshPlan()) return;
  if (!RequestToken(false, false)) RequestToken(true, false);
}

pco::Ticks PlanningCenterDataLinkResolver::Now() const { return CurrentWallTime(); }

bool PlanningCenterDataLinkResolver::BelongsToPlan(const pco::ItemTime& time) const {
  return time.plan_time_id == currentPlanTime_->id;
}

int64_t PlanningCenterDataLinkResolver::RemainingItemSeconds(pco::Ticks t) const {
  int64_t total = 0;
  for (const pco::PlanItem& item : items_) {
    for (const pco::ItemTime& time : item.item_times) {
      if (!BelongsToPlan(time) || time.live_end_at) continue;
      int64_t c = item.length;
      if (time.live_start_at) c = item.length - (t - *time.live_start_at) / pco::kTicksPerSecond;
      total += std::clamp<int64_t>(c, 0, std::max<int64_t>(item.length, 0));
      break;
    }
  }
  return total;
}

std::pair<std::string, bool> PlanningCenterDataLinkResolver::CountdownText(
    const bh::data::Slide_Element_DataLink_PCOLive& link, pco::Ticks now) const {
  using Link = bh::data::Slide_Element_DataLink_PCOLive;
  const pco::PlanTime& plan = *currentPlanTime_;
  pco::Ticks v = 0;
  bool shift = true;
  if (plan.live_ends_at && serviceEnded_) {
    v = plan.ends_at - *plan.live_ends_at;
    shift = false;
  } else if (!plan.live_starts_at) {
    v = plan.starts_at - now;
  } else if (link.countdown_type() == Link::COUNTDOWN_TYPE_END_SERVICE_ON_TIME) {
    v = plan.ends_at - now;
  } else {
    const pco::PlanItem* current = nullptr;
    const pco::ItemTime* currentTime = nullptr;
    for (const pco::PlanItem& item : items_) {
      for (const pco::ItemTime& time : item.item_times) {
        if (!BelongsToPlan(time) || !time.live_start_at || time.live_end_at) continue;
        current = &item;
        currentTime = &time;
        break;
      }
      if (current) break;
    }
    if (!current) {
      v = (plan.live_ends_at ? *plan.live_starts_at : plan.starts_at) - now;
    } else {
      const pco::Ticks r = SecondsToTicks(current->length) - (now - *currentTime->live_start_at);
      if (link.countdown_type() == Link::COUNTDOWN_TYPE_END_ITEM_ON_TIME) {
        const pco::Ticks slack = plan.ends_at - now - SecondsToTicks(RemainingItemSeconds(now));
        v = slack >= 0 ? r : std::max<pco::Ticks>(r, 0) + slack;
      } else {
        v = r;
      }
    }
  }
  if (shift && organizationTimeFormat_) {
    const icu::TimeZone& zone = organizationTimeFormat_->getTimeZone();
    icu::UnicodeString id;
    zone.getID(id);
    std::unique_ptr<icu::TimeZone> local(icu::TimeZone::createDefault());
    if (id != UNICODE_STRING_SIMPLE("Etc/Unknown") && local)
      v += static_cast<pco::Ticks>(zone.getRawOffset() - local->getRawOffset()) * 10'000;
  }
  const bool negative = v < 0;
  const pco::Ticks a = negative ? -v : v;
  const int64_t hours = a / kPcoTicksPerHour;
  const int64_t minutes = (a % kPcoTicksPerHour) / kPcoTicksPerMinute;
  const int64_t seconds = (a % kPcoTicksPerMinute) / pco::kTicksPerSecond;
  std::string text;
  if (negative) {
    text = PcoFormat("%s%lld:%02lld", "-", static_cast<long long>(hours * 60 + minutes), static_cast<long long>(seconds));
  } else if (a < kPcoTicksPerHour) {
    text = PcoFormat("%s%lld:%02lld", "", static_cast<long long>(minutes), static_cast<long long>(seconds));
  } else if (a < 37 * kPcoTicksPerHour) {
    text = PcoFormat("%lld:%02lld:%02lld", static_cast<long long>(hours), static_cast<long long>(minutes),
                     static_cast<long long>(seconds));
  } else {
    const double days = std::round(static_cast<double>(hours) / 24.0);
    if (days < 26) {
      text = PcoFormat("%.0f days", days);
    } else {
      const double months = std::round(days * 4800 / 146097);
      text = months < 11 ? PcoFormat("%.0f months", months) : PcoFormat("%.0f years", std::round(months / 12));
    }
  }
  return {text, negative};
}

std::string PlanningCenterDataLinkResolver::FormatTime(pco::Ticks t) const {
  icu::UnicodeString text;
  organizationTimeFormat_->format(static_cast<UDate>(t / 10'000), text);
  std::string out;
  text.toUTF8String(out);
  return out;
}

std::string PlanningCenterDataLinkResolver::ServiceEndText(pco::Ticks now) const {
  if (!organizationTimeFormat_) return {};
  const pco::PlanTime& plan = *currentPlanTime_;
  if (plan.live_ends_at && serviceEnded_) return "\nservice ended at " + FormatTime(*plan.live_ends_at);
  const pco::Ticks base = std::max(now, plan.starts_at);
  const pco::Ticks end = base + SecondsToTicks(RemainingItemSeconds(base));
  const int64_t d = (end - plan.ends_at) / kPcoTicksPerMinute;
  const std::string s = FormatTime(end);
  if (d == 0) return "\nservice should end on time at " + s;
  if (d < 0) return PcoFormat("\nservice should end %lldm ahead at ", static_cast<long long>(-d)) + s;
  return PcoFormat("\nservice should end %lldm behind at ", static_cast<long long>(d)) + s;
}

bool PlanningCenterDataLinkResolver::ResolveTextInContext(const DataLink& link,
                                                          std::shared_ptr<bhtext::TextDocument>& document,
                                                          const DataLinkContext& context) {
  document = std::make_shared<bhtext::TextDocument>();
  const pco::Ticks now = Now();
  std::lock_guard lock(mutex_);
  if (!currentPlanTime_) return false;
  const auto& live = link.pco_live();
  const auto [text, negative] = CountdownText(live, now);
  int red = 30, green = 30, blue = 30;
  if (negative) {
    red = 219, green = 69, blue = 44;
  } else if (!IsLightTheme(live)) {
    red = green = blue = 240;
  }
  const double width = context.size.width();
  const double height = context.size.height();
  document->GetSettings().verticalAlignment = bhtext::kVerticalTop;
  if (auto first = document->GetParagraph(0)) first->GetSettings().alignment = bhtext::kAlignCenter;
  const bhtext::RunSettings base = document->GetAttributes().run;
  const bhtext::RunSettings label = PcoRun(base, 124, 124, 124, 18);
  const bhtext::RunSettings countdown = PcoRun(base, red, green, blue, 0.15 * width);
  const double top = (height - 0.15 * width) * 0.5;
  document->GetSettings().margins.top = top;
  const int position = document->InsertText(0, icu::UnicodeString::fromUTF8(text), countdown);
  if (auto first = document->GetParagraph(0)) {
    auto& settings = first->GetSettings();
    settings.lineHeightMode = bhtext::kLineHeightMultiple;
    settings.lineHeight = 0;
    settings.lineSpacing = height - 18 - 20 - top;
  }
  const std::string status = ServiceEndText(now);
  if (!status.empty()) document->InsertText(position, icu::UnicodeString::fromUTF8(status), label);
  return true;
}

void PlanningCenterDataLinkResolver::ResolvePlaceholderText(const DataLink&,
                                                            std::shared_ptr<bhtext::TextDocument>& document) {
  SetDataLinkText(*document, icu::UnicodeString(), std::nullopt, false);
}

bool PlanningCenterDataLinkResolver::ResolveFill(const DataLink& link, bh::data::Graphics_Fill& fill) {
  if (IsLightTheme(link.pco_live()))
    SetFillColor(fill, 0.95, 0.95, 0.92);
  else
    SetFillColor(fill, 0.075, 0.075, 0.075);
  return true;
}

void PlanningCenterDataLinkResolver::ResolvePlaceholderFill(const DataLink&, bh::data::Graphics_Fill& fill) {
  SetFillColor(fill, 0, 0, 0);
}

void PlanningCenterDataLinkResolver::SetTimeFormat(const pco::Organization& organization) {
  UErrorCode status = U_ZERO_ERROR;
  const icu::UnicodeString skeleton = organization.twenty_four_hour_time ? u"Hmm" : u"hmm";
  organizationTimeFormat_.reset(icu::DateFormat::createInstanceForSkeleton(skeleton, icu::Locale::getEnglish(), status));
  if (U_FAILURE(status)) organizationTimeFormat_.reset();
  if (organizationTimeFormat_)
    organizationTimeFormat_->adoptTimeZone(
        icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(organization.time_zone)));
}

bool PlanningCenterDataLinkResolver::RefreshPlan() {
  std::string serviceTypeId, planId;
  bool needOrganization = false;
  {
    std::lock_guard lock(mutex_);
    serviceTypeId = serviceTypeId_;
    planId = planId_;
    needOrganization = !organizationTimeFormat_;
  }
  // The network first, without the lock; the results go in whole under it.
  std::vector<pco::PlanTime> times;
  if (!client_->GetPlanTimes(times, serviceTypeId, planId)) return false;
  std::optional<pco::PlanTime> chosen;
  if (!times.empty()) {
    auto isLiveService = [](const pco::PlanTime& t) { return t.time_type == "service" && t.live_starts_at; };
    const bool anyLive = std::any_of(times.begin(), times.end(), isLiveService);
    const bool anyEnded =
        std::any_of(times.begin(), times.end(), [&](const pco::PlanTime& t) { return isLiveService(t) && t.live_ends_at; });
    for (const pco::PlanTime& t : times) {
      if (!anyLive) {
        if (!chosen || t.starts_at > chosen->starts_at) chosen = t;
      } else if (anyEnded) {
        if (isLiveService(t) && t.live_ends_at && (!chosen || *t.live_starts_at > *chosen->live_starts_at)) chosen = t;
      } else if (isLiveService(t) && (!chosen || *t.live_starts_at > *chosen->live_starts_at)) {
        chosen = t;  // of several live services none ended: the latest start counts
      }
    }
  }
  std::vector<pco::PlanItem> items;
  const bool itemsRead = chosen && client_->GetPlanItems(items, serviceTypeId, planId);
  if (itemsRead) {
    std::stable_sort(items.begin(), items.end(),
                     [](const pco::PlanItem& a, const pco::PlanItem& b) { return a.sequence < b.sequence; });
  }
  std::optional<pco::Organization> organization;
  if (itemsRead && needOrganization) {
    pco::Organization read;
    if (client_->GetOrganization(read)) organization = read;
  }
  std::lock_guard lock(mutex_);
  currentPlanTime_ = chosen;
  items_.clear();
  if (!chosen) return true;
  if (!itemsRead) return false;
  items_ = std::move(items);
  serviceEnded_ = true;
  for (const pco::PlanItem& item : items_)
    for (const pco::ItemTime& time : item.item_times)
      if (BelongsToPlan(time) && !time.live_end_at) serviceEnded_ = false;
  if (organization && !organizationTimeFormat_) SetTimeFormat(*organization);
  return true;
}

void PlanningCenterDataLinkResolver::ConnectLiveUpdates() {
  std::vector<std::string> channels;
  pco::Organization organization;
  if (client_->GetOrganization(organization)) {
    channels.push_back("plan_updates_" + organization.legacy_id + "_" + organization.secret);
    std::lock_guard lock(mutex_);
    SetTimeFormat(organization);
  }
  pco::JoltGrant grant;
  if (client_->JoltAuthorize(grant)) {
    client_->SetWebsocketURI(grant.wss_url, grant.id);
    std::string serviceTypeId, planId;
    {
      std::lock_guard lock(mutex_);
      serviceTypeId = serviceTypeId_;
      planId = planId_;
    }
    std::string channel;
    if (client_->GetLiveChannel(channel, serviceTypeId, planId)) channels.push_back(channel);
    pco::JoltGrant subscription;
    if (!channels.empty() && client_->JoltSubscribe(subscription, channels)) {
      client_->SubscribeChannels(subscription.id, channels);
      return;
    }
  }
  client_->SetUpdateTimer(5);
}

void PlanningCenterDataLinkResolver::ApplyWebToken(const std::optional<bh::data::SendData>& answer) {
  bh::data::WebFillTokenAndCookies given;
  if (answer && answer->MessageType_case() == bh::data::SendData::kWebfillTokenAndCookies)
    given = answer->webfill_token_and_cookies();
  const int64_t nowSeconds = Now() / pco::kTicksPerSecond;
  pco::Cookies cookies;
  for (const auto& cookie : given.cookies())
    if (static_cast<int64_t>(cookie.expiry()) >= nowSeconds)
      cookies.list.push_back({cookie.name(), cookie.value(), cookie.domain(), static_cast<int64_t>(cookie.expiry())});
  client_->SetCookies(cookies);
  client_->SetAccessToken(given.token());
  int64_t goodUntil = INT64_MAX;
  for (const pco::Cookie& cookie : cookies.list) goodUntil = std::min(goodUntil, cookie.expiry);
  std::lock_guard lock(refreshMutex_);
  tokenGoodUntil_ = goodUntil;
}

bool PlanningCenterDataLinkResolver::RequestToken(bool refreshFirst, bool connect) {
  bh::data::SendDataResponse request;
  auto* ask = request.mutable_request_webfill_token_and_cookies();
  ask->set_refresh_first(refreshFirst);
  ask->set_link(pco::WebOrigin());
  const std::optional<bh::data::SendData> answer = AskHost(request, kTokenWaitMs);
  if (!answer) return true;
  ApplyWebToken(answer);
  if (connect) ConnectLiveUpdates();
  if (RefreshPlan()) return true;
  std::lock_guard lock(refreshMutex_);
  tokenGoodUntil_.reset();
  return false;
}

void PlanningCenterDataLinkResolver::DataUpdated(const bh::data::PCOData& data) {
  if (data.service_type_id().empty() || data.plan_id().empty()) {
    std::lock_guard lock(mutex_);
    currentPlanTime_.reset();
    items_.clear();
    return;
  }
  client_->SetEventHandler([this](std::string_view, const rapidjson::Value&) { WantRefresh(); });
  {
    std::lock_guard lock(mutex_);
    serviceTypeId_ = data.service_type_id();
    planId_ = data.plan_id();
  }
  if (!RequestToken(false, true)) RequestToken(true, true);
}

}  // namespace tav
