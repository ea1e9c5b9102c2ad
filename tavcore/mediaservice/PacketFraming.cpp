#include "tavcore/mediaservice/PacketFraming.h"

#include <sys/socket.h>

#include <cerrno>
#include <system_error>

namespace media::pipe {

std::string IoError::display() const {
  if (kind == Kind::Os) {
    return std::system_category().message(osError) + " (os error " + std::to_string(osError) + ")";
  }
  return text;
}

IoError IoError::fromErrno(int error) { return IoError{IoError::Kind::Os, error, {}}; }

namespace {

// Fills [data, data+size) completely; `eofText` names an end of input before that.
std::optional<IoError> readExact(const ReadSome& read, std::uint8_t* data, std::size_t size,
                                 const char* eofText) {
  std::size_t filled = 0;
  while (filled < size) {
    auto got = read(data + filled, size - filled);
    if (auto* error = std::get_if<IoError>(&got)) return std::move(*error);
    std::size_t n = std::get<std::size_t>(got);
    if (n == 0) return IoError{IoError::Kind::UnexpectedEof, 0, eofText};
    filled += n;
  }
  return std::nullopt;
}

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

}  // namespace

std::variant<std::vector<std::uint8_t>, IoError> readPacket(const ReadSome& read) {
  std::uint8_t header[kPacketHeaderSize];
  if (auto error = readExact(read, header, sizeof header, "")) return std::move(*error);
  std::uint64_t length = 0;
  for (std::size_t i = kPacketHeaderSize; i-- > 0;) length = (length << 8) | header[i];
  // Checked before allocating: a hostile header costs at most the limit.
  if (length > kMaxPacketBody) {
    return IoError{IoError::Kind::InvalidData, 0,
                   "Size is suspiciously big: " + std::to_string(length) + ". Limit is " +
                       std::to_string(kMaxPacketBody) + " bytes"};
  }
  std::vector<std::uint8_t> body(static_cast<std::size_t>(length));
  if (auto error = readExact(read, body.data(), body.size(), "early eof")) return std::move(*error);
  return body;
}

std::optional<IoError> writePacket(const WriteSome& write, std::vector<std::uint8_t> body) {
  std::uint8_t header[kPacketHeaderSize];
  std::uint64_t length = body.size();
  for (auto& byte : header) {
    byte = static_cast<std::uint8_t>(length & 0xff);
    length >>= 8;
  }
  if (auto error = writeAll(write, header, sizeof header)) return error;
  return writeAll(write, body.data(), body.size());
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
