#pragma once
// The resolvers of the link kinds the controller serves. Each reads the live state when asked;
// the stateful ones keep a cache that follows the state stores and guard it with a lock of their own.
#include <atomic>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include <unicode/calendar.h>
#include <unicode/gregocal.h>
#include <unicode/locid.h>

#include "action.pb.h"
#include "ccli.pb.h"
#include "clearGroups.pb.h"
#include "media.pb.h"
#include "messages.pb.h"
#include "presentation.pb.h"
#include "tavcore/datalinks/DataLinkResolver.h"
#include "tavcore/datalinks/TimerText.h"
#include "tavcore/runtime/Event.h"
#include "timers.pb.h"

namespace tav {

// The user's text for a localised-strings key.
std::string LocalizedText(std::string_view key);

// The transport of a video or audio media; null for other media.
const bh::data::Media_TransportProperties* MediaTransportProperties(const bh::data::Media& media);

// The first timer with that UUID, else the first with that name.
const bh::data::Timer* FindTimer(const google::protobuf::RepeatedPtrField<bh::data::Timer>& timers,
                                 const bh::data::UUID& uuid, const std::string& name);

// What a timer shows: its live value once it has started, else the value its stored configuration
// starts from. A countdown to a time that is not running shows nothing (blank); a timer known neither
// way is not known.
struct ShownTimer {
  bool known = false;
  bool blank = false;
  double seconds = 0;
  bool countingUp = false;
};
ShownTimer ShownTimerValue(const bh::data::UUID& uuid, const std::string& name);

class TimerTextDataLinkResolver final : public IDataLinkResolver {
 public:
  bool ResolveText(const DataLink& link, std::shared_ptr<bhtext::TextDocument>& document) override;
  void ResolvePlaceholderText(const DataLink& link, std::shared_ptr<bhtext::TextDocument>& document) override;
};

struct MediaCountdownState {
  double remaining = 0;
  double duration = 0;
  bool stops_at_end = true;
};

class MediaCountdownDataLinkResolver final : public IDataLinkResolver {
 public:
  MediaCountdownDataLinkResolver();
  bool ResolveText(const DataLink& link, std::shared_ptr<bhtext::TextDocument>& document) override;
  void ResolvePlaceholderText(const DataLink& link, std::shared_ptr<bhtext::TextDocument>& document) override;

 private:
  void OnMediaState(MediaCountdownState& state,
                    const std::optional<bh::data::TriggerTransferRenderState_MediaState>& media);
  void OnMediaTime(MediaCountdownState& state, double time);

  std::recursive_mutex lock_;
  MediaCountdownState presentation_, announcement_, audio_;
  std::vector<tav_data::EventId> subscriptions_;  // last: handlers go before the states
};

class AutoAdvanceTimeDataLinkResolver final : public IDataLinkResolver {
 public:
  bool ResolveText(const DataLink& link, std::shared_ptr<bhtext::TextDocument>& document) override;
  void ResolvePlaceholderText(const DataLink& link, std::shared_ptr<bhtext::TextDocument>& document) override;
};

class CaptureDataLinkResolver final : public IDataLinkResolver {
 public:
  bool ResolveText(const DataLink& link, std::shared_ptr<bhtext::TextDocument>& document) override;
  void ResolvePlaceholderText(const DataLink& link, std::shared_ptr<bhtext::TextDocument>& document) override;
  bool ResolveFill(const DataLink& link, bh::data::Graphics_Fill& fill) override;
  void ResolvePlaceholderFill(const DataLink& link, bh::data::Graphics_Fill& fill) override;
};

class TimecodeDataLinkResolver final : public IDataLinkResolver {
 public:
  bool ResolveText(const DataLink& link, std::shared_ptr<bhtext::TextDocument>& document) override;
  void ResolvePlaceholderText(const DataLink& link, std::shared_ptr<bhtext::TextDocument>& document) override;
  bool ResolveFill(const DataLink& link, bh::data::Graphics_Fill& fill) override;
  void ResolvePlaceholderFill(const DataLink& link, bh::data::Graphics_Fill& fill) override;
};

class StageMessageDataLinkResolver final : public IDataLinkResolver {
 public:
  bool ResolveText(const DataLink& link, std::shared_ptr<bhtext::TextDocument>& document) override;
  void ResolvePlaceholderText(const DataLink& link, std::shared_ptr<bhtext::TextDocument>& document) override;
};

// The date and time of the calendar's instant as the clock format and the locale (the user's when
// empty) show them.
icu::UnicodeString FormatClockText(const bh::data::Clock_Format& format, const icu::Calendar& calendar,
                                   const std::optional<icu::Locale>& locale);

// A date and time picture (d, M, y, h, H, m, s, t letters; quoted literals) as an ICU pattern.
icu::UnicodeString PatternFromPicture(const icu::UnicodeString& picture);

// Wall time, UTC, in 100 ns ticks since 1970. The engine's clock by default; tests step their own.
using WallTimeSource = std::function<int64_t()>;
void SetWallTimeSource(WallTimeSource source);
int64_t CurrentWallTime();

class ClockTextDataLinkResolver : public IDataLinkResolver {
 public:
  bool ResolveText(const DataLink& link, std::shared_ptr<bhtext::TextDocument>& document) override;
  void ResolvePlaceholderText(const DataLink& link, std::shared_ptr<bhtext::TextDocument>& document) override;
  virtual std::unique_ptr<icu::GregorianCalendar> MakeCalendar() const;
  virtual std::optional<icu::Locale> GetLocale() const { return std::nullopt; }

