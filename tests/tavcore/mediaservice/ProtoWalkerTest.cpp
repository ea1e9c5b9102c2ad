#include "tavcore/mediaservice/ProtoWalker.h"

#include "application_start.pb.h"
#include "media.pb.h"
#include "playlist.pb.h"

#include "tavcore/schema/WireBytes.h"

#include <google/protobuf/text_format.h>
#include <gtest/gtest.h>

namespace media::decode {
namespace {

std::string bytes(const std::string& hex) { return tavtest::FromHex(hex); }

std::optional<std::string> run(google::protobuf::Message& message, const std::string& data) {
  return decode(message, reinterpret_cast<const std::uint8_t*>(data.data()), data.size());
}

const std::string kPrefix = "failed to decode Protobuf message: ";

TEST(ProtoWalker, RequestEnvelopeFaultsNameTheirPlace) {
  struct Row {
    const char* hex;
    std::string text;
  };
  const Row rows[] = {
      {"12 02 08 01", "GetMediaReference.uuid: RequestEnvelope.request: invalid wire type: Varint (expected LengthDelimited)"},
      {"10 01", "RequestEnvelope.request: invalid wire type: Varint (expected LengthDelimited)"},
      {"00", "invalid tag value: 0"},
      {"0E", "invalid wire type value: 6"},
      {"80 80 80 80 80 01", "invalid key value: 34359738368"},
      {"FF FF FF FF FF FF FF FF FF FF 01", "invalid varint"},
      {"12", "RequestEnvelope.request: invalid varint"},
      {"12 05 0A 01 61", "RequestEnvelope.request: buffer underflow"},
      {"12 02 0A 05 61 61 61 61 61", "RequestEnvelope.request: delimited length exceeded"},
      {"12 03 0A 01 FF", "GetMediaReference.uuid: RequestEnvelope.request: invalid string value: data is not UTF-8 encoded"},
      {"12 04 0A 02 C0 AF", "GetMediaReference.uuid: RequestEnvelope.request: invalid string value: data is not UTF-8 encoded"},
      {"4C", "unexpected end group tag"},
      {"4B 54", "unexpected end group tag"},  // a group closed by another field's end
      {"42 01 08", "Ping.id: RequestEnvelope.request: invalid varint"},
  };
  for (const auto& row : rows) {
    RequestEnvelope envelope;
    auto fault = run(envelope, bytes(row.hex));
    ASSERT_TRUE(fault) << row.hex;
    EXPECT_EQ(*fault, kPrefix + row.text) << row.hex;
  }
}

TEST(ProtoWalker, ValidEnvelopesReadAsProtocReadsThem) {
  struct Row {
    const char* hex;
    const char* text;  // our reading, unknown fields gone
  };
  const Row rows[] = {
      {"", ""},
      {"42 02 08 07", "ping {\n  id: 7\n}\n"},
      {"48 05 42 02 08 07", "ping {\n  id: 7\n}\n"},                       // field 9 skipped
      {"4B 08 01 4C 42 00", "ping {\n}\n"},                                  // a group skipped whole
      {"12 03 0A 01 61 3A 03 0A 01 62", "trigger_media_reference {\n  uuid: \"b\"\n}\n"},
      {"3A 03 0A 01 61 3A 03 0A 01 62", "trigger_media_reference {\n  uuid: \"a\"\n  uuid: \"b\"\n}\n"},
      {"12 03 0A 01 61 12 03 0A 01 62", "get_media_reference {\n  uuid: \"b\"\n}\n"},
      {"12 05 0A 03 E2 82 AC", "get_media_reference {\n  uuid: \"\\342\\202\\254\"\n}\n"},
  };
  for (const auto& row : rows) {
    RequestEnvelope envelope;
    auto data = bytes(row.hex);
    EXPECT_EQ(run(envelope, data), std::nullopt) << row.hex;
    EXPECT_EQ(envelope.DebugString(), row.text) << row.hex;
    tavtest::ScratchDir scratch;
    auto theirs = tavtest::ProtocDecode(*envelope.GetDescriptor(), data, scratch);
    std::string ours;
    google::protobuf::TextFormat::PrintToString(envelope, &ours);
    // protoc shows skipped fields by number; everything else reads alike.
    if (std::string(row.hex).find("48 05") == std::string::npos && std::string(row.hex).find("4B") == std::string::npos) {
      EXPECT_EQ(theirs, ours) << row.hex;
    } else {
      EXPECT_NE(theirs.find("9"), std::string::npos) << theirs;
      EXPECT_NE(theirs.find("ping {"), std::string::npos) << theirs;
    }
  }
}

TEST(ProtoWalker, StartParametersNameNestedPlaces) {
  ApplicationStartParams params;
  auto fault = run(params, bytes("12 02 22 00"));
  ASSERT_TRUE(fault);
  EXPECT_EQ(*fault, kPrefix +
                        "CreationOption.timeout: ApplicationStartParams.media: invalid wire type: LengthDelimited "
                        "(expected Varint)");
  fault = run(params, bytes("12 03 0A 01 80"));
  ASSERT_TRUE(fault);
  EXPECT_EQ(*fault, kPrefix + "CreationOption.show_directory: ApplicationStartParams.media: invalid string value: "
                              "data is not UTF-8 encoded");
  EXPECT_EQ(run(params, bytes("0A 00 12 00")), std::nullopt);
  EXPECT_TRUE(params.has_application() && params.has_media() && params.media().socket_case() == 0);
}

// Nesting: 100 levels below the top are read, the 101st is refused.
TEST(ProtoWalker, NestingLimitHoldsWithBothNeighbours) {
  // The host's requests do not nest that deep: a schema message that holds itself does.
  const google::protobuf::Descriptor* recursive = bh::data::Playlist::descriptor();
  const google::protobuf::FieldDescriptor* self = nullptr;
  for (int i = 0; i < recursive->field_count(); ++i) {
    if (recursive->field(i)->message_type() == recursive) self = recursive->field(i);
  }
  ASSERT_NE(self, nullptr);
  auto nest = [&](int levels) {
    std::string data;
    for (int i = 0; i < levels; ++i) {
      std::string wrapped;
      std::uint32_t key = static_cast<std::uint32_t>(self->number()) << 3 | 2;
      for (std::uint64_t v : {static_cast<std::uint64_t>(key), static_cast<std::uint64_t>(data.size())}) {
        do {
          wrapped.push_back(static_cast<char>((v & 0x7F) | (v > 0x7F ? 0x80 : 0)));
          v >>= 7;
        } while (v);
      }
      data = wrapped + data;
    }
    return data;
  };
  for (int levels : {99, 100, 101}) {
    auto data = nest(levels);
    auto fault = validate(*recursive, reinterpret_cast<const std::uint8_t*>(data.data()), data.size());
    if (levels <= 100) {
      EXPECT_EQ(fault, std::nullopt) << levels;
    } else {
      ASSERT_TRUE(fault);
      EXPECT_TRUE(fault->ends_with(": recursion limit reached")) << *fault;
    }
  }
}

}  // namespace
}  // namespace media::decode
