#include "tavcore/mediaservice/MediaErrors.h"

#include "media.pb.h"

#include <gtest/gtest.h>

#include <cerrno>

namespace media {
namespace {

using helper::common::ErrorCode;
using E = client::Error;

transport::Error handshake(version::Error error) { return {transport::Error::Handshake{std::move(error)}}; }

TEST(MediaErrors, EachKindAnswersItsCodeAndDescription) {
  helper::common::RequestError passed;
  passed.set_code(helper::common::CANT_CREATE_META_FOLDER);
  passed.set_description("disk full");
  UuidError badChar{UuidError::Kind::Char, U'z', 3};
  UuidError groupLen{UuidError::Kind::GroupLength, 0, 9, 3, 0, 2, 4};
  version::Version v100{1, 0, 0}, v120{1, 2, 0};

  struct Row {
    E error;
    int code;
    std::string description;
    std::string display;
  };
  const Row rows[] = {
      {{E::Call{{capi::Error::NullPointerParam{}}}}, 400, "Call error: Null pointer param",
       "BH Call error: Null pointer param"},
      {{E::Call{{capi::Error::NullPointerCallee{}}}}, 400, "Call error: Null pointer object",
       "BH Call error: Null pointer object"},
      {{E::Call{{capi::Error::DecodeError{"failed to decode Protobuf message: invalid tag value: 0"}}}}, 400,
       "Call error: Protobuf decode error: failed to decode Protobuf message: invalid tag value: 0",
       "BH Call error: Protobuf decode error: failed to decode Protobuf message: invalid tag value: 0"},
      {{E::Call{{capi::Error::Panic{"boom"}}}}, 400, "Call error: Panic occured outside of the boundaries: boom",
       "BH Call error: Panic occured outside of the boundaries: boom"},
      {{E::EmptyEnvelope{}}, 400, "Empty request envelope", "No request was supplied in the envelope"},
      {{E::UnexpectedResponse{"Pong", "Start(StartResponse)"}}, 300,
       "Expected response 'Pong', but got: Start(StartResponse)",
       "Expected response 'Pong', but received: Start(StartResponse)"},
      {{E::DeadActor{}}, 300, "Dead actor in service", "Dead actor"},
      {{E::Transport{{transport::Error::Io{pipe::IoError::fromErrno(ENOENT)}}}}, 300,
       "IO error: No such file or directory (os error 2)",
       "Transport error IO(\"No such file or directory (os error 2)\")"},
      {{E::Transport{{transport::Error::Pipe{{pipe::IoError::Kind::InvalidData, 0,
                                               "invalid named pipe path: path too long"}}}}},
       300, "Can't open socket: IOError invalid named pipe path: path too long",
       "Transport error Pipe(\"IOError invalid named pipe path: path too long\")"},
      {{E::Transport{handshake({version::Error::InvalidVersion{v100, {2, 0, 0}}})}}, 302,
       "Version mismatch. Requested: Version { 1.0.0 }; latest available: Version { 2.0.0 }",
       "Transport error Handshake(\"Invalid version Version { 1.0.0 }, latest available Version { 2.0.0 }\")"},
      {{E::Transport{handshake({version::Error::InvalidCommand{version::Command::Ack, v120}})}}, 301,
       "Error occured during handshake: Invalid command VerAck (mmvac: [109, 109, 118, 97, 99]), expected VER "
       "('mmver') command Version { 1.2.0 }",
       ""},
      {{E::Transport{handshake({version::Error::VersionRead{{std::array<std::uint8_t, 5>{1, 2, 3, 4, 5}}}})}}, 301,
       "Error occured during handshake: Version error: Invalid command: [1, 2, 3, 4, 5]", ""},
      {{E::Transport{handshake({version::Error::VersionRead{{pipe::IoError{pipe::IoError::Kind::UnexpectedEof, 0,
                                                                            "early eof"}}}})}},
       301, "Error occured during handshake: Version error: IO error: early eof", ""},
      {{E::Transport{{transport::Error::Reunite{}}}}, 300, "Technical problem reuniting stream pair",
       "Transport error Reunite"},
      {{E::Proto{{convert::Error::EmptyRequiredField{"MediaReference", "uuid"}}}}, 300,
       "Received invalid protobuf from MM: Field uuid is required, but is empty in MediaReference",
       "Media manager request error EmptyRequiredField { strct: \"MediaReference\", field: \"uuid\" }"},
      {{E::Proto{{convert::Error::MissingResponseHeader{}}}}, 300,
       "Received invalid protobuf from MM: Missing Response Header", "Media manager request error MissingResponseHeader"},
      {{E::Proto{{convert::Error::BadResponseUuid{}}}}, 300, "Received invalid protobuf from MM: Bad Uuid in Response",
       "Media manager request error BadResponseUuid"},
      {{E::Request{passed}}, 202, "disk full",
       "Media manager request error RequestError { code: CantCreateMetaFolder, description: \"disk full\" }"},
      {{E::InvalidUuid{badChar}}, 401,
       "Invalid UUID: invalid character: expected an optional prefix of `urn:uuid:` followed by [0-9a-fA-F-], found "
       "`z` at 3",
       "Can't parse uuid Error(Char { character: 'z', index: 3 })"},
      {{E::InvalidUuid{groupLen}}, 401, "Invalid UUID: invalid group length in group 2: expected 4, found 3",
       "Can't parse uuid Error(GroupLength { group: 2, len: 3, index: 9 })"},
      {{E::InvalidUuid{{UuidError::Kind::GroupCount, 0, 0, 0, 3}}}, 401,
       "Invalid UUID: invalid group count: expected 5, found 3", ""},
      {{E::InvalidUuid{{UuidError::Kind::SimpleLength, 0, 0, 31}}}, 401,
       "Invalid UUID: invalid length: expected length 32 for simple format, found 31", ""},
      {{E::InvalidUuid{{UuidError::Kind::ByteLength, 0, 0, 15}}}, 401,
       "Invalid UUID: invalid length: expected 16 bytes, found 15", ""},
      {{E::InvalidUuid{{UuidError::Kind::InvalidUtf8}}}, 401, "Invalid UUID: non-UTF8 input", ""},
      {{E::InvalidUuid{{UuidError::Kind::Nil}}}, 401, "Invalid UUID: the UUID is nil", ""},
      {{E::InvalidUuid{{UuidError::Kind::Other}}}, 401, "Invalid UUID: failed to parse a UUID", ""},
  };
  for (const Row& row : rows) {
    auto answer = makeResponse(row.error);
    EXPECT_EQ(answer.code(), row.code) << row.description;
    EXPECT_EQ(answer.description(), row.description);
    if (!row.display.empty()) {
      EXPECT_EQ(row.error.display(), row.display);
    }
  }
  EXPECT_EQ(capi::Error{capi::Error::RuntimeError{"x"}}.display().size(), 19u);
}

TEST(MediaErrors, EmptyEnvelopeAnswerHasTheWireBytesHostsExpect) {
  media::ResponseEnvelope envelope;
  *envelope.mutable_error() = makeResponse({E::EmptyEnvelope{}});
  std::string bytes = envelope.SerializeAsString();
  std::string expected = "\x12\x1B\x08\x90\x03\x12\x16"
                         "Empty request envelope";
  EXPECT_EQ(bytes, expected);
}

TEST(MediaErrors, CodeNamesAndStructuralForms) {
  struct Row { int code; std::string name, structural; };
  for (const Row& row : {Row{0, "UNKNOWN", "Unknown"}, Row{201, "CANT_CREATE_MEDIA_FOLDER", "CantCreateMediaFolder"},
                         Row{303, "SERVICE_CANT_SEND_REQUEST", "ServiceCantSendRequest"},
                         Row{304, "SERVICE_MISSING_RESPONSE", "ServiceMissingResponse"}, Row{403, "", "403"}}) {
    EXPECT_EQ(codeName(row.code), row.name);
    EXPECT_EQ(codeStructural(row.code), row.structural);
  }
  auto missing = errorFromCode(helper::common::SERVICE_MISSING_RESPONSE);
  EXPECT_EQ(missing.code(), 304);
  EXPECT_EQ(missing.description(), "SERVICE_MISSING_RESPONSE");
  EXPECT_EQ(quoted("a\"b\\c\n"), "\"a\\\"b\\\\c\\n\"");
}

TEST(MediaErrors, VersionAndCommandTexts) {
  version::Version v{1, 0, 0};
  EXPECT_EQ(v.display(), "Version { 1.0.0 }");
  EXPECT_EQ(v.structural(), "Version { major: 1, minor: 0, patch: 0 }");
  EXPECT_EQ(version::commandDisplay(version::Command::Ver), "Ver (mmver: [109, 109, 118, 101, 114])");
  EXPECT_EQ(version::commandDisplay(version::Command::Ack), "VerAck (mmvac: [109, 109, 118, 97, 99])");
  EXPECT_EQ(version::commandDisplay(version::Command::Nack), "VerNack (mmvna: [109, 109, 118, 110, 97])");
}

}  // namespace
}  // namespace media