 private:
  void ResolveClockText(const DataLink& link, bhtext::TextDocument& document, const icu::Calendar& calendar) const;
};

class MessageTextDataLinkResolver : public IDataLinkResolver {
 public:
  bool ResolveText(const DataLink& link, std::shared_ptr<bhtext::TextDocument>& document) override;
  virtual std::unique_ptr<icu::GregorianCalendar> MakeCalendar() const;
  virtual std::optional<icu::Locale> GetLocale() const { return std::nullopt; }

 private:
  std::string FormatTimerToken(const bh::data::UUID& uuid, const std::string& name,
                               const bh::data::Message_TokenValue_TokenValueTimer& value) const;
  std::string FormatClockToken(const bh::data::Message_TokenValue_TokenValueClock& value) const;
};

class ChordChartDataLinkResolver final : public IDataLinkResolver {
 public:
  bool ResolveFillInContext(const DataLink& link, bh::data::Graphics_Fill& fill,
                            const DataLinkContext& context) override;
  void ResolvePlaceholderFill(const DataLink& link, bh::data::Graphics_Fill& fill) override;
};

class CopyrightDataLinkResolver final : public IDataLinkResolver {
 public:
  struct State {
    int32_t slide_total = 0;
    bool is_first_slide = false;
    bool is_last_slide = false;
    bool shown = false;
    std::string text;
    std::string placeholder_text;
    std::optional<bh::data::Presentation_CCLI> ccli;
  };

  CopyrightDataLinkResolver();
  bool ResolveTextInContext(const DataLink& link, std::shared_ptr<bhtext::TextDocument>& document,
                            const DataLinkContext& context) override;
  void ResolvePlaceholderText(const DataLink& link, std::shared_ptr<bhtext::TextDocument>& document) override;

 private:
  void UpdateSlideState(State& state, const std::optional<SlideState>& slideState);
  void UpdateText(State& state, const bh::data::CCLIDocument& document, const bh::data::CopyrightLayout& layout);

  std::recursive_mutex lock_;
  State state_;
  std::vector<tav_data::EventId> subscriptions_;
};

class PlaylistDataLinkResolver final : public IDataLinkResolver {
 public:
  struct State {
    std::string playlist_name, current_item, next_item, current_header, next_header, current_arrangement,
        next_arrangement;
  };

  PlaylistDataLinkResolver();
  bool ResolveTextInContext(const DataLink& link, std::shared_ptr<bhtext::TextDocument>& document,
                            const DataLinkContext& context) override;
  void ResolvePlaceholderText(const DataLink& link, std::shared_ptr<bhtext::TextDocument>& document) override;

 private:
  // layer: 0 presentation, 1 announcement, -1 a caller's state that moves nothing.
  void UpdateState(State& state, const std::optional<SlideState>& slideState, int layer);

  std::mutex lock_;
  State presentation_, announcement_;
  State* current_ = &presentation_;
  std::vector<tav_data::EventId> subscriptions_;
};

class PresentationDataLinkResolver final : public IDataLinkResolver {
 public:
  struct State {
    std::string name, notes;
  };

  PresentationDataLinkResolver();
  bool ResolveTextInContext(const DataLink& link, std::shared_ptr<bhtext::TextDocument>& document,
                            const DataLinkContext& context) override;
  void ResolvePlaceholderText(const DataLink& link, std::shared_ptr<bhtext::TextDocument>& document) override;

 private:
  static void UpdateState(State& state, const std::optional<SlideState>& slideState);

