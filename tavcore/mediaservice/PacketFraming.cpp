#include "tavcore/mediaservice/PacketFraming.h"

#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <utility>
#include <system_error>

namespace media::pipe {

std::string IoError::display() const {
  if (kind == Kind::Os) {
    return std::system_category().message(osError) + " (os error " + std::to_string(osError) + ")";
  }
  return text;
}

IoError IoError::fromErrno(int error) { return IoError{IoError::Kind::Os, error, {}}; }

std::optional<IoError> writeAll(const WriteSome& write, const std::uint8_t* data, std::size_t size) {
  std::size_t done = 0;
  while (done < size) {
    auto put = write(data + done, size - done);
    if (auto* error = std::get_if<IoError>(&put)) return std::move(*error);
    std::size_t n = std::get<std::size_t>(put);
    if (n == 0) return IoError{IoError::Kind::WriteZero, 0, "failed to write whole buffer"};
    done += n;
  }
  return std::nullopt;
}

std::optional<std::variant<std::vector<std::uint8_t>, IoError>> PacketAssembler::took(std::size_t count) {
  filled_ += count;
  if (wanted() != 0) return std::nullopt;
  filled_ = 0;
  if (inBody_) {
    inBody_ = false;
    return std::exchange(body_, {});
  }
  std::uint64_t length = 0;
  for (std::size_t i = kPacketHeaderSize; i-- > 0;) length = (length << 8) | header_[i];
  // Checked before allocating: a hostile header costs at most the limit.
  if (length > kMaxPacketBody) {
    return IoError{IoError::Kind::InvalidData, 0,
                   "Size is suspiciously big: " + std::to_string(length) + ". Limit is " +
                       std::to_string(kMaxPacketBody) + " bytes"};
  }
  if (length == 0) return std::vector<std::uint8_t>{};
  body_.resize(static_cast<std::size_t>(length));
  inBody_ = true;
  return std::nullopt;
}

IoError PacketAssembler::endOfInput() const {
  return IoError{IoError::Kind::UnexpectedEof, 0, inBody_ ? "early eof" : ""};
}

std::variant<std::vector<std::uint8_t>, IoError> readPacket(const ReadSome& read) {
  PacketAssembler assembler;
  for (;;) {
    auto got = read(assembler.next(), assembler.wanted());
    if (auto* error = std::get_if<IoError>(&got)) return std::move(*error);
    std::size_t n = std::get<std::size_t>(got);
    if (n == 0) return assembler.endOfInput();
    if (auto packet = assembler.took(n)) return std::move(*packet);
  }
}

// Header and body leave in one write: a reader woken by the header alone would wait again for the body.
std::optional<IoError> writePacket(const WriteSome& write, std::vector<std::uint8_t> body) {
  auto packet = framePacket(body);
  return writeAll(write, packet.data(), packet.size());
}

std::vector<std::uint8_t> framePacket(const std::vector<std::uint8_t>& body) {
  std::vector<std::uint8_t> packet(kPacketHeaderSize + body.size());
  std::uint64_t length = body.size();
  for (std::size_t i = 0; i < kPacketHeaderSize; ++i) {
    packet[i] = static_cast<std::uint8_t>(length & 0xff);
    length >>= 8;
  }
  std::copy(body.begin(), body.end(), packet.begin() + kPacketHeaderSize);
  return packet;
}

ReadSome socketReader(int fd) {
  return [fd](std::uint8_t* data, std::size_t size) -> std::variant<std::size_t, IoError> {
    for (;;) {
      ssize_t n = ::recv(fd, data, size, 0);
      if (n >= 0) return static_cast<std::size_t>(n);
      if (errno != EINTR) return IoError::fromErrno(errno);
    }
  };
}

WriteSome socketWriter(int fd) {
  return [fd](const std::uint8_t* data, std::size_t size) -> std::variant<std::size_t, IoError> {
    for (;;) {
      ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
      if (n >= 0) return static_cast<std::size_t>(n);
      if (errno != EINTR) return IoError::fromErrno(errno);
    }
  };
}

}  // namespace media::pipe
