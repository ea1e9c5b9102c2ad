// The cues of a legacy slide: one action per cue class, failures that only drop their own action.
#include <gtest/gtest.h>

#include <algorithm>

#include "action.pb.h"
#include "cue.pb.h"
#include "graphicsData.pb.h"
#include "tests/tavcore/migration/MigrationTestSupport.h"
#include "tests/tavcore/support/LogRecorder.h"

namespace tav::test {
namespace {

using Action = bh::data::Action;
constexpr const char* kZero = "00000000-0000-0000-0000-000000000000";
constexpr const char* kFirstNew = "00000000-0000-4000-8000-000000000001";

int Count(const std::vector<std::string>& lines, const std::string& line) {
  return static_cast<int>(std::count(lines.begin(), lines.end(), line));
}

class CueConversionTest : public ::testing::Test {
 protected:
  // Converts a cues array written indented, as the legacy files are.
  TavResult Convert(const std::string& cues, MessageLog* log = Handle()) {
    xmlNode* array = migration_.Load("<array bhXMLIvarName=\"cues\">\n  " + cues + "\n</array>");
    EXPECT_NE(array, nullptr);
    return migration_.ConvertCueArray(array, &cue_, log);
  }

  FakeEffects effects_;
  migration::MigrationContext context_ = TestContext(&effects_);
  LoadedMigration migration_{context_};
  bh::data::Cue cue_;
};

TEST_F(CueConversionTest, IdentityOfEveryCue) {
  const std::string id36 = "not-a-uuid-but-thirty-six-characters";
  ASSERT_EQ(id36.size(), 36u);
  LogRecorder log;
  ASSERT_EQ(Convert("<BHPropCue UUID=\"" + id36 + "\" displayName=\"Walk in\" propUUID=\"P\"/>\n"
                    "  <BHPropCue UUID=\"" + id36.substr(1) + "\" propUUID=\"P\"/>"),
            0);
  ASSERT_EQ(cue_.actions_size(), 2);
  EXPECT_EQ(cue_.actions(0).uuid().string(), id36);
  EXPECT_EQ(cue_.actions(0).name(), "Walk in");
  EXPECT_EQ(cue_.actions(1).uuid().string(), kFirstNew);
  EXPECT_EQ(cue_.actions(1).name(), "");
  EXPECT_EQ(Count(log.Lines(), "2 No attribute UUID found for a BHCue node"), 1);
  EXPECT_EQ(Count(log.Lines(), "2 No attribute displayName found for a BHCue node"), 1);
  // Without a log handle a missing name is not worth a line.
  LogRecorder quiet;
  cue_.Clear();
  ASSERT_EQ(Convert("<BHPropCue UUID=\"" + id36 + "\" propUUID=\"P\"/>", nullptr), 0);
  EXPECT_FALSE(quiet.Contains("displayName"));
}

TEST_F(CueConversionTest, WorkedArrays) {
  const std::string stage36 = "5d1a3c2e-0000-4000-8000-0000000000aa";
  struct Row {
    std::string name;
    std::string cues;
    std::vector<Action::ActionType> types;
    std::vector<std::string> lines;  // each expected once
  };
  const Row rows[] = {
      {"timer stop, mask, clear audio",
       "<BHTimerCue timerUUID=\"T\" displayName=\"Countdown\" actionType=\"8\"/>\n  <BHMaskCue/>\n"
       "  <BHClearCue actionType=\"3\"/>",
       {Action::ACTION_TYPE_TIMER, Action::ACTION_TYPE_CLEAR},
       {}},
      {"clear 1 leaves its siblings",
       "<BHClearCue actionType=\"1\"/>\n  <BHPropCue propUUID=\"P\"/>",
       {Action::ACTION_TYPE_PROP},
       {"2 Found a clear action type we don't handle with a rawValue of 1"}},
      {"stage display 2",
       "<BHStageDisplayCue layoutUUID=\"" + stage36 + "\" layoutName=\"Band\" actionType=\"2\"/>",
       {Action::ACTION_TYPE_STAGE_LAYOUT, Action::ACTION_TYPE_SLIDE_DESTINATION},
       {}},
      {"unknown, social media, live video without children",
       "<BHSlideNoteCue/>\n  <BHSocialMediaCue/>\n  <BHLiveVideoCue/>",
       {},
       {"2 Found a slide cue that we don't handle BHSlideNoteCue",
        "2 Missing child for BHLiveVideoCue with name BHLiveVideoCue"}},
      {"media cues",
       "<BHMediaCue behavior=\"2\"><BHImageElement source=\"C:\\a.png\" flippedHorizontally=\"0\" "
       "flippedVertically=\"0\" scaleBehavior=\"0\"/></BHMediaCue>\n  <BHMediaCue behavior=\"1\"/>",
       {Action::ACTION_TYPE_MEDIA},
       {"2 Didn't find child element for BHMediaCue"}},
      {"message cues",
       "<BHMessageCue messageUUID=\"M\"><dictionary bhXMLIvarName=\"values\">\n"
       "    <NSString bhXMLDictionaryKey=\"Name\">Ann</NSString>\n  </dictionary></BHMessageCue>\n"
       "  <BHMessageCue messageUUID=\"M\"><dictionary bhXMLIvarName=\"values\"><NSString>Ann</NSString>"
       "</dictionary></BHMessageCue>\n  <BHMessageCue/>",
       {Action::ACTION_TYPE_MESSAGE},
       {"2 Found dictionary entry in BHMessageCue without a bhXMLDictionaryKey",
        "2 Missing attribute messageUUID for messageCueNode"}},
      {"multi-screen and audio without element",
       "<BHMultiScreenCue layoutUUID=\"\"/>\n  <BHAudioCue>\n  </BHAudioCue>\n  <BHAudioCue/>",
       {Action::ACTION_TYPE_AUDIENCE_LOOK},
       {"2 Missing attribute layoutName for multiScreenCueNode",
        "2 Never found BHAudioElement child node for Audio Action", "2 Didn't find child element for BHAudioCue"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    LogRecorder log;
    cue_.Clear();
    ASSERT_EQ(Convert(row.cues), 0);
    std::vector<Action::ActionType> types;
    for (const Action& action : cue_.actions()) types.push_back(action.type());
    EXPECT_EQ(types, row.types);
    for (const std::string& line : row.lines) EXPECT_EQ(Count(log.Lines(), line), 1) << line;
  }
}

TEST_F(CueConversionTest, ClassDetails) {
  const std::string stage36 = "5d1a3c2e-0000-4000-8000-0000000000aa";
  LogRecorder log;
  ASSERT_EQ(Convert("<BHStageDisplayCue UUID=\"5d1a3c2e-0000-4000-8000-0000000000bb\" layoutUUID=\"" + stage36 +
                    "\" layoutName=\"Band\" actionType=\"2\"/>\n"
                    "  <BHTimerCue actionType=\"10\"/>\n"
                    "  <BHMultiScreenCue layoutUUID=\"L\" layoutName=\"Wide\"/>\n"
                    "  <BHPropCue/>\n"
                    "  <BHStageDisplayCue layoutName=\"Lost\"/>"),
            0);
  ASSERT_EQ(cue_.actions_size(), 5);
  const Action& stage = cue_.actions(0);
  EXPECT_EQ(stage.uuid().string(), kFirstNew);  // a new identity, not the cue's
  ASSERT_EQ(stage.stage().stage_screen_assignments_size(), 1);
  const auto& assignment = stage.stage().stage_screen_assignments(0);
  EXPECT_EQ(assignment.screen().parameter_uuid().string(), kZero);
  EXPECT_EQ(assignment.screen().parameter_name(), "");
  EXPECT_EQ(assignment.layout().parameter_uuid().string(), stage36);
  EXPECT_EQ(assignment.layout().parameter_name(), "Band");
  EXPECT_EQ(stage.stage().slide_target(), bh::data::Action_StageLayoutType::SLIDE_TARGET_NO_CHANGE);
  const Action& destination = cue_.actions(1);
  EXPECT_EQ(destination.slide_destination().slide_target(), bh::data::Action_StageLayoutType::SLIDE_TARGET_ALL);
  EXPECT_EQ(destination.uuid().string(), "00000000-0000-4000-8000-000000000002");
  const Action& timer = cue_.actions(2);
  EXPECT_EQ(timer.timer().action_type(), bh::data::Action_TimerType::ACTION_RESET_AND_START);
  EXPECT_EQ(timer.timer().timer_identification().parameter_uuid().string(), kZero);
  EXPECT_EQ(timer.timer().timer_identification().parameter_name(), "");
  EXPECT_TRUE(timer.timer().timer_configuration().has_countdown());
  EXPECT_EQ(cue_.actions(3).audience_look().identification().parameter_uuid().string(), "L");
  EXPECT_EQ(cue_.actions(3).audience_look().identification().parameter_name(), "Wide");
  EXPECT_EQ(cue_.actions(4).prop().identification().parameter_uuid().string(), kZero);
  EXPECT_EQ(Count(log.Lines(), "2 No attribute timerUUID found for a BHTimerCue node"), 1);
  EXPECT_EQ(Count(log.Lines(), "2 No attribute displayName found for a BHTimerCue node"), 1);
  EXPECT_EQ(Count(log.Lines(), "2 No attribute propUUID found for a BHPropCue node"), 1);
  // The stage cue without actionType loses both of its actions and says so twice.
  EXPECT_EQ(Count(log.Lines(), "2 No attribute actionType found for a BHStageDisplay node"), 2);
  EXPECT_EQ(Count(log.Lines(), "2 No attribute layoutUUID found for a BHStageDisplay node"), 1);
}

TEST_F(CueConversionTest, AudioLoopSetsTheSlideCompletion) {
  struct Row {
    const char* loop;
    bh::data::Cue::CompletionTargetType target;
    bh::data::Media_TransportProperties::PlaybackBehavior playback;
  };
  const Row rows[] = {
      {" loopBehavior=\"2\"", bh::data::Cue::COMPLETION_TARGET_TYPE_NEXT,
       bh::data::Media_TransportProperties::PLAYBACK_BEHAVIOR_STOP},
      {" loopBehavior=\"1\"", bh::data::Cue::COMPLETION_TARGET_TYPE_FIRST,
       bh::data::Media_TransportProperties::PLAYBACK_BEHAVIOR_LOOP},
      {"", bh::data::Cue::COMPLETION_TARGET_TYPE_NONE, bh::data::Media_TransportProperties::PLAYBACK_BEHAVIOR_STOP},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.loop);
    LogRecorder log;
    cue_.Clear();
    cue_.set_completion_target_type(bh::data::Cue::COMPLETION_TARGET_TYPE_FIRST);
    ASSERT_EQ(Convert(std::string("<BHAudioCue>\n    <BHAudioElement source=\"C:\\a.wav\" audioType=\"1\"") + row.loop +
                      "/>\n  </BHAudioCue>"),
              0);
    ASSERT_EQ(cue_.actions_size(), 1);
    EXPECT_EQ(cue_.completion_target_type(), row.target);
    const auto& media = cue_.actions(0).media();
    EXPECT_EQ(media.audio().audio_type(), bh::data::Action_MediaType_Audio::MEDIA_ACTION_AUDIO_TYPE_SOUND);
    EXPECT_EQ(media.element().audio().transport().playback_behavior(), row.playback);
    EXPECT_FALSE(media.element().uuid().string().empty());
    EXPECT_EQ(log.Contains("2 No attribute for loop behavior"), row.loop[0] == '\0');
  }
}

TEST_F(CueConversionTest, CommunicationCueInAnIndentedFileKeepsItsCommands) {
  const std::string cue =
      "<BHCommModuleCue deviceID=\"D1\" deviceName=\"Mixer\">\n"
      "    <dictionary bhXMLIvarName=\"command\">\n"
      "      <NSString bhXMLDictionaryKey=\"BHProtocolCommandKeyFormat\">SET %1</NSString>\n"
      "      <NSString bhXMLDictionaryKey=\"BHProtocolCommandKeyDescription\">Level</NSString>\n"
      "      <array bhXMLDictionaryKey=\"BHProtocolCommandKeyParams\">\n"
      "        <dictionary>\n"
      "          <NSString bhXMLDictionaryKey=\"BHProtocolCommandKeyParamName\">level</NSString>\n"
      "          <NSString bhXMLDictionaryKey=\"BHProtocolCommandKeyParamValue\">3</NSString>\n"
      "          <NSNumber bhXMLDictionaryKey=\"BHProtocolCommandKeyParamReplaceRange\">0x10</NSNumber>\n"
      "          <array bhXMLDictionaryKey=\"BHProtocolCommandKeyParamPossibleValues\">\n"
      "            <NSString>1</NSString><NSString></NSString><NSString>3</NSString>\n"
      "          </array>\n"
      "        </dictionary>\n"
      "        <dictionary>\n"
      "          <NSString bhXMLDictionaryKey=\"BHProtocolCommandKeyParamName\"/>\n"
      "        </dictionary>\n"
      "      </array>\n"
      "    </dictionary>\n"
      "  </BHCommModuleCue>";
  LogRecorder log;
  ASSERT_EQ(Convert(cue), 0);
  ASSERT_EQ(cue_.actions_size(), 1);
  const auto& communication = cue_.actions(0).communication();
  EXPECT_EQ(communication.device_identification().parameter_uuid().string(), "D1");
  EXPECT_EQ(communication.device_identification().parameter_name(), "Mixer");
  EXPECT_EQ(communication.format(), "SET %1");
  EXPECT_EQ(communication.description(), "Level");
  ASSERT_EQ(communication.commands_size(), 2);
  const auto& command = communication.commands(0);
  EXPECT_EQ(command.name(), "level");
  EXPECT_EQ(command.value(), "3");
  EXPECT_EQ(command.replacement_range().start(), 16);
  EXPECT_EQ(command.replacement_range().end(), 0);
  EXPECT_EQ(std::vector<std::string>(command.possible_values().begin(), command.possible_values().end()),
            (std::vector<std::string>{"1", "3"}));
  EXPECT_EQ(communication.commands(1).name(), "");  // an entry without any child is passed over

  // What still fails, each dropping only the communication action.
  struct Row {
    std::string from, to, line;
  };
  const Row rows[] = {
      {"        <dictionary>\n          <NSString bhXMLDictionaryKey=\"BHProtocolCommandKeyParamName\"/>",
       "        <!-- a note -->\n        <dictionary>\n          <NSString "
       "bhXMLDictionaryKey=\"BHProtocolCommandKeyParamName\"/>",
       "2 Invalid child in a BHCommModuleCue dictionary"},
      {">0x10<", "><!-- none --><", "2 Found NSNumber entry BHProtocolCommandKeyParamReplaceRange without a value"},
      {"<array bhXMLDictionaryKey=\"BHProtocolCommandKeyParamPossibleValues\">", "<array>",
       "2 Found array entry in BHCommModuleCue without a bhXMLDictionaryKey"},
      {">SET %1<", "><", "2 Found dictionary entry BHProtocolCommandKeyFormat without a value"},
      {"<dictionary bhXMLIvarName=\"command\">", "<dictionary>",
       "2 Found an dictionary without a bhXMLIvarName dictionary"},
      {" deviceName=\"Mixer\"", "", "2 Missing attribute deviceName for communicationCueNode"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.line);
    std::string changed = cue;
    const size_t at = changed.find(row.from);
    ASSERT_NE(at, std::string::npos);
    changed.replace(at, row.from.size(), row.to);
    LogRecorder failing;
    cue_.Clear();
    ASSERT_EQ(Convert(changed + "\n  <BHClearCue actionType=\"0\"/>"), 0);
    ASSERT_EQ(cue_.actions_size(), 1);
    EXPECT_EQ(cue_.actions(0).type(), Action::ACTION_TYPE_CLEAR);
    EXPECT_TRUE(failing.Contains(row.line));
  }
}

TEST_F(CueConversionTest, TemplateSlidesHaveNoCues) {
  LogRecorder log;
  xmlNode* array = migration_.Load("<array bhXMLIvarName=\"cues\"><BHSlideNoteCue/></array>");
  EXPECT_EQ(migration_.ConvertCueArray(array, nullptr, Handle()), 0);
  EXPECT_TRUE(log.Lines().empty());
}

}  // namespace
}  // namespace tav::test
