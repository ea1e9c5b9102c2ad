// The cues that fire with a legacy slide, one action each (two for a stage display cue).
#include "action.pb.h"
#include "cue.pb.h"
#include "graphicsData.pb.h"
#include "tavcore/migration/CNumbers.h"
#include "tavcore/migration/MigrationLog.h"
#include "tavcore/migration/Tav6Tav7DocumentMigration.h"
#include "tavcore/migration/XMLAttribute.h"
#include "tavcore/runtime/Uuid.h"
#include "url.pb.h"

namespace tav {

using namespace migration;

namespace {

using Action = bh::data::Action;

std::string ZeroUuidText() { return uuid::ToString(uuid::Null()); }

void Identify(bh::data::CollectionElementType* identification, const XMLAttribute& uuidText) {
  identification->mutable_parameter_uuid()->set_string(uuidText.Exists() ? uuidText.Value : ZeroUuidText());
}

// A dictionary entry's value: false when the entry has no child node at all; `text` is empty when
// its first child carries no text.
bool EntryValue(const xmlNode* entry, std::string* text) {
  if (entry->children == nullptr) return false;
  *text = FirstChildText(entry);
  return true;
}

bool IsBlankText(const xmlNode* node) {
  return (node->type == XML_TEXT_NODE || node->type == XML_CDATA_SECTION_NODE) && xmlIsBlankNode(node);
}

xmlNode* FirstChildNamed(xmlNode* node, const char* name) {
  for (xmlNode* child = node->children; child != nullptr; child = child->next)
    if (child->type == XML_ELEMENT_NODE && NameIs(child, name)) return child;
  return nullptr;
}

}  // namespace

void Tav6Tav7DocumentMigration::SetAbsoluteURL(bh::data::URL* url, const std::string& text) {
  url->set_absolute_string(text);
}

void Tav6Tav7DocumentMigration::SetRelativeURL(bh::data::URL* url, const std::string& text) {
  url->set_relative_path(text);
}

TavResult Tav6Tav7DocumentMigration::ConvertCueNode(xmlNode* cueNode, Action* action, MessageLog* log) {
  XMLAttribute identity(cueNode, "UUID");
  if (identity.HasUUIDLength()) {
    action->mutable_uuid()->set_string(identity.Value);
  } else {
    LogError("No attribute UUID found for a BHCue node");
    action->mutable_uuid()->set_string(NewUuid());
  }
  XMLAttribute name(cueNode, "displayName");
  if (name.Exists())
    action->set_name(name.Value);
  else if (log != nullptr)
    LogError("No attribute displayName found for a BHCue node");
  return kOk;
}

TavResult Tav6Tav7DocumentMigration::ConvertCueArray(xmlNode* array, bh::data::Cue* cue, MessageLog* log) {
  if (cue == nullptr) return kOk;
  auto* actions = cue->mutable_actions();
  for (xmlNode* child = array->children; child != nullptr; child = child->next) {
    if (NameIs(child, "text")) continue;
    if (NameIs(child, "BHSlideTimerCue")) {
      if (TavResult result = ConvertSlideTimerCue(child, cue, log); result != kOk) return result;
      continue;
    }
    Action* action = cue->add_actions();
    ConvertCueNode(child, action, log);
    TavResult result = kMalformed;
    if (NameIs(child, "BHStageDisplayCue")) {
      if (ConvertStageDisplayCue(child, action) != kOk) actions->RemoveLast();
      Action* target = cue->add_actions();
      if (ConvertStageDisplaySlideTarget(child, target) != kOk) actions->RemoveLast();
      continue;
    }
    if (NameIs(child, "BHTimerCue")) {
      result = ConvertTimerCue(child, action);
    } else if (NameIs(child, "BHPropCue")) {
      result = ConvertPropCue(child, action);
    } else if (NameIs(child, "BHMaskCue")) {
      result = kMalformed;  // no longer a cue of its own: dropped silently
    } else if (NameIs(child, "BHMessageCue")) {
      result = ConvertMessageCue(child, action);
    } else if (NameIs(child, "BHSocialMediaCue")) {
      result = kMalformed;
    } else if (NameIs(child, "BHMultiScreenCue")) {
      result = ConvertMultiScreenCue(child, action);
    } else if (NameIs(child, "BHAudioCue")) {
      result = ConvertAudioCue(child, action, cue);
    } else if (NameIs(child, "BHClearCue")) {
      result = ConvertClearCue(child, action);
    } else if (NameIs(child, "BHCommModuleCue")) {
      result = ConvertCommunicationCue(child, action, log);
    } else if (NameIs(child, "BHLiveVideoCue")) {
      result = ConvertLiveVideoCue(child, action, log);
    } else if (NameIs(child, "BHMediaCue")) {
      result = ConvertMediaCue(child, nullptr, action, log);
    } else {
      LogError("Found a slide cue that we don't handle %s", NodeName(child));
    }
    // A cue that cannot be converted only loses its own action.
    if (result != kOk) actions->RemoveLast();
  }
  return kOk;
}

TavResult Tav6Tav7DocumentMigration::ConvertMediaCue(xmlNode* cueNode, bh::data::Cue* cue, Action* action,
                                                     MessageLog* log) {
  action->set_type(Action::ACTION_TYPE_MEDIA);
  bh::data::Action_MediaType* media = action->mutable_media();
  XMLAttribute behavior(cueNode, "behavior");
  const int32_t layer = behavior.ToLong();
  if (!behavior.Exists() || layer < 0 || layer > 2) {
    LogError("No attribute behavior found for a BHMediaCue node");
    media->set_layer_type(Action::LAYER_TYPE_BACKGROUND);
  } else {
    media->set_layer_type(layer == 2 ? Action::LAYER_TYPE_FOREGROUND : Action::LAYER_TYPE_BACKGROUND);
  }
  if (cueNode->children == nullptr) {
    LogError("Didn't find child element for BHMediaCue");
    return kMalformed;
  }
  for (xmlNode* child = cueNode->children; child != nullptr; child = child->next) {
    TavResult result = kOk;
    if (NameIs(child, "BHVideoElement"))
      result = ConvertVideoElement(child, cue, nullptr, media->mutable_element(), log);
    else if (NameIs(child, "BHImageElement"))
      result = ConvertImageElement(child, nullptr, media->mutable_element(), log);
    else if (NameIs(child, "BHTransition"))
      result = ConvertTransition(child, media->mutable_transition(), log);
    if (result != kOk) return result;
  }
  return kOk;
}

TavResult Tav6Tav7DocumentMigration::ConvertStageDisplayCue(xmlNode* cueNode, Action* action) {
  action->set_type(Action::ACTION_TYPE_STAGE_LAYOUT);
  bh::data::Stage_ScreenAssignment* assignment = action->mutable_stage()->add_stage_screen_assignments();
  action->mutable_uuid()->set_string(NewUuid());
  const std::string zero = ZeroUuidText();
  assignment->mutable_screen()->mutable_parameter_uuid()->set_string(zero);
  assignment->mutable_screen()->set_parameter_name("");
  bh::data::CollectionElementType* layout = assignment->mutable_layout();
  layout->mutable_parameter_uuid()->set_string(zero);
  layout->set_parameter_name("");
  XMLAttribute layoutUuid(cueNode, "layoutUUID");
  if (layoutUuid.HasUUIDLength())
    layout->mutable_parameter_uuid()->set_string(layoutUuid.Value);
  else
    LogError("No attribute layoutUUID found for a BHStageDisplay node");
  XMLAttribute layoutName(cueNode, "layoutName");
  if (layoutName.Exists()) layout->set_parameter_name(layoutName.Value);
  XMLAttribute type(cueNode, "actionType");
  if (!type.Exists()) {
    LogError("No attribute actionType found for a BHStageDisplay node");
    return kMalformed;
  }
  return kOk;
}

TavResult Tav6Tav7DocumentMigration::ConvertStageDisplaySlideTarget(xmlNode* cueNode, Action* action) {
  using StageLayout = bh::data::Action_StageLayoutType;
  action->set_type(Action::ACTION_TYPE_SLIDE_DESTINATION);
  action->mutable_uuid()->set_string(NewUuid());
  XMLAttribute type(cueNode, "actionType");
  if (!type.Exists()) {
    LogError("No attribute actionType found for a BHStageDisplay node");
    return kMalformed;
  }
  const int32_t value = type.ToLong();
  action->mutable_slide_destination()->set_slide_target(value == 1   ? StageLayout::SLIDE_TARGET_STAGE_ONLY
                                                        : value == 2 ? StageLayout::SLIDE_TARGET_ALL
                                                                     : StageLayout::SLIDE_TARGET_NO_CHANGE);
  return kOk;
}

TavResult Tav6Tav7DocumentMigration::ConvertTimerCue(xmlNode* cueNode, Action* action) {
  using Timer = bh::data::Action_TimerType;
  action->set_type(Action::ACTION_TYPE_TIMER);
  Timer* timer = action->mutable_timer();
  XMLAttribute timerUuid(cueNode, "timerUUID");
  if (!timerUuid.Exists()) LogError("No attribute timerUUID found for a BHTimerCue node");
  Identify(timer->mutable_timer_identification(), timerUuid);
  timer->mutable_timer_configuration()->mutable_countdown();
  XMLAttribute name(cueNode, "displayName");
  if (!name.Exists()) LogError("No attribute displayName found for a BHTimerCue node");
  timer->mutable_timer_identification()->set_parameter_name(name.Value);
  XMLAttribute type(cueNode, "actionType");
  if (!type.Exists()) {
    LogError("No attribute actionType found for a BHTimerCue node");
    return kMalformed;
  }
  switch (type.ToLong()) {
    case 7:
      timer->set_action_type(Timer::ACTION_START);
      return kOk;
    case 8:
      timer->set_action_type(Timer::ACTION_STOP);
      return kOk;
    case 9:
      timer->set_action_type(Timer::ACTION_RESET);
      return kOk;
    case 10:
      timer->set_action_type(Timer::ACTION_RESET_AND_START);
      return kOk;
    default:
      LogError("Found a timer action type we don't handle with a rawValue of %s", type.Value.c_str());
      return kMalformed;
  }
}

TavResult Tav6Tav7DocumentMigration::ConvertPropCue(xmlNode* cueNode, Action* action) {
  action->set_type(Action::ACTION_TYPE_PROP);
  XMLAttribute prop(cueNode, "propUUID");
  if (!prop.Exists()) LogError("No attribute propUUID found for a BHPropCue node");
  Identify(action->mutable_prop()->mutable_identification(), prop);
  return kOk;
}

TavResult Tav6Tav7DocumentMigration::ConvertMessageCue(xmlNode* cueNode, Action* action) {
  bh::data::Action_MessageType* message = action->mutable_message();
  action->set_type(Action::ACTION_TYPE_MESSAGE);
  XMLAttribute identity(cueNode, "messageUUID");
  if (!identity.Exists()) {
    LogError("Missing attribute messageUUID for messageCueNode");
    return kMalformed;
  }
  message->mutable_message_identificaton()->mutable_parameter_uuid()->set_string(identity.Value);
  // The entries are only checked: the message's content is filled from the message itself.
  xmlNode* node = cueNode->children;
  while (node != nullptr) {
    if (NameIs(node, "dictionary")) {
      node = node->children;
      continue;
    }
    if (NameIs(node, "NSString") && !XMLAttribute(node, "bhXMLDictionaryKey").Exists()) {
      LogError("Found dictionary entry in BHMessageCue without a bhXMLDictionaryKey");
      return kMalformed;
    }
    node = node->next;
  }
  return kOk;
}

TavResult Tav6Tav7DocumentMigration::ConvertMultiScreenCue(xmlNode* cueNode, Action* action) {
  action->set_type(Action::ACTION_TYPE_AUDIENCE_LOOK);
  bh::data::CollectionElementType* identification = action->mutable_audience_look()->mutable_identification();
  XMLAttribute layout(cueNode, "layoutUUID");
  if (!layout.Exists()) {
    LogError("Missing attribute layoutUUID for multiScreenCueNode");
    identification->mutable_parameter_uuid()->set_string(ZeroUuidText());
  } else if (!layout.Value.empty()) {
    identification->mutable_parameter_uuid()->set_string(layout.Value);
  }
  XMLAttribute name(cueNode, "layoutName");
  if (!name.Exists()) LogError("Missing attribute layoutName for multiScreenCueNode");
  identification->set_parameter_name(name.Value);
  return kOk;
}

TavResult Tav6Tav7DocumentMigration::ConvertAudioCue(xmlNode* cueNode, Action* action, bh::data::Cue* cue) {
  action->set_type(Action::ACTION_TYPE_MEDIA);
  xmlNode* element = FirstChildNamed(cueNode, "BHAudioElement");
  if (element == nullptr) {
    LogError(cueNode->children == nullptr ? "Didn't find child element for BHAudioCue"
                                          : "Never found BHAudioElement child node for Audio Action");
    return kMalformed;
  }
  return ConvertAudioElement(element, action->mutable_media(), cue);
}

TavResult Tav6Tav7DocumentMigration::ConvertAudioElement(xmlNode* node, bh::data::Action_MediaType* media,
                                                         bh::data::Cue* cue) {
  using Transport = bh::data::Media_TransportProperties;
  bh::data::Media* element = media->mutable_element();
  bh::data::Media_AudioTypeProperties* audio = element->mutable_audio();
  ReadAudioProperties(node, audio->mutable_audio());
  if (TavResult result = ReadTransportProperties(node, audio->mutable_transport()); result != kOk) return result;
  ReadMediaSource(node, element);
  ReadMediaMetadata(node, element->mutable_metadata());
  element->mutable_uuid()->set_string(NewUuid());
  XMLAttribute audioType(node, "audioType");
  if (!audioType.Exists()) LogError("No attribute for audio type");
  media->mutable_audio()->set_audio_type(audioType.ToLong() == 1
                                             ? bh::data::Action_MediaType_Audio::MEDIA_ACTION_AUDIO_TYPE_SOUND
                                             : bh::data::Action_MediaType_Audio::MEDIA_ACTION_AUDIO_TYPE_TUNE);
  XMLAttribute loop(node, "loopBehavior");
  const int32_t behaviour = loop.Exists() ? loop.ToLong() : -1;
  Transport* transport = audio->mutable_transport();
  if (behaviour == 1) {
    transport->set_playback_behavior(Transport::PLAYBACK_BEHAVIOR_LOOP);
    return kOk;
  }
  transport->set_playback_behavior(Transport::PLAYBACK_BEHAVIOR_STOP);
  if (behaviour != 0 && behaviour != 2) LogError("No attribute for loop behavior");
  if (cue != nullptr)
    cue->set_completion_target_type(behaviour == 2 ? bh::data::Cue::COMPLETION_TARGET_TYPE_NEXT
                                                   : bh::data::Cue::COMPLETION_TARGET_TYPE_NONE);
  return kOk;
}

TavResult Tav6Tav7DocumentMigration::ConvertClearCue(xmlNode* cueNode, Action* action) {
  using Clear = bh::data::Action_ClearType;
  action->set_type(Action::ACTION_TYPE_CLEAR);
  Clear* clear = action->mutable_clear();
  XMLAttribute type(cueNode, "actionType");
  if (!type.Exists()) {
    LogError("No attribute actionType found for a BHClearCue node");
    return kMalformed;
  }
  switch (type.ToLong()) {
    case 0:
      clear->set_target_layer(Clear::CLEAR_TARGET_LAYER_ALL);
      return kOk;
    case 2:
      clear->set_target_layer(Clear::CLEAR_TARGET_LAYER_BACKGROUND);
      return kOk;
    case 3:
      clear->set_target_layer(Clear::CLEAR_TARGET_LAYER_AUDIO);
      return kOk;
    case 4:
      clear->set_target_layer(Clear::CLEAR_TARGET_LAYER_PROP);
      return kOk;
    case 5:
      clear->set_target_layer(Clear::CLEAR_TARGET_LAYER_LIVE_VIDEO);
      return kOk;
    default:
      LogError("Found a clear action type we don't handle with a rawValue of %s", type.Value.c_str());
      return kMalformed;
  }
}

TavResult Tav6Tav7DocumentMigration::ConvertCommunicationCue(xmlNode* cueNode, Action* action, MessageLog*) {
  action->set_type(Action::ACTION_TYPE_COMMUNICATION);
  bh::data::Action_CommunicationType* communication = action->mutable_communication();
  XMLAttribute device(cueNode, "deviceID");
  if (!device.Exists()) {
    LogError("Missing attribute deviceID for communicationCueNode");
    return kMalformed;
  }
  communication->mutable_device_identification()->mutable_parameter_uuid()->set_string(device.Value);
  XMLAttribute deviceName(cueNode, "deviceName");
  if (!deviceName.Exists()) {
    LogError("Missing attribute deviceName for communicationCueNode");
    return kMalformed;
  }
  communication->mutable_device_identification()->set_parameter_name(deviceName.Value);
  xmlNode* node = cueNode->children;
  while (node != nullptr) {
    if (NameIs(node, "dictionary")) {
      if (!XMLAttribute(node, "bhXMLIvarName").Exists()) {
        LogError("Found an dictionary without a bhXMLIvarName %s", NodeName(node));
        return kMalformed;
      }
      node = node->children;
      continue;
    }
    const bool isArray = NameIs(node, "array");
    if (isArray || NameIs(node, "NSString")) {
      XMLAttribute key(node, "bhXMLDictionaryKey");
      if (!key.Exists()) {
        LogError("Found dictionary entry in BHCommModuleCue without a bhXMLDictionaryKey");
        return kMalformed;
      }
      if (isArray && key.Equals("BHProtocolCommandKeyParams")) {
        if (TavResult result = ConvertCommandParams(node, communication); result != kOk) return result;
      } else if (!isArray && (key.Equals("BHProtocolCommandKeyFormat") || key.Equals("BHProtocolCommandKeyDescription"))) {
        const std::string text = FirstChildText(node);
        const bool format = key.Equals("BHProtocolCommandKeyFormat");
        if (text.empty()) {
          LogError(format ? "Found dictionary entry BHProtocolCommandKeyFormat without a value"
                          : "Found dictionary entry BHProtocolCommandKeyDescription without a value");
          return kMalformed;
        }
        if (format)
          communication->set_format(text);
        else
          communication->set_description(text);
      }
    }
    node = node->next;
  }
  return kOk;
}

TavResult Tav6Tav7DocumentMigration::ConvertCommandParams(xmlNode* array,
                                                          bh::data::Action_CommunicationType* communication) {
  for (xmlNode* child = array->children; child != nullptr; child = child->next) {
    // The indentation of a pretty-printed file is no parameter.
    if (IsBlankText(child)) continue;
    if (!NameIs(child, "dictionary") || child->type != XML_ELEMENT_NODE) {
      LogError("Invalid child in a BHCommModuleCue dictionary");
      return kMalformed;
    }
    if (TavResult result = ConvertCommand(child, communication->add_commands()); result != kOk) return result;
  }
  return kOk;
}

TavResult Tav6Tav7DocumentMigration::ConvertCommand(xmlNode* dictionary,
                                                    bh::data::Action_CommunicationType_Command* command) {
  for (xmlNode* child = dictionary->children; child != nullptr; child = child->next) {
    if (child->type != XML_ELEMENT_NODE) continue;
    XMLAttribute key(child, "bhXMLDictionaryKey");
    std::string text;
    if (NameIs(child, "NSString")) {
      if (!key.Exists()) {
        LogError("Found NSString entry in BHCommModuleCue without a bhXMLDictionaryKey");
        return kMalformed;
      }
      const bool value = key.Equals("BHProtocolCommandKeyParamValue");
      if (!value && !key.Equals("BHProtocolCommandKeyParamName")) continue;
      if (!EntryValue(child, &text)) continue;
      if (text.empty()) {
        LogError(value ? "Found NSString entry BHProtocolCommandKeyParamValue without a value"
                       : "Found NSString entry BHProtocolCommandKeyParamName without a value");
        return kMalformed;
      }
      if (value)
        command->set_value(text);
      else
        command->set_name(text);
    } else if (NameIs(child, "NSNumber")) {
      if (!key.Exists()) {
        LogError("Found NSNumber entry in BHCommModuleCue without a bhXMLDictionaryKey");
        return kMalformed;
      }
      if (!key.Equals("BHProtocolCommandKeyParamReplaceRange") || !EntryValue(child, &text)) continue;
      if (text.empty()) {
        LogError("Found NSNumber entry BHProtocolCommandKeyParamReplaceRange without a value");
        return kMalformed;
      }
      bh::data::IntRange* range = command->mutable_replacement_range();
      range->set_start(static_cast<int32_t>(CStrToUL32(text.c_str())));
      range->set_end(0);
    } else if (NameIs(child, "array")) {
      if (!key.Exists()) {
        LogError("Found array entry in BHCommModuleCue without a bhXMLDictionaryKey");
        return kMalformed;
      }
      if (!key.Equals("BHProtocolCommandKeyParamPossibleValues")) continue;
      for (xmlNode* entry = child->children; entry != nullptr; entry = entry->next) {
        if (!NameIs(entry, "NSString") || entry->type != XML_ELEMENT_NODE) continue;
        // An entry without text names no value.
        if (std::string possible = FirstChildText(entry); !possible.empty()) command->add_possible_values(possible);
      }
    }
  }
  return kOk;
}

TavResult Tav6Tav7DocumentMigration::ConvertLiveVideoCue(xmlNode* cueNode, Action* action, MessageLog* log) {
  action->set_type(Action::ACTION_TYPE_MEDIA);
  bh::data::Action_MediaType* media = action->mutable_media();
  media->set_layer_type(Action::LAYER_TYPE_INPUT);
  xmlNode* element = FirstChildNamed(cueNode, "BHLiveVideoElement");
  if (element == nullptr) {
    if (cueNode->children == nullptr)
      LogError("Missing child for BHLiveVideoCue with name %s", NodeName(cueNode));
    else
      LogError("Missing child named BHLiveVideoElement for BHLiveVideoCue");
    return kMalformed;
  }
  return ConvertLiveVideoElement(element, nullptr, media->mutable_element(), log);
}

}  // namespace tav
