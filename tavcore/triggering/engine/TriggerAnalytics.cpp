#include "tavcore/triggering/engine/TriggerAnalytics.h"

#include <algorithm>

#include "action.pb.h"
#include "analyticsEvent.pb.h"
#include "analyticsTrigger.pb.h"
#include "analyticsTriggerCue.pb.h"
#include "cue.pb.h"
#include "graphicsData.pb.h"
#include "slide.pb.h"
#include "tavAudienceLook.pb.h"
#include "tavcore/triggering/engine/MediaAnalytics.h"

namespace tav::triggering {
namespace {

namespace cue = bh::analytics::trigger::cue;
using AnalyticsClear = bh::analytics::trigger::ActionClear;
using Target = bh::data::Action::ClearType;
using TextFill = bh::data::Graphics_Text_Attributes;
using Effect = bh::data::Graphics_BackgroundEffect;

cue::SlideScrollingTextElement::Speed SpeedOf(double rate) {
  if (rate < 0.2) return cue::SlideScrollingTextElement::VERY_SLOW;
  if (rate < 0.4) return cue::SlideScrollingTextElement::SLOW;
  if (rate < 0.6) return cue::SlideScrollingTextElement::MEDIUM;
  if (rate < 0.8) return cue::SlideScrollingTextElement::FAST;
  return cue::SlideScrollingTextElement::VERY_FAST;
}

void RecordScrollingText(const AnalyticsSink& sink, const bh::data::Slide_Element& element, int32_t destination) {
  const auto& scroller = element.text_scroller();
  bh::analytics::Event event;
  auto* text = event.mutable_trigger_cue_slide_scrolling_text_element();
  if (scroller.scrolling_direction() >= 0 && scroller.scrolling_direction() <= 3)
    text->set_direction(static_cast<cue::SlideScrollingTextElement::Direction>(scroller.scrolling_direction() + 1));
  text->set_start_position(scroller.starts_off_screen() ? cue::SlideScrollingTextElement::OFF_SCREEN
                                                        : cue::SlideScrollingTextElement::AUTOMATIC);
  text->set_is_repeat_enabled(scroller.should_repeat());
  text->set_speed(SpeedOf(scroller.scroll_rate()));
  text->set_destination_layer(static_cast<cue::DestinationLayer>(destination));
  sink(event);
}

void RecordRssFeed(const AnalyticsSink& sink, const bh::data::Slide_Element_DataLink_RSSFeed& feed,
                   int32_t destination) {
  bh::analytics::Event event;
  auto* rss = event.mutable_trigger_cue_slide_rss_feed_element();
  if (feed.content() == bh::data::Slide_Element_DataLink_RSSFeed::CONTENT_TYPE_TITLE_ONLY)
    rss->set_content(cue::SlideRssFeedElement::TITLE);
  else if (feed.content() == bh::data::Slide_Element_DataLink_RSSFeed::CONTENT_TYPE_TITLE_AND_DESCRIPTION)
    rss->set_content(cue::SlideRssFeedElement::TITLE_AND_DESCRIPTION);
  rss->set_is_delimiter_enabled(!feed.text_delimiter().empty());
  rss->set_destination_layer(static_cast<cue::DestinationLayer>(destination));
  sink(event);
}

bool IsBackgroundFx(const bh::data::Graphics_Fill& fill) {
  return fill.FillType_case() == bh::data::Graphics_Fill::kBackgroundEffect &&
         fill.backgroundeffect().EffectType_case() != Effect::EFFECTTYPE_NOT_SET;
}

AnalyticsClear::Type ClearTypeOf(const bh::data::Action_ClearType& clear) {
  switch (clear.target_layer()) {
    case Target::CLEAR_TARGET_LAYER_ALL: return AnalyticsClear::CLEAR_GROUP;
    case Target::CLEAR_TARGET_LAYER_BACKGROUND: return AnalyticsClear::MEDIA;
    case Target::CLEAR_TARGET_LAYER_LIVE_VIDEO: return AnalyticsClear::VIDEO_INPUT;
    case Target::CLEAR_TARGET_LAYER_PROP: return AnalyticsClear::PROPS;
    case Target::CLEAR_TARGET_LAYER_SLIDE:
      return clear.content_destination() == bh::data::Action::CONTENT_DESTINATION_ANNOUNCEMENTS ? AnalyticsClear::ANNOUNCEMENTS
                                                                                               : AnalyticsClear::SLIDE;
    case Target::CLEAR_TARGET_LAYER_LOGO: return AnalyticsClear::CLEAR_TO_LOGO;
    case Target::CLEAR_TARGET_LAYER_MESSAGES: return AnalyticsClear::MESSAGES;
    case Target::CLEAR_TARGET_LAYER_AUDIO:
    case Target::CLEAR_TARGET_LAYER_AUDIO_EFFECTS: return AnalyticsClear::AUDIO;
    default: return AnalyticsClear::UNKNOWN;
  }
}

}  // namespace

void RecordSlideAnalytics(const AnalyticsSink& sink, const bh::data::Slide& slide, int32_t destination) {
  if (!sink) return;
  for (const auto& element : slide.elements()) {
    if (element.text_scroller().should_scroll()) RecordScrollingText(sink, element, destination);
    const auto& graphics = element.element();
    if (graphics.fill().has_media())
      if (auto beamway = BeamwayTriggerEvent(graphics.fill().media())) sink(*beamway);
    if (graphics.text().attributes().has_media_fill())
      if (auto beamway = BeamwayTriggerEvent(graphics.text().attributes().media_fill().media())) sink(*beamway);
    for (const auto& link : element.data_links()) {
      if (link.PropertyType_case() == bh::data::Slide_Element_DataLink::kFileFeed) {
        bh::analytics::Event event;
        event.mutable_trigger_cue_slide_file_feed_element()->set_destination_layer(
            static_cast<cue::DestinationLayer>(destination));
        sink(event);
      } else if (link.PropertyType_case() == bh::data::Slide_Element_DataLink::kRssFeed) {
        RecordRssFeed(sink, link.rss_feed(), destination);
      }
    }
  }
}

void RecordSlideCueAnalytics(const AnalyticsSink& sink, const bh::data::Slide& slide, const bh::data::Cue* from) {
  if (!sink) return;
  bh::analytics::Event event;
  auto* counts = event.mutable_trigger_cue_slide();
  counts->set_object_count(slide.elements_size());
  for (const auto& element : slide.elements()) {
    const auto& graphics = element.element();
    const auto& textFill = graphics.text().attributes();
    if (element.text_scroller().should_scroll()) counts->set_scrolling_object_count(counts->scrolling_object_count() + 1);
    if (IsBackgroundFx(graphics.fill()))
      counts->set_background_fx_object_count(counts->background_fx_object_count() + 1);
    switch (textFill.fill_case()) {
      case TextFill::kMediaFill:
        counts->set_media_text_fill_object_count(counts->media_text_fill_object_count() + 1);
        break;
      case TextFill::kCutOutFill:
        counts->set_cut_out_text_fill_object_count(counts->cut_out_text_fill_object_count() + 1);
        break;
      case TextFill::kBackgroundEffect:
        if (textFill.background_effect().has_backgroundblur())
          counts->set_background_blur_text_fill_object_count(counts->background_blur_text_fill_object_count() + 1);
        else if (textFill.background_effect().has_backgroundinvert())
          counts->set_background_invert_text_fill_object_count(counts->background_invert_text_fill_object_count() +
                                                               1);
        break;
      default:
        break;
    }
  }
  if (from) counts->set_action_count(from->actions_size());
  counts->set_has_text_fx(counts->media_text_fill_object_count() > 0 || counts->cut_out_text_fill_object_count() > 0 ||
                          counts->background_blur_text_fill_object_count() > 0 ||
                          counts->background_invert_text_fill_object_count() > 0);
  sink(event);
}

void RecordClearAnalytics(const AnalyticsSink& sink, const bh::data::Action_ClearType& clear) {
  if (!sink) return;
  bh::analytics::Event event;
  event.mutable_trigger_action_clear()->set_type(ClearTypeOf(clear));
  sink(event);
}

void RecordLookAnalytics(const AnalyticsSink& sink, const bh::data::TavAudienceLook& look) {
  if (!sink) return;
  using Look = bh::analytics::trigger::ActionLook;
  using Screen = bh::data::TavAudienceLook_TavScreenLook;
  const auto& screens = look.screen_looks();
  const auto setting = [&](bool (*has)(const Screen&)) {
    const auto count = std::count_if(screens.begin(), screens.end(), has);
    return count == 0 ? Look::NONE : count == screens.size() ? Look::ALL : Look::SOME;
  };
  bh::analytics::Event event;
  auto* record = event.mutable_trigger_action_look();
  record->set_total_screen_count(screens.size());
  record->set_mask(setting([](const Screen& s) { return s.has_mask_uuid(); }));
  record->set_messages(setting([](const Screen& s) { return s.messages_layer_enabled(); }));
  record->set_props(setting([](const Screen& s) { return s.props_layer_enabled(); }));
  record->set_announcements(setting([](const Screen& s) { return s.announcements_enabled(); }));
  record->set_presentation_theme(setting([](const Screen& s) { return s.has_template_slide_uuid(); }));
  record->set_slide(setting([](const Screen& s) { return s.presentation_foreground_enabled(); }));
  record->set_media(setting([](const Screen& s) { return s.presentation_background_enabled(); }));
  record->set_video_input(setting([](const Screen& s) { return s.live_video_enabled(); }));
  sink(event);
}

void RecordClearGroupAnalytics(const AnalyticsSink& sink, const std::set<int32_t>& layers) {
  if (!sink) return;
  bh::analytics::Event event;
  auto* group = event.mutable_trigger_action_clear_group();
  group->set_layer_video_input(layers.contains(0));
  group->set_layer_media(layers.contains(1));
  group->set_layer_slide(layers.contains(2));
  group->set_layer_announcement(layers.contains(3) || layers.contains(4));
  group->set_layer_props(layers.contains(5));
  group->set_layer_messages(layers.contains(6));
  group->set_layer_audio(layers.contains(7));
  sink(event);
}

}  // namespace tav::triggering
