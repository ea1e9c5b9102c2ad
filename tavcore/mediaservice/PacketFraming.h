#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace media::pipe {

// The body limit of a packet that is read; the writer sends any length.
inline constexpr std::uint64_t kMaxPacketBody = 0x100000;
inline constexpr std::size_t kPacketHeaderSize = 8;

// An input/output failure of the pipe, shaped like the errors the rest of the service reports.
struct IoError {
  enum class Kind { Os, UnexpectedEof, InvalidData, InvalidInput, WriteZero };
  Kind kind = Kind::Os;
  int osError = 0;   // set for Kind::Os
  std::string text;  // empty for an end of input inside a header

  // The error's display text: the OS message + " (os error N)" for Os, else the carried text.
  std::string display() const;
  static IoError fromErrno(int error);
};

// Reads up to `size` bytes into `data`; returns the count (0 = end of input) or an error.
using ReadSome = std::function<std::variant<std::size_t, IoError>(std::uint8_t* data, std::size_t size)>;
// Writes up to `size` bytes; returns the count accepted (0 = nothing accepted) or an error.
using WriteSome = std::function<std::variant<std::size_t, IoError>(const std::uint8_t* data, std::size_t size)>;

// Puts packets together from bytes as they come, never asking for more than the packet it is in still lacks:
// first its header, then its body. For readers that wait for input elsewhere and take what is there.
class PacketAssembler {
 public:
  // Where the next bytes go, and how many at most.
  std::uint8_t* next() { return inBody_ ? body_.data() + filled_ : header_ + filled_; }
  std::size_t wanted() const { return (inBody_ ? body_.size() : kPacketHeaderSize) - filled_; }
  // `count` bytes were put at next(): the body once its packet is whole, an error for a header over the limit
  // (checked before the body is allocated), else nothing yet.
  std::optional<std::variant<std::vector<std::uint8_t>, IoError>> took(std::size_t count);
  // The error for an end of input at this point.
  IoError endOfInput() const;

 private:
  std::uint8_t header_[kPacketHeaderSize]{};
  std::vector<std::uint8_t> body_;
  std::size_t filled_ = 0;
  bool inBody_ = false;
};

std::variant<std::vector<std::uint8_t>, IoError> readPacket(const ReadSome& read);
std::optional<IoError> writePacket(const WriteSome& write, std::vector<std::uint8_t> body);
// The packet of `body`, header and body in one buffer, and its writing: a packet leaves in one piece.
std::vector<std::uint8_t> framePacket(const std::vector<std::uint8_t>& body);
std::optional<IoError> writeAll(const WriteSome& write, const std::uint8_t* data, std::size_t size);

// Adapters over a connected stream socket; writes never raise SIGPIPE.
ReadSome socketReader(int fd);
WriteSome socketWriter(int fd);

}  // namespace media::pipe