  std::mutex lock_;
  State presentation_, announcement_;
  std::vector<tav_data::EventId> subscriptions_;
};

bh::data::Action_Label MakeLabel(const std::string& text, const bh::data::Color& color);
std::optional<bh::data::Color> FindGroupColor(const std::string& name);
std::optional<bh::data::Color> FindLabelColor(const std::string& name);

class SlideDataLinkResolver final : public IDataLinkResolver {
 public:
  struct SlideInfo {
    bh::data::Action_Label slide_label;
    bh::data::Action_Label group_label;
    int slide_index = -1;
    std::shared_ptr<bhtext::TextDocument> notes_document;
    std::shared_ptr<bhtext::TextDocument> text_document;
    std::map<icu::UnicodeString, std::shared_ptr<bhtext::TextDocument>> element_texts;
    void Reset() { *this = SlideInfo(); }
  };
  struct State {
    SlideInfo current_slide;
    SlideInfo next_slide;
    int total_slides = 0;
    bh::data::Action_Label next_group;
  };

  SlideDataLinkResolver();
  ~SlideDataLinkResolver() override;
  bool ResolveTextInContext(const DataLink& link, std::shared_ptr<bhtext::TextDocument>& document,
                            const DataLinkContext& context) override;
  void ResolvePlaceholderText(const DataLink& link, std::shared_ptr<bhtext::TextDocument>& document) override;
  bool ResolveFill(const DataLink& link, bh::data::Graphics_Fill& fill) override;
  void ResolvePlaceholderFill(const DataLink& link, bh::data::Graphics_Fill& fill) override;

  bool UpdateState(State& state, const SlideState& slideState, bool live);
  void OnSlideStateChanged(const std::optional<SlideState>& slideState);
  void OnClearGroupTriggered(const std::optional<bh::data::ClearGroupsDocument_ClearGroup>& group);

 private:
  static void SlideText(const State& state, const bh::data::Slide_Element_DataLink_SlideText& link,
                        std::shared_ptr<bhtext::TextDocument>& document);
  void PreviewText(const bh::data::Slide_Element_DataLink_SlideText& link, bhtext::TextDocument* document) const;
  const bh::data::Cue* FillSlideInfo(SlideInfo& info, const SlideState& slideState, int index,
                                     const bh::data::UUID& cue, bool excludeNextSlideText);
  const bh::data::Cue* FillTimelineSlideInfo(
      SlideInfo& info, const bh::data::Presentation& presentation,
      const google::protobuf::RepeatedPtrField<bh::data::Presentation_Timeline_Cue>& cues, int index);
  void CollectSlideText(SlideInfo& info, const bh::data::Slide& slide, bool excludeNextSlideText);

  std::vector<tav_data::EventId> subscriptions_;
  State state_;
  std::recursive_mutex lock_;
  std::atomic<bool> clearNextSlide_{false};
};


// Wildcard names: "*" any run, "?" any one character, everything else literal.
icu::UnicodeString GlobToRegex(const icu::UnicodeString& name);
bool RegexFullMatch(const icu::UnicodeString& text, const icu::UnicodeString& pattern, bool caseInsensitive);

using PlaybackMarker = bh::data::Action_MediaType_PlaybackMarker;

struct PlaybackMarkerState {
  std::vector<PlaybackMarker> markers;
  double time = 0;
  double duration = 0;
  double play_length = 0;
  int32_t behavior = 0;
  PlaybackMarker first, previous, next, last;
};

struct PlaybackMarkerMatch {
  bool markers_empty = false;
  double time = 0;
  const PlaybackMarker* marker = nullptr;
};

class PlaybackMarkerDataLinkResolver final : public IDataLinkResolver {
 public:
  PlaybackMarkerDataLinkResolver();
  ~PlaybackMarkerDataLinkResolver() override;
  bool ResolveText(const DataLink& link, std::shared_ptr<bhtext::TextDocument>& document) override;
  void ResolvePlaceholderText(const DataLink& link, std::shared_ptr<bhtext::TextDocument>& document) override;
  bool ResolveFill(const DataLink& link, bh::data::Graphics_Fill& fill) override;
  void ResolvePlaceholderFill(const DataLink& link, bh::data::Graphics_Fill& fill) override;

  // For tests and the slide resource: a copy of one destination's state.
  PlaybackMarkerState GetState(int destination);

 private:
  void OnMediaState(PlaybackMarkerState& state,
                    const std::optional<bh::data::TriggerTransferRenderState_MediaState>& media);
  void OnMediaTime(PlaybackMarkerState& state, double time);
  PlaybackMarkerMatch FindMarker(const bh::data::Slide_Element_DataLink_PlaybackMarkerIdentifier& identifier);

  std::vector<tav_data::EventId> subscriptions_;
  PlaybackMarkerState states_[3];
  std::recursive_mutex lock_;
};

}  // namespace tav
