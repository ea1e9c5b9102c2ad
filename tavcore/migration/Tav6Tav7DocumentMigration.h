#pragma once
// The frame every legacy document migration shares: reading the XML safely, walking the root,
// writing the target document, and the converters of slides, elements, values, paths, media,
// transitions and effects that each document kind calls.
#include <google/protobuf/message_lite.h>
#include <libxml/tree.h>

#include <cstdint>
#include <memory>
#include <string>

#include "tavcore/migration/IMigrationEffects.h"
#include "tavcore/migration/MigrationContext.h"

namespace bh::data {
class Action;
class Action_CommunicationType;
class Action_CommunicationType_Command;
class Action_Label;
class Action_MediaType;
class ApplicationInfo;
class Color;
class Cue;
class Effect;
class Effect_EffectVariable;
class Effect_EffectVariable_EffectColor;
class Effect_EffectVariable_EffectDirection;
class Effect_EffectVariable_EffectFloat;
class Effect_EffectVariable_EffectInt;
class Graphics_Element;
class Graphics_Point;
class Graphics_Rect;
class Graphics_Shadow;
class Graphics_Size;
class Graphics_Stroke;
class Graphics_Text;
class Media;
class Media_AudioProperties;
class Media_DrawingProperties;
class Media_LiveVideoProperties;
class Media_Metadata;
class Media_TransportProperties;
class Media_VideoTypeProperties;
class Slide;
class Slide_Element;
class Timer_Configuration;
class Transition;
class URL;
}  // namespace bh::data

namespace tav {

class Tav6Tav7DocumentMigration {
 public:
  explicit Tav6Tav7DocumentMigration(const migration::MigrationContext& context) : context_(context) {}
  virtual ~Tav6Tav7DocumentMigration();
  Tav6Tav7DocumentMigration(const Tav6Tav7DocumentMigration&) = delete;
  Tav6Tav7DocumentMigration& operator=(const Tav6Tav7DocumentMigration&) = delete;

  virtual TavResult Migrate(const char* input, const char* output, MessageLog* log);
  virtual TavResult WriteOutput(MessageLog* log);
  virtual void Close();
  virtual TavResult ConvertRoot(MessageLog* log);
  virtual TavResult ConvertRootChild(xmlNode* child, MessageLog* log);
  virtual TavResult ConvertArray(xmlNode* array, MessageLog* log);
  virtual TavResult ConvertElement(xmlNode* array, bh::data::Slide* slide, double transitionDuration, bool flag,
                                   MessageLog* log);
  virtual TavResult ConvertRootDisplaySlide(xmlNode* slide, MessageLog* log);
  virtual TavResult ConvertSlideTimerCue(xmlNode* cueNode, bh::data::Cue* cue, MessageLog* log);
  virtual void SetElementInfo(bh::data::Slide_Element* element, bool isText);
  // Whether the walk over the document goes through this element's children one by one (every
  // element it does not is converted whole): the arrays at the levels above the slides.
  virtual bool IsWalkedThrough(const xmlNode* node) const;

  void StampApplicationInfo(bh::data::ApplicationInfo* info);
  std::string GetDocumentName() const;

  // Display slides.
  TavResult ConvertDisplaySlideAttributes(bh::data::Slide* slide, bh::data::Cue* cue, xmlNode* slideNode,
                                          MessageLog* log);
  TavResult ConvertSlideCueSettings(xmlNode* slideNode, bh::data::Action* action, MessageLog* log, bh::data::Cue* cue);
  TavResult ConvertSlideActionLabel(bh::data::Action_Label* label, xmlNode* slideNode);
  TavResult ConvertDisplaySlideChildren(xmlNode* slideNode, bh::data::Slide* slide, double transitionDuration,
                                        bh::data::Cue* cue, MessageLog* log);

