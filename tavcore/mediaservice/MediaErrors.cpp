#include "tavcore/mediaservice/MediaErrors.h"

#include <cstdio>

namespace media {

template <class... F>
struct Overload : F... {
  using F::operator()...;
};
template <class... F>
Overload(F...) -> Overload<F...>;

std::string codeName(std::int32_t code) {
  if (!helper::common::ErrorCode_IsValid(code)) return {};
  return helper::common::ErrorCode_Name(static_cast<helper::common::ErrorCode>(code));
}

std::string codeStructural(std::int32_t code) {
  std::string name = codeName(code);
  if (name.empty()) return std::to_string(code);
  std::string mixed;
  bool upper = true;
  for (char c : name) {
    if (c == '_') {
      upper = true;
      continue;
    }
    mixed += upper ? c : static_cast<char>(c - 'A' + 'a');
    upper = false;
  }
  return mixed;
}

std::string quoted(const std::string& text) {
  std::string out = "\"";
  for (unsigned char c : text) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c < 0x20 || c == 0x7f) {
          char buf[12];
          std::snprintf(buf, sizeof buf, "\\u{%x}", c);
          out += buf;
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  return out + "\"";
}

namespace {

std::string utf8(char32_t c) {
  std::string out;
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
  return out;
}

template <std::size_t N>
std::string byteList(const std::array<std::uint8_t, N>& bytes) {
  std::string out = "[";
  for (std::size_t i = 0; i < N; ++i) out += (i ? ", " : "") + std::to_string(bytes[i]);
  return out + "]";
}

}  // namespace

std::string UuidError::text() const {
  switch (kind) {
    case Kind::Char:
      return "invalid character: expected an optional prefix of `urn:uuid:` followed by [0-9a-fA-F-], found `" +
             utf8(character) + "` at " + std::to_string(index);
    case Kind::GroupCount: return "invalid group count: expected 5, found " + std::to_string(count);
    case Kind::GroupLength:
      return "invalid group length in group " + std::to_string(group) + ": expected " + std::to_string(expected) +
             ", found " + std::to_string(len);
    case Kind::SimpleLength:
      return "invalid length: expected length 32 for simple format, found " + std::to_string(len);
    case Kind::ByteLength: return "invalid length: expected 16 bytes, found " + std::to_string(len);
    case Kind::InvalidUtf8: return "non-UTF8 input";
    case Kind::Nil: return "the UUID is nil";
    case Kind::Other: break;
  }
  return "failed to parse a UUID";
}

std::string UuidError::structural() const {
  switch (kind) {
    case Kind::Char: return "Char { character: '" + utf8(character) + "', index: " + std::to_string(index) + " }";
    case Kind::SimpleLength: return "SimpleLength { len: " + std::to_string(len) + " }";
    case Kind::ByteLength: return "ByteLength { len: " + std::to_string(len) + " }";
    case Kind::GroupCount: return "GroupCount { count: " + std::to_string(count) + " }";
    case Kind::GroupLength:
      return "GroupLength { group: " + std::to_string(group) + ", len: " + std::to_string(len) +
             ", index: " + std::to_string(index) + " }";
    case Kind::InvalidUtf8: return "InvalidUTF8";
    case Kind::Nil: return "Nil";
    case Kind::Other: break;
  }
  return "Other";
}

namespace version {

std::string Version::display() const {
  return "Version { " + std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch) + " }";
}

std::string Version::structural() const {
  return "Version { major: " + std::to_string(major) + ", minor: " + std::to_string(minor) +
         ", patch: " + std::to_string(patch) + " }";
}

const std::array<std::uint8_t, 5>& commandWord(Command command) {
  static const std::array<std::uint8_t, 5> ver{'m', 'm', 'v', 'e', 'r'};
  static const std::array<std::uint8_t, 5> ack{'m', 'm', 'v', 'a', 'c'};
  static const std::array<std::uint8_t, 5> nack{'m', 'm', 'v', 'n', 'a'};
  switch (command) {
    case Command::Ver: return ver;
    case Command::Ack: return ack;
    case Command::Nack: break;
  }
  return nack;
}

std::string commandDisplay(Command command) {
  const char* name = command == Command::Ver ? "Ver (mmver: " : command == Command::Ack ? "VerAck (mmvac: "
                                                                                        : "VerNack (mmvna: ";
  return name + byteList(commandWord(command)) + ")";
}

std::string ReadCommandError::display() const {
  return std::visit(Overload{[](const pipe::IoError& e) { return "IO error: " + e.display(); },
                             [](const std::array<std::uint8_t, 5>& bytes) { return "Invalid command: " + byteList(bytes); }},
                    failure);
}

std::string Error::display() const {
  return std::visit(
      Overload{[](const VersionRead& e) { return "Version error: " + e.error.display(); },
               [](const InvalidCommand& e) {
                 return "Invalid command " + commandDisplay(e.command) + ", expected VER ('mmver') command " +
                        e.version.display();
               },
               [](const InvalidVersion& e) {
                 return "Invalid version " + e.requested.display() + ", latest available " + e.latest.display();
               }},
      kind);
}

}  // namespace version

