#include "tavcore/datalinks/DataLinkResolver.h"

#include "tavcore/datalinks/FeedResolvers.h"
#include "tavcore/datalinks/PlanningCenterResolver.h"
#include "tavcore/datalinks/Resolvers.h"
#include "tavcore/text/model/RunSettings.h"
#include "tavcore/text/model/TextFill.h"

namespace tav {

DataLinkResolver::DataLinkResolver() : Controller(ControllerRole::DataLinks, "DataLinkResolver") {}

TavResult DataLinkResolver::OnStartup(const TavCoreInstanceCreateInfo*, const char*) {
  std::unique_lock lock(lock_);
  auto add = [this](std::shared_ptr<IDataLinkResolver> resolver, std::initializer_list<int32_t> kinds) {
    for (int32_t kind : kinds) resolvers_.emplace(kind, resolver);
  };
  // The stateful ones subscribe to the stores as they are made, before the first slide plays.
  add(std::make_shared<AutoAdvanceTimeDataLinkResolver>(), {19});
  add(std::make_shared<CaptureDataLinkResolver>(), {20, 21});
  add(std::make_shared<ChordChartDataLinkResolver>(), {5});
  add(std::make_shared<ClockTextDataLinkResolver>(), {4});
  add(std::make_shared<CopyrightDataLinkResolver>(), {14});
  add(std::make_shared<MediaCountdownDataLinkResolver>(), {23, 12});
  add(std::make_shared<PlaybackMarkerDataLinkResolver>(), {32, 30});
  add(std::make_shared<PlaylistDataLinkResolver>(), {18});
  add(std::make_shared<PresentationDataLinkResolver>(), {24, 17});
  add(std::make_shared<SlideDataLinkResolver>(), {15, 16, 22, 26, 25, 10, 13});
  add(std::make_shared<StageMessageDataLinkResolver>(), {11});
  add(std::make_shared<TimecodeDataLinkResolver>(), {33, 34});
  add(std::make_shared<TimerTextDataLinkResolver>(), {3});
  add(std::make_shared<MessageTextDataLinkResolver>(), {35});
  add(std::make_shared<FileFeedDataLinkResolver>(), {28});
  add(std::make_shared<RSSFeedDataLinkResolver>(), {27});
  add(std::make_shared<PlanningCenterDataLinkResolver>(), {7});
  return 0;
}

TavResult DataLinkResolver::OnShutdown() {
  // The resolvers are let go outside the lock: one still resolving keeps its own.
  std::unordered_map<int32_t, std::shared_ptr<IDataLinkResolver>> gone;
  {
    std::unique_lock lock(lock_);
    gone.swap(resolvers_);
  }
  return 0;
}

std::shared_ptr<IDataLinkResolver> DataLinkResolver::Find(int32_t kind) const {
  std::shared_lock lock(lock_);
  auto it = resolvers_.find(kind);
  return it == resolvers_.end() ? nullptr : it->second;
}

bool DataLinkResolver::ResolveTextInContext(const DataLink& link, std::shared_ptr<bhtext::TextDocument>& document,
                                            const DataLinkContext& context) {
  auto resolver = Find(link.PropertyType_case());
  return resolver && resolver->ResolveTextInContext(link, document, context);
}

void DataLinkResolver::ResolvePlaceholderText(const DataLink& link, std::shared_ptr<bhtext::TextDocument>& document) {
  if (auto resolver = Find(link.PropertyType_case())) resolver->ResolvePlaceholderText(link, document);
}

bool DataLinkResolver::ResolveFillInContext(const DataLink& link, bh::data::Graphics_Fill& fill,
                                            const DataLinkContext& context) {
  auto resolver = Find(link.PropertyType_case());
  return resolver && resolver->ResolveFillInContext(link, fill, context);
}

void DataLinkResolver::ResolvePlaceholderFill(const DataLink& link, bh::data::Graphics_Fill& fill) {
  if (auto resolver = Find(link.PropertyType_case())) resolver->ResolvePlaceholderFill(link, fill);
}

void SetDataLinkText(bhtext::TextDocument& document, const icu::UnicodeString& text,
                     const std::optional<bh::data::Color>& color, bool monospacedDigits) {
  document.Clear();
  bhtext::RunSettings run = document.GetAttributes().run;
  if (color) {
    bhtext::Color c;
    c.red = color->red();
    c.green = color->green();
    c.blue = color->blue();
    c.alpha = color->alpha();
    run.SetFill(std::make_shared<bhtext::SolidTextFill>(c));
  }
  run.SetMonospacedNumbers(monospacedDigits);
  document.InsertText(0, text, run);
}

}  // namespace tav
