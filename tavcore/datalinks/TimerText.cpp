#include "tavcore/datalinks/TimerText.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace tav {

namespace {

using Format = bh::data::Timer_Format;

bool IsLong(TimerStyle style) { return style == Format::STYLE_LONG || style == Format::STYLE_REMOVE_LONG; }

// |v| as unsigned: the lowest 64-bit value has no signed magnitude.
uint64_t Magnitude(int64_t v) { return v < 0 ? 0 - static_cast<uint64_t>(v) : static_cast<uint64_t>(v); }

int64_t FloorTo(int64_t v, int64_t unit) {
  int64_t q = v / unit;
  if (v % unit != 0 && v < 0) {
    if (q == std::numeric_limits<int64_t>::min() / unit) return q * unit;  // cannot go lower
    --q;
  }
  return q * unit;
}

// Seconds to whole milliseconds, away from zero.
int64_t ToMilliseconds(double seconds, bool halfAway) {
  const double ms = seconds * 1000.0;
  double rounded = halfAway ? std::round(ms) : (ms >= 0 ? std::ceil(ms) : std::floor(ms));
  if (std::isnan(rounded)) return 0;
  if (rounded >= 9.2233720368547758e18) return std::numeric_limits<int64_t>::max();
  if (rounded <= -9.2233720368547758e18) return std::numeric_limits<int64_t>::min();
  return static_cast<int64_t>(rounded);
}

}  // namespace

std::string FormatTimerUnit(TimerStyle style, int64_t value, bool leading) {
  if (style == Format::STYE_NONE) return {};
  const bool remove = style == Format::STYLE_REMOVE_SHORT || style == Format::STYLE_REMOVE_LONG;
  if (remove && value == 0 && leading) return {};
  std::string digits = std::to_string(value);
  if (value >= 0 && value < 10 && (IsLong(style) || !leading)) digits.insert(0, "0");
  return digits;
}

std::string FormatTimerValue(int64_t v, const Format& format) {
  TimerStyle h = format.hour(), m = format.minute(), s = format.second(), f = format.millisecond();
  int64_t unit;
  if (h != Format::STYE_NONE && m == Format::STYE_NONE) {
    s = f = Format::STYE_NONE;
    unit = 3600000;
  } else {
    if (h == Format::STYE_NONE && m == Format::STYE_NONE && s == Format::STYE_NONE) s = Format::STYLE_LONG;
    if (m != Format::STYE_NONE && s == Format::STYE_NONE) {
      f = Format::STYE_NONE;
      unit = 60000;
    } else if (f == Format::STYE_NONE) {
      unit = 1000;
    } else {
      unit = IsLong(f) ? 10 : 100;
    }
  }
  const int64_t floored = FloorTo(v, unit);
  uint64_t rest = Magnitude(floored);
  uint64_t hours = 0, minutes = 0;
  if (h != Format::STYE_NONE) {
    hours = rest / 3600000;
    rest %= 3600000;
  }
  if (m != Format::STYE_NONE) {
    minutes = rest / 60000;
    rest %= 60000;
  }
  const uint64_t seconds = rest / 1000;
  const uint64_t millis = rest % 1000;
  const uint64_t fraction = IsLong(f) ? millis / 10 : millis / 100;

  // Amounts above the signed range only come from the lowest value and a hidden larger unit.
  auto unitText = [](TimerStyle style, uint64_t value, bool leading) {
    if (value > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) {
      return style == Format::STYE_NONE ? std::string() : std::to_string(value);
    }
    return FormatTimerUnit(style, static_cast<int64_t>(value), leading);
  };
  std::string text = unitText(h, hours, true);
  auto append = [&text](const std::string& part, const char* separator) {
    if (!text.empty() && !part.empty()) text += separator;
    text += part;
  };
  append(unitText(m, minutes, text.empty()), ":");
  append(unitText(s, seconds, text.empty()), ":");
  append(unitText(f, fraction, true), ".");
  return floored < 0 ? "-" + text : text;
}

std::string ReplaceAll(std::string_view text, std::string_view placeholder, std::string_view value) {
  std::string result(text);
  if (placeholder.empty()) return result;
  size_t at = 0;
  while ((at = result.find(placeholder, at)) != std::string::npos) {
    result.replace(at, placeholder.size(), value);
    at += value.size();
  }
  return result;
}

FormattedTimerText FormatTimerText(double seconds, bool countingUp, const Format& format,
                                   std::string_view formatString, const ColorTriggers& triggers) {
  FormattedTimerText result;
  const int64_t ms = ToMilliseconds(seconds, false);
  result.text = ReplaceAll(formatString, "${timer}", FormatTimerValue(ms, format));

  std::vector<std::pair<int64_t, const bh::data::Slide_Element_DataLink_ColorTrigger*>> sorted;
  sorted.reserve(static_cast<size_t>(triggers.size()));
  for (const auto& trigger : triggers) sorted.emplace_back(ToMilliseconds(trigger.time(), true), &trigger);
  std::stable_sort(sorted.begin(), sorted.end(), [countingUp](const auto& a, const auto& b) {
    return countingUp ? a.first > b.first : a.first < b.first;
  });
  for (const auto& [key, trigger] : sorted) {
    if (countingUp ? key <= ms : key >= ms) {
      result.color = trigger->color();
      break;
    }
  }
  return result;
}

}  // namespace tav
