#include "tavcore/mediaservice/PacketFraming.h"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <thread>

namespace media::pipe {
namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes header(std::uint64_t length) {
  Bytes out(8);
  for (auto& b : out) {
    b = static_cast<std::uint8_t>(length & 0xff);
    length >>= 8;
  }
  return out;
}

// A scripted pipe: hands out its bytes in pieces of at most `piece`, then end of input.
struct ScriptedPipe {
  Bytes data;
  std::size_t piece = SIZE_MAX;
  std::size_t offset = 0;
  ReadSome reader() {
    return [this](std::uint8_t* out, std::size_t size) -> std::variant<std::size_t, IoError> {
      std::size_t n = std::min({size, piece, data.size() - offset});
      if (n != 0) std::memcpy(out, data.data() + offset, n);  // an empty buffer's data() may be null
      offset += n;
      return n;
    };
  }
};

TEST(PacketFraming, WritesLittleEndianLengthThenBody) {
  // A pipe accepting few bytes at a time, and one accepting all: header and body go in one write then, so a
  // reader is not woken for the header alone.
  for (std::size_t accepts : {std::size_t{3}, SIZE_MAX}) {
    for (std::size_t size : {0u, 10u, 300u}) {
      Bytes written;
      std::size_t writes = 0;
      Bytes body(size, 0x5a);
      auto error = writePacket(
          [&](const std::uint8_t* d, std::size_t n) -> std::variant<std::size_t, IoError> {
            std::size_t take = std::min(n, accepts);
            written.insert(written.end(), d, d + take);
            ++writes;
            return take;
          },
          body);
      ASSERT_FALSE(error);
      Bytes expected = header(size);
      expected.insert(expected.end(), body.begin(), body.end());
      EXPECT_EQ(written, expected) << size;
      EXPECT_EQ(writes, accepts == SIZE_MAX ? 1 : (size + 8 + 2) / 3) << size;
    }
  }
  Bytes ten = header(10);
  EXPECT_EQ(ten, (Bytes{0x0A, 0, 0, 0, 0, 0, 0, 0}));
}

TEST(PacketFraming, BodyLimitHoldsWithBothNeighbours) {
  struct Row { std::uint64_t length; bool accepted; };
  for (Row row : {Row{1048575, true}, Row{1048576, true}, Row{1048577, false}}) {
    ScriptedPipe pipe{header(row.length)};
    pipe.data.resize(pipe.data.size() + (row.accepted ? row.length : 0), 0x11);
    auto result = readPacket(pipe.reader());
    if (row.accepted) {
      ASSERT_TRUE(std::holds_alternative<Bytes>(result)) << row.length;
      EXPECT_EQ(std::get<Bytes>(result).size(), row.length);
    } else {
      ASSERT_TRUE(std::holds_alternative<IoError>(result));
      EXPECT_EQ(std::get<IoError>(result).kind, IoError::Kind::InvalidData);
      EXPECT_EQ(std::get<IoError>(result).display(), "Size is suspiciously big: 1048577. Limit is 1048576 bytes");
      EXPECT_EQ(pipe.offset, 8u);  // the body stays unread
    }
  }
}

TEST(PacketFraming, BigEndianHeaderIsRefusedAsTooBig) {
  ScriptedPipe pipe{{0, 0, 0, 0, 0, 0, 0, 0x0A}};
  auto result = readPacket(pipe.reader());
  ASSERT_TRUE(std::holds_alternative<IoError>(result));
  EXPECT_EQ(std::get<IoError>(result).display(),
            "Size is suspiciously big: 720575940379279360. Limit is 1048576 bytes");
}

TEST(PacketFraming, PiecesAndBackToBackPacketsReadExactly) {
  for (std::size_t piece : {std::size_t{1}, std::size_t{5}, SIZE_MAX}) {
    ScriptedPipe pipe;
    pipe.piece = piece;
    for (Bytes body : {Bytes{1, 2, 3}, Bytes{}, Bytes{9}}) {
      Bytes h = header(body.size());
      pipe.data.insert(pipe.data.end(), h.begin(), h.end());
      pipe.data.insert(pipe.data.end(), body.begin(), body.end());
    }
    auto reader = pipe.reader();
    EXPECT_EQ(std::get<Bytes>(readPacket(reader)), (Bytes{1, 2, 3})) << piece;
    EXPECT_EQ(pipe.offset, 11u);  // never reads ahead into the next packet
    EXPECT_EQ(std::get<Bytes>(readPacket(reader)), Bytes{});
    EXPECT_EQ(std::get<Bytes>(readPacket(reader)), Bytes{9});
    auto end = readPacket(reader);
    ASSERT_TRUE(std::holds_alternative<IoError>(end));
    EXPECT_EQ(std::get<IoError>(end).kind, IoError::Kind::UnexpectedEof);
  }
}

TEST(PacketFraming, EndOfInputInsideHeaderOrBody) {
  struct Row { Bytes data; std::string text; };
  Bytes halfBody = header(10);
  halfBody.insert(halfBody.end(), 5, 0x42);
  for (const Row& row : {Row{{}, ""}, Row{{10, 0, 0, 0, 0}, ""}, Row{halfBody, "early eof"}}) {
    ScriptedPipe pipe{row.data};
    auto result = readPacket(pipe.reader());
    ASSERT_TRUE(std::holds_alternative<IoError>(result));
    EXPECT_EQ(std::get<IoError>(result).kind, IoError::Kind::UnexpectedEof);
    EXPECT_EQ(std::get<IoError>(result).display(), row.text);
  }
}

TEST(PacketFraming, WriteFailures) {
  auto zero = writePacket([](const std::uint8_t*, std::size_t) -> std::variant<std::size_t, IoError> { return 0u; },
                          Bytes{1});
  ASSERT_TRUE(zero);
  EXPECT_EQ(zero->kind, IoError::Kind::WriteZero);

  int fds[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
  ::close(fds[1]);
  auto broken = writePacket(socketWriter(fds[0]), Bytes{1, 2});  // no SIGPIPE
  ::close(fds[0]);
  ASSERT_TRUE(broken);
  EXPECT_EQ(broken->kind, IoError::Kind::Os);
  EXPECT_EQ(broken->display(), "Broken pipe (os error 32)");
}

TEST(PacketFraming, RoundTripOverASocketWithABodyAboveTheSocketBuffer) {
  int fds[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
  Bytes big(1048576);
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<std::uint8_t>(i * 7);
  std::optional<IoError> writeError;
  std::thread writer([&] {
    writeError = writePacket(socketWriter(fds[1]), big);
    writePacket(socketWriter(fds[1]), Bytes(2 * 1048576));  // the writer has no limit
    ::close(fds[1]);
  });
  auto reader = socketReader(fds[0]);
  auto first = readPacket(reader);
  auto second = readPacket(reader);
  ::close(fds[0]);  // unblocks the writer if the second read refused early
  writer.join();
  EXPECT_FALSE(writeError);
  ASSERT_TRUE(std::holds_alternative<Bytes>(first));
  EXPECT_EQ(std::get<Bytes>(first), big);
  ASSERT_TRUE(std::holds_alternative<IoError>(second));
  EXPECT_EQ(std::get<IoError>(second).display(), "Size is suspiciously big: 2097152. Limit is 1048576 bytes");
}

}  // namespace
}  // namespace media::pipe
