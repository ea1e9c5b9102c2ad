// The envelopes of the network API, the link protocol, the media service and analytics: every
// member of every oneof filled in turn, through the binary form and through the JSON form the
// analytics records use; and one type of every schema package living in this one process.
#include <google/protobuf/descriptor.h>
#include <google/protobuf/message.h>
#include <google/protobuf/util/json_util.h>
#include <google/protobuf/util/message_differencer.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <regex>
#include <set>
#include <string>

#include "analyticsApi.pb.h"
#include "analyticsCreate.pb.h"
#include "analyticsEdit.pb.h"
#include "analyticsEvent.pb.h"
#include "analyticsImport.pb.h"
#include "analyticsMediaManagement.pb.h"
#include "analyticsMultiTracks.pb.h"
#include "analyticsPlaybackMarker.pb.h"
#include "analyticsStartup.pb.h"
#include "analyticsSync.pb.h"
#include "analyticsTavContent.pb.h"
#include "analyticsTimecode.pb.h"
#include "analyticsTimeline.pb.h"
#include "analyticsTrackedEvents.pb.h"
#include "analyticsTrigger.pb.h"
#include "analyticsTriggerCue.pb.h"
#include "analyticsTriggerMedia.pb.h"
#include "analyticsUI.pb.h"
#include "application.pb.h"
#include "application_start.pb.h"
#include "bhlog.pb.h"
#include "helper_common.pb.h"
#include "helper_workspace.pb.h"
#include "media.pb.h"
#include "tavApi.pb.h"
#include "tavApiV1.pb.h"
#include "tavcore/runtime/ProtoSupport.h"

