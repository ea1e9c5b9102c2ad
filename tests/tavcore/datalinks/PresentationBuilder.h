#pragma once
// Presentations for the navigation and slide tests: groups of cues, each cue a slide with texts.
#include <cstdio>
#include <string>
#include <vector>

#include "presentation.pb.h"
#include "tavCore.pb.h"
#include "LinkTestSupport.h"

namespace linktest {

inline std::string Id(int n) {
  char buffer[40];
  std::snprintf(buffer, sizeof buffer, "00000000-0000-0000-0000-%012d", n);
  return buffer;
}

inline bh::data::UUID UuidOf(int n) {
  bh::data::UUID uuid;
  uuid.set_string(Id(n));
  return uuid;
}

struct PresentationBuilder {
  bh::data::Presentation presentation;
  int next = 1;

  // A cue with one presentation slide holding text elements (name, text); returns its number.
  int Cue(const std::vector<std::pair<std::string, std::string>>& texts, bool enabled = true,
          const std::string& label = "") {
    const int n = next++;
    auto* cue = presentation.add_cues();
    *cue->mutable_uuid() = UuidOf(n);
    cue->set_isenabled(enabled);
    auto* action = cue->add_actions();
    if (!label.empty()) action->mutable_label()->set_text(label);
    auto* slide = action->mutable_slide()->mutable_presentation()->mutable_base_slide();
    int e = 0;
    for (const auto& [name, text] : texts) *slide->add_elements() = Element(Id(1000 * n + e++), name, text);
    return n;
  }
  bh::data::Cue& CueAt(int n) {
    for (auto& cue : *presentation.mutable_cues())
      if (cue.uuid().string() == Id(n)) return cue;
    return *presentation.mutable_cues(0);
  }
  bh::data::PresentationSlide& SlideOf(int n) { return *CueAt(n).mutable_actions(0)->mutable_slide()->mutable_presentation(); }
  // A group of cues; returns the group's number.
  int Group(const std::string& name, const std::vector<int>& cues, float red = 0) {
    const int n = next++;
    auto* group = presentation.add_cue_groups();
    *group->mutable_group()->mutable_uuid() = UuidOf(n);
    group->mutable_group()->set_name(name);
    group->mutable_group()->mutable_color()->set_red(red);
    for (int cue : cues) *group->add_cue_identifiers() = UuidOf(cue);
    return n;
  }
  int Arrangement(const std::string& name, const std::vector<int>& groups) {
    const int n = next++;
    auto* arrangement = presentation.add_arrangements();
    *arrangement->mutable_uuid() = UuidOf(n);
    arrangement->set_name(name);
    for (int group : groups) *arrangement->add_group_identifiers() = UuidOf(group);
    return n;
  }
  bh::data::TriggerTransferRenderState_SlideState State(int cue, int index) const {
    bh::data::TriggerTransferRenderState_SlideState state;
    *state.mutable_presentation() = presentation;
    *state.mutable_current_cue() = UuidOf(cue);
    state.set_current_cue_index(index);
    return state;
  }
};

}  // namespace linktest
