// Resolving linked elements beside what any drawing of their text costs anyway (reading and writing
// the same text with the proto reader and ToGraphicsText), and the clock text beside ICU formatting
// the same pattern once. Goals: at most 1.5 times and at most 3 times.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>

#include <unicode/gregocal.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>

#include "tavcore/datalinks/DataLinkResolver.h"
#include "tavcore/datalinks/ElementLinks.h"
#include "tavcore/datalinks/Resolvers.h"
#include "tavcore/runtime/RuntimeStateStore.h"
#include "tavcore/text/model/GraphicsText.h"

namespace {

constexpr int64_t kTicks = 17'735'705'980'000'000;  // 10:29:58 UTC

struct Setup {
  Setup() {
    setenv("TZ", "UTC", 1);
    setenv("LC_TIME", "en_US.UTF-8", 1);
    tav::SetWallTimeSource([] { return kTicks; });
    controller.OnStartup(nullptr, nullptr);
    std::vector<bh::data::TimerRuntimeState> states(1);
    states[0].set_timer_name("Countdown");
    states[0].set_has_started(true);
    states[0].set_is_running(true);
    states[0].set_current_time(239);
    states[0].mutable_action_type()->mutable_timer_configuration()->mutable_countdown()->set_duration(300);
    RuntimeStateStore::Instance().timer_runtime_states.Set(states);
    bhtext::TextDocument document;
    document.InsertText(0, u"Doors 10:29\u202FAM", std::nullopt);
    const auto text = bhtext::ToGraphicsText(document);
    auto* e = clock.mutable_element();
    *e->mutable_text() = text;
    auto* link = clock.add_data_links()->mutable_clock_text();
    link->set_clock_format_string("Doors ${clock}");
    link->mutable_format()->set_time_format(bh::data::Clock_Format::DATE_FORMATTER_STYLE_SHORT);
    *timer.mutable_element()->mutable_text() = text;
    auto* t = timer.add_data_links()->mutable_timer_text();
    t->set_timer_name("Countdown");
    t->set_timer_format_string("${timer}");
    t->mutable_timer_format()->set_minute(bh::data::Timer_Format::STYLE_SHORT);
    t->mutable_timer_format()->set_second(bh::data::Timer_Format::STYLE_LONG);
    auto* trigger = t->add_color_triggers();
    trigger->set_time(240);
    trigger->mutable_color()->set_red(1);
    *slide.add_elements() = clock;
    *slide.add_elements() = timer;
  }
  tav::DataLinkResolver controller;
  bh::data::Slide_Element clock, timer;
  bh::data::Slide slide;
};

Setup& Shared() {
  static Setup setup;
  return setup;
}

void BM_ReadAndWriteTextOnly(benchmark::State& state) {
  auto& s = Shared();
  for (auto _ : state) {
    auto document = bhtext::ProtoReader().Read(s.clock.element().text());
    benchmark::DoNotOptimize(bhtext::ToGraphicsText(*document));
  }
}
BENCHMARK(BM_ReadAndWriteTextOnly);

void BM_ResolveClockElement(benchmark::State& state) {
  auto& s = Shared();
  for (auto _ : state)
    benchmark::DoNotOptimize(tav::ResolveAlternateElementLinks(&s.controller, s.clock, s.slide, std::nullopt, false));
}
BENCHMARK(BM_ResolveClockElement);

void BM_ResolveTimerElement(benchmark::State& state) {
  auto& s = Shared();
  for (auto _ : state)
    benchmark::DoNotOptimize(tav::ResolveAlternateElementLinks(&s.controller, s.timer, s.slide, std::nullopt, false));
}
BENCHMARK(BM_ResolveTimerElement);

void BM_IcuFormatsThePatternOnce(benchmark::State& state) {
  UErrorCode status = U_ZERO_ERROR;
  icu::SimpleDateFormat format(u"h:mm\u202Fa", icu::Locale("en_US"), status);
  format.adoptTimeZone(icu::TimeZone::createTimeZone("GMT"));
  const UDate when = static_cast<UDate>(kTicks / 10000);
  for (auto _ : state) {
    icu::UnicodeString out;
    benchmark::DoNotOptimize(format.format(when, out));
  }
}
BENCHMARK(BM_IcuFormatsThePatternOnce);

void BM_FormatClockText(benchmark::State& state) {
  Shared();
  bh::data::Clock_Format format;
  format.set_time_format(bh::data::Clock_Format::DATE_FORMATTER_STYLE_SHORT);
  UErrorCode status = U_ZERO_ERROR;
  icu::GregorianCalendar calendar(icu::TimeZone::createTimeZone("UTC"), status);
  calendar.setTime(static_cast<UDate>(kTicks / 10000), status);
  for (auto _ : state) benchmark::DoNotOptimize(tav::FormatClockText(format, calendar, std::nullopt));
}
BENCHMARK(BM_FormatClockText);

}  // namespace
