#include "tavcore/migration/Tav6Tav7PresentationDocumentMigration.h"

#include <cstdio>

#include "action.pb.h"
#include "background.pb.h"
#include "cue.pb.h"
#include "groups.pb.h"
#include "hotKey.pb.h"
#include "presentation.pb.h"
#include "presentationSlide.pb.h"
#include "tavcore/migration/MigrationLog.h"
#include "tavcore/migration/SlideGroupWalk.h"
#include "tavcore/migration/XMLAttribute.h"
#include "tavcore/runtime/StringHelpers.h"

namespace tav {

using namespace migration;

TavResult Tav6Tav7PresentationDocumentMigration::WriteOutput(MessageLog*) {
  if (outputPath_ == nullptr) return kNoOutputPath;
  return WriteMessage(*target_);
}

TavResult Tav6Tav7PresentationDocumentMigration::ConvertRoot(MessageLog* log) {
  xmlNode* root = RootNode();
  target_->set_name(GetDocumentName());
  StampApplicationInfo(target_->mutable_application_info());
  ConvertCCLI();
  XMLAttribute identity(root, "uuid");
  target_->mutable_uuid()->set_string(identity.HasUUIDLength() ? identity.Value : NewUuid());
  XMLAttribute os(root, "os");
  if (os.Equals("1"))
    target_->mutable_application_info()->set_platform(bh::data::ApplicationInfo::PLATFORM_WINDOWS);
  else if (os.Equals("2"))
    target_->mutable_application_info()->set_platform(bh::data::ApplicationInfo::PLATFORM_MACOS);
  XMLAttribute category(root, "category");
  if (category.Exists())
    target_->set_category(category.Value);
  else
    LogError("Missing RootNode attribute category");
  XMLAttribute notes(root, "notes");
  if (notes.Exists())
    target_->set_notes(notes.Value);
  else
    LogError("Missing RootNode attribute notes");
  bh::data::Background* background = target_->mutable_background();
  XMLAttribute color(root, "backgroundColor");
  const bool hasColor = color.Exists() && !color.Value.empty();
  if (!hasColor) LogError("Missing RootNode attribute backgroundColor");
  if (!hasColor || ParseColorString(background->mutable_color(), color.Value) != kOk)
    ParseColorString(background->mutable_color(), "1 1 1 0");
  XMLAttribute drawing(root, "drawingBackgroundColor");
  if (!drawing.Exists()) LogError("Missing RootNode attribute drawingBackgroundColor");
  background->set_is_enabled(drawing.ToBool());
  XMLAttribute chordChart(root, "chordChartPath");
  if (!chordChart.Exists())
    LogError("Missing RootNode attribute chordChartPath");
  else if (!chordChart.Value.empty())
    SetAbsoluteURL(target_->mutable_chord_chart(), chordChart.Value);
  XMLAttribute arrangement(root, "selectedArrangementID");
  if (arrangement.Exists() && !arrangement.Value.empty())
    target_->mutable_selected_arrangement()->set_string(arrangement.Value);
  return Tav6Tav7DocumentMigration::ConvertRoot(log);
}

void Tav6Tav7PresentationDocumentMigration::ConvertCCLI() {
  xmlNode* root = RootNode();
  bh::data::Presentation_CCLI* ccli = target_->mutable_ccli();
  if (XMLAttribute a(root, "CCLIAuthor"); a.Exists()) ccli->set_author(a.Value);
  if (XMLAttribute a(root, "CCLIArtistCredits"); a.Exists()) ccli->set_artist_credits(a.Value);
  if (XMLAttribute a(root, "CCLISongTitle"); a.Exists()) ccli->set_song_title(a.Value);
  if (XMLAttribute a(root, "CCLIPublisher"); a.Exists()) ccli->set_publisher(a.Value);
  if (XMLAttribute a(root, "CCLICopyrightYear"); a.Exists()) ccli->set_copyright_year(a.ToUnsignedLong());
  if (XMLAttribute a(root, "CCLISongNumber"); a.Exists()) ccli->set_song_number(a.ToUnsignedLong());
  XMLAttribute display(root, "CCLIDisplay");
  if (!display.Exists()) LogError("Missing RootNode attribute CCLIDisplay");
  ccli->set_display(display.ToBool());
}

TavResult Tav6Tav7PresentationDocumentMigration::ConvertRootChild(xmlNode* child, MessageLog* log) {
  if (NameIs(child, "BHTimeline")) {
    // A timeline that cannot be read is dropped whole; the presentation goes on without it.
    if (ConvertTimeline(child, log) != kOk) target_->clear_timeline();
    return kOk;
  }
  if (NameIs(child, "BHBibleReference")) return ConvertBibleReference(child);
  if (NameIs(child, "dictionary")) {
    XMLAttribute name(child, "bhXMLIvarName");
    if (!name.Exists()) {
      LogError("Found an dictionary without a bhXMLIvarName %s", NodeName(child));
      return kMalformed;
    }
    return name.Equals("BHBibleReference") ? ConvertBibleReference(child) : kOk;
  }
  if (NameIs(child, "BHTransition")) return ConvertTransition(child, target_->mutable_transition(), log);
  return Tav6Tav7DocumentMigration::ConvertRootChild(child, log);
}

TavResult Tav6Tav7PresentationDocumentMigration::ConvertArray(xmlNode* array, MessageLog* log) {
  XMLAttribute name(array, "bhXMLIvarName");
  if (!name.Exists()) {
    LogError("Found an array without a bhXMLIvarName %s", NodeName(array));
    return kMalformed;
  }
  if (name.Equals("groups")) return ConvertGroups(array, log);
  if (name.Equals("arrangements")) {
    ConvertArrangements(array, log);
    return kOk;
  }
  return Tav6Tav7DocumentMigration::ConvertArray(array, log);
}

bool Tav6Tav7PresentationDocumentMigration::IsWalkedThrough(const xmlNode* node) const {
  return IsWalkedThroughInGroups(node);
}

// Slides belong to groups: one at the root has no place in the presentation.
TavResult Tav6Tav7PresentationDocumentMigration::ConvertRootDisplaySlide(xmlNode*, MessageLog*) { return kMalformed; }

TavResult Tav6Tav7PresentationDocumentMigration::ConvertTimeline(xmlNode* node, MessageLog* log) {
  bh::data::Presentation_Timeline* timeline = target_->mutable_timeline();
  XMLAttribute loop(node, "loop");
  if (!loop.Exists()) LogError("Missing attribute loop for timelineNode");
  timeline->set_loop(loop.ToBool());
  for (xmlNode* child = node->children; child != nullptr; child = child->next) {
    if (!NameIs(child, "array")) {
      if (log != nullptr) LogWarning("Invalid xml child in timeline with name %s", NodeName(child));
      continue;
    }
    XMLAttribute name(child, "bhXMLIvarName");
    if (!name.Exists()) {
      if (log != nullptr) LogError("Found an array without a bhXMLIvarName %s", NodeName(child));
      return kMalformed;
    }
    if (name.Equals("timeCues")) {
      ConvertTimeCues(child, log);
    } else if (name.Equals("mediaTracks")) {
      if (TavResult result = ConvertMediaTracks(child, node); result != kOk) return result;
    } else if (log != nullptr) {
      LogWarning("Invalid xml child in timeline array with name %s", NodeName(child));
    }
  }
  return kOk;
}

void Tav6Tav7PresentationDocumentMigration::ConvertTimeCues(xmlNode* array, MessageLog* log) {
  auto* cues = target_->mutable_timeline()->mutable_cues();
  for (xmlNode* child = array->children; child != nullptr; child = child->next) {
    bh::data::Presentation_Timeline_Cue* cue = nullptr;
    if (NameIs(child, "BHTimelineCue")) {
      cue = cues->Add();
    } else if (NameIs(child, "BHMediaCue")) {
      cue = cues->Add();
      bh::data::Action* action = cue->mutable_action();
      ConvertCueNode(child, action, log);
      if (ConvertMediaCue(child, nullptr, action, log) != kOk) {
        cues->RemoveLast();
        continue;
      }
    } else {
      LogWarning("Invalid xml child in timeline cue array with name %s", NodeName(child));
      continue;
    }
    XMLAttribute time(child, "timeStamp");
    if (!time.Exists()) LogError("Missing attribute timeStamp for BHTimelineCue");
    cue->set_trigger_time(time.ToDouble());
    XMLAttribute name(child, "displayName");
    if (name.Exists())
      cue->set_name(name.Value);
    else
      LogError("No attribute displayName found for a BHMediaCue node");
    if (!NameIs(child, "BHTimelineCue")) continue;
    XMLAttribute represented(child, "representedObjectUUID");
    if (!represented.Exists()) {
      LogError("Missing attribute representedObjectUUID for BHTimelineCue");
      cues->RemoveLast();
      continue;
    }
    cue->mutable_cue_id()->set_string(represented.Value);
  }
}

TavResult Tav6Tav7PresentationDocumentMigration::ConvertMediaTracks(xmlNode* array, xmlNode* timelineNode) {
  for (xmlNode* child = array->children; child != nullptr; child = child->next) {
    if (!NameIs(child, "NSURL") && !NameIs(child, "NSString")) {
      LogWarning("Invalid xml child in timeline audio track array with name %s", NodeName(child));
      continue;
    }
    const std::string url = FirstChildText(child);
    if (url.empty()) {
      LogError("Timeline audio track without URL found");
      return kMalformed;
    }
    // Each track rewrites the one audio action: the last track wins.
    bh::data::Action* action = target_->mutable_timeline()->mutable_audio_action();
    action->set_type(bh::data::Action::ACTION_TYPE_MEDIA);
    action->set_isenabled(true);
    action->mutable_uuid()->set_string(NewUuid());
    bh::data::Media* media = action->mutable_media()->mutable_element();
    media->mutable_uuid()->set_string(NewUuid());
    SetAbsoluteURL(media->mutable_url(), url);
    bh::data::Media_AudioTypeProperties* audio = media->mutable_audio();
    audio->mutable_audio()->set_volume(1.0);
    XMLAttribute rate(timelineNode, "playBackRate");
    const double value = rate.ToDouble();
    audio->mutable_transport()->set_play_rate(rate.Exists() && value > 0.001 ? value : 1.0);
  }
  return kOk;
}

TavResult Tav6Tav7PresentationDocumentMigration::ConvertBibleReference(xmlNode* node) {
  bh::data::Presentation_BibleReference* reference = target_->mutable_bible_reference();
  auto present = [node](const char* name, const char* message) {
    if (XMLAttribute(node, name).Exists()) return true;
    LogError("%s", message);
    return false;
  };
  if (!present("bookIndex", "Missing attribute bookIndex for bibleReferenceNode")) return kMalformed;
  reference->set_book_index(XMLAttribute(node, "bookIndex").ToUnsignedLong());
  if (!present("bookName", "Missing attribute bookName for bibleReferenceNode")) return kMalformed;
  reference->set_book_name(XMLAttribute(node, "bookName").Value);
  if (!present("chapterStart", "Missing attribute chapterStart for bibleReferenceNode") ||
      !present("chapterEnd", "Missing attribute chapterEnd for bibleReferenceNode"))
    return kMalformed;
  reference->mutable_chapter_range()->set_start(
      static_cast<int32_t>(XMLAttribute(node, "chapterStart").ToUnsignedLong()));
  reference->mutable_chapter_range()->set_end(static_cast<int32_t>(XMLAttribute(node, "chapterEnd").ToUnsignedLong()));
  if (!present("verseStart", "Missing attribute verseStart for bibleReferenceNode") ||
      !present("verseEnd", "Missing attribute verseEnd for bibleReferenceNode"))
    return kMalformed;
  reference->mutable_verse_range()->set_start(static_cast<int32_t>(XMLAttribute(node, "verseStart").ToUnsignedLong()));
  reference->mutable_verse_range()->set_end(static_cast<int32_t>(XMLAttribute(node, "verseEnd").ToUnsignedLong()));
  if (!present("translationName", "Missing attribute translationName for bibleReferenceNode")) return kMalformed;
  reference->set_translation_name(XMLAttribute(node, "translationName").Value);
  if (!present("translationAbbreviation", "Missing attribute translationAbbreviation for bibleReferenceNode"))
    return kMalformed;
  const std::string abbreviation = XMLAttribute(node, "translationAbbreviation").Value;
  reference->set_translation_display_abbreviation(abbreviation);
  reference->set_translation_internal_abbreviation(abbreviation);
  return kOk;
}

void Tav6Tav7PresentationDocumentMigration::ConvertArrangements(xmlNode* array, MessageLog* log) {
  auto* arrangements = target_->mutable_arrangements();
  for (xmlNode* child = walk_.First(array); child != nullptr; child = walk_.Next(child)) {
    if (!NameIs(child, "BHSongArrangement")) {
      if (log != nullptr)
        LogWarning("Recieved a child in the arrangement array thats not valid with name %s", NodeName(child));
      continue;
    }
    if (ConvertArrangement(child, arrangements->Add(), log) != kOk) arrangements->RemoveLast();
  }
}

TavResult Tav6Tav7PresentationDocumentMigration::ConvertArrangement(xmlNode* node,
                                                                    bh::data::Presentation_Arrangement* arrangement,
                                                                    MessageLog* log) {
  XMLAttribute identity(node, "uuid");
  if (!identity.HasUUIDLength()) {
    if (log != nullptr) LogError("Missing attribute uuid for bhSongArrangementNode");
    return kMalformed;
  }
  arrangement->mutable_uuid()->set_string(identity.Value);
  XMLAttribute name(node, "name");
  if (name.Exists())
    arrangement->set_name(name.Value);
  else if (log != nullptr)
    LogError("Missing attribute name for bhSongArrangementNode");
  for (xmlNode* child = node->children; child != nullptr; child = child->next) {
    if (!NameIs(child, "array")) continue;
    XMLAttribute ivar(child, "bhXMLIvarName");
    if (!ivar.Exists()) {
      if (log != nullptr) LogError("Found an array of items without a propert IvarName");
      return kMalformed;
    }
    if (!ivar.Equals("groupIDs")) continue;
    for (xmlNode* entry = child->children; entry != nullptr; entry = entry->next) {
      if (!NameIs(entry, "NSString") || entry->type != XML_ELEMENT_NODE) continue;
      // An entry without text names no group.
      if (std::string text = FirstChildText(entry); !text.empty())
        arrangement->add_group_identifiers()->set_string(text);
    }
  }
  return kOk;
}

TavResult Tav6Tav7PresentationDocumentMigration::ConvertGroups(xmlNode* array, MessageLog* log) {
  return WalkGroups(walk_, array, log != nullptr, [&](xmlNode* grouping) {
    bh::data::Presentation_CueGroup* cueGroup = target_->add_cue_groups();
    ConvertGroup(grouping, cueGroup->mutable_group(), log);
    return ConvertGroupSlides(grouping, cueGroup, log);
  });
}

void Tav6Tav7PresentationDocumentMigration::ConvertGroup(xmlNode* node, bh::data::Group* group, MessageLog* log) {
  XMLAttribute name(node, "name");
  if (name.Exists())
    group->set_name(name.Value);
  else if (log != nullptr)
    LogError("Missing attribute name for groupNode");
  XMLAttribute identity(node, "uuid");
  group->mutable_uuid()->set_string(identity.HasUUIDLength() ? identity.Value : NewUuid());
  XMLAttribute color(node, "color");
  const bool hasColor = color.Exists() && !color.Value.empty();
  if (!hasColor && log != nullptr) LogError("Missing attribute color for groupNode");
  if (!hasColor || ParseColorString(group->mutable_color(), color.Value) != kOk)
    ParseColorString(group->mutable_color(), "0 0 0 0");
}

TavResult Tav6Tav7PresentationDocumentMigration::ConvertGroupSlides(xmlNode* node,
                                                                    bh::data::Presentation_CueGroup* cueGroup,
                                                                    MessageLog* log) {
  return WalkGroupSlides(walk_, node, [&](xmlNode* slide) {
    bh::data::Cue* cue = target_->add_cues();
    if (TavResult result = ConvertBHDisplaySlideElementToCue(slide, cue, log); result != kOk) return result;
    cueGroup->add_cue_identifiers()->set_string(cue->uuid().string());
    return kOk;
  });
}

TavResult Tav6Tav7PresentationDocumentMigration::ConvertBHDisplaySlideElementToCue(xmlNode* node, bh::data::Cue* cue,
                                                                                   MessageLog* log) {
  ReadSlideCueIdentity(node, cue);
  XMLAttribute hotKey(node, "hotKey");
  if (hotKey.Exists())
    ConvertHotKey(hotKey.Value, cue);
  else
    LogError("Missing attribute hotKey for displaySlideNode");
  bh::data::Action* action = cue->add_actions();
  action->set_name(cue->name());
  action->set_isenabled(true);
  action->mutable_uuid()->set_string(NewUuid());
  ConvertSlideCueSettings(node, action, log, cue);
  action->set_type(bh::data::Action::ACTION_TYPE_PRESENTATION_SLIDE);
  bh::data::PresentationSlide* slide = action->mutable_slide()->mutable_presentation();
  XMLAttribute chordChart(node, "chordChartPath");
  if (!chordChart.Exists())
    LogError("Missing displaySlideNode attribute chordChartPath");
  else if (!chordChart.Value.empty())
    SetAbsoluteURL(slide->mutable_chord_chart(), chordChart.Value);
  XMLAttribute notes(node, "notes");
  if (notes.Exists())
    slide->mutable_notes()->set_rtf_data(EncodeNotesAsRTF(notes.Value));
  else
    LogError("Missing displaySlideNode attribute notes");
  if (TavResult result = ConvertDisplaySlideAttributes(slide->mutable_base_slide(), cue, node, log); result != kOk)
    return result;
  return ConvertSlideTransitionAndContents(node, slide, cue, log);
}

void Tav6Tav7PresentationDocumentMigration::ConvertHotKey(const std::string& text, bh::data::Cue* cue) {
  if (text.size() != 1) return;
  const char c = text[0];
  int index = -1;
  if (c >= 'a' && c <= 'z') index = c - 'a';
  if (c >= 'A' && c <= 'Z') index = c - 'A';
  if (index < 0) return;
  cue->mutable_hot_key()->set_code(static_cast<bh::data::KeyCode>(bh::data::KEY_CODE_ANSI_A + index));
}

std::string Tav6Tav7PresentationDocumentMigration::EncodeNotesAsRTF(const std::string& notes) {
  std::string body;
  body.reserve(notes.size() + notes.size() / 4);
  bool spaceBeforeAscii = true;  // a control word before ends only at a space
  auto unicodeWord = [&body](unsigned unit) {
    char word[16];
    std::snprintf(word, sizeof word, "\\u%d", static_cast<int>(static_cast<int16_t>(static_cast<uint16_t>(unit))));
    body += word;
  };
  const bool valid = ForEachCodePoint(notes, [&](unsigned codePoint) {
    if (codePoint < 128) {
      if (spaceBeforeAscii) body += ' ';
      spaceBeforeAscii = false;
      if (codePoint == '\\' || codePoint == '{' || codePoint == '}') body += '\\';
      body += static_cast<char>(codePoint);
      return;
    }
    if (codePoint > 0xFFFF) {
      // Beyond the 16-bit word: a surrogate pair, which RTF readers join again.
      const unsigned offset = codePoint - 0x10000;
      unicodeWord(0xD800 + (offset >> 10));
      unicodeWord(0xDC00 + (offset & 0x3FF));
    } else {
      unicodeWord(codePoint);
    }
    spaceBeforeAscii = true;
  });
  if (!valid) {
    LogError("Failed to encode notes to UTF8");
    body.clear();
  }
  static const std::string kBreak = "\\par\\pard ";
  ReplaceAll(body, "\r\n", kBreak);
  ReplaceAll(body, "\r", kBreak);
  ReplaceAll(body, "\n", kBreak);
  return "{\\rtf1\\ansi{\\fonttbl\\f0\\fswiss;}{\\colortbl;\\red255\\green255\\blue255;}\\f0\\fs48\\cf1\\uc0" + body +
         "}";
}

TavResult Tav6Tav7PresentationDocumentMigration::ConvertSlideTransitionAndContents(xmlNode* node,
                                                                                   bh::data::PresentationSlide* slide,
                                                                                   bh::data::Cue* cue,
                                                                                   MessageLog* log) {
  for (xmlNode* child = node->children; child != nullptr; child = child->next) {
    if (!NameIs(child, "BHTransition")) continue;
    slide->clear_transition();  // a later transition replaces an earlier one whole
    if (TavResult result = ConvertTransition(child, slide->mutable_transition(), log); result != kOk) return result;
  }
  return ConvertDisplaySlideChildren(node, slide->mutable_base_slide(), slide->transition().duration(), cue, log);
}

TavResult Tav6Tav7PresentationDocumentMigration::ConvertSlideTimerCue(xmlNode* cueNode, bh::data::Cue* cue,
                                                                      MessageLog*) {
  XMLAttribute duration(cueNode, "duration");
  if (!duration.Exists()) LogError("We don't have a duration for a slide timer cue");
  const double seconds = duration.Exists() ? duration.ToDouble() : 5.0;
  for (const bh::data::Action& action : cue->actions()) {
    if (action.type() != bh::data::Action::ACTION_TYPE_PRESENTATION_SLIDE) continue;
    cue->set_completion_time(seconds);
    cue->set_completion_action_type(bh::data::Cue::COMPLETION_ACTION_TYPE_AFTER_TIME);
    cue->set_completion_target_type(XMLAttribute(cueNode, "loopToBeginning").ToBool()
                                        ? bh::data::Cue::COMPLETION_TARGET_TYPE_FIRST
                                        : bh::data::Cue::COMPLETION_TARGET_TYPE_NEXT);
    break;
  }
  return kOk;
}

}  // namespace tav
