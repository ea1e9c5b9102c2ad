// The runtime rules that the rest of the core relies on when it parses, copies, writes and prints
// schema messages, checked on the generated classes and, where a foreign reader helps, with protoc.
#include <google/protobuf/stubs/logging.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "font.pb.h"
#include "graphicsData.pb.h"
#include "hotKey.pb.h"
#include "layers.pb.h"
#include "presentation.pb.h"
#include "presentationSlide.pb.h"
#include "slide.pb.h"
#include "support/Command.h"
#include "support/ScratchDir.h"
#include "tavCore.pb.h"
#include "tavCoreFeatureFlags.pb.h"
#include "tavcore/runtime/ProtoSupport.h"

namespace tav {
namespace {

using google::protobuf::Message;

std::string Bytes(std::initializer_list<uint8_t> bytes) { return std::string(bytes.begin(), bytes.end()); }

std::string Hex(const std::string& bytes) {
  static const char* digits = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : bytes) {
    if (!out.empty()) out += ' ';
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

// Collects what the protobuf runtime logs while it lives.
class RuntimeLog {
 public:
  RuntimeLog() {
    current_ = this;
    previous_ = google::protobuf::SetLogHandler(&Append);
  }
  ~RuntimeLog() {
    google::protobuf::SetLogHandler(previous_);
    current_ = nullptr;
  }
  const std::string& text() const { return text_; }

 private:
  static void Append(google::protobuf::LogLevel, const char*, int, const std::string& message) {
    if (current_) current_->text_ += message + "\n";
  }
  static inline RuntimeLog* current_ = nullptr;
  google::protobuf::LogHandler* previous_ = nullptr;
  std::string text_;
};

// protoc's own reading of bytes as the named message of the schema folder.
std::string ProtocDecode(const std::string& type, const std::string& file, const std::string& bytes) {
  tavtest::ScratchDir dir;
  auto input = dir.Write("in.bin", bytes);
  auto result = tavtest::RunCommand("protoc --decode=" + type + " -I " TAV_SOURCE_DIR "/proto " + file +
                                    " < " + input.string() + " 2>&1");
  EXPECT_EQ(result.exit_code, 0) << result.output;
  return result.output;
}

struct Utf8Case {
  const char* what;
  std::function<std::unique_ptr<Message>()> make;
  std::string wire;
  const char* field;  // full name the runtime reports
};

TEST(SchemaRuntime, InvalidUtf8InAStringFailsTheWholeParseAndNamesTheField) {
  const std::vector<Utf8Case> cases = {
      {"UUID text", [] { return std::make_unique<bh::data::UUID>(); }, Bytes({0x0A, 0x02, 0xC3, 0x28}),
       "bh.data.UUID.string"},
      {"element name deep inside a slide", [] { return std::make_unique<bh::data::Slide>(); },
       Bytes({0x0A, 0x06, 0x0A, 0x04, 0x12, 0x02, 0xC3, 0x28}), "bh.data.Graphics.Element.name"},
      {"path component name", [] { return std::make_unique<bh::data::NetworkIdentifier>(); },
       Bytes({0x0A, 0x03, 0x12, 0x01, 0xFF}), "bh.data.NetworkIdentifier.IndexOrName.name"},
      {"handled exception text in the envelope",
       [] { return std::make_unique<bh::data::SendDataResponse>(); }, Bytes({0x32, 0x03, 0x0A, 0x01, 0xFF}),
       "bh.data.HandledException.description"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto message = c.make();
    RuntimeLog log;
    EXPECT_FALSE(message->ParseFromArray(c.wire.data(), static_cast<int>(c.wire.size())));
    EXPECT_NE(log.text().find(c.field), std::string::npos) << log.text();
  }
}

TEST(SchemaRuntime, BytesFieldsTakeAnyContent) {
  bh::data::PresentationSlide::Notes notes;
  const std::string wire = Bytes({0x0A, 0x02, 0xC3, 0x28});
  RuntimeLog log;
  ASSERT_TRUE(notes.ParseFromString(wire));
  EXPECT_EQ(notes.rtf_data(), Bytes({0xC3, 0x28}));
  EXPECT_EQ(notes.SerializeAsString(), wire);
  EXPECT_EQ(log.text(), "");
}

TEST(SchemaRuntime, InvalidUtf8IsWrittenAnywayAndTheFieldIsLogged) {
  bh::data::UUID uuid;
  uuid.set_string(Bytes({0xC3, 0x28}));
  RuntimeLog log;
  EXPECT_EQ(Hex(uuid.SerializeAsString()), "0A 02 C3 28");
  EXPECT_NE(log.text().find("bh.data.UUID.string"), std::string::npos) << log.text();
}

struct UnknownCase {
  const char* what;
  std::function<std::unique_ptr<Message>()> make;
  std::string wire;
  std::string written;  // known fields by number, then the unknown ones as read
};

TEST(SchemaRuntime, UnknownAndReservedNumbersSurviveParseCopyAndSerialize) {
  const std::vector<UnknownCase> cases = {
      {"feature flags with reserved 7", [] { return std::make_unique<bh::data::ResolvedFeatureFlags>(); },
       Bytes({0x10, 0x01, 0x38, 0x01, 0x48, 0x01}), Bytes({0x10, 0x01, 0x48, 0x01, 0x38, 0x01})},
      {"font with reserved 3", [] { return std::make_unique<bh::data::Font>(); },
       Bytes({0x0A, 0x01, 'A', 0x18, 0x05}), Bytes({0x0A, 0x01, 'A', 0x18, 0x05})},
      {"background effect with reserved 1",
       [] { return std::make_unique<bh::data::Graphics::BackgroundEffect>(); },
       Bytes({0x0A, 0x00, 0x1A, 0x00}), Bytes({0x1A, 0x00, 0x0A, 0x00})},
      {"data link with the unused 31", [] { return std::make_unique<bh::data::Slide::Element::DataLink>(); },
       Bytes({0xF8, 0x01, 0x07, 0x92, 0x02, 0x00}), Bytes({0x92, 0x02, 0x00, 0xF8, 0x01, 0x07})},
      {"planning center data with the unused 1", [] { return std::make_unique<bh::data::PCOData>(); },
       Bytes({0x0A, 0x01, 'a', 0x12, 0x01, 'x'}), Bytes({0x12, 0x01, 'x', 0x0A, 0x01, 'a'})},
      {"matte with reserved 3", [] { return std::make_unique<bh::data::Layer::Blending::Matte>(); },
       Bytes({0x1A, 0x00, 0x22, 0x00}), Bytes({0x22, 0x00, 0x1A, 0x00})},
      {"presentation with reserved 16 of a newer writer",
       [] { return std::make_unique<bh::data::Presentation>(); },
       Bytes({0x1A, 0x01, 'P', 0x82, 0x01, 0x01, 'x'}), Bytes({0x1A, 0x01, 'P', 0x82, 0x01, 0x01, 'x'})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto parsed = c.make();
    ASSERT_TRUE(parsed->ParseFromString(c.wire));
    EXPECT_EQ(parsed->GetReflection()->GetUnknownFields(*parsed).field_count(), 1);
    EXPECT_EQ(Hex(parsed->SerializeAsString()), Hex(c.written));

    std::unique_ptr<Message> copied(parsed->New());
    copied->CopyFrom(*parsed);
    EXPECT_EQ(Hex(copied->SerializeAsString()), Hex(c.written));

    std::unique_ptr<Message> merged(parsed->New());
    merged->MergeFrom(*parsed);
    EXPECT_EQ(Hex(merged->SerializeAsString()), Hex(c.written));
  }
  // The known fields around the unknown one still read as sent.
  bh::data::ResolvedFeatureFlags flags;
  ASSERT_TRUE(flags.ParseFromString(Bytes({0x10, 0x01, 0x38, 0x01, 0x48, 0x01})));
  EXPECT_TRUE(flags.props_update_enabled());
  EXPECT_TRUE(flags.core_slide_rendering());
  bh::data::Slide::Element::DataLink link;
  ASSERT_TRUE(link.ParseFromString(Bytes({0xF8, 0x01, 0x07, 0x92, 0x02, 0x00})));
  EXPECT_EQ(link.PropertyType_case(), bh::data::Slide::Element::DataLink::kTimecodeStatus);
}

TEST(SchemaRuntime, CopiedGeneratedClassesKeepUnknownFieldsToo) {
  bh::data::Font font;
  ASSERT_TRUE(font.ParseFromString(Bytes({0x0A, 0x01, 'A', 0x38, 0x01})));
  bh::data::Font copy(font);
  EXPECT_EQ(Hex(copy.SerializeAsString()), "0A 01 41 38 01");
  copy.CopyFrom(copy);
  EXPECT_EQ(Hex(copy.SerializeAsString()), "0A 01 41 38 01");
}

struct OneofCase {
  const char* what;
  std::function<std::string()> write;  // the message with the empty member selected
  std::function<bool(const std::string&)> reads_back_selected;
  std::string type;
  const char* file;
  std::string written;
  const char* decoded;  // protoc's text of the member
};

template <typename M>
OneofCase Selected(const char* what, void (*select)(M&), bool (*selected)(const M&), const char* file,
                   std::string written, const char* decoded) {
  return {what,
          [select] {
            M message;
            select(message);
            return message.SerializeAsString();
          },
          [selected](const std::string& wire) {
            M message;
            return message.ParseFromString(wire) && selected(message);
          },
          M::descriptor()->full_name(),
          file,
          std::move(written),
          decoded};
}

TEST(SchemaRuntime, ASelectedEmptyOneofMemberIsWritten) {
  using namespace bh::data;
  const std::vector<OneofCase> cases = {
      Selected<ControlTransport>(
          "transport command without settings", [](ControlTransport& m) { m.mutable_play(); },
          [](const ControlTransport& m) { return m.has_play(); }, "tavCore.proto", Bytes({0x0A, 0x00}),
          "play {\n}\n"),
      Selected<SendDataResponse>(
          "envelope marker event", [](SendDataResponse& m) { m.mutable_hide_message(); },
          [](const SendDataResponse& m) { return m.MessageType_case() == SendDataResponse::kHideMessage; },
          "tavCore.proto", Bytes({0x72, 0x00}), "hide_message {\n}\n"),
      Selected<Graphics::BackgroundEffect>(
          "background invert", [](Graphics::BackgroundEffect& m) { m.mutable_backgroundinvert(); },
          [](const Graphics::BackgroundEffect& m) { return m.has_backgroundinvert(); }, "graphicsData.proto",
          Bytes({0x1A, 0x00}), "backgroundInvert {\n}\n"),
      Selected<NetworkIdentifier::IndexOrName>(
          "path component at index 0", [](NetworkIdentifier::IndexOrName& m) { m.set_index(0); },
          [](const NetworkIdentifier::IndexOrName& m) { return m.has_index(); }, "tavCore.proto",
          Bytes({0x08, 0x00}), "index: 0\n"),
      Selected<Presentation>(
          "slide show duration of 0", [](Presentation& m) { m.set_slide_show_duration(0.0); },
          [](const Presentation& m) { return m.has_slide_show_duration(); }, "presentation.proto",
          Bytes({0xA1, 0x01, 0, 0, 0, 0, 0, 0, 0, 0}), "slide_show_duration: 0\n"),
      Selected<Media>(
          "video media without settings", [](Media& m) { m.mutable_video(); },
          [](const Media& m) { return m.TypeProperties_case() == Media::kVideo; }, "graphicsData.proto",
          Bytes({0x32, 0x00}), "video {\n}\n"),
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string wire = c.write();
    EXPECT_EQ(Hex(wire), Hex(c.written));
    EXPECT_TRUE(c.reads_back_selected(wire));
    EXPECT_EQ(ProtocDecode(c.type, c.file, wire), c.decoded);
  }
  // Without a member nothing is written and nothing reads as selected.
  bh::data::ControlTransport none;
  EXPECT_EQ(none.SerializeAsString(), "");
  EXPECT_EQ(none.ControlType_case(), bh::data::ControlTransport::CONTROLTYPE_NOT_SET);
}

TEST(SchemaRuntime, OpenEnumsKeepNumbersTheyDoNotDeclare) {
  bh::data::HotKey key;
  ASSERT_TRUE(key.ParseFromString(Bytes({0x08, 0x76})));  // 118, one past KEY_CODE_JIS_KANA
  EXPECT_EQ(static_cast<int>(key.code()), 118);
  EXPECT_EQ(Hex(key.SerializeAsString()), "08 76");
}

TEST(SchemaRuntime, MergingZeroScalarsLeavesTheTargetsValues) {
  bh::data::Color target;
  target.set_red(1);
  target.set_alpha(1);
  bh::data::Color source;
  source.set_blue(1);
  target.MergeFrom(source);
  EXPECT_EQ(target.red(), 1);
  EXPECT_EQ(target.green(), 0);
  EXPECT_EQ(target.blue(), 1);
  EXPECT_EQ(target.alpha(), 1);
}

TEST(SchemaRuntime, VersionConstantsFollowTheProtobufInUse) {
  EXPECT_EQ(kSchemaHeaderVersion, GOOGLE_PROTOBUF_VERSION);
  EXPECT_LE(kSchemaMinRuntimeVersion, kSchemaHeaderVersion);
  VerifySchemaRuntimeVersion();  // returns only when the linked runtime accepts them
}

TEST(SchemaRuntime, JsonPrintsZeroValuesEnumNamesAndSchemaFieldNames) {
  const auto options = AnalyticsJsonOptions();
  EXPECT_FALSE(options.add_whitespace);
  EXPECT_TRUE(options.always_print_primitive_fields);
  EXPECT_FALSE(options.always_print_enums_as_ints);
  EXPECT_TRUE(options.preserve_proto_field_names);

  bh::data::TimerRuntimeState state;
  state.set_timer_name("Walk-in");
  std::string json;
  ASSERT_TRUE(PrintJson(state, json));
  EXPECT_EQ(json,
            "{\"timer_name\":\"Walk-in\",\"is_running\":false,\"has_overrun\":false,\"state\":\"PREROLLING\","
            "\"current_time\":0,\"has_started\":false}");

  bh::data::TriggerTransferRenderState::MediaState media;
  media.set_is_playing(true);
  ASSERT_TRUE(PrintJson(media, json));
  EXPECT_EQ(json,
            "{\"is_playing\":true,\"is_looping\":false,\"current_time\":0,\"time_remaining\":0,"
            "\"playlist_name\":\"\",\"markers\":[]}");

  // A camel-case schema name stays as written, and an undeclared enum number prints as a number.
  bh::data::AudioInputSettings inputs;
  inputs.set_transitiontime(0.5);
  ASSERT_TRUE(PrintJson(inputs, json));
  EXPECT_EQ(json, "{\"inputs\":[],\"transitionTime\":0.5}");
  state.set_state(static_cast<bh::data::TimerRuntimeState::ResourceState>(9));
  ASSERT_TRUE(PrintJson(state, json));
  EXPECT_NE(json.find("\"state\":9"), std::string::npos) << json;
}

}  // namespace
}  // namespace tav