  // Cues of a slide.
  TavResult ConvertCueArray(xmlNode* array, bh::data::Cue* cue, MessageLog* log);
  TavResult ConvertCueNode(xmlNode* cueNode, bh::data::Action* action, MessageLog* log);
  TavResult ConvertMediaCue(xmlNode* cueNode, bh::data::Cue* cue, bh::data::Action* action, MessageLog* log);
  TavResult ConvertStageDisplayCue(xmlNode* cueNode, bh::data::Action* action);
  TavResult ConvertStageDisplaySlideTarget(xmlNode* cueNode, bh::data::Action* action);
  TavResult ConvertTimerCue(xmlNode* cueNode, bh::data::Action* action);
  TavResult ConvertPropCue(xmlNode* cueNode, bh::data::Action* action);
  TavResult ConvertMessageCue(xmlNode* cueNode, bh::data::Action* action);
  TavResult ConvertMultiScreenCue(xmlNode* cueNode, bh::data::Action* action);
  TavResult ConvertAudioCue(xmlNode* cueNode, bh::data::Action* action, bh::data::Cue* cue);
  TavResult ConvertAudioElement(xmlNode* node, bh::data::Action_MediaType* media, bh::data::Cue* cue);
  TavResult ConvertClearCue(xmlNode* cueNode, bh::data::Action* action);
  TavResult ConvertCommunicationCue(xmlNode* cueNode, bh::data::Action* action, MessageLog* log);
  TavResult ConvertCommandParams(xmlNode* array, bh::data::Action_CommunicationType* communication);
  TavResult ConvertCommand(xmlNode* dictionary, bh::data::Action_CommunicationType_Command* command);
  TavResult ConvertLiveVideoCue(xmlNode* cueNode, bh::data::Action* action, MessageLog* log);
  static void SetAbsoluteURL(bh::data::URL* url, const std::string& text);
  static void SetRelativeURL(bh::data::URL* url, const std::string& text);

  // Time readers.
  static double ParseTimeOfDay(std::string text, int32_t format);
  static int64_t ParseDateTime(std::string text);
  // A clock's or header timer's kind (0 countdown, 1 to a time of day, 2 elapsed) from "duration",
  // "countDownToTimeFormat" and "allowOverrun"; `keepsEnd` also reads an elapsed timer's "endTime".
  static void ConvertTimerConfiguration(xmlNode* node, int32_t type, bool keepsEnd,
                                        bh::data::Timer_Configuration* configuration);

  // Elements.
  TavResult ConvertShapeElement(xmlNode* node, bh::data::Slide* slide, bh::data::Slide_Element* element, bool isText,
                                MessageLog* log);
  TavResult ConvertBezelRadius(xmlNode* node, bh::data::Slide_Element* element);
  TavResult ConvertHTMLElement(xmlNode* node, bh::data::Slide_Element* element);

  // Text.
  TavResult ConvertTextLayout(xmlNode* node, bh::data::Graphics_Text* text);
  TavResult ConvertLineFill(xmlNode* node, bh::data::Graphics_Element* element);
  void ConvertTextSource(xmlNode* node, bh::data::Slide_Element* element);
  TavResult ConvertTextCrawler(xmlNode* node, bh::data::Slide_Element* element);
  TavResult ConvertCrawlerText(xmlNode* node, bh::data::Slide_Element* element);
  TavResult ConvertTextReveal(xmlNode* node, bh::data::Slide_Element* element, MessageLog* log);
  static std::string DecodeBase64(const std::string& text);
  TavResult ConvertRTFText(xmlNode* node, std::string rtf, bh::data::Graphics_Text* text);

  // Value readers.
  static TavResult ParseColorString(bh::data::Color* color, std::string text);
  static TavResult ParseRectString(bh::data::Graphics_Rect* rect, std::string text);
  static TavResult ParseSizeString(bh::data::Graphics_Size* size, std::string text);
  static TavResult ParseShadowString(bh::data::Graphics_Shadow* shadow, std::string text);
  static TavResult ConvertStrokeDictionary(xmlNode* dictionary, bh::data::Graphics_Stroke* stroke);
  static void ReplaceAll(std::string& subject, const std::string& search, const std::string& replacement);

  // Paths.
  TavResult ConvertBezierPathElement(xmlNode* node, bh::data::Graphics_Element* element, MessageLog* log);
  TavResult ConvertBezierPoints(xmlNode* array, bh::data::Graphics_Element* element);
  static TavResult ParsePathPoint(std::string text, bh::data::Graphics_Point* point, double width, double height);

