// The facts of the slide on screen and the slide after it: texts, notes, labels, groups and counts.
#include <unicode/uchar.h>

#include "tavCoreFeatureFlags.pb.h"
#include "preferences.pb.h"
#include "tavcore/datalinks/ElementLinks.h"
#include "tavcore/datalinks/Navigation.h"
#include "tavcore/datalinks/Resolvers.h"
#include "tavcore/runtime/DocumentStateStore.h"
#include "tavcore/runtime/InterfaceRegistry.h"
#include "tavcore/runtime/LocalizedStrings.h"
#include "tavcore/runtime/RuntimeStateStore.h"
#include "tavcore/runtime/Uuid.h"
#include "tavcore/text/model/GraphicsText.h"

namespace tav {

namespace {

using Link = DataLink;
using Source = bh::data::Slide_Element_DataLink;
using TriggerSource = bh::data::TriggerTransferRenderState_SlideState;

bh::data::Action_Label EmptyLabel() { return MakeLabel({}, bh::data::Color()); }

icu::UnicodeString NameKey(const std::string& name) {
  icu::UnicodeString key = icu::UnicodeString::fromUTF8(name);  // the default code page is UTF-8 here
  key.foldCase();
  return key;
}

void SetText(std::shared_ptr<bhtext::TextDocument>& document, const std::string& text) {
  if (document) SetDataLinkText(*document, icu::UnicodeString::fromUTF8(text), std::nullopt, false);
}

const bh::data::PresentationSlide* PresentationSlideOf(const bh::data::Cue& cue) {
  if (cue.actions_size() == 0) return nullptr;
  const auto& action = cue.actions(0);
  if (action.has_slide() && action.slide().has_presentation()) return &action.slide().presentation();
  return nullptr;
}

void SetTextAndChords(const bhtext::TextDocument* source, bhtext::TextDocument* destination) {
  if (!destination) return;
  destination->Clear();
  if (!source) return;
  const bhtext::RunSettings run = destination->GetAttributes().run;
  destination->InsertText(0, source->GetText(), run);
  destination->GetLists() = source->GetLists();
  source->ForEachParagraph([&](const bhtext::Range& range, bhtext::ParagraphPtr paragraph) {
    const auto& from = paragraph->GetSettings();
    destination->ForEachParagraph(range, [&](bhtext::ParagraphPtr target) {
      target->GetSettings().listIndex = from.listIndex;
      target->GetSettings().listLevel = from.listLevel;
    });
  });
  source->ForEachRun([&](const bhtext::Range& range, bhtext::RunPtr run) {
    const icu::UnicodeString& chord = run->GetSettings().GetChord();
    bool blank = true;
    for (int32_t i = 0; i < chord.length();) {
      const UChar32 c = chord.char32At(i);
      if (!u_isWhitespace(c)) {
        blank = false;
        break;
      }
      i += U16_LENGTH(c);
    }
    if (blank) return;
    destination->ForEachRun(range, true, [&](bhtext::RunPtr target) { target->GetSettings().SetChord(chord); });
  });
}

}  // namespace

bh::data::Action_Label MakeLabel(const std::string& text, const bh::data::Color& color) {
  bh::data::Action_Label label;
  label.set_text(text);
  *label.mutable_color() = color;
  return label;
}

std::optional<bh::data::Color> FindGroupColor(const std::string& name) {
  return DocumentStateStore::Instance().preferences.Read(
      [&](const bh::data::Preferences& preferences) -> std::optional<bh::data::Color> {
        for (const auto& group : preferences.groups().groups().groups())
          if (group.name() == name) return group.color();
        return std::nullopt;
      });
}

std::optional<bh::data::Color> FindLabelColor(const std::string& name) {
  return DocumentStateStore::Instance().preferences.Read(
      [&](const bh::data::Preferences& preferences) -> std::optional<bh::data::Color> {
        for (const auto& label : preferences.groups().labels().labels())
          if (label.text() == name) return label.color();
        return std::nullopt;
      });
}

SlideDataLinkResolver::SlideDataLinkResolver() {
  state_.next_group = EmptyLabel();
  auto& store = RuntimeStateStore::Instance();
  subscriptions_.push_back(store.presentation.changed.Add(
      [this](const tav_data::SlideStateProperty::Value& value) { OnSlideStateChanged(value); }));
  subscriptions_.push_back(store.last_clear_group.changed.Add(
      [this](const std::optional<bh::data::ClearGroupsDocument_ClearGroup>& group) { OnClearGroupTriggered(group); }));
}

SlideDataLinkResolver::~SlideDataLinkResolver() { subscriptions_.clear(); }

void SlideDataLinkResolver::OnClearGroupTriggered(const std::optional<bh::data::ClearGroupsDocument_ClearGroup>& group) {
  if (group) clearNextSlide_.store(group->clear_presentation_next_slide());
}

void SlideDataLinkResolver::OnSlideStateChanged(const std::optional<SlideState>& slideState) {
  const bool follow = DocumentStateStore::Instance().feature_flags.Read(
      [](const bh::data::ResolvedFeatureFlags& flags) { return flags.core_slide_rendering(); });
  if (!follow) return;
  std::lock_guard lock(lock_);
  if (slideState && slideState->has_presentation() && UpdateState(state_, *slideState, true)) return;
  if (clearNextSlide_.load()) {
    state_.current_slide.Reset();
    state_.next_slide.Reset();
    state_.total_slides = 0;
    state_.next_group = EmptyLabel();
  } else {
    state_.current_slide.Reset();
  }
}

bool SlideDataLinkResolver::UpdateState(State& state, const SlideState& slideState, bool live) {
  const bh::data::Presentation& presentation = slideState.presentation();
  const int idx = slideState.current_cue_index();
  if (slideState.trigger_source() == TriggerSource::Timeline) {
    const TimelineCues cues = SortedTimelineCues(presentation);
    if (!FillTimelineSlideInfo(state.current_slide, presentation, cues, idx)) return false;
    state.total_slides = CountTimelineSlides(cues);
    FillTimelineSlideInfo(state.next_slide, presentation, cues, idx + 1);
    state.next_group = EmptyLabel();
    if (const auto* current = FindCueGroupOfCue(presentation, slideState.current_cue())) {
      int number = 0;
      for (const auto& cue : cues) {
        if (!cue.has_cue_id()) continue;
        if (number++ <= idx) continue;
        const auto* group = FindCueGroupOfCue(presentation, cue.cue_id());
        if (group && group != current) {
          state.next_group = MakeLabel(group->group().name(), group->group().color());
          break;
        }
      }
    }
    return true;
  }

  const bh::data::Cue* c = FillSlideInfo(state.current_slide, slideState, idx, slideState.current_cue(), true);
  if (!c) return false;
  static const bh::data::UUID kNoArrangement;
  const bh::data::UUID* arrangement = &kNoArrangement;
  if (slideState.trigger_source() == TriggerSource::Normal) {
    arrangement = &ArrangementInEffect(slideState);
    state.total_slides = CountArrangementSlides(presentation, *arrangement);
  } else {
    state.total_slides = presentation.cues_size();
  }
  IndexedCue next;
  if (c->completion_target_type() == bh::data::Cue::COMPLETION_TARGET_TYPE_FIRST) {
    next.index = 0;
    next.cue_uuid = slideState.next_cue();
  } else {
    next = FirstEnabledSlideFrom(presentation, *arrangement, idx + 1);
  }
  FillSlideInfo(state.next_slide, slideState, next.index, next.cue_uuid, true);

  state.next_group = EmptyLabel();
  const SlidePosition current = SlideAt(presentation, idx, *arrangement);
  if (current.found) {
    int end = 0;
    ForEachSequenceGroup(presentation, *arrangement, [&](const bh::data::Presentation_CueGroup& group, int position) {
      end += group.cue_identifiers_size();
      if (end <= idx + 1 || position == current.group_position) return true;
      bool live = false;
      for (const auto& identifier : group.cue_identifiers()) {
        const bh::data::Cue* cue = FindCue(presentation, identifier);
        if (cue && cue->isenabled()) {
          live = true;
          break;
        }
      }
      if (!live) return true;
      state.next_group = MakeLabel(group.group().name(), group.group().color());
      return false;
    });
  }

  if (live) {
    if (const bh::data::PresentationSlide* slide = PresentationSlideOf(*c)) {
      bool refill = false;
      for (const auto& element : slide->base_slide().elements())
        for (const auto& link : element.data_links()) {
          if (link.has_group_name() && link.group_name().groupsource() == Source::GROUP_SOURCE_TYPE_NEXT_SLIDE)
            refill = true;
          if (link.has_slide_text() && link.slide_text().source_slide() == Source::SLIDE_SOURCE_TYPE_NEXT_SLIDE &&
              link.slide_text().source_option() == bh::data::Slide_Element_DataLink_SlideText::TEXT_SOURCE_OPTION_TEXT)
            refill = true;
        }
      if (refill) FillSlideInfo(state.current_slide, slideState, idx, slideState.current_cue(), false);
    }
  }
  return true;
}

const bh::data::Cue* SlideDataLinkResolver::FillSlideInfo(SlideInfo& info, const SlideState& slideState, int index,
                                                          const bh::data::UUID& cueId, bool excludeNextSlideText) {
  const bh::data::Presentation& presentation = slideState.presentation();
  const auto* group = FindCueGroupOfCue(presentation, cueId);
  // A missing cue leaves no stale facts behind.
  const bh::data::Cue* cue = group ? FindCue(presentation, cueId) : nullptr;
  if (!cue) {
    info.Reset();
    return nullptr;
  }
  info.slide_index = index;
  info.slide_label = cue->actions_size() > 0 ? cue->actions(0).label() : EmptyLabel();
  info.group_label = MakeLabel(group->group().name(), group->group().color());
  static const bh::data::PresentationSlide kEmpty;
  const bh::data::PresentationSlide* slide = PresentationSlideOf(*cue);
  if (!slide) slide = &kEmpty;
  info.notes_document.reset();
  if (cue->actions_size() > 0) info.notes_document = bhtext::ProtoReader().ReadNotes(slide->notes());
  CollectSlideText(info, slide->base_slide(), excludeNextSlideText);
  return cue;
}

const bh::data::Cue* SlideDataLinkResolver::FillTimelineSlideInfo(SlideInfo& info,
                                                                  const bh::data::Presentation& presentation,
                                                                  const TimelineCues& cues, int index) {
  const bh::data::Cue* cue = TimelineSlideCue(presentation, cues, index);
  if (!cue) {
    info.Reset();
    return nullptr;
  }
  info.slide_index = index;
  info.slide_label = cue->actions_size() > 0 ? cue->actions(0).label() : EmptyLabel();
  if (const auto* group = FindCueGroupOfCue(presentation, cue->uuid()))
    info.group_label = MakeLabel(group->group().name(), group->group().color());
  else
    info.group_label = EmptyLabel();  // no group: no stale group either
  static const bh::data::PresentationSlide kEmpty;
  const bh::data::PresentationSlide* slide = PresentationSlideOf(*cue);
  if (!slide) slide = &kEmpty;
  info.notes_document.reset();
  if (cue->actions_size() > 0) info.notes_document = bhtext::ProtoReader().ReadNotes(slide->notes());
  CollectSlideText(info, slide->base_slide(), false);
  return cue;
}

void SlideDataLinkResolver::CollectSlideText(SlideInfo& info, const bh::data::Slide& slide, bool excludeNextSlideText) {
  info.element_texts.clear();
  info.text_document.reset();
  std::shared_ptr<IDataLinkResolver> face = InterfaceRegistry::Current().Get<IDataLinkResolver>();
  std::shared_ptr<bhtext::TextDocument> combined;
  using Option = bh::data::Slide_Element_DataLink_SlideText;
  for (const auto& element : slide.elements()) {
    bool skip = false;
    for (const auto& link : element.data_links()) {
      if (link.has_alternate_text()) {
        skip = true;
        break;
      }
      if (!link.has_slide_text()) continue;
      const auto source = link.slide_text().source_slide();
      const auto option = link.slide_text().source_option();
      if (source == Source::SLIDE_SOURCE_TYPE_CURRENT_SLIDE &&
          (option == Option::TEXT_SOURCE_OPTION_TEXT || option == Option::TEXT_SOURCE_OPTION_NOTES)) {
        skip = true;
        break;
      }
      if (source == Source::SLIDE_SOURCE_TYPE_NEXT_SLIDE && option == Option::TEXT_SOURCE_OPTION_NOTES) {
        skip = true;
        break;
      }
      if (source == Source::SLIDE_SOURCE_TYPE_NEXT_SLIDE && option == Option::TEXT_SOURCE_OPTION_TEXT) {
        if (excludeNextSlideText) {
          skip = true;
          break;
        }
        continue;
      }
      if (source != Source::SLIDE_SOURCE_TYPE_CURRENT_SLIDE && source != Source::SLIDE_SOURCE_TYPE_NEXT_SLIDE &&
          option == Option::TEXT_SOURCE_OPTION_NOTES) {
        skip = true;
        break;
      }
    }
    if (skip) continue;
    const bh::data::Slide_Element resolved =
        ResolveAlternateElementLinks(face.get(), element, slide, std::nullopt, false);
    std::shared_ptr<bhtext::TextDocument> text(bhtext::ProtoReader().Read(resolved.element().text()));
    if (!text || !text->HasText()) continue;
    if (!combined) {
      combined = std::make_shared<bhtext::TextDocument>();
    } else {
      combined->CreateParagraph(bhtext::ParagraphSettings(), bhtext::RunSettings(), true);  // appends it
    }
    combined->InsertDocument(combined->GetLength(), *text);
    info.element_texts[NameKey(element.element().name())] = text;
  }
  info.text_document = combined;
}

bool SlideDataLinkResolver::ResolveTextInContext(const Link& link, std::shared_ptr<bhtext::TextDocument>& document,
                                                 const DataLinkContext& context) {
  std::unique_lock lock(lock_, std::defer_lock);
  State local;
  const State* state = &state_;
  if (context.slide_state) {
    local.next_group = EmptyLabel();
    UpdateState(local, *context.slide_state, false);
    state = &local;
  } else {
    lock.lock();
  }
  switch (link.PropertyType_case()) {
    case Link::kSlideText:
      SlideText(*state, link.slide_text(), document);
      break;
    case Link::kGroupName: {
      const bh::data::Action_Label* label = nullptr;
      switch (link.group_name().groupsource()) {
        case 0: label = &state->current_slide.group_label; break;
        case 1: label = &state->next_slide.group_label; break;
        case 2: label = &state->next_group; break;
        default: break;
      }
      if (label) SetText(document, label->text());
      break;
    }
    case Link::kSlideCount: {
      const int index = state->current_slide.slide_index;
      int value = -1;
      switch (link.slide_count().slidecountsourcetype()) {
        case 0: value = index + 1; break;
        case 1: value = state->total_slides - index - 1; break;
        case 2: value = state->total_slides; break;
        default: break;
      }
      if (value >= 0) SetText(document, std::to_string(value));
      break;
    }
    case Link::kSlideLabelText: {
      switch (link.slide_label_text().slide_label_source()) {
        case 0: SetText(document, state->current_slide.slide_label.text()); break;
        case 1: SetText(document, state->next_slide.slide_label.text()); break;
        default: break;
      }
      break;
    }
    default:
      break;
  }
  return true;
}

void SlideDataLinkResolver::SlideText(const State& state, const bh::data::Slide_Element_DataLink_SlideText& link,
                                      std::shared_ptr<bhtext::TextDocument>& document) {
  const SlideInfo& slide = link.source_slide() == 0 ? state.current_slide : state.next_slide;
  using Option = bh::data::Slide_Element_DataLink_SlideText;
  switch (link.source_option()) {
    case Option::TEXT_SOURCE_OPTION_TEXT:
      SetTextAndChords(slide.text_document.get(), document.get());
      break;
    case Option::TEXT_SOURCE_OPTION_NOTES: {
      if (!slide.notes_document) {
        if (document) document->Clear();
        break;
      }
      if (!link.preserve_notes_format()) {
        if (document) SetDataLinkText(*document, slide.notes_document->GetText(), std::nullopt, false);
        break;
      }
      std::shared_ptr<bhtext::TextDocument> copy(slide.notes_document->Clone());
      if (document) {
        if (auto first = document->GetParagraph(0)) {
          const int32_t alignment = first->GetSettings().alignment;
          for (size_t i = 0; i < copy->GetParagraphCount(); ++i)
            copy->GetParagraph(static_cast<int>(i))->GetSettings().alignment = alignment;
        }
        const auto& from = document->GetSettings();
        auto& to = copy->GetSettings();
        to.verticalAlignment = from.verticalAlignment;
        to.scaleBehavior = from.scaleBehavior;
        to.transform = from.transform;
        to.margins = from.margins;
        to.marginsSet = true;
        to.shadow = from.shadow;
      }
      document = copy;
      break;
    }
    case Option::TEXT_SOURCE_OPTION_ELEMENT_MATCHING_NAME: {
      auto it = slide.element_texts.find(NameKey(link.name_to_match()));
      if (it == slide.element_texts.end()) {
        if (document) document->Clear();
      } else {
        SetTextAndChords(it->second.get(), document.get());
      }
      break;
    }
    default:
      break;
  }
}

bool SlideDataLinkResolver::ResolveFill(const Link& link, bh::data::Graphics_Fill& fill) {
  std::lock_guard lock(lock_);
  const bh::data::Action_Label* label = nullptr;
  std::optional<bh::data::Color> found;
  if (link.has_group_color()) {
    switch (link.group_color().groupsource()) {
      case 0: label = &state_.current_slide.group_label; break;
      case 1: label = &state_.next_slide.group_label; break;
      case 2: label = &state_.next_group; break;
      default: break;
    }
    if (label) found = FindGroupColor(label->text());
  } else if (link.has_slide_label_color()) {
    switch (link.slide_label_color().slide_label_source()) {
      case 0: label = &state_.current_slide.slide_label; break;
      case 1: label = &state_.next_slide.slide_label; break;
      default: break;
    }
    if (label) found = FindLabelColor(label->text());
  }
  if (!label) return false;
  *fill.mutable_color() = found ? *found : label->color();
  return true;
}

void SlideDataLinkResolver::ResolvePlaceholderText(const Link& link, std::shared_ptr<bhtext::TextDocument>& document) {
  switch (link.PropertyType_case()) {
    case Link::kSlideText: PreviewText(link.slide_text(), document.get()); break;
    case Link::kGroupName: SetText(document, LocalizedText("TEXT_LINK_GROUP_NAME_title")); break;
    case Link::kSlideCount: SetText(document, LocalizedText("TEXT_LINK_SLIDE_COUNT_title")); break;
    case Link::kSlideLabelText: SetText(document, LocalizedText("TEXT_LINK_SLIDE_LABEL_title")); break;
    default: break;
  }
}

void SlideDataLinkResolver::PreviewText(const bh::data::Slide_Element_DataLink_SlideText& link,
                                        bhtext::TextDocument* document) const {
  if (!document) return;
  std::string text =
      LocalizedText(link.source_slide() != 0 ? "TEXT_LINK_NEXT_SLIDE_title" : "TEXT_LINK_CURRENT_SLIDE_title");
  switch (link.source_option()) {
    case 0: text += " " + LocalizedText("EDITOR_MENU_INSERT_SLIDE_PREVIEW_TEXT_title"); break;
    case 1: text += " " + LocalizedText("EDITOR_MENU_INSERT_SLIDE_NOTES_title"); break;
    case 2: text += " " + LocalizedText("EDITOR_MENU_INSERT_SLIDE_ELEMENT_MATCHING_NAME_title"); break;
    default: break;
  }
  SetDataLinkText(*document, icu::UnicodeString::fromUTF8(text), std::nullopt, false);
  static const icu::UnicodeString kChords[3] = {u"C", u"G", u"Am"};
  const int length = document->GetLength();
  for (int i = 0; i < 3; ++i) {
    const int start = i * (length / 3);
    const bhtext::Range range(start, std::min(length, start + kChords[i].length()));
    document->ForEachRun(range, true, [&](bhtext::RunPtr run) { run->GetSettings().SetChord(kChords[i]); });
  }
}

void SlideDataLinkResolver::ResolvePlaceholderFill(const Link& link, bh::data::Graphics_Fill& fill) {
  switch (link.PropertyType_case()) {
    case Link::kSlideImage: case Link::kGroupColor: case Link::kSlideLabelColor: {
      auto* color = fill.mutable_color();
      color->set_red(0);
      color->set_green(0);
      color->set_blue(0);
      color->set_alpha(1.0f);
      break;
    }
    default:
      break;
  }
}

}  // namespace tav
