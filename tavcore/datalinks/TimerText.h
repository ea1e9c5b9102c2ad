#pragma once
// The one timer formatter: a time in milliseconds as a timer shows it, and a time in seconds as a
// link shows it, with the colour of the trigger it has reached.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <google/protobuf/repeated_ptr_field.h>

#include "color.pb.h"
#include "slide.pb.h"
#include "timers.pb.h"

namespace tav {

using TimerStyle = bh::data::Timer_Format_Style;

std::string FormatTimerUnit(TimerStyle style, int64_t value, bool leading);
std::string FormatTimerValue(int64_t milliseconds, const bh::data::Timer_Format& format);

struct FormattedTimerText {
  std::string text;
  std::optional<bh::data::Color> color;
};

using ColorTriggers = google::protobuf::RepeatedPtrField<bh::data::Slide_Element_DataLink_ColorTrigger>;

// countingUp: the value grows with time (elapsed times); it picks which trigger the value has reached.
FormattedTimerText FormatTimerText(double seconds, bool countingUp, const bh::data::Timer_Format& format,
                                   std::string_view formatString, const ColorTriggers& triggers);

// Every "${timer}" (or other placeholder) replaced, left to right, never inside an inserted value.
std::string ReplaceAll(std::string_view text, std::string_view placeholder, std::string_view value);

}  // namespace tav
