// The wire bytes that the schema promises for particular messages: what the generated classes write,
// what they read back, and what protoc itself makes of the same bytes. These are a contract with the
// host, stored documents and network peers, so each row is checked against an outside decoder too.
#include <google/protobuf/util/message_differencer.h>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "action.pb.h"
#include "bh2d.pb.h"
#include "clearGroups.pb.h"
#include "color.pb.h"
#include "cue.pb.h"
#include "digitalAudio.pb.h"
#include "graphicsData.pb.h"
#include "groups.pb.h"
#include "input.pb.h"
#include "layers.pb.h"
#include "macros.pb.h"
#include "messages.pb.h"
#include "musicKeyScale.pb.h"
#include "preferences.pb.h"
#include "screens.pb.h"
#include "slide.pb.h"
#include "tavCoreTestPatterns.pb.h"
#include "testPattern.pb.h"
#include "timedPlayback.pb.h"

#include "WireBytes.h"
#include "support/ScratchDir.h"

namespace {

namespace pb = google::protobuf;
using namespace bh::data;
using tavtest::FromHex;
using tavtest::ToHex;

using Builder = std::function<std::unique_ptr<pb::Message>()>;

struct ByteExample {
  const char* what;
  Builder build;
  const char* bytes;           // expected encoding, hex pairs separated by spaces
  const char* decoded;         // protoc --decode of those bytes
  const char* also_reads = nullptr;  // another encoding that must parse to the same message
};

template <typename T>
Builder Make(std::function<void(T&)> fill) {
  return [fill] {
    auto message = std::make_unique<T>();
    fill(*message);
    return message;
  };
}

const std::vector<ByteExample>& Examples() {
  static const std::vector<ByteExample> examples = {
      // A selected member that is an empty message is still written: tag and zero length.
      {"data link with timecode_status", Make<Slide::Element::DataLink>([](auto& m) { m.mutable_timecode_status(); }),
       "92 02 00", "timecode_status {\n}\n"},
      {"data link with capture_status_color",
       Make<Slide::Element::DataLink>([](auto& m) { m.mutable_capture_status_color(); }), "AA 01 00",
       "capture_status_color {\n}\n"},
      {"capture status text with status_text",
       Make<Slide::Element::DataLink::CaptureStatusText>([](auto& m) { m.mutable_status_text(); }), "0A 00",
       "status_text {\n}\n"},
      {"playback marker text with only name",
       Make<Slide::Element::DataLink::PlaybackMarkerText>([](auto& m) { m.mutable_name(); }), "12 00",
       "name {\n}\n"},
      {"playback marker identifier at its defaults",
       Make<Slide::Element::DataLink::PlaybackMarkerIdentifier>([](auto& m) {
         m.set_destination(Slide::Element::DataLink::PlaybackMarkerIdentifier::PLAYBACK_MARKER_DESTINATION_PRESENTATION);
         m.set_type(Slide::Element::DataLink::PlaybackMarkerIdentifier::PLAYBACK_MARKER_IDENTIFIER_FIRST);
         m.set_name("");
       }),
       "", ""},
      {"matte with white", Make<Layer::Blending::Matte>([](auto& m) { m.mutable_white(); }), "22 00",
       "white {\n}\n"},
      {"render layer with composite", Make<RenderLayer>([](auto& m) { m.mutable_composite(); }), "0A 00",
       "composite {\n}\n"},
      {"rounded rectangle of roundness 0",
       Make<Graphics::Path::Shape>([](auto& m) { m.mutable_rounded_rectangle()->set_roundness(0); }), "12 00",
       "rounded_rectangle {\n}\n"},
      {"transparent black colour", Make<Color>([](auto& m) { m.set_alpha(0); }), "", ""},
      {"music key scale at its defaults", Make<MusicKeyScale>([](auto&) {}), "", ""},
      {"transport properties with only play_rate 1",
       Make<Media::TransportProperties>([](auto& m) { m.set_play_rate(1); }), "09 00 00 00 00 00 00 F0 3F",
       "play_rate: 1\n"},
      // Fields go out in number order, whatever the declaration order; numbers from 16 take two tag bytes.
      {"drawing properties with is_blurred after alpha_type",
       Make<Media::DrawingProperties>([](auto& m) {
         m.set_is_blurred(true);
         m.set_alpha_type(ALPHA_TYPE_PREMULTIPLIED);
       }),
       "78 02 80 01 01", "alpha_type: ALPHA_TYPE_PREMULTIPLIED\nis_blurred: true\n"},
      {"hidden element", Make<Graphics::Element>([](auto& m) { m.set_hidden(true); }), "80 01 01",
       "hidden: true\n"},
      {"import preferences with all seven fields",
       Make<Preferences::Import>([](auto& m) {
         m.set_foreground_scaling(Media::SCALE_BEHAVIOR_FILL);
         m.set_foreground_is_blurred(true);
         m.set_background_scaling(Media::SCALE_BEHAVIOR_FILL);
         m.set_background_is_blurred(true);
         m.mutable_image();
         m.mutable_video();
         m.mutable_audio();
       }),
       "08 01 10 01 1A 00 22 00 2A 00 30 01 38 01",
       "foreground_scaling: SCALE_BEHAVIOR_FILL\nbackground_scaling: SCALE_BEHAVIOR_FILL\nimage {\n}\n"
       "video {\n}\naudio {\n}\nforeground_is_blurred: true\nbackground_is_blurred: true\n"},
      {"image duration none", Make<Preferences::Import::Image::Duration>([](auto& m) { m.mutable_none(); }),
       "0A 00", "none {\n}\n"},
      {"image duration of time 0",
       Make<Preferences::Import::Image::Duration>([](auto& m) { m.mutable_time()->set_time(0); }), "12 00",
       "time {\n}\n"},
      {"image duration random with both bounds 0",
       Make<Preferences::Import::Image::Duration>([](auto& m) { m.mutable_random(); }), "1A 00", "random {\n}\n"},
      {"switch property that is off",
       Make<TestPatternDefinition::Property>([](auto& m) { m.mutable_bool_property()->set_value(false); }),
       "32 00", "bool_property {\n}\n"},
      {"integer property units are field 5",
       Make<TestPatternDefinition::IntProperty>([](auto& m) { m.set_units("%"); }), "2A 01 25",
       "units: \"%\"\n"},
      {"test pattern request get_definitions",
       Make<TestPatternRequest>([](auto& m) { m.mutable_get_definitions(); }), "0A 00", "get_definitions {\n}\n"},
      {"test pattern request get_current_state",
       Make<TestPatternRequest>([](auto& m) { m.mutable_get_current_state(); }), "1A 00",
       "get_current_state {\n}\n"},
      {"output display with empty blackmagic options",
       Make<OutputDisplay>([](auto& m) { m.mutable_blackmagic(); }), "5A 00", "blackmagic {\n}\n"},
      {"audio input auto_off", Make<AudioInput::BehaviorMode>([](auto& m) { m.mutable_auto_off(); }), "22 00",
       "auto_off {\n}\n"},
      {"channel map packed",
       Make<DigitalAudio::Device::Map>([](auto& m) {
         m.set_channel_index(1);
         m.add_mapped_indices(0);
         m.add_mapped_indices(1);
       }),
       "08 01 12 02 00 01", "channel_index: 1\nmapped_indices: 0\nmapped_indices: 1\n", "08 01 10 00 10 01"},
      {"timed playback update play", Make<TimedPlayback::Update>([](auto& m) { m.mutable_play(); }), "0A 00",
       "play {\n}\n"},
      {"timed playback update pause", Make<TimedPlayback::Update>([](auto& m) { m.mutable_pause(); }), "1A 00",
       "pause {\n}\n"},
      {"timed playback update reset", Make<TimedPlayback::Update>([](auto& m) { m.mutable_reset(); }), "22 00",
       "reset {\n}\n"},
      {"end scrub time is field 2",
       Make<TimedPlayback::Update::EndScrub>([](auto& m) { m.set_time(1.5); }), "11 00 00 00 00 00 00 F8 3F",
       "time: 1.5\n"},
      {"jump to time is field 1",
       Make<TimedPlayback::Update::JumpToTime>([](auto& m) { m.set_time(1.5); }), "09 00 00 00 00 00 00 F8 3F",
       "time: 1.5\n"},
      {"start scrub time is field 1",
       Make<TimedPlayback::Update::StartScrub>([](auto& m) { m.set_time(1.5); }), "09 00 00 00 00 00 00 F8 3F",
       "time: 1.5\n"},
      // A repeated enum is written packed (tag 74) and read unpacked too (tag 72).
      {"clear group timeline targets",
       Make<ClearGroupsDocument::ClearGroup>([](auto& m) {
         m.add_timeline_targets(Action::CONTENT_DESTINATION_GLOBAL);
         m.add_timeline_targets(Action::CONTENT_DESTINATION_ANNOUNCEMENTS);
       }),
       "4A 02 00 01",
       "timeline_targets: CONTENT_DESTINATION_GLOBAL\ntimeline_targets: CONTENT_DESTINATION_ANNOUNCEMENTS\n",
       "48 00 48 01"},
      // Enum numbers without a name are kept; a negative one takes ten bytes.
      {"message clear type -1", Make<Message>([](auto& m) { m.set_clear_type(static_cast<Message::ClearType>(-1)); }),
       "48 FF FF FF FF FF FF FF FF FF 01", "clear_type: -1\n"},
      {"macro image type 63",
       Make<MacrosDocument::Macro>([](auto& m) { m.set_image_type(static_cast<MacrosDocument::Macro::ImageType>(63)); }),
       "30 3F", "image_type: 63\n"},
      {"timecode channel -1",
       Make<TimedPlayback::Timing::SMPTETimecode>([](auto& m) { m.set_channel(-1); }),
       "10 FF FF FF FF FF FF FF FF FF 01", "channel: -1\n"},
      // Retired numbers are held as unknown fields and written back after the known ones.
      {"cue keeps its reserved number 9",
       Make<Cue>([](auto& m) {
         m.set_name("A");
         m.GetReflection()->MutableUnknownFields(&m)->AddVarint(9, 5);
       }),
       "12 01 41 48 05", "name: \"A\"\n9: 5\n"},
      {"empty groups document", Make<TavGroupsDocument>([](auto&) {}), "", ""},
      {"empty communication payload", Make<Action::CommunicationType>([](auto&) {}), "", ""},
  };
  return examples;
}

TEST(SchemaByteExamples, GeneratedClassesWriteAndReadTheGivenBytes) {
  for (const ByteExample& example : Examples()) {
    SCOPED_TRACE(example.what);
    const auto built = example.build();
    const std::string expected = FromHex(example.bytes);
    EXPECT_EQ(ToHex(built->SerializeAsString()), ToHex(expected));
    EXPECT_EQ(built->ByteSizeLong(), expected.size());

    std::unique_ptr<pb::Message> parsed(built->New());
    ASSERT_TRUE(parsed->ParseFromString(expected));
    EXPECT_TRUE(pb::util::MessageDifferencer::Equals(*parsed, *built)) << parsed->DebugString();
    EXPECT_EQ(ToHex(parsed->SerializeAsString()), ToHex(expected));

    if (example.also_reads) {
      std::unique_ptr<pb::Message> other(built->New());
      ASSERT_TRUE(other->ParseFromString(FromHex(example.also_reads)));
      EXPECT_EQ(ToHex(other->SerializeAsString()), ToHex(expected));
    }
  }
}

TEST(SchemaByteExamples, ProtocDecodesTheSameBytes) {
  tavtest::ScratchDir scratch;
  for (const ByteExample& example : Examples()) {
    SCOPED_TRACE(example.what);
    const auto built = example.build();
    EXPECT_EQ(tavtest::ProtocDecode(*built->GetDescriptor(), FromHex(example.bytes), scratch), example.decoded);
  }
}

}  // namespace