namespace {

namespace pb = google::protobuf;

// Deep enough to reach the records inside every family answer; recursive types stop here.
constexpr int kMaxDepth = 7;

// Fills every field with a value that is not its default. In each oneof the member at position
// `turn` (modulo the member count) is the one set, so running turns 0..N-1 sets every member once.
void Populate(pb::Message& message, size_t turn, int depth) {
  const pb::Descriptor* type = message.GetDescriptor();
  const pb::Reflection* reflection = message.GetReflection();
  for (int i = 0; i < type->field_count(); ++i) {
    const pb::FieldDescriptor* field = type->field(i);
    const pb::OneofDescriptor* oneof = field->real_containing_oneof();
    if (oneof && oneof->field(static_cast<int>(turn % oneof->field_count())) != field) continue;
    const int count = field->is_repeated() ? 2 : 1;
    for (int k = 0; k < count; ++k) {
      const auto n = static_cast<int32_t>(depth * 10 + k + 1);
      const bool add = field->is_repeated();
      switch (field->cpp_type()) {
        case pb::FieldDescriptor::CPPTYPE_INT32:
          add ? reflection->AddInt32(&message, field, -n) : reflection->SetInt32(&message, field, -n);
          break;
        case pb::FieldDescriptor::CPPTYPE_INT64:
          add ? reflection->AddInt64(&message, field, -n) : reflection->SetInt64(&message, field, -n);
          break;
        case pb::FieldDescriptor::CPPTYPE_UINT32:
          add ? reflection->AddUInt32(&message, field, n) : reflection->SetUInt32(&message, field, n);
          break;
        case pb::FieldDescriptor::CPPTYPE_UINT64:
          add ? reflection->AddUInt64(&message, field, n) : reflection->SetUInt64(&message, field, n);
          break;
        case pb::FieldDescriptor::CPPTYPE_DOUBLE:
          add ? reflection->AddDouble(&message, field, n + 0.5) : reflection->SetDouble(&message, field, n + 0.5);
          break;
        case pb::FieldDescriptor::CPPTYPE_FLOAT:
          add ? reflection->AddFloat(&message, field, n + 0.25f) : reflection->SetFloat(&message, field, n + 0.25f);
          break;
        case pb::FieldDescriptor::CPPTYPE_BOOL:
          add ? reflection->AddBool(&message, field, true) : reflection->SetBool(&message, field, true);
          break;
        case pb::FieldDescriptor::CPPTYPE_ENUM: {
          const pb::EnumDescriptor* values = field->enum_type();
          const int number = values->value((n + static_cast<int>(turn)) % values->value_count())->number();
          add ? reflection->AddEnumValue(&message, field, number) : reflection->SetEnumValue(&message, field, number);
          break;
        }
        case pb::FieldDescriptor::CPPTYPE_STRING: {
          std::string value = field->type() == pb::FieldDescriptor::TYPE_BYTES ? std::string("\xFF\x00\x01", 3)
                                                                               : "\xC3\xA9t\xC3\xA9 " + std::to_string(n);
          add ? reflection->AddString(&message, field, value) : reflection->SetString(&message, field, value);
          break;
        }
        case pb::FieldDescriptor::CPPTYPE_MESSAGE: {
          if (depth >= kMaxDepth) break;
          pb::Message* child = add ? reflection->AddMessage(&message, field) : reflection->MutableMessage(&message, field);
          Populate(*child, turn, depth + 1);
          break;
        }
      }
    }
  }
}

// The largest oneof under a type, so that enough turns reach every member.
size_t LargestOneof(const pb::Descriptor* type, std::set<const pb::Descriptor*>& seen) {
  if (!seen.insert(type).second) return 1;
  size_t largest = 1;
  for (int i = 0; i < type->oneof_decl_count(); ++i)
    largest = std::max<size_t>(largest, static_cast<size_t>(type->oneof_decl(i)->field_count()));
  for (int i = 0; i < type->field_count(); ++i)
    if (type->field(i)->message_type()) largest = std::max(largest, LargestOneof(type->field(i)->message_type(), seen));
  return largest;
}

void ExpectRoundTrips(const pb::Message& prototype) {
  std::set<const pb::Descriptor*> seen;
  const size_t turns = LargestOneof(prototype.GetDescriptor(), seen);
  for (size_t turn = 0; turn < turns; ++turn) {
    SCOPED_TRACE(prototype.GetDescriptor()->full_name() + " turn " + std::to_string(turn));
    std::unique_ptr<pb::Message> full(prototype.New());
    Populate(*full, turn, 0);

    std::unique_ptr<pb::Message> parsed(prototype.New());
    ASSERT_TRUE(parsed->ParseFromString(full->SerializeAsString()));
    EXPECT_TRUE(pb::util::MessageDifferencer::Equals(*parsed, *full));

    std::string json;
    ASSERT_TRUE(tav::PrintJson(*full, json));
    std::unique_ptr<pb::Message> from_json(prototype.New());
    const auto status = pb::util::JsonStringToMessage(json, from_json.get());
    ASSERT_TRUE(status.ok()) << status.ToString() << "\n" << json.substr(0, 2000);
    EXPECT_TRUE(pb::util::MessageDifferencer::Equals(*from_json, *full)) << json.substr(0, 2000);
  }
}

TEST(NetworkSchemaEnvelopes, EveryEnvelopeSurvivesBinaryAndJson) {
  ExpectRoundTrips(bh::data::NetworkAPI_v1());
  ExpectRoundTrips(bh::data::TavApiIn());
  ExpectRoundTrips(bh::data::TavApiOut());
  ExpectRoundTrips(bh::data::NetworkAPI());
  ExpectRoundTrips(helper::workspace::ClientMessage());
  ExpectRoundTrips(helper::workspace::ServerMessage());
  ExpectRoundTrips(media::RequestEnvelope());
  ExpectRoundTrips(media::ResponseEnvelope());
  ExpectRoundTrips(media::Notification());
  ExpectRoundTrips(bh::analytics::Event());
}

TEST(NetworkSchemaEnvelopes, TheAnalyticsEventNamesEveryMemberByItsField) {
  // The member's field name becomes the record's name, so these spellings are part of the contract.
  bh::analytics::Event event;
  event.mutable_ui_welcome_knowlegdebase();
  EXPECT_EQ(event.GetDescriptor()->FindFieldByNumber(event.Interaction_case())->name(), "ui_welcome_knowlegdeBase");
  // Two members share one message type each.
  EXPECT_EQ(event.GetDescriptor()->FindFieldByNumber(121)->message_type(),
            event.GetDescriptor()->FindFieldByNumber(123)->message_type());
  EXPECT_EQ(event.GetDescriptor()->FindFieldByNumber(122)->message_type(),
            event.GetDescriptor()->FindFieldByNumber(124)->message_type());
  EXPECT_EQ(bh::analytics::import::SongSelect::descriptor()->file()->package(), "bh.analytics.import");
}

// One generated type of every package, used by its C++ name, all registered in this one process.
TEST(NetworkSchemaEnvelopes, OneTypeOfEveryPackageLivesInOneProcess) {
  const pb::Descriptor* touched[] = {
      bh::data::TavApiIn::descriptor(),
      bh::analytics::Event::descriptor(),
      bh::analytics::api::MessageReceived::descriptor(),
      bh::analytics::create::Presentation::descriptor(),
      bh::analytics::edit::Presentation::descriptor(),
      bh::analytics::import::SongSelect::descriptor(),
      bh::analytics::mediamanagement::InstallationComplete::descriptor(),
      bh::analytics::multitracks::Import::descriptor(),
      bh::analytics::playbackmarker::CreateMarker::descriptor(),
      bh::analytics::startup::Looks::descriptor(),
      bh::analytics::sync::Local::descriptor(),
      bh::analytics::tavcontent::Download::descriptor(),
      bh::analytics::timecode::Startup::descriptor(),
      bh::analytics::timeline::Action::descriptor(),
      bh::analytics::trackedevents::GenericEvent::descriptor(),
      bh::analytics::trigger::ActionMacro::descriptor(),
      bh::analytics::trigger::cue::Slide::descriptor(),
      bh::analytics::trigger::media::BeamwayVideo::descriptor(),
      bh::analytics::ui::QuickSearchShown::descriptor(),
      helper::common::MediaReference::descriptor(),
      helper::workspace::ServerMessage::descriptor(),
      media::Notification::descriptor(),
      application::proto::ApplicationError::descriptor(),
      bhlog::LogRecord::descriptor(),
  };
  std::set<std::string> packages;
  for (const pb::Descriptor* type : touched) {
    ASSERT_EQ(pb::DescriptorPool::generated_pool()->FindMessageTypeByName(type->full_name()), type);
    packages.insert(type->file()->package());
  }

  // Every package the schema folder declares is among them.
  const std::regex package_line(R"(^package ([\w.]+);)");
  std::set<std::string> declared;
  for (const auto& entry : std::filesystem::directory_iterator(std::string(TAV_SOURCE_DIR) + "/proto")) {
    if (entry.path().extension() != ".proto") continue;
    std::ifstream in(entry.path());
    for (std::string line; std::getline(in, line);) {
      std::smatch match;
      if (std::regex_search(line, match, package_line)) declared.insert(match[1]);
    }
  }
  EXPECT_EQ(packages, declared);
}

}  // namespace
