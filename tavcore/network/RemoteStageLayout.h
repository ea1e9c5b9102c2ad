#pragma once
// The stage layouts as remote stage displays receive them: each layout's slide flattened into
// frames with a rectangle in fractions of the slide (origin at the bottom left), the field the frame
// shows and the few text attributes the displays draw; and the layouts message built from them.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tavcore/TavCoreTypes.h"

namespace bh::data {
class Stage_Document;
}  // namespace bh::data

namespace tav {

struct RemoteStageColor {
  double red = 0;
  double green = 0;
  double blue = 0;
};

struct RemoteStageRect {
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;
};

struct RemoteStageClockFormat {
  int32_t date_style = 0;
  int32_t time_style = 0;
  bool is_24_hour = false;
};

struct RemoteStageColorTrigger {
  double time = 0;
  RemoteStageColor color;
};

struct RemoteStageTimerFormat {
  int32_t hour_style = 0;
  int32_t second_style = 0;
  int32_t minute_style = 0;
  int32_t millisecond_style = 0;
  bool is_24_hour = false;
  bool is_wall_clock = false;
  bool milliseconds_under_minute_only = false;
  std::vector<RemoteStageColorTrigger> color_triggers;
};

struct RemoteStageFrame {
  TavUUID uuid{};  // the timer's or the output screen's, else nil
  std::string name;
  RemoteStageRect bounds;
  int32_t mode = 0;  // 0 picture, 1 text, 2 picture of an output screen
  int32_t type = 0;  // field type 1 to 10
  bool flash = false;
  bool preserve_notes_format = false;
  RemoteStageColor flash_color;
  int32_t text_size = 0;
  RemoteStageColor text_color;
  int32_t text_alignment = 0;
  bool text_should_scale_up = false;
  std::optional<RemoteStageClockFormat> clock_format;
  std::optional<RemoteStageTimerFormat> timer_format;
};

struct RemoteStageLayout {
  TavUUID uuid{};
  std::string name;
  std::vector<RemoteStageFrame> frames;  // in the order of the slide's elements
};

// Layouts without a slide or whose UUID does not parse are left out.
std::vector<RemoteStageLayout> MakeRemoteStageLayouts(const bh::data::Stage_Document& document);
// The "asl" message, compact JSON; each layout's frames from the last to the first.
std::string RemoteStageLayoutsMessage(const std::vector<RemoteStageLayout>& layouts);

}  // namespace tav
