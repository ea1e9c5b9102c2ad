#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include <unicode/timezone.h>

#include "support/Command.h"
#include "support/ScratchDir.h"
#include "tavcore/datalinks/Resolvers.h"
#include "tavcore/runtime/DocumentStateStore.h"
#include "tavcore/runtime/RuntimeStateStore.h"
#include "LinkTestSupport.h"

namespace {

using namespace linktest;
using Clock = bh::data::Clock_Format;
constexpr double kInstantMs = 1773570598000.0;  // 2026-03-15 10:29:58 UTC

std::string Utf8(const icu::UnicodeString& text) {
  std::string out;
  text.toUTF8String(out);
  return out;
}

struct Request {
  std::string locale, zone, part;
  int style;
  bool military;
};

std::string Ours(const Request& r) {
  Clock format;
  if (r.part == "date") format.set_date_type(static_cast<Clock::DateFormatterStyle>(r.style));
  else format.set_time_format(static_cast<Clock::DateFormatterStyle>(r.style));
  format.set_military_time_enabled(r.military);
  UErrorCode status = U_ZERO_ERROR;
  icu::GregorianCalendar calendar(icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(r.zone)), status);
  calendar.setTime(kInstantMs, status);
  std::optional<icu::Locale> locale;
  if (!r.locale.empty()) locale = icu::Locale(r.locale.c_str());
  return Utf8(tav::FormatClockText(format, calendar, locale));
}

// PyICU's answers, one per request, for the process's LC_TIME.
std::vector<std::string> Reference(const std::vector<Request>& requests) {
  tavtest::ScratchDir dir;
  const auto input = dir.path() / "requests";
  {
    std::ofstream out(input);
    for (const auto& r : requests)
      out << r.locale << '|' << r.zone << '|' << r.part << '|' << r.style << '|' << (r.military ? 1 : 0) << '\n';
  }
  const std::string script = std::string(TAV_SOURCE_DIR) + "/tests/tavcore/datalinks/clock_reference.py";
  const auto result = tavtest::RunCommand("/usr/bin/python3 " + script + " < " + input.string());
  EXPECT_EQ(result.exit_code, 0);
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t end; (end = result.output.find('\n', start)) != std::string::npos; start = end + 1)
    lines.push_back(result.output.substr(start, end - start));
  return lines;
}

void ExpectLikeIcu(const std::vector<Request>& requests) {
  const auto expected = Reference(requests);
  ASSERT_EQ(expected.size(), requests.size());
  for (size_t i = 0; i < requests.size(); ++i) {
    const Request& r = requests[i];
    EXPECT_EQ(Ours(r), expected[i]) << r.locale << " " << r.zone << " " << r.part << " " << r.style << " "
                                     << r.military;
  }
}

TEST(ClockFormat, AGivenLocaleUsesTheFixedPicturesAndIcuZoneNames) {
  setenv("LC_TIME", "en_US.UTF-8", 1);
  std::vector<Request> requests;
  for (const char* locale : {"en_US", "de_DE", "ja_JP"})
    for (const char* zone : {"UTC", "America/New_York", "Asia/Kolkata"})
      for (int style = 1; style <= 4; ++style) {
        requests.push_back({locale, zone, "date", style, false});
        for (bool military : {false, true}) requests.push_back({locale, zone, "time", style, military});
      }
  ExpectLikeIcu(requests);
}

TEST(ClockFormat, TheUsersLocaleGivesThePicturesOfItsPatterns) {
  for (const char* lc : {"en_US.UTF-8", "en_GB.UTF-8", "de_DE.UTF-8", "fr_FR.UTF-8", "ja_JP.UTF-8"}) {
    SCOPED_TRACE(lc);
    setenv("LC_TIME", lc, 1);
    std::vector<Request> requests;
    for (int style = 1; style <= 4; ++style) {
      requests.push_back({"", "Europe/Berlin", "date", style, false});
      for (bool military : {false, true}) requests.push_back({"", "America/New_York", "time", style, military});
    }
    ExpectLikeIcu(requests);
  }
  setenv("LC_TIME", "en_US.UTF-8", 1);
}

