#pragma once

#include "tavcore/mediaservice/PacketFraming.h"

#include "helper_common.pb.h"

#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <variant>

// The failure vocabulary of the media service. Every failure is a value handed back to the caller, never
// thrown across a task; each kind has one display text (logs) and one answer for the host.
namespace media {

// Upper-case name of a code ("SERVICE_MISSING_RESPONSE"), empty for a number without a name.
std::string codeName(std::int32_t code);
// Mixed-case name ("ServiceMissingResponse"), or the number when the code has no name.
std::string codeStructural(std::int32_t code);
// A text in double quotes with backslash escapes.
std::string quoted(const std::string& text);

// Faults of the UUID parser.
struct UuidError {
  enum class Kind { Char, SimpleLength, ByteLength, GroupCount, GroupLength, InvalidUtf8, Nil, Other };
  Kind kind = Kind::Other;
  char32_t character = 0;
  std::size_t index = 0;  // Char, GroupLength
  std::size_t len = 0;    // SimpleLength, ByteLength, GroupLength
  std::size_t count = 0;  // GroupCount
  std::size_t group = 0;  // GroupLength
  std::size_t expected = 0;  // GroupLength: the length the group should have had
  std::string text() const;
  std::string structural() const;
};

namespace version {

struct Version {
  std::uint8_t major = 0, minor = 0, patch = 0;
  std::string display() const;     // Version { 1.0.0 }
  std::string structural() const;  // Version { major: 1, minor: 0, patch: 0 }
  friend bool operator==(const Version&, const Version&) = default;
};

enum class Command { Ver, Ack, Nack };
const std::array<std::uint8_t, 5>& commandWord(Command command);
std::string commandDisplay(Command command);

// Reading a command word failed: the pipe failed, or five bytes matched no word.
struct ReadCommandError {
  std::variant<pipe::IoError, std::array<std::uint8_t, 5>> failure;
  std::string display() const;
};

struct Error {
  struct VersionRead { ReadCommandError error; };
  struct InvalidCommand { Command command; Version version; };
  struct InvalidVersion { Version requested; Version latest; };
  std::variant<VersionRead, InvalidCommand, InvalidVersion> kind;
  std::string display() const;
};

}  // namespace version

namespace transport {
struct Error {
  struct Io { pipe::IoError error; };
  struct Pipe { pipe::IoError error; };  // the socket name could not become a socket path
  struct Handshake { version::Error error; };
  struct Reunite {};
  std::variant<Io, Pipe, Handshake, Reunite> kind;
  std::string structural() const;
};
}  // namespace transport

namespace convert {
struct Error {
  struct EmptyRequiredField { std::string strct, field; };
  struct MissingResponseHeader {};
  struct BadResponseUuid {};
  std::variant<EmptyRequiredField, MissingResponseHeader, BadResponseUuid> kind;
  std::string display() const;
  std::string structural() const;
};
}  // namespace convert

// Failures at the exported call boundary, before a request reaches the service.
namespace capi {
struct Error {
  struct DecodeError { std::string decoderText; };
  struct RuntimeError { std::string cause; };
  struct NullPointerParam {};
  struct NullPointerCallee {};
  struct Panic { std::string text; };
  std::variant<DecodeError, RuntimeError, NullPointerParam, NullPointerCallee, Panic> kind;
  std::string display() const;
};
}  // namespace capi

namespace client {
struct Error {
  struct Call { capi::Error error; };
  struct EmptyEnvelope {};
  // `received` is the structural form of the answer that came instead.
  struct UnexpectedResponse { std::string expected, received; };
  struct DeadActor {};
  struct Transport { transport::Error error; };
  struct Proto { convert::Error error; };
  struct Request { helper::common::RequestError error; };
  struct InvalidUuid { UuidError error; };
  std::variant<Call, EmptyEnvelope, UnexpectedResponse, DeadActor, Transport, Proto, Request, InvalidUuid> kind;
  std::string display() const;
};
}  // namespace client

// The code and description the host receives for a failed invoke.
helper::common::RequestError makeResponse(const client::Error& error);
// An error made from a code alone carries the code's name as its description.
helper::common::RequestError errorFromCode(helper::common::ErrorCode code);

}  // namespace media
