// Resolvers of the live presentation's documents: its copyright line, its playlist position, its
// name and notes, and its chord chart.
#include "tavcore/datalinks/Navigation.h"
#include "tavcore/datalinks/Resolvers.h"
#include "tavcore/runtime/DocumentStateStore.h"
#include "tavcore/runtime/LocalizedStrings.h"
#include "tavcore/runtime/MessagesEqual.h"
#include "tavcore/runtime/RuntimeStateStore.h"
#include "tavcore/runtime/TaskPool.h"
#include "tavcore/runtime/Uuid.h"

namespace tav {

namespace {

void WriteText(std::shared_ptr<bhtext::TextDocument>& document, const std::string& text) {
  if (document) SetDataLinkText(*document, icu::UnicodeString::fromUTF8(text), std::nullopt, false);
}

std::string ArrangementSuffixOf(const std::string& name) { return " - [ " + name + " ]"; }

}  // namespace

// Copyright

CopyrightDataLinkResolver::CopyrightDataLinkResolver() {
  auto& runtime = RuntimeStateStore::Instance();
  auto& documents = DocumentStateStore::Instance();
  subscriptions_.push_back(runtime.presentation.changed.Add(
      [this](const tav_data::SlideStateProperty::Value& value) { UpdateSlideState(state_, value); }));
  subscriptions_.push_back(documents.ccli_document.changed.Add([this](const bh::data::CCLIDocument& document) {
    std::lock_guard lock(lock_);
    DocumentStateStore::Instance().copyright_layout.Read(
        [&](const bh::data::CopyrightLayout& layout) { UpdateText(state_, document, layout); });
  }));
  subscriptions_.push_back(documents.copyright_layout.changed.Add([this](const bh::data::CopyrightLayout& layout) {
    std::lock_guard lock(lock_);
    DocumentStateStore::Instance().ccli_document.Read(
        [&](const bh::data::CCLIDocument& document) { UpdateText(state_, document, layout); });
  }));
}

void CopyrightDataLinkResolver::UpdateSlideState(State& state, const std::optional<SlideState>& slideState) {
  std::lock_guard lock(lock_);
  if (!slideState || !slideState->has_presentation()) {
    state = State();
    return;
  }
  const bh::data::Presentation& presentation = slideState->presentation();
  const int index = slideState->current_cue_index();
  if (slideState->trigger_source() == bh::data::TriggerTransferRenderState_SlideState::Timeline) {
    std::vector<const bh::data::UUID*> slides;
    const TimelineCues cues = SortedTimelineCues(presentation);
    for (const auto& cue : cues)
      if (cue.has_cue_id()) slides.push_back(&cue.cue_id());
    state.slide_total = static_cast<int32_t>(slides.size());
    // No slide cues: no slides, neither first nor last.
    state.is_first_slide = !slides.empty() && index == 0 && uuid::Equals(*slides.front(), slideState->current_cue());
    state.is_last_slide = state.slide_total >= 2 && index == state.slide_total - 1 &&
                          uuid::Equals(*slides.back(), slideState->current_cue());
  } else {
    const bh::data::UUID& arrangement = ArrangementInEffect(*slideState);
    // Every identifier takes a position, whether or not it names a cue group or a cue.
    std::vector<bool> enabled;
    auto addGroup = [&](const bh::data::Presentation_CueGroup& group) {
      for (const auto& identifier : group.cue_identifiers()) {
        const bh::data::Cue* cue = FindCue(presentation, identifier);
        enabled.push_back(cue && cue->isenabled());
      }
    };
    if (const auto* found = FindArrangement(presentation, arrangement)) {
      for (const auto& identifier : found->group_identifiers())
        if (const auto* group = FindCueGroup(presentation, identifier)) addGroup(*group);
    } else {
      for (const auto& group : presentation.cue_groups()) addGroup(group);
    }
    int first = -1, trailing = -1;
    for (size_t i = 0; i < enabled.size(); ++i)
      if (enabled[i]) {
        first = static_cast<int>(i);
        break;
      }
    for (size_t i = enabled.size(); i-- > 0;)
      if (enabled[i]) {
        trailing = static_cast<int>(enabled.size() - 1 - i);
        break;
      }
    state.slide_total = CountArrangementSlides(presentation, arrangement);
    state.is_first_slide = first == index;
    state.is_last_slide = index == state.slide_total - 1 - trailing;
  }
  state.ccli = presentation.has_ccli() ? presentation.ccli() : bh::data::Presentation_CCLI();
  auto& documents = DocumentStateStore::Instance();
  documents.ccli_document.Read([&](const bh::data::CCLIDocument& document) {
    documents.copyright_layout.Read([&](const bh::data::CopyrightLayout& layout) { UpdateText(state, document, layout); });
  });
}

namespace {

std::string TokenText(const bh::data::Presentation_CCLI* ccli, const bh::data::CopyrightLayout_Token& token,
                      const std::string& license) {
  using Layout = bh::data::CopyrightLayout;
  auto number = [](uint32_t value) { return value == 0 ? std::string() : std::to_string(value); };
  switch (token.token_type()) {
    case Layout::Text: return token.text();
    case Layout::Artist: return ccli ? ccli->artist_credits() : "Artist";
    case Layout::Author: return ccli ? ccli->author() : "Author";
    case Layout::Publisher: return ccli ? ccli->publisher() : "Publisher";
    case Layout::Title: return ccli ? ccli->song_title() : "Title";
    case Layout::CopyrightYear: return ccli ? number(ccli->copyright_year()) : "Copyright Year";
    case Layout::LicenseNumber: return ccli ? license : "License Number";
    case Layout::SongNumber: return ccli ? number(ccli->song_number()) : "Song Number";
    default: return {};
  }
}

}  // namespace

void CopyrightDataLinkResolver::UpdateText(State& state, const bh::data::CCLIDocument& document,
                                           const bh::data::CopyrightLayout& layout) {
  std::lock_guard lock(lock_);
  bool byType = false;
  switch (document.display_type()) {
    case bh::data::CCLIDocument::DISPLAY_TYPE_FIRST_SLIDE: byType = state.is_first_slide; break;
    case bh::data::CCLIDocument::DISPLAY_TYPE_LAST_SLIDE: byType = state.is_last_slide; break;
    case bh::data::CCLIDocument::DISPLAY_TYPE_FIRST_AND_LAST_SLIDE:
      byType = state.is_first_slide || state.is_last_slide;
      break;
    case bh::data::CCLIDocument::DISPLAY_TYPE_ALL_SLIDES: byType = true; break;
    default: break;
  }
  state.shown = state.slide_total > 0 && document.enable_ccli_display() && byType;
  std::string text, placeholder;
  if (state.shown && state.ccli && state.ccli->display()) {
    for (const auto& token : layout.tokens()) {
      text += TokenText(&*state.ccli, token, document.ccli_license());
      placeholder += TokenText(nullptr, token, document.ccli_license());
    }
  }
  state.text = std::move(text);
  state.placeholder_text = std::move(placeholder);
}

bool CopyrightDataLinkResolver::ResolveTextInContext(const DataLink&, std::shared_ptr<bhtext::TextDocument>& document,
                                                     const DataLinkContext& context) {
  if (context.slide_state) {
    State local;
    UpdateSlideState(local, context.slide_state);
    WriteText(document, local.text);
    return true;
  }
  std::string text;
  {
    std::lock_guard lock(lock_);
    text = state_.text;
  }
  WriteText(document, text);
  return true;
}

void CopyrightDataLinkResolver::ResolvePlaceholderText(const DataLink&, std::shared_ptr<bhtext::TextDocument>& document) {
  std::string text;
  {
    std::lock_guard lock(lock_);
    text = state_.placeholder_text;
  }
  WriteText(document, text);
}

// Playlist

PlaylistDataLinkResolver::PlaylistDataLinkResolver() {
  auto& runtime = RuntimeStateStore::Instance();
  subscriptions_.push_back(runtime.presentation.changed.Add(
      [this](const tav_data::SlideStateProperty::Value& value) { UpdateState(presentation_, value, 0); }));
  subscriptions_.push_back(runtime.announcement.changed.Add(
      [this](const tav_data::SlideStateProperty::Value& value) { UpdateState(announcement_, value, 1); }));
}

namespace {

using Item = bh::data::PlaylistItem;

int EffectiveType(const Item& item) {
  if (item.has_planning_center()) return static_cast<int>(item.planning_center().item().item_type());
  return static_cast<int>(item.ItemType_case());
}

bool IsHeader(const Item& item) { return EffectiveType(item) == Item::kHeader; }
bool IsPlayable(const Item& item) { return !IsHeader(item) && !item.is_hidden(); }
bool IsVisibleHeader(const Item& item) { return IsHeader(item) && !item.is_hidden(); }

const Item& LinkStep(const Item& item) {
  if (item.has_placeholder() && item.placeholder().has_linked_data()) return item.placeholder().linked_data();
  if (item.has_planning_center() && item.planning_center().has_linked_data())
    return item.planning_center().linked_data();
  return item;
}

std::string ArrangementSuffix(const google::protobuf::RepeatedPtrField<Item>& items, int index) {
  const Item& item = LinkStep(items[index]);
  if (item.has_presentation() && !item.presentation().arrangement_name().empty())
    return ArrangementSuffixOf(item.presentation().arrangement_name());
  return {};
}

}  // namespace

void PlaylistDataLinkResolver::UpdateState(State& state, const std::optional<SlideState>& slideState, int layer) {
  std::lock_guard lock(lock_);
  state = State();
  if (!slideState || !slideState->has_playlist()) return;
  const auto& playlist = slideState->playlist();
  state.playlist_name = playlist.name();
  if (!playlist.has_items()) return;
  const auto& items = playlist.items().items();
  const int n = items.size();
  const int i = slideState->current_playlist_index();
  // A negative index is no current item and no header.
  if (i >= 0 && i < n) {
    if (IsPlayable(items[i])) {
      state.current_item = LinkStep(items[i]).name();
      state.current_arrangement = ArrangementSuffix(items, i);
    }
    for (int j = i; j >= 0; --j)
      if (IsVisibleHeader(items[j])) {
        state.current_header = items[j].name();
        break;
      }
  }
  const int from = std::max(0, std::min(i + 1, n));
  bool itemFound = false, headerFound = false;
  for (int j = from; j < n && !(itemFound && headerFound); ++j) {
    if (!itemFound && IsPlayable(items[j])) {
      state.next_item = LinkStep(items[j]).name();
      state.next_arrangement = ArrangementSuffix(items, j);
      itemFound = true;
    }
    if (!headerFound && IsVisibleHeader(items[j])) {
      state.next_header = items[j].name();
      headerFound = true;
    }
  }
  if (layer >= 0 && slideState->is_current_position()) {
    current_ = &state;
    // Consumed in the store without an event. Not from this delivery: a writer of the property
    // may be waiting for it while holding the property's update lock.
    TaskPool::Shared().Submit([layer] {
      auto& store = RuntimeStateStore::Instance();
      auto& property = layer == 1 ? store.announcement : store.presentation;
      property.Change([](tav_data::SlideStateProperty::Value& stored) {
        if (stored) stored->set_is_current_position(false);
        return false;
      });
    });
  }
}

bool PlaylistDataLinkResolver::ResolveTextInContext(const DataLink& link, std::shared_ptr<bhtext::TextDocument>& document,
                                                    const DataLinkContext& context) {
  if (link.PropertyType_case() != DataLink::kPlaylistItem) return false;
  auto itemText = [&link](const State& state) -> std::string {
    const auto& item = link.playlist_item();
    switch (item.playlistitemsource()) {
      case 0: return state.current_item + (item.showarrangement() ? state.current_arrangement : "");
      case 1: return state.next_item + (item.showarrangement() ? state.next_arrangement : "");
      case 2: return state.current_header;
      case 3: return state.next_header;
      case 4: return state.playlist_name;
      default: return {};
    }
  };
  std::string text;
  if (context.slide_state) {
    SlideState copy = *context.slide_state;
    copy.set_is_current_position(false);
    State local;
    UpdateState(local, copy, -1);
    text = itemText(local);
  } else {
    std::lock_guard lock(lock_);
    text = itemText(*current_);
  }
  WriteText(document, text);
  return true;
}

void PlaylistDataLinkResolver::ResolvePlaceholderText(const DataLink& link,
                                                      std::shared_ptr<bhtext::TextDocument>& document) {
  if (link.PropertyType_case() != DataLink::kPlaylistItem) return;
  std::string text;
  switch (link.playlist_item().playlistitemsource()) {
    case 0: case 1: text = LocalizedText("TEXT_LINK_PLAYLIST_ITEM_PLACEHOLDER_title"); break;
    case 2: case 3: text = LocalizedText("TEXT_LINK_PLAYLIST_HEADER_PLACEHOLDER_title"); break;
    case 4: text = LocalizedText("TEXT_LINK_PLAYLIST_ITEM_PARENT_PLAYLIST_PLACEHOLDER_title"); break;
    default: break;
  }
  WriteText(document, text);
}

// Presentation

PresentationDataLinkResolver::PresentationDataLinkResolver() {
  auto& runtime = RuntimeStateStore::Instance();
  subscriptions_.push_back(runtime.presentation.changed.Add([this](const tav_data::SlideStateProperty::Value& value) {
    std::lock_guard lock(lock_);
    UpdateState(presentation_, value);
  }));
  subscriptions_.push_back(runtime.announcement.changed.Add([this](const tav_data::SlideStateProperty::Value& value) {
    std::lock_guard lock(lock_);
    UpdateState(announcement_, value);
  }));
}

void PresentationDataLinkResolver::UpdateState(State& state, const std::optional<SlideState>& slideState) {
  if (!slideState || !slideState->has_presentation()) return;
  const auto& presentation = slideState->presentation();
  state.name = presentation.name();
  const bh::data::UUID& arrangement = ArrangementInEffect(*slideState);
  for (const auto& candidate : presentation.arrangements())
    if (tav_data::MessagesEqual(candidate.uuid(), arrangement)) {
      state.name += ArrangementSuffixOf(candidate.name());
      break;
    }
  state.notes = presentation.notes();
}

bool PresentationDataLinkResolver::ResolveTextInContext(const DataLink& link,
                                                        std::shared_ptr<bhtext::TextDocument>& document,
                                                        const DataLinkContext& context) {
  const int kind = link.PropertyType_case();
  if (kind != DataLink::kPresentationNotes && kind != DataLink::kPresentation) return false;
  std::string text;
  if (context.slide_state) {
    State local;
    UpdateState(local, context.slide_state);
    text = kind == DataLink::kPresentationNotes ? local.notes : local.name;
  } else {
    std::lock_guard lock(lock_);
    if (kind == DataLink::kPresentationNotes) {
      text = presentation_.notes;
    } else {
      switch (link.presentation().presentation_source()) {
        case 0: text = presentation_.name; break;
        case 1: text = announcement_.name; break;
        default: break;
      }
    }
  }
  WriteText(document, text);
  return true;
}

void PresentationDataLinkResolver::ResolvePlaceholderText(const DataLink& link,
                                                          std::shared_ptr<bhtext::TextDocument>& document) {
  if (link.PropertyType_case() == DataLink::kPresentationNotes)
    WriteText(document, LocalizedText("TEXT_LINK_PRESENTATION_NOTES_title"));
  else if (link.PropertyType_case() == DataLink::kPresentation)
    WriteText(document, LocalizedText("TEXT_LINK_CURRENT_PRESENTATION_PLACEHOLDER_title"));
}

// Chord chart

namespace {

std::optional<bh::data::URL> FindChartUrl(const std::optional<SlideState>& slideState) {
  if (!slideState || !slideState->has_presentation()) return std::nullopt;
  const auto& presentation = slideState->presentation();
  const bh::data::Cue* cue = nullptr;
  for (const auto& candidate : presentation.cues())
    if (tav_data::MessagesEqual(candidate.uuid(), slideState->current_cue())) {
      cue = &candidate;
      break;
    }
  if (!cue) return std::nullopt;
  if (cue->actions_size() > 0) {
    const auto& action = cue->actions(0);
    if (action.has_slide() && action.slide().has_presentation() && action.slide().presentation().has_chord_chart())
      return action.slide().presentation().chord_chart();
  }
  if (presentation.has_chord_chart()) return presentation.chord_chart();
  return std::nullopt;
}

}  // namespace

bool ChordChartDataLinkResolver::ResolveFillInContext(const DataLink&, bh::data::Graphics_Fill& fill,
                                                      const DataLinkContext& context) {
  std::optional<bh::data::URL> url = FindChartUrl(context.slide_state);
  if (!url) url = RuntimeStateStore::Instance().presentation.Read([](const auto& live) { return FindChartUrl(live); });
  if (url && (url->has_local() || url->has_external())) {
    *fill.mutable_media()->mutable_image()->mutable_file()->mutable_local_url() = *url;
  } else {
    fill.set_enable(false);
  }
  return true;
}

void ChordChartDataLinkResolver::ResolvePlaceholderFill(const DataLink&, bh::data::Graphics_Fill& fill) {
  auto* color = fill.mutable_color();
  color->set_red(0);
  color->set_green(0);
  color->set_blue(0);
  color->set_alpha(1.0f);
}

}  // namespace tav
