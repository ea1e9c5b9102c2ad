#include <gtest/gtest.h>

#include <limits>

#include "tavcore/datalinks/TimerText.h"

namespace {

using Format = bh::data::Timer_Format;
constexpr auto N = Format::STYE_NONE;
constexpr auto S = Format::STYLE_SHORT;
constexpr auto L = Format::STYLE_LONG;
constexpr auto RS = Format::STYLE_REMOVE_SHORT;
constexpr auto RL = Format::STYLE_REMOVE_LONG;

Format MakeFormat(Format::Style h, Format::Style m, Format::Style s, Format::Style f) {
  Format format;
  format.set_hour(h);
  format.set_minute(m);
  format.set_second(s);
  format.set_millisecond(f);
  return format;
}

TEST(TimerValue, FormatsEachStyleAsTimersShowIt) {
  struct Case {
    Format::Style h, m, s, f;
    int64_t ms;
    const char* text;
  };
  const Case cases[] = {
      {L, L, L, N, 3723000, "01:02:03"},
      {L, L, L, N, 0, "00:00:00"},
      {N, S, L, N, 59999, "0:59"},
      {N, S, L, N, 3723000, "62:03"},
      {N, S, L, N, -1500, "-0:02"},
      {N, N, N, N, 5500, "05"},
      {N, N, S, L, 5678, "5.67"},
      {N, N, S, S, 5678, "5.6"},
      {N, N, L, RL, 5000, "05"},
      {N, N, L, RL, 5050, "05.05"},
      {N, N, L, RL, 5120, "05.12"},
      {RS, RS, L, N, 5000, "05"},
      {RS, RS, L, N, 65000, "1:05"},
      {RS, RS, L, N, 3605000, "1:00:05"},
      {S, N, L, L, 5400000, "1"},
      {N, L, N, L, 125000, "02"},
      {N, N, N, N, -400, "-01"},
      {N, N, N, N, 999, "00"},
      {L, L, L, L, 45296780, "12:34:56.78"},
      {N, N, L, N, 123456000, "123456"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(tav::FormatTimerValue(c.ms, MakeFormat(c.h, c.m, c.s, c.f)), c.text) << c.ms;
}

TEST(TimerValue, LowestValueIsGuarded) {
  const int64_t lowest = std::numeric_limits<int64_t>::min();
  const std::string seconds = tav::FormatTimerValue(lowest, MakeFormat(N, N, L, N));
  EXPECT_EQ(seconds, "-9223372036854775");
  const std::string clock = tav::FormatTimerValue(lowest, MakeFormat(L, L, L, L));
  EXPECT_EQ(clock.front(), '-');
  EXPECT_EQ(clock.substr(clock.size() - 9), ":12:55.80");  // 9223372036854775.80 s
  EXPECT_EQ(tav::FormatTimerValue(std::numeric_limits<int64_t>::max(), MakeFormat(N, N, L, N)), "9223372036854775");
}

TEST(TimerUnit, PadsAndRemovesAsItsStyleSays) {
  struct Case {
    Format::Style style;
    int64_t value;
    bool leading;
    const char* text;
  };
  const Case cases[] = {{N, 5, true, ""},       {RS, 0, true, ""},    {RL, 0, true, ""},   {RS, 0, false, "00"},
                        {S, 5, true, "5"},      {S, 5, false, "05"},  {L, 5, true, "05"},  {RL, 7, true, "07"},
                        {S, 123, false, "123"}, {L, 10, true, "10"}};
  for (const Case& c : cases) EXPECT_EQ(tav::FormatTimerUnit(c.style, c.value, c.leading), c.text);
}

tav::ColorTriggers Triggers(std::initializer_list<std::pair<double, float>> times) {
  tav::ColorTriggers triggers;
  for (auto [time, red] : times) {
    auto* trigger = triggers.Add();
    trigger->set_time(time);
    trigger->mutable_color()->set_red(red);
    trigger->mutable_color()->set_alpha(1);
  }
  return triggers;
}

TEST(TimerText, RoundsAwayFromZeroAndFillsThePlaceholders) {
  const Format format = MakeFormat(N, N, L, L);
  struct Case {
    double seconds;
    const char* formatString;
    const char* text;
  };
  const Case cases[] = {
      {1.0004, "${timer}", "01.00"},  // 1001 ms
      {-1.0004, "${timer}", "-01.01"},  // -1001 ms floors to -1010
      {45296.78, "${timer}", "45296.78"},
      {5, "a ${timer} b ${timer}", "a 05.00 b 05.00"},
      {5, "no placeholder", "no placeholder"},
      {5, "${time", "${time"},
      {5, "", ""},
  };
  for (const Case& c : cases)
    EXPECT_EQ(tav::FormatTimerText(c.seconds, true, format, c.formatString, {}).text, c.text) << c.seconds;
  EXPECT_EQ(tav::ReplaceAll("${timer}", "${timer}", "${timer}${timer}"), "${timer}${timer}");
}

TEST(TimerText, PicksTheTriggerTheValueHasReached) {
  struct Case {
    double seconds;
    bool countingUp;
    std::initializer_list<std::pair<double, float>> triggers;
    float red;  // -1: no colour
  };
  const Case cases[] = {
      {10, false, {{60, 0.6f}, {10, 0.1f}}, 0.1f},  // exactly at a trigger
      {30, false, {{60, 0.6f}, {10, 0.1f}}, 0.6f},
      {5, false, {{60, 0.6f}, {10, 0.1f}}, 0.1f},
      {61, false, {{60, 0.6f}, {10, 0.1f}}, -1},
      {30, true, {{10, 0.1f}, {60, 0.6f}}, 0.1f},
      {60, true, {{10, 0.1f}, {60, 0.6f}}, 0.6f},
      {5, true, {{10, 0.1f}, {60, 0.6f}}, -1},
      {-3, false, {{0, 0.2f}}, 0.2f},  // overrun countdown
      {20, false, {{30, 0.3f}, {30, 0.4f}}, 0.3f},  // equal times: the link's first
      {40, true, {{30, 0.3f}, {30, 0.4f}}, 0.3f},
      {0, true, {{0.0004, 0.5f}}, 0.5f},  // key 0
      {0, true, {{0.0005, 0.5f}}, -1},  // key 1
      {5, true, {}, -1},
  };
  const Format format = MakeFormat(N, N, L, N);
  for (const Case& c : cases) {
    auto result = tav::FormatTimerText(c.seconds, c.countingUp, format, "${timer}", Triggers(c.triggers));
    if (c.red < 0) {
      EXPECT_FALSE(result.color) << c.seconds;
    } else {
      ASSERT_TRUE(result.color) << c.seconds;
      EXPECT_FLOAT_EQ(result.color->red(), c.red) << c.seconds;
    }
  }
  tav::ColorTriggers colourless;
  colourless.Add()->set_time(1);
  auto result = tav::FormatTimerText(0.5, false, format, "${timer}", colourless);
  ASSERT_TRUE(result.color);
  EXPECT_EQ(result.color->alpha(), 0);
}

}  // namespace