TEST(ClockFormat, PicturesBecomePatternsAndPartsJoin) {
  struct Case {
    const char16_t* picture;
    const char16_t* pattern;
  };
  const Case cases[] = {
      {u"dddd, MMMM d, yyyy", u"EEEE, MMMM d, yyyy"},
      {u"ddd d/M/yy", u"EEE d/M/yy"},
      {u"h:mm:ss tt", u"h:mm:ss a"},
      {u"HH'h'mm", u"HH'h'mm"},
      {u"'it''s' H:mm", u"'it''s' H:mm"},
      {u"H:mm 'IST'", u"H:mm 'IST'"},
      {u"Q h", u"'Q' h"},
  };
  for (const Case& c : cases) EXPECT_EQ(tav::PatternFromPicture(c.picture), icu::UnicodeString(c.pattern));

  UErrorCode status = U_ZERO_ERROR;
  icu::GregorianCalendar calendar(icu::TimeZone::createTimeZone("UTC"), status);
  calendar.setTime(kInstantMs, status);
  const icu::Locale us("en_US");
  Clock none;
  EXPECT_EQ(tav::FormatClockText(none, calendar, us), u"");
  Clock above;
  above.set_date_type(static_cast<Clock::DateFormatterStyle>(7));
  above.set_time_format(Clock::DATE_FORMATTER_STYLE_SHORT);
  EXPECT_EQ(Utf8(tav::FormatClockText(above, calendar, us)), "10:29\u202FAM");
  Clock both;
  both.set_date_type(Clock::DATE_FORMATTER_STYLE_FULL);
  both.set_time_format(Clock::DATE_FORMATTER_STYLE_SHORT);
  const std::string joined = Utf8(tav::FormatClockText(both, calendar, us));
  EXPECT_EQ(joined.rfind("Sunday, March 15, 2026", 0), 0u) << joined;
  EXPECT_NE(joined.find("10:29\u202FAM"), std::string::npos) << joined;
  EXPECT_EQ(joined.find('\''), std::string::npos) << joined;  // the glue's quotes are gone
}

// A calendar fixed at 10:29:58 UTC on the engine's wall clock.
TEST(ClockResolver, WritesTheClockIntoItsFormatString) {
  setenv("TZ", "UTC", 1);
  setenv("LC_TIME", "en_US.UTF-8", 1);
  tav::SetWallTimeSource([] { return static_cast<int64_t>(kInstantMs) * 10000; });
  tav::ClockTextDataLinkResolver resolver;
  struct Case {
    int date, time;
    const char* formatString;
    const char* text;
    bool monospaced;
  };
  const Case cases[] = {
      {0, 0, "Doors ${clock}", "", false},
      {0, 1, "Doors ${clock}", "Doors 10:29\u202FAM", true},
      {0, 1, "", "", true},
      {0, 1, "no placeholder", "no placeholder", true},
      {1, 0, "${clock} / ${clock}", "3/15/26 / 3/15/26", true},
  };
  for (const Case& c : cases) {
    tav::DataLink link;
    link.mutable_clock_text()->set_clock_format_string(c.formatString);
    link.mutable_clock_text()->mutable_format()->set_date_type(static_cast<Clock::DateFormatterStyle>(c.date));
    link.mutable_clock_text()->mutable_format()->set_time_format(static_cast<Clock::DateFormatterStyle>(c.time));
    auto document = Document();
    EXPECT_TRUE(resolver.ResolveText(link, document));
    EXPECT_EQ(PlainText(*document), c.text) << c.formatString;
    EXPECT_EQ(FirstRun(*document).GetMonospacedNumbers(), c.monospaced) << c.formatString;
  }
  tav::DataLink link;
  link.mutable_clock_text()->set_clock_format_string("${clock}");
  link.mutable_clock_text()->mutable_format()->set_date_type(Clock::DATE_FORMATTER_STYLE_SHORT);
  link.mutable_clock_text()->mutable_format()->set_time_format(Clock::DATE_FORMATTER_STYLE_MEDIUM);
  auto document = Document();
  resolver.ResolvePlaceholderText(link, document);
  EXPECT_EQ(PlainText(*document), "3/15/26, 1:23:45\u202FPM");
  tav::SetWallTimeSource(nullptr);
}

