// The resolvers of running times and live status: timers, media countdowns, auto-advance, capture,
// timecode and the stage message.
#include <cmath>
#include <cstdio>

#include "tavcore/datalinks/Resolvers.h"
#include "tavcore/runtime/DocumentStateStore.h"
#include "tavcore/runtime/LocalizedStrings.h"
#include "tavcore/runtime/RuntimeStateStore.h"
#include "tavcore/runtime/Uuid.h"

namespace tav {

namespace {

using Link = DataLink;
constexpr double kSampleSeconds = 45296.78;
constexpr int64_t kSampleMilliseconds = 45296780;

icu::UnicodeString FromUtf8(const std::string& text) { return icu::UnicodeString::fromUTF8(text); }

void WriteTimer(bhtext::TextDocument& document, const FormattedTimerText& formatted) {
  SetDataLinkText(document, FromUtf8(formatted.text), formatted.color, true);
}

void WriteEmpty(bhtext::TextDocument& document) { SetDataLinkText(document, {}, std::nullopt, false); }

int64_t RoundHalfAway(double value) { return static_cast<int64_t>(std::llround(value)); }

void SetColor(bh::data::Graphics_Fill& fill, float r, float g, float b, float a) {
  auto* color = fill.mutable_color();
  color->set_red(r);
  color->set_green(g);
  color->set_blue(b);
  color->set_alpha(a);
}

}  // namespace

std::string LocalizedText(std::string_view key) { return LocalizedStringsImpl::Instance().GetString(key); }

const bh::data::Media_TransportProperties* MediaTransportProperties(const bh::data::Media& media) {
  if (media.has_video()) return media.video().has_transport() ? &media.video().transport() : nullptr;
  if (media.has_audio()) return media.audio().has_transport() ? &media.audio().transport() : nullptr;
  return nullptr;
}

const bh::data::Timer* FindTimer(const google::protobuf::RepeatedPtrField<bh::data::Timer>& timers,
                                 const bh::data::UUID& uuid, const std::string& name) {
  for (const auto& timer : timers)
    if (uuid::Equals(timer.uuid(), uuid)) return &timer;
  for (const auto& timer : timers)
    if (timer.name() == name) return &timer;
  return nullptr;
}

// Timer text

ShownTimer ShownTimerValue(const bh::data::UUID& uuid, const std::string& name) {
  using Config = bh::data::Timer_Configuration;
  ShownTimer shown;
  const bool live = RuntimeStateStore::Instance().timer_runtime_states.Read([&](const auto& states) {
    const bh::data::TimerRuntimeState* found = nullptr;
    for (const auto& state : states)
      if (uuid::Equals(state.timer_uuid(), uuid)) {
        found = &state;
        break;
      }
    if (!found)
      for (const auto& state : states)
        if (state.timer_name() == name) {
          found = &state;
          break;
        }
    if (!found || !found->has_started()) return false;
    const int type = found->action_type().timer_configuration().TimerType_case();
    shown.known = true;
    shown.blank = type == Config::kCountdownToTime && !found->is_running();
    shown.seconds = found->current_time();
    shown.countingUp = type != Config::kCountdown && type != Config::kCountdownToTime;
    return true;
  });
  if (live) return shown;
  DocumentStateStore::Instance().timers_document.Read([&](const bh::data::TimersDocument& stored) {
    const bh::data::Timer* found = FindTimer(stored.timers(), uuid, name);
    if (!found) return;
    const auto& config = found->configuration();
    const int type = config.TimerType_case();
    shown.known = true;
    shown.blank = type == Config::kCountdownToTime;
    if (type == Config::kCountdown) shown.seconds = config.countdown().duration();
    if (type == Config::kElapsedTime) shown.seconds = config.elapsed_time().start_time();
    shown.countingUp = type != Config::kCountdown;
  });
  return shown;
}

bool TimerTextDataLinkResolver::ResolveText(const Link& link, std::shared_ptr<bhtext::TextDocument>& document) {
  if (!document) return false;
  const auto& timer = link.timer_text();
  const ShownTimer shown = ShownTimerValue(timer.timer_uuid(), timer.timer_name());
  if (!shown.known || shown.blank) {
    WriteEmpty(*document);
    return shown.known;
  }
  WriteTimer(*document, FormatTimerText(shown.seconds, shown.countingUp, timer.timer_format(),
                                        timer.timer_format_string(), timer.color_triggers()));
  return true;
}

void TimerTextDataLinkResolver::ResolvePlaceholderText(const Link& link,
                                                       std::shared_ptr<bhtext::TextDocument>& document) {
  if (!document) return;
  const auto& timer = link.timer_text();
  auto formatted = FormatTimerText(kSampleSeconds, true, timer.timer_format(), timer.timer_format_string(), {});
  SetDataLinkText(*document, FromUtf8(formatted.text), std::nullopt, true);
}

// Media countdown

MediaCountdownDataLinkResolver::MediaCountdownDataLinkResolver() {
  auto& store = RuntimeStateStore::Instance();
  auto follow = [this](tav_data::MediaStateProperty& property, MediaCountdownState& state) {
    subscriptions_.push_back(property.changed.Add(
        [this, &state](const tav_data::MediaStateProperty::Value& media) { OnMediaState(state, media); }));
    subscriptions_.push_back(property.timeChanged.Add([this, &state](float time, float) { OnMediaTime(state, time); }));
  };
  follow(store.presentation_media, presentation_);
  follow(store.announcement_media, announcement_);
  follow(store.audio_media, audio_);
}

void MediaCountdownDataLinkResolver::OnMediaState(
    MediaCountdownState& state, const std::optional<bh::data::TriggerTransferRenderState_MediaState>& media) {
  std::lock_guard lock(lock_);
  if (!media || !media->has_current_media()) {
    state = MediaCountdownState();
    return;
  }
  const auto* transport = MediaTransportProperties(media->current_media());
  if (!transport) return;
  state.stops_at_end = transport->playback_behavior() == bh::data::Media_TransportProperties::PLAYBACK_BEHAVIOR_STOP;
  state.duration = transport->out_point() - transport->in_point();
  OnMediaTime(state, media->current_time());
}

void MediaCountdownDataLinkResolver::OnMediaTime(MediaCountdownState& state, double time) {
  std::lock_guard lock(lock_);
  const double remaining = state.duration - time;
  state.remaining = remaining > 0 ? remaining : 0;
}

bool MediaCountdownDataLinkResolver::ResolveText(const Link& link, std::shared_ptr<bhtext::TextDocument>& document) {
  if (!document) return false;
  std::lock_guard lock(lock_);
  const MediaCountdownState* state;
  bool ignore;
  const bh::data::Timer_Format* format;
  const std::string* formatString;
  const ColorTriggers* triggers;
  if (link.has_audio_countdown()) {
    const auto& audio = link.audio_countdown();
    state = &audio_;
    ignore = audio.ignore_looping_audio();
    format = &audio.timer_format();
    formatString = &audio.timer_format_string();
    triggers = &audio.color_triggers();
  } else {
    const auto& video = link.video_countdown();
    state = video.video_countdown_source() ==
                    bh::data::Slide_Element_DataLink_VideoCountdown::VIDEO_COUNTDOWN_SOURCE_ANNOUNCEMENT
                ? &announcement_
                : &presentation_;
    ignore = video.ignore_looping_videos();
    format = &video.timer_format();
    formatString = &video.timer_format_string();
    triggers = &video.color_triggers();
  }
  FormattedTimerText formatted;
  if (!ignore || state->stops_at_end)
    formatted = FormatTimerText(state->remaining, false, *format, *formatString, *triggers);
  WriteTimer(*document, formatted);
  return true;
}

void MediaCountdownDataLinkResolver::ResolvePlaceholderText(const Link& link,
                                                            std::shared_ptr<bhtext::TextDocument>& document) {
  if (!document) return;
  const bool audio = link.has_audio_countdown();
  const auto& format = audio ? link.audio_countdown().timer_format() : link.video_countdown().timer_format();
  const auto& formatString =
      audio ? link.audio_countdown().timer_format_string() : link.video_countdown().timer_format_string();
  auto formatted = FormatTimerText(kSampleSeconds, false, format, formatString, {});
  SetDataLinkText(*document, FromUtf8(formatted.text), std::nullopt, true);
}

// Auto-advance

bool AutoAdvanceTimeDataLinkResolver::ResolveText(const Link& link, std::shared_ptr<bhtext::TextDocument>& document) {
  const auto& advance = link.auto_advance_time_remaining();
  auto& store = RuntimeStateStore::Instance();
  tav_data::SlideStateProperty* property;
  switch (advance.auto_advance_source()) {
    case 0: property = &store.presentation; break;
    case 1: property = &store.announcement; break;
    default: return false;
  }
  const double ms = property->Read([](const tav_data::SlideStateProperty::Value& state) {
    if (!state || !state->auto_advance().active()) return 0.0;
    return static_cast<double>(state->auto_advance().remaining_time()) * 1000.0;
  });
  if (document)
    SetDataLinkText(*document, FromUtf8(FormatTimerValue(RoundHalfAway(ms), advance.timer_format())), std::nullopt,
                    true);
  return true;
}

void AutoAdvanceTimeDataLinkResolver::ResolvePlaceholderText(const Link& link,
                                                             std::shared_ptr<bhtext::TextDocument>& document) {
  if (!document) return;
  SetDataLinkText(*document,
                  FromUtf8(FormatTimerValue(kSampleMilliseconds, link.auto_advance_time_remaining().timer_format())),
                  std::nullopt, true);
}

// Capture

bool CaptureDataLinkResolver::ResolveText(const Link& link, std::shared_ptr<bhtext::TextDocument>& document) {
  if (link.PropertyType_case() != Link::kCaptureStatusText) return false;
  using Capture = bh::data::TriggerTransferRenderState_CaptureState;
  const Capture capture = RuntimeStateStore::Instance().capture.Get();
  const auto& text = link.capture_status_text();
  if (text.has_elapsed_time()) {
    const bool stopped = capture.status() == Capture::Stopped;
    const int64_t ms = stopped ? 0 : RoundHalfAway(static_cast<double>(capture.time()) * 1000.0);
    std::string value = FormatTimerValue(ms, text.elapsed_time().timer_format());
    if (stopped) value = ReplaceAll(value, "0", "\u2013");
    if (document) SetDataLinkText(*document, FromUtf8(value), std::nullopt, !stopped);
    return true;
  }
  if (text.has_status_text()) {
    std::string value;
    switch (capture.status()) {
      case Capture::Stopped: value = LocalizedText("TEXT_LINK_CAPTURE_STATUS_INACTIVE_title"); break;
      case Capture::Active: value = LocalizedText("TEXT_LINK_CAPTURE_STATUS_ACTIVE_title"); break;
      case Capture::Caution: value = LocalizedText("TEXT_LINK_CAPTURE_STATUS_CAUTION_title"); break;
      case Capture::Error: value = LocalizedText("TEXT_LINK_CAPTURE_STATUS_ERROR_title"); break;
      default: break;
    }
    if (document) SetDataLinkText(*document, FromUtf8(value), std::nullopt, false);
    return true;
  }
  return false;
}

void CaptureDataLinkResolver::ResolvePlaceholderText(const Link& link, std::shared_ptr<bhtext::TextDocument>& document) {
  if (!document) return;
  const auto& text = link.capture_status_text();
  if (text.has_status_text()) {
    SetDataLinkText(*document, FromUtf8(LocalizedText("TEXT_LINK_CAPTURE_STATUS_PLACEHOLDER_title")), std::nullopt, false);
    return;
  }
  SetDataLinkText(*document, FromUtf8(FormatTimerValue(kSampleMilliseconds, text.elapsed_time().timer_format())),
                  std::nullopt, true);
}

bool CaptureDataLinkResolver::ResolveFill(const Link& link, bh::data::Graphics_Fill& fill) {
  if (link.PropertyType_case() != Link::kCaptureStatusColor) return false;
  using Capture = bh::data::TriggerTransferRenderState_CaptureState;
  switch (RuntimeStateStore::Instance().capture.Read([](const Capture& c) { return static_cast<int>(c.status()); })) {
    case Capture::Active: SetColor(fill, 0.149f, 0.647f, 0.11f, 1.0f); break;
    case Capture::Caution: SetColor(fill, 0.647f, 0.525f, 0.11f, 1.0f); break;
    case Capture::Error: SetColor(fill, 0.816f, 0.122f, 0.122f, 1.0f); break;
    default: SetColor(fill, 0, 0, 0, 0); break;
  }
  return true;
}

void CaptureDataLinkResolver::ResolvePlaceholderFill(const Link& link, bh::data::Graphics_Fill& fill) {
  if (link.PropertyType_case() == Link::kCaptureStatusColor) SetColor(fill, 0, 0, 0, 1.0f);
}

// Timecode

bool TimecodeDataLinkResolver::ResolveText(const Link& link, std::shared_ptr<bhtext::TextDocument>& document) {
  if (link.PropertyType_case() != Link::kTimecodeText) return false;
  static const bh::data::Timer_Format format = [] {
    bh::data::Timer_Format f;
    f.set_hour(bh::data::Timer_Format::STYLE_LONG);
    f.set_minute(bh::data::Timer_Format::STYLE_LONG);
    f.set_second(bh::data::Timer_Format::STYLE_LONG);
    return f;
  }();
  const auto timecode = RuntimeStateStore::Instance().timecode.Get();
  const float time = timecode.time();
  // Cut to whole milliseconds, so the seconds never run ahead of the frames.
  const double ms = std::trunc(static_cast<double>(time) * 1000.0);
  const std::string clock = FormatTimerValue(static_cast<int64_t>(ms), format);
  float whole;
  const float fraction = std::modf(time, &whole);
  const int frame = static_cast<int>(std::floor(fraction * timecode.fps()));
  const int length = std::snprintf(nullptr, 0, "%s;%02d", clock.c_str(), frame);
  std::string text(static_cast<size_t>(length > 0 ? length : 0), '\0');
  if (length > 0) std::snprintf(text.data(), text.size() + 1, "%s;%02d", clock.c_str(), frame);
  if (document) SetDataLinkText(*document, FromUtf8(text), std::nullopt, true);
  return true;
}

void TimecodeDataLinkResolver::ResolvePlaceholderText(const Link&, std::shared_ptr<bhtext::TextDocument>& document) {
  if (document) SetDataLinkText(*document, icu::UnicodeString(u"hh:mm:ss;ff"), std::nullopt, false);
}

bool TimecodeDataLinkResolver::ResolveFill(const Link& link, bh::data::Graphics_Fill& fill) {
  if (link.PropertyType_case() != Link::kTimecodeStatus) return false;
  using Timecode = bh::data::TriggerTransferRenderState_TimecodeState;
  switch (RuntimeStateStore::Instance().timecode.Read([](const Timecode& t) { return static_cast<int>(t.status()); })) {
    case Timecode::Playing: SetColor(fill, 0, 0.5f, 0, 1); break;
    case Timecode::Error: SetColor(fill, 1, 0, 0, 1); break;
    case Timecode::Discontinuity: SetColor(fill, 0.5f, 0.5f, 0, 1); break;
    default: SetColor(fill, 0, 0, 0, 0); break;
  }
  return true;
}

void TimecodeDataLinkResolver::ResolvePlaceholderFill(const Link& link, bh::data::Graphics_Fill& fill) {
  if (link.PropertyType_case() == Link::kTimecodeStatus) SetColor(fill, 0, 0, 0, 1);
}

// Stage message

bool StageMessageDataLinkResolver::ResolveText(const Link&, std::shared_ptr<bhtext::TextDocument>& document) {
  if (document)
    SetDataLinkText(*document, FromUtf8(RuntimeStateStore::Instance().stage_message.Get()), std::nullopt, false);
  return true;
}

void StageMessageDataLinkResolver::ResolvePlaceholderText(const Link&, std::shared_ptr<bhtext::TextDocument>& document) {
  if (document) SetDataLinkText(*document, FromUtf8(LocalizedText("TEXT_LINK_STAGE_MESSAGE_title")), std::nullopt, false);
}

}  // namespace tav