  // Media.
  TavResult ConvertImageElement(xmlNode* node, bh::data::Slide_Element* element, bh::data::Media* media,
                                MessageLog* log);
  TavResult ConvertVideoElement(xmlNode* node, bh::data::Cue* cue, bh::data::Slide_Element* element,
                                bh::data::Media* media, MessageLog* log);
  TavResult ConvertLiveVideoElement(xmlNode* node, bh::data::Slide_Element* element, bh::data::Media* media,
                                    MessageLog* log);
  void ReadMediaMetadata(xmlNode* node, bh::data::Media_Metadata* metadata);
  TavResult ReadMediaSource(xmlNode* node, bh::data::Media* media);
  TavResult ConvertDrawingProperties(xmlNode* node, bh::data::Slide_Element* element,
                                     bh::data::Media_DrawingProperties* drawing, MessageLog* log);
  TavResult ComputeCustomImageBounds(xmlNode* node, bh::data::Slide_Element* element,
                                     bh::data::Media_DrawingProperties* drawing, MessageLog* log);
  void ReadAudioProperties(xmlNode* node, bh::data::Media_AudioProperties* audio);
  TavResult ReadTransportProperties(xmlNode* node, bh::data::Media_TransportProperties* transport);
  TavResult ReadVideoProperties(xmlNode* node, bh::data::Cue* cue, bh::data::Media_VideoTypeProperties* video);
  TavResult ReadLiveVideoDevice(xmlNode* node, bh::data::Media_LiveVideoProperties* live);
  TavResult ReadLiveAudioDevice(xmlNode* node, bh::data::Media_LiveVideoProperties* live);

  // Transitions and effects.
  TavResult ConvertTransition(xmlNode* node, bh::data::Transition* transition, MessageLog* log);
  TavResult ConvertEffectArray(xmlNode* array, bh::data::Media_DrawingProperties* drawing, MessageLog* log);
  TavResult ConvertEffect(xmlNode* node, bh::data::Effect* effect, MessageLog* log);
  TavResult ConvertEngineEffect(bh::data::Effect* effect, const EngineEffect& engine, xmlNode* legacy,
                                MessageLog* log);
  static xmlNode* FindLegacyEffectVariable(xmlNode* legacy, const EngineEffectVariable& variable);
  static bool MatchesLegacyEffectVariable(xmlNode* node, const EngineEffectVariable& variable);
  TavResult ConvertEffectVariable(bh::data::Effect_EffectVariable* target, const EngineEffectVariable& variable,
                                  xmlNode* legacy, MessageLog* log);
  static TavResult ConvertIntEffectVariable(bh::data::Effect_EffectVariable_EffectInt* target,
                                            const EngineEffectVariable& variable, xmlNode* legacy);
  static TavResult ConvertFloatEffectVariable(bh::data::Effect_EffectVariable_EffectFloat* target,
                                              const EngineEffectVariable& variable, xmlNode* legacy);
  static TavResult ConvertColorEffectVariable(bh::data::Effect_EffectVariable_EffectColor* target,
                                              const EngineEffectVariable& variable, xmlNode* legacy);
  static TavResult ConvertDirectionEffectVariable(bh::data::Effect_EffectVariable_EffectDirection* target,
                                                  const EngineEffectVariable& variable, xmlNode* legacy);

 protected:
  // The common output step: the target serialized and written in place of the output file.
  TavResult WriteMessage(const google::protobuf::MessageLite& document);
  std::string NewUuid() const;
  // The UUID and name a presentation or prop slide gives its cue.
  void ReadSlideCueIdentity(xmlNode* slideNode, bh::data::Cue* cue);
  xmlNode* RootNode() const { return root_; }

  const char* inputPath_ = nullptr;
  const char* outputPath_ = nullptr;
  xmlDoc* document_ = nullptr;
  xmlNode* root_ = nullptr;
  // The document as Migrate reads it, and the walk over its levels above the slides.
  std::unique_ptr<migration::XmlStream> stream_;
  migration::XmlWalk walk_;
  IMigrationEffects* effects_ = nullptr;
  const migration::MigrationContext& context_;
};

}  // namespace tav