std::string transport::Error::structural() const {
  return std::visit(Overload{[](const Io& e) { return "IO(" + quoted(e.error.display()) + ")"; },
                             [](const Pipe& e) { return "Pipe(" + quoted("IOError " + e.error.display()) + ")"; },
                             [](const Handshake& e) { return "Handshake(" + quoted(e.error.display()) + ")"; },
                             [](const Reunite&) { return std::string("Reunite"); }},
                    kind);
}

std::string convert::Error::display() const {
  return std::visit(
      Overload{[](const EmptyRequiredField& e) { return "Field " + e.field + " is required, but is empty in " + e.strct; },
               [](const MissingResponseHeader&) { return std::string("Missing Response Header"); },
               [](const BadResponseUuid&) { return std::string("Bad Uuid in Response"); }},
      kind);
}

std::string convert::Error::structural() const {
  return std::visit(Overload{[](const EmptyRequiredField& e) {
                               return "EmptyRequiredField { strct: " + quoted(e.strct) + ", field: " + quoted(e.field) +
                                      " }";
                             },
                             [](const MissingResponseHeader&) { return std::string("MissingResponseHeader"); },
                             [](const BadResponseUuid&) { return std::string("BadResponseUuid"); }},
                    kind);
}

std::string capi::Error::display() const {
  return std::visit(Overload{[](const DecodeError& e) { return "Protobuf decode error: " + e.decoderText; },
                             [](const RuntimeError&) { return std::string("Async runtime error"); },
                             [](const NullPointerParam&) { return std::string("Null pointer param"); },
                             [](const NullPointerCallee&) { return std::string("Null pointer object"); },
                             [](const Panic& e) { return "Panic occured outside of the boundaries: " + e.text; }},
                    kind);
}

namespace {
std::string requestStructural(const helper::common::RequestError& e) {
  return "RequestError { code: " + codeStructural(e.code()) + ", description: " + quoted(e.description()) + " }";
}
}  // namespace

std::string client::Error::display() const {
  return std::visit(
      Overload{[](const Call& e) { return "BH Call error: " + e.error.display(); },
               [](const EmptyEnvelope&) { return std::string("No request was supplied in the envelope"); },
               [](const UnexpectedResponse& e) {
                 return "Expected response '" + e.expected + "', but received: " + e.received;
               },
               [](const DeadActor&) { return std::string("Dead actor"); },
               [](const Transport& e) { return "Transport error " + e.error.structural(); },
               [](const Proto& e) { return "Media manager request error " + e.error.structural(); },
               [](const Request& e) { return "Media manager request error " + requestStructural(e.error); },
               [](const InvalidUuid& e) { return "Can't parse uuid Error(" + e.error.structural() + ")"; }},
      kind);
}

namespace {

helper::common::RequestError answer(std::int32_t code, std::string description) {
  helper::common::RequestError out;
  out.set_code(static_cast<helper::common::ErrorCode>(code));
  out.set_description(std::move(description));
  return out;
}

helper::common::RequestError transportAnswer(const transport::Error& error) {
  using namespace helper::common;
  return std::visit(
      Overload{[](const transport::Error::Io& e) { return answer(SERVICE_INTERNAL_ERROR, "IO error: " + e.error.display()); },
               [](const transport::Error::Pipe& e) {
                 return answer(SERVICE_INTERNAL_ERROR, "Can't open socket: IOError " + e.error.display());
               },
               [](const transport::Error::Handshake& e) {
                 if (auto* v = std::get_if<version::Error::InvalidVersion>(&e.error.kind)) {
                   return answer(SERVICE_VERSION_MISMATCH, "Version mismatch. Requested: " + v->requested.display() +
                                                               "; latest available: " + v->latest.display());
                 }
                 return answer(SERVICE_HANDSHAKE_ERROR, "Error occured during handshake: " + e.error.display());
               },
               [](const transport::Error::Reunite&) {
                 return answer(SERVICE_INTERNAL_ERROR, "Technical problem reuniting stream pair");
               }},
      error.kind);
}

}  // namespace

helper::common::RequestError makeResponse(const client::Error& error) {
  using namespace helper::common;
  using E = client::Error;
  return std::visit(
      Overload{[](const E::Call& e) { return answer(BAD_REQUEST, "Call error: " + e.error.display()); },
               [](const E::EmptyEnvelope&) { return answer(BAD_REQUEST, "Empty request envelope"); },
               [](const E::UnexpectedResponse& e) {
                 return answer(SERVICE_INTERNAL_ERROR, "Expected response '" + e.expected + "', but got: " + e.received);
               },
               [](const E::DeadActor&) { return answer(SERVICE_INTERNAL_ERROR, "Dead actor in service"); },
               [](const E::Transport& e) { return transportAnswer(e.error); },
               [](const E::Proto& e) {
                 return answer(SERVICE_INTERNAL_ERROR, "Received invalid protobuf from MM: " + e.error.display());
               },
               [](const E::Request& e) { return e.error; },
               [](const E::InvalidUuid& e) { return answer(INVALID_UUID, "Invalid UUID: " + e.error.text()); }},
      error.kind);
}

helper::common::RequestError errorFromCode(helper::common::ErrorCode code) { return answer(code, codeName(code)); }

}  // namespace media
