// Playback markers of the media on the three media layers, and the wildcard names that find them.
#include <cfloat>
#include <cmath>
#include <limits>

#include <unicode/regex.h>

#include "tavcore/datalinks/Resolvers.h"
#include "tavcore/runtime/LocalizedStrings.h"
#include "tavcore/runtime/Log.h"
#include "tavcore/runtime/RuntimeStateStore.h"

namespace tav {

icu::UnicodeString GlobToRegex(const icu::UnicodeString& name) {
  struct Special {
    std::unique_ptr<icu::RegexPattern> pattern;
    std::unique_ptr<icu::RegexMatcher> matcher;
    Special() {
      UErrorCode status = U_ZERO_ERROR;
      pattern.reset(icu::RegexPattern::compile(u"[-\\]\\[{}()+.,^$|#\\\\]", 0, status));
      if (U_FAILURE(status)) pattern.reset();
      if (pattern) {
        matcher.reset(pattern->matcher(status));
        if (U_FAILURE(status)) matcher.reset();
      }
    }
  };
  thread_local Special special;
  if (!special.matcher) {
    ReportHandledException("Unable to produce matcher from special character regex pattern");
    return name;
  }
  UErrorCode status = U_ZERO_ERROR;
  special.matcher->reset(name);
  icu::UnicodeString result = special.matcher->replaceAll(u"\\\\$0", status);
  result.findAndReplace(u"*", u".*");
  result.findAndReplace(u"?", u".");
  return result;
}

bool RegexFullMatch(const icu::UnicodeString& text, const icu::UnicodeString& pattern, bool caseInsensitive) {
  UErrorCode status = U_ZERO_ERROR;
  const icu::UnicodeString full = caseInsensitive ? icu::UnicodeString(u"(?i)") + pattern : pattern;
  // Compiled here rather than by RegexPattern::matches, which fails badly on a pattern that does not compile.
  UParseError parse;
  std::unique_ptr<icu::RegexPattern> compiled(icu::RegexPattern::compile(full, 0, parse, status));
  if (U_FAILURE(status) || !compiled) return false;
  std::unique_ptr<icu::RegexMatcher> matcher(compiled->matcher(text, status));
  if (U_FAILURE(status) || !matcher) return false;
  const bool matched = matcher->matches(status);
  return U_SUCCESS(status) && matched;
}

namespace {

using Identifier = bh::data::Slide_Element_DataLink_PlaybackMarkerIdentifier;
using Transport = bh::data::Media_TransportProperties;

PlaybackMarker Boundary(double time) {
  PlaybackMarker marker;
  marker.set_time(time);
  auto* color = marker.mutable_color();
  color->set_red(0.56f);
  color->set_green(0.56f);
  color->set_blue(0.56f);
  color->set_alpha(1);
  return marker;
}

PlaybackMarker Shifted(const PlaybackMarker& marker, double base) {
  PlaybackMarker copy = marker;
  copy.set_time(marker.time() + base);
  return copy;
}

void SetColor(bh::data::Graphics_Fill& fill, const bh::data::Color& color) { *fill.mutable_color() = color; }

}  // namespace

PlaybackMarkerDataLinkResolver::PlaybackMarkerDataLinkResolver() {
  auto& store = RuntimeStateStore::Instance();
  auto follow = [this](tav_data::MediaStateProperty& property, PlaybackMarkerState& state) {
    subscriptions_.push_back(property.changed.Add(
        [this, &state](const tav_data::MediaStateProperty::Value& media) { OnMediaState(state, media); }));
    subscriptions_.push_back(property.timeChanged.Add([this, &state](float time, float) { OnMediaTime(state, time); }));
  };
  follow(store.presentation_media, states_[0]);
  follow(store.announcement_media, states_[1]);
  follow(store.audio_media, states_[2]);
}

PlaybackMarkerDataLinkResolver::~PlaybackMarkerDataLinkResolver() { subscriptions_.clear(); }

PlaybackMarkerState PlaybackMarkerDataLinkResolver::GetState(int destination) {
  std::lock_guard lock(lock_);
  return states_[destination];
}

void PlaybackMarkerDataLinkResolver::OnMediaState(
    PlaybackMarkerState& state, const std::optional<bh::data::TriggerTransferRenderState_MediaState>& media) {
  std::lock_guard lock(lock_);
  if (!media || !media->has_current_media()) {
    state = PlaybackMarkerState();
    return;
  }
  const Transport* transport = MediaTransportProperties(media->current_media());
  if (!transport) return;
  state.behavior = transport->playback_behavior();
  state.duration = transport->out_point() - transport->in_point();
  switch (transport->playback_behavior()) {
    case Transport::PLAYBACK_BEHAVIOR_LOOP: state.play_length = DBL_MAX; break;
    case Transport::PLAYBACK_BEHAVIOR_LOOP_FOR_TIME: state.play_length = transport->loop_time(); break;
    case Transport::PLAYBACK_BEHAVIOR_LOOP_FOR_COUNT:
      state.play_length = state.duration * transport->times_to_loop();
      break;
    default: state.play_length = state.duration; break;
  }
  state.markers.clear();
  for (const auto& marker : media->markers()) {
    const double t = marker.time();
    if (t < transport->in_point() || t > transport->out_point()) continue;
    state.markers.push_back(marker);
    state.markers.back().set_time(t - transport->in_point());
  }
  OnMediaTime(state, media->current_time());
}

void PlaybackMarkerDataLinkResolver::OnMediaTime(PlaybackMarkerState& state, double x) {
  std::lock_guard lock(lock_);
  double pos, base = 0;
  if (state.behavior != 0) {
    state.time = x;
    // A duration of 0 or less is one pass: nothing to divide by.
    if (state.duration > 0) {
      pos = std::fmod(x, state.duration);
      const double passes = std::floor(x / state.duration);
      const double clamped = std::clamp(passes, static_cast<double>(std::numeric_limits<int32_t>::min()),
                                        static_cast<double>(std::numeric_limits<int32_t>::max()));
      base = state.duration * static_cast<int32_t>(clamped);
    } else {
      pos = x;
    }
  } else {
    state.time = pos = std::min(x, state.play_length);
  }
  const auto& markers = state.markers;
  state.first = markers.empty() ? Boundary(base) : Shifted(markers.front(), base);
  if (state.behavior == Transport::PLAYBACK_BEHAVIOR_LOOP) {
    state.last = markers.empty() ? Boundary(state.duration + base) : Shifted(markers.back(), base);
  } else if (markers.empty()) {
    state.last = Boundary(state.play_length);
  } else {
    const double e = state.duration > 0 ? std::fmod(state.play_length, state.duration) : state.play_length;
    const PlaybackMarker* found = nullptr;
    for (auto it = markers.rbegin(); it != markers.rend(); ++it)
      if (it->time() < e) {
        found = &*it;
        break;
      }
    state.last = Shifted(found ? *found : markers.back(), base);
  }
  state.previous = Boundary(base);
  for (auto it = markers.rbegin(); it != markers.rend(); ++it)
    if (it->time() < pos && it->time() + base <= state.play_length) {
      state.previous = Shifted(*it, base);
      break;
    }
  state.next = Boundary(std::min(state.play_length, state.duration + base));
  for (const auto& marker : markers)
    if (marker.time() >= pos && marker.time() + base <= state.play_length) {
      state.next = Shifted(marker, base);
      break;
    }
}

PlaybackMarkerMatch PlaybackMarkerDataLinkResolver::FindMarker(const Identifier& identifier) {
  PlaybackMarkerMatch match;
  const int destination = identifier.destination();
  if (destination < 0 || destination > 2) return match;
  PlaybackMarkerState& state = states_[destination];
  match.markers_empty = state.markers.empty();
  switch (identifier.type()) {
    case Identifier::PLAYBACK_MARKER_IDENTIFIER_FIRST: match.marker = &state.first; break;
    case Identifier::PLAYBACK_MARKER_IDENTIFIER_PREVIOUS: match.marker = &state.previous; break;
    case Identifier::PLAYBACK_MARKER_IDENTIFIER_NEXT: match.marker = &state.next; break;
    case Identifier::PLAYBACK_MARKER_IDENTIFIER_LAST: match.marker = &state.last; break;
    case Identifier::PLAYBACK_MARKER_IDENTIFIER_NAME: {
      const icu::UnicodeString wanted = icu::UnicodeString::fromUTF8(identifier.name());
      icu::UnicodeString folded = wanted;
      folded.foldCase();
      const icu::UnicodeString glob = GlobToRegex(wanted);
      // Classes from best to worst: case-folded equal, then the four pattern matches.
      const PlaybackMarker* best[5] = {};
      for (const auto& marker : state.markers) {
        const icu::UnicodeString name = icu::UnicodeString::fromUTF8(marker.name());
        if (name == wanted) {
          match.marker = &marker;
          break;
        }
        icu::UnicodeString foldedName = name;
        foldedName.foldCase();
        if (foldedName == folded) {
          if (!best[0]) best[0] = &marker;
          continue;
        }
        const std::pair<const icu::UnicodeString*, bool> tests[4] = {
            {&glob, false}, {&glob, true}, {&wanted, false}, {&wanted, true}};
        for (int i = 0; i < 4; ++i) {
          if (best[i + 1]) continue;
          if (RegexFullMatch(name, *tests[i].first, tests[i].second)) {
            best[i + 1] = &marker;
            break;
          }
        }
      }
      if (!match.marker)
        for (const auto* candidate : best)
          if (candidate) {
            match.marker = candidate;
            break;
          }
      if (match.marker) match.time = state.duration > 0 ? std::fmod(state.time, state.duration) : state.time;
      return match;
    }
    default:
      return match;
  }
  match.time = state.time;
  return match;
}

bool PlaybackMarkerDataLinkResolver::ResolveText(const DataLink& link, std::shared_ptr<bhtext::TextDocument>& document) {
  if (link.PropertyType_case() != DataLink::kPlaybackMarkerText) return false;
  std::lock_guard lock(lock_);
  const auto& text = link.playback_marker_text();
  const PlaybackMarkerMatch match = FindMarker(text.identifier());
  if (!document) return true;
  if (!match.marker) {
    SetDataLinkText(*document, {}, std::nullopt, false);
    return true;
  }
  std::optional<bh::data::Color> color;
  if (text.should_use_marker_color() && match.marker->has_color()) color = match.marker->color();
  if (text.has_time()) {
    const int64_t ms = std::llround((match.marker->time() - match.time) * 1000.0);
    SetDataLinkText(*document, icu::UnicodeString::fromUTF8(FormatTimerValue(ms, text.time().format())), color, true);
  } else if (text.has_name()) {
    SetDataLinkText(*document, icu::UnicodeString::fromUTF8(match.marker->name()), color, false);
  } else {
    SetDataLinkText(*document, {}, color, false);
  }
  return true;
}

void PlaybackMarkerDataLinkResolver::ResolvePlaceholderText(const DataLink& link,
                                                            std::shared_ptr<bhtext::TextDocument>& document) {
  if (!document) return;
  std::string text;
  if (link.has_playback_marker_text() && link.playback_marker_text().has_time())
    text = FormatTimerValue(45296780, link.playback_marker_text().time().format());
  else
    text = LocalizedStringsImpl::Instance().GetString("TEXT_LINK_PLAYBACK_MARKER_NAME_title");
  SetDataLinkText(*document, icu::UnicodeString::fromUTF8(text), std::nullopt, false);
}

bool PlaybackMarkerDataLinkResolver::ResolveFill(const DataLink& link, bh::data::Graphics_Fill& fill) {
  if (link.PropertyType_case() != DataLink::kPlaybackMarkerColor) return false;
  std::lock_guard lock(lock_);
  const PlaybackMarkerMatch match = FindMarker(link.playback_marker_color());
  if (match.marker && match.marker->has_color() && !match.markers_empty)
    SetColor(fill, match.marker->color());
  else
    fill.set_enable(false);
  return true;
}

void PlaybackMarkerDataLinkResolver::ResolvePlaceholderFill(const DataLink& link, bh::data::Graphics_Fill& fill) {
  std::lock_guard lock(lock_);
  if (link.PropertyType_case() != DataLink::kPlaybackMarkerColor) return;
  bh::data::Color black;
  black.set_alpha(1);
  SetColor(fill, black);
}

}  // namespace tav
