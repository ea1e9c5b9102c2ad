#include "tavcore/network/RemoteStageLayout.h"

#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <cmath>
#include <limits>

#include "stage.pb.h"
#include "tavcore/network/RemoteStageText.h"
#include "tavcore/runtime/Uuid.h"

namespace tav {

namespace {

using DataLink = bh::data::Slide_Element_DataLink;
using LayoutWriter = rapidjson::Writer<rapidjson::StringBuffer>;

enum class LinkOutcome { kPassOver, kNoFrame, kFrame };

RemoteStageColor ColorOf(const bh::data::Color& color) { return {color.red(), color.green(), color.blue()}; }

// Truncated toward zero; what no 32-bit integer holds reads 0 or the nearest limit.
int32_t TruncatedSize(double value) {
  if (std::isnan(value)) return 0;
  if (value >= 2147483647.0) return std::numeric_limits<int32_t>::max();
  if (value <= -2147483648.0) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(value);
}

LinkOutcome FrameFromSlideText(const DataLink::SlideText& link, RemoteStageFrame& frame) {
  const bool current = link.source_slide() == DataLink::SLIDE_SOURCE_TYPE_CURRENT_SLIDE;
  const bool next = link.source_slide() == DataLink::SLIDE_SOURCE_TYPE_NEXT_SLIDE;
  const bool text = link.source_option() == DataLink::SlideText::TEXT_SOURCE_OPTION_TEXT;
  const bool notes = link.source_option() == DataLink::SlideText::TEXT_SOURCE_OPTION_NOTES;
  if (!(current || next) || !(text || notes)) return LinkOutcome::kNoFrame;
  frame.type = text ? (current ? 1 : 2) : (current ? 3 : 4);
  frame.mode = 1;
  if (notes) frame.preserve_notes_format = link.preserve_notes_format();
  return LinkOutcome::kFrame;
}

LinkOutcome FrameFromTimer(const DataLink::TimerText& link, RemoteStageFrame& frame) {
  if (!uuid::FromMessage(link.timer_uuid(), &frame.uuid)) return LinkOutcome::kPassOver;
  frame.type = 7;
  frame.mode = 1;
  const auto& source = link.timer_format();
  RemoteStageTimerFormat format;
  format.hour_style = source.hour();
  format.second_style = source.second();
  format.minute_style = source.minute();
  format.millisecond_style = source.millisecond();
  format.is_24_hour = source.is_24_hour_time();
  format.is_wall_clock = source.is_wall_clock_time();
  format.milliseconds_under_minute_only = source.show_milliseconds_under_minute_only();
  for (const auto& trigger : link.color_triggers())
    format.color_triggers.push_back({trigger.time(), ColorOf(trigger.color())});
  frame.timer_format = std::move(format);
  return LinkOutcome::kFrame;
}

// What one data link makes of the element's frame.
LinkOutcome FrameFromLink(const DataLink& link, RemoteStageFrame& frame) {
  switch (link.PropertyType_case()) {
    case DataLink::kTimerText: return FrameFromTimer(link.timer_text(), frame);
    case DataLink::kClockText: {
      const auto& format = link.clock_text().format();
      frame.type = 6;
      frame.mode = 1;
      frame.clock_format = RemoteStageClockFormat{format.date_type(), format.time_format(),
                                                  format.military_time_enabled()};
      return LinkOutcome::kFrame;
    }
    case DataLink::kChordChart: frame.type = 9; frame.mode = 0; return LinkOutcome::kFrame;
    case DataLink::kOutputScreen:
      if (!uuid::FromMessage(link.output_screen().screen_id(), &frame.uuid)) return LinkOutcome::kPassOver;
      frame.type = 1;
      frame.mode = 2;
      return LinkOutcome::kFrame;
    case DataLink::kPcoLive: frame.type = 10; frame.mode = 0; return LinkOutcome::kFrame;
    case DataLink::kSlideText: return FrameFromSlideText(link.slide_text(), frame);
    case DataLink::kStageMessage:
      frame.type = 5;
      frame.mode = 1;
      frame.flash = link.stage_message().should_flash();
      frame.flash_color = ColorOf(link.stage_message().flash_color());
      return LinkOutcome::kFrame;
    case DataLink::kVideoCountdown: frame.type = 8; frame.mode = 1; return LinkOutcome::kFrame;
    case DataLink::kSlideImage: {
      const auto source = link.slide_image().source_slide();
      if (source != DataLink::SLIDE_SOURCE_TYPE_CURRENT_SLIDE && source != DataLink::SLIDE_SOURCE_TYPE_NEXT_SLIDE)
        return LinkOutcome::kNoFrame;
      frame.type = source == DataLink::SLIDE_SOURCE_TYPE_CURRENT_SLIDE ? 1 : 2;
      frame.mode = 0;
      return LinkOutcome::kFrame;
    }
    default: return LinkOutcome::kPassOver;
  }
}

void FillFromGraphics(const bh::data::Graphics_Element& element, const bh::data::Graphics_Size& size,
                      RemoteStageFrame& frame) {
  frame.name = element.name();
  const double W = size.width();
  const double H = size.height();
  const auto& bounds = element.bounds();
  const double x = bounds.origin().x();
  const double y = bounds.origin().y();
  const double w = bounds.size().width();
  const double h = bounds.size().height();
  frame.bounds = {x / W, 1 - (y / H + h / H), w / W, h / H};
  const auto& attributes = element.text().attributes();
  frame.text_size = TruncatedSize(attributes.font().size());
  if (attributes.fill_case() == bh::data::Graphics_Text_Attributes::kTextSolidFill) {
    frame.text_color = ColorOf(attributes.text_solid_fill());
  } else if (attributes.fill_case() == bh::data::Graphics_Text_Attributes::kTextGradientFill) {
    const auto& fill = attributes.text_gradient_fill();
    if (fill.has_gradient() && fill.gradient().stops_size() > 0)
      frame.text_color = ColorOf(fill.gradient().stops(0).color());
  }
  const auto scale = element.text().scale_behavior();
  frame.text_should_scale_up = scale == bh::data::Graphics_Text::SCALE_BEHAVIOR_SCALE_FONT_UP ||
                               scale == bh::data::Graphics_Text::SCALE_BEHAVIOR_SCALE_FONT_UP_DOWN;
  const int32_t alignment = attributes.paragraph_style().alignment();
  frame.text_alignment = alignment >= 0 && alignment <= 4 ? alignment : 0;
}

void AddFrames(const bh::data::Slide& slide, RemoteStageLayout& layout) {
  for (const auto& element : slide.elements()) {
    if (!element.has_element()) continue;
    RemoteStageFrame frame;
    LinkOutcome outcome = LinkOutcome::kPassOver;
    for (const auto& link : element.data_links()) {
      RemoteStageFrame candidate;
      outcome = FrameFromLink(link, candidate);
      if (outcome == LinkOutcome::kPassOver) continue;
      frame = std::move(candidate);
      break;
    }
    if (outcome != LinkOutcome::kFrame) continue;
    FillFromGraphics(element.element(), slide.size(), frame);
    layout.frames.push_back(std::move(frame));
  }
}

void LayoutText(LayoutWriter& writer, const std::string& text) {
  writer.String(text.data(), static_cast<rapidjson::SizeType>(text.size()));
}

void LayoutColor(LayoutWriter& writer, const RemoteStageColor& color) {
  LayoutText(writer, ColorText(color.red, color.green, color.blue));
}

void WriteFrame(LayoutWriter& writer, const RemoteStageFrame& frame) {
  writer.StartObject();
  writer.Key("nme");
  LayoutText(writer, frame.name);
  writer.Key("ufr");
  LayoutText(writer, RectText(frame.bounds.x, frame.bounds.y, frame.bounds.width, frame.bounds.height));
  writer.Key("mde");
  writer.Int(frame.mode);
  writer.Key("typ");
  writer.Int(frame.type);
  writer.Key("fCh");
  writer.Bool(frame.flash);
  writer.Key("preserveNotesFormat");
  writer.Bool(frame.preserve_notes_format);
  writer.Key("fCl");
  LayoutColor(writer, frame.flash_color);
  writer.Key("tSz");
  writer.Int(frame.text_size);
  writer.Key("tCl");
  LayoutColor(writer, frame.text_color);
  writer.Key("tAl");
  writer.Int(frame.text_alignment);
  writer.Key("textShouldScaleUp");
  writer.Bool(frame.text_should_scale_up);
  writer.Key("uid");
  LayoutText(writer, uuid::ToString(frame.uuid));
  if (frame.clock_format) {
    writer.Key("cfD");
    writer.Int(frame.clock_format->date_style);
    writer.Key("cfT");
    writer.Int(frame.clock_format->time_style);
    writer.Key("cf24");
    writer.Bool(frame.clock_format->is_24_hour);
  }
  if (const auto& format = frame.timer_format) {
    writer.Key("tfH");
    writer.Int(format->hour_style);
    writer.Key("tfM");
    writer.Int(format->minute_style);
    writer.Key("tfS");
    writer.Int(format->second_style);
    writer.Key("tfMS");
    writer.Int(format->millisecond_style);
    writer.Key("tf24");
    writer.Bool(format->is_24_hour);
    writer.Key("tfWC");
    writer.Bool(format->is_wall_clock);
    writer.Key("tfMUM");
    writer.Bool(format->milliseconds_under_minute_only);
    if (!format->color_triggers.empty()) {
      writer.Key("tCT");
      writer.StartArray();
      for (const auto& trigger : format->color_triggers) {
        writer.StartObject();
        writer.Key("tctT");
        LayoutText(writer, FixedText(trigger.time));
        writer.Key("tctC");
        LayoutColor(writer, trigger.color);
        writer.EndObject();
      }
      writer.EndArray();
    }
  }
  writer.EndObject();
}

}  // namespace

std::vector<RemoteStageLayout> MakeRemoteStageLayouts(const bh::data::Stage_Document& document) {
  std::vector<RemoteStageLayout> layouts;
  for (const auto& source : document.layouts()) {
    RemoteStageLayout layout;
    if (!source.has_slide() || !uuid::FromMessage(source.uuid(), &layout.uuid)) continue;
    layout.name = source.name();
    AddFrames(source.slide(), layout);
    layouts.push_back(std::move(layout));
  }
  return layouts;
}

std::string RemoteStageLayoutsMessage(const std::vector<RemoteStageLayout>& layouts) {
  rapidjson::StringBuffer buffer(nullptr, 1024);
  LayoutWriter writer(buffer);
  writer.StartObject();
  writer.Key("acn");
  writer.String("asl");
  writer.Key("ary");
  writer.StartArray();
  for (const auto& layout : layouts) {
    writer.StartObject();
    writer.Key("acn");
    writer.String("sl");
    writer.Key("uid");
    LayoutText(writer, uuid::ToString(layout.uuid));
    writer.Key("nme");
    LayoutText(writer, layout.name);
    writer.Key("brd");
    writer.Bool(true);
    writer.Key("zro");
    writer.Int(0);
    writer.Key("ovr");
    writer.Bool(false);
    writer.Key("oCl");
    LayoutColor(writer, {});
    writer.Key("fme");
    writer.StartArray();
    for (auto frame = layout.frames.rbegin(); frame != layout.frames.rend(); ++frame) WriteFrame(writer, *frame);
    writer.EndArray();
    writer.EndObject();
  }
  writer.EndArray();
  writer.EndObject();
  return std::string(buffer.GetString(), buffer.GetSize());
}

}  // namespace tav