TEST(MessageResolver, ReplacesTokensInOrder) {
  setenv("TZ", "UTC", 1);
  setenv("LC_TIME", "en_US.UTF-8", 1);
  tav::SetWallTimeSource([] { return static_cast<int64_t>(kInstantMs) * 10000; });
  const std::string timerToken = "AAAAAAAA-0000-0000-0000-000000000001";
  const std::string missingToken = "AAAAAAAA-0000-0000-0000-000000000002";
  const std::string clockToken = "AAAAAAAA-0000-0000-0000-000000000003";
  const std::string textToken = "AAAAAAAA-0000-0000-0000-000000000004";
  std::vector<bh::data::TimerRuntimeState> states(1);
  states[0].set_timer_name("Walk in");
  states[0].set_has_started(true);
  states[0].set_current_time(75);
  RuntimeStateStore::Instance().timer_runtime_states.Set(states);

  auto message = [&](const std::string& text, bool withTimer, bool withClock) {
    tav::DataLink link;
    auto* m = link.mutable_message_text();
    m->set_message_text(text);
    auto* token = m->add_tokens();
    token->mutable_uuid()->set_string(timerToken);
    token->mutable_timer()->set_name("Walk in");
    auto* value = m->add_token_values();
    value->mutable_token_id()->set_string(textToken);
    value->mutable_text()->set_value("${" + timerToken + "}!");  // a later placeholder is replaced too
    if (withTimer) {
      value = m->add_token_values();
      value->mutable_token_id()->set_string(timerToken);
      value->mutable_timer()->mutable_format()->set_minute(bh::data::Timer_Format::STYLE_SHORT);
      value->mutable_timer()->mutable_format()->set_second(bh::data::Timer_Format::STYLE_LONG);
      value = m->add_token_values();
      value->mutable_token_id()->set_string(missingToken);
      value->mutable_timer();
    }
    if (withClock) {
      value = m->add_token_values();
      value->mutable_token_id()->set_string(clockToken);
      value->mutable_clock()->mutable_format()->set_time_format(Clock::DATE_FORMATTER_STYLE_SHORT);
    }
    return link;
  };
  tav::MessageTextDataLinkResolver resolver;
  struct Case {
    tav::DataLink link;
    const char* text;
    bool monospaced;
  };
  const std::string lower = "${aaaaaaaa-0000-0000-0000-000000000004}";
  const Case cases[] = {
      {message("A ${" + textToken + "} B ${" + missingToken + "} C ${" + clockToken + "}", true, true),
       "A 1:15! B  C 10:29\u202FAM", true},
      {message("only ${" + textToken + "} and ${unknown}", false, false), "only ${AAAAAAAA-0000-0000-0000-000000000001}! and ${unknown}",
       false},
      {message("case " + lower, false, false), "case ${aaaaaaaa-0000-0000-0000-000000000004}", false},
  };
  for (const Case& c : cases) {
    auto document = Document();
    EXPECT_TRUE(resolver.ResolveText(c.link, document));
    EXPECT_EQ(PlainText(*document), c.text);
    EXPECT_EQ(FirstRun(*document).GetMonospacedNumbers(), c.monospaced);
  }
  auto document = Document();
  resolver.ResolvePlaceholderText(cases[0].link, document);
  EXPECT_EQ(PlainText(*document), "stored");
  RuntimeStateStore::Instance().timer_runtime_states.Set(std::vector<bh::data::TimerRuntimeState>());
  tav::SetWallTimeSource(nullptr);
}

// Until its timer starts, a token shows what the timer text shows: the value the stored timer starts
// from, not the 0 of a live state being set up.
TEST(MessageResolver, ATimerTokenShowsTheStoredTimerUntilItStarts) {
  bh::data::TimersDocument stored;
  auto* doors = stored.add_timers();
  doors->set_name("Doors");
  doors->mutable_configuration()->mutable_countdown()->set_duration(300);
  auto* at = stored.add_timers();
  at->set_name("At noon");
  at->mutable_configuration()->mutable_countdown_to_time();
  DocumentStateStore::Instance().timers_document.Set(stored);
  const auto link = [](const std::string& timer) {
    const std::string id = "AAAAAAAA-0000-0000-0000-0000000000f1";
    tav::DataLink made;
    auto* m = made.mutable_message_text();
    m->set_message_text("Doors in ${" + id + "}");
    auto* token = m->add_tokens();
    token->mutable_uuid()->set_string(id);
    token->mutable_timer()->set_name(timer);
    auto* value = m->add_token_values();
    value->mutable_token_id()->set_string(id);
    value->mutable_timer()->mutable_format()->set_minute(bh::data::Timer_Format::STYLE_SHORT);
    value->mutable_timer()->mutable_format()->set_second(bh::data::Timer_Format::STYLE_LONG);
    return made;
  };
  struct Case {
    const char* what;
    bool live, started;
    double current;
    const char* timer;
    const char* text;
  };
  const Case cases[] = {
      {"being set up: the stored countdown", true, false, 0, "Doors", "Doors in 5:00"},
      {"started: its live value", true, true, 299, "Doors", "Doors in 4:59"},
      {"never triggered: the stored countdown", false, false, 0, "Doors", "Doors in 5:00"},
      {"a countdown to a time not running", false, false, 0, "At noon", "Doors in "},
      {"known nowhere", true, false, 0, "Nobody", "Doors in "},
  };
  tav::MessageTextDataLinkResolver resolver;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<bh::data::TimerRuntimeState> states;
    if (c.live) {
      auto& state = states.emplace_back();
      state.set_timer_name(c.timer);
      state.set_has_started(c.started);
      state.set_is_running(c.started);
      state.set_current_time(c.current);
      state.mutable_action_type()->mutable_timer_configuration()->mutable_countdown()->set_duration(300);
    }
    RuntimeStateStore::Instance().timer_runtime_states.Set(states);
    auto document = Document();
    EXPECT_TRUE(resolver.ResolveText(link(c.timer), document));
    EXPECT_EQ(PlainText(*document), c.text);
  }
  RuntimeStateStore::Instance().timer_runtime_states.Set(std::vector<bh::data::TimerRuntimeState>());
  DocumentStateStore::Instance().timers_document.Set(bh::data::TimersDocument());
}

}  // namespace
