#include "tavcore/migration/XmlIntake.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "tavcore/migration/MigrateDocument.h"
#include "tests/support/ScratchDir.h"
#include "tests/tavcore/migration/MigrationTestSupport.h"
#include "tests/tavcore/support/LogRecorder.h"

namespace tav::test {
namespace {

class XmlIntakeTest : public ::testing::Test {
 protected:
  // Migrates as every document kind (a stream, which reads once, as clocks); expects the refusal,
  // both lines, and no output.
  void ExpectRefused(const std::filesystem::path& input, const std::string& reason, const char* what) {
    const bool once = !std::filesystem::is_regular_file(input);
    for (int32_t kind = once ? 3 : 0; kind <= (once ? 3 : 5); ++kind) {
      LogRecorder log;
      EXPECT_EQ(MigrateDocument(input.c_str(), output_.c_str(), kind, context_, nullptr), -3) << what << kind;
      EXPECT_TRUE(log.Contains("2 Couldn't migrate Tav6 document: couldn't open: " + input.string())) << what;
      EXPECT_TRUE(log.Contains("2 Legacy document refused: " + reason)) << what << kind;
      EXPECT_FALSE(std::filesystem::exists(output_)) << what << kind;
      lines_ = log.Lines();
    }
  }
  TavResult Migrate(const std::filesystem::path& input) {
    return MigrateDocument(input.c_str(), output_.c_str(), 3, context_, nullptr);
  }

  tavtest::ScratchDir dir_;
  std::filesystem::path output_ = dir_ / "out.pro";
  migration::MigrationContext context_ = TestContext(nullptr);
  std::vector<std::string> lines_;
};

TEST_F(XmlIntakeTest, EntitiesAreRefusedAndNothingIsFetched) {
  const auto marker = dir_.Write("marker.txt", "MARKER-7f3a");
  ExpectRefused(dir_.Write("laughs.xml",
                           "<?xml version=\"1.0\"?>\n<!DOCTYPE r [\n<!ENTITY a \"lol\">\n"
                           "<!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\">\n"
                           "<!ENTITY c \"&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;\">\n"
                           "<!ENTITY d \"&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;\">\n]>\n<r><BHClock name=\"&d;\"/></r>\n"),
                "the document declares the entity a", "billion laughs");
  ExpectRefused(dir_.Write("external.xml", "<!DOCTYPE r [<!ENTITY x SYSTEM \"file://" + marker.string() +
                                               "\">]><r><BHClock name=\"a&x;\"/></r>"),
                "the document declares the entity x", "external entity");
  for (const std::string& line : lines_) EXPECT_EQ(line.find("MARKER-7f3a"), std::string::npos) << line;

  // A listener on the loopback address that nothing may connect to.
  const int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  ASSERT_GE(listener, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(listen(listener, 4), 0);
  socklen_t length = sizeof address;
  getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
  const std::string url = "http://127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + "/p.dtd";
  ExpectRefused(dir_.Write("parameter.xml", "<!DOCTYPE r [<!ENTITY % p SYSTEM \"" + url + "\"> %p;]><r/>"),
                "the document declares the entity p", "parameter entity");
  const std::string httpPath = url;
  {
    LogRecorder log;
    EXPECT_EQ(MigrateDocument(httpPath.c_str(), output_.c_str(), 3, context_, nullptr), -3);
    EXPECT_TRUE(log.Contains("2 Legacy document refused: cannot open the file: No such file or directory"));
  }
  // An external document type alone is not fetched and the document converts.
  EXPECT_EQ(Migrate(dir_.Write("dtd.xml", "<!DOCTYPE r SYSTEM \"" + url + "\"><r><BHClock name=\"a\"/></r>")), 0);
  pollfd waiting{listener, POLLIN, 0};
  EXPECT_EQ(poll(&waiting, 1, 0), 0) << "something connected to the listener";
  close(listener);
}

TEST_F(XmlIntakeTest, DeepNestingIsRefused) {
  std::string deep;
  for (int i = 0; i < 10000; ++i) deep += "<a>";
  for (int i = 0; i < 10000; ++i) deep += "</a>";
  ExpectRefused(dir_.Write("deep.xml", "<r>" + deep + "</r>"), "elements nested deeper than 256", "deep");
}

TEST_F(XmlIntakeTest, LimitsAtBelowAndAbove) {
  auto nested = [](int depth) {
    std::string text;
    for (int i = 0; i < depth; ++i) text += "<a>";
    for (int i = 0; i < depth; ++i) text += "</a>";
    return text;
  };
  auto flat = [](int elements) {
    std::string text = "<r>";
    for (int i = 1; i < elements; ++i) text += "<a/>";
    return text + "</r>";
  };
  struct Row {
    const char* name;
    migration::XmlIntakeLimits limits;
    std::string document;
    bool accepted;
  };
  const std::string small = "<r><BHClock name=\"x\"/></r>";
  std::vector<Row> rows = {
      {"bytes below", {small.size() + 1, 500000, 256}, small, true},
      {"bytes at", {small.size(), 500000, 256}, small, true},
      {"bytes above", {small.size() - 1, 500000, 256}, small, false},
      {"elements below", {1 << 20, 11, 256}, flat(10), true},
      {"elements at", {1 << 20, 10, 256}, flat(10), true},
      {"elements above", {1 << 20, 9, 256}, flat(10), false},
      {"depth below", {1 << 20, 500000, 6}, nested(5), true},
      {"depth at", {1 << 20, 500000, 5}, nested(5), true},
      {"depth above", {1 << 20, 500000, 4}, nested(5), false},
      {"depth at default", {}, nested(256), true},
      {"depth above default", {}, nested(257), false},
      {"elements at default", {}, flat(500000), true},
      {"elements above default", {}, flat(500001), false},
      // Single values keep libxml2's own bound of ten million bytes, lookahead included.
      {"value under libxml2's bound", {}, "<r a=\"" + std::string(9000000, 'x') + "\"/>", true},
      {"value above libxml2's bound", {}, "<r a=\"" + std::string(10000001, 'x') + "\"/>", false},
  };
  for (Row& row : rows) {
    const auto path = dir_.Write("limit.xml", row.document);
    std::string reason;
    migration::XmlDocPtr document = migration::ReadXmlDocument(path.c_str(), row.limits, &reason);
    EXPECT_EQ(document != nullptr, row.accepted) << row.name << ": " << reason;
  }
  // The byte bound at its default: one byte over it is refused unread.
  const auto big = dir_ / "big.xml";
  {
    std::ofstream out(big);
    out << "<r/>";
  }
  std::filesystem::resize_file(big, (size_t{128} << 20) + 1);
  std::string reason;
  EXPECT_EQ(migration::ReadXmlDocument(big.c_str(), {}, &reason), nullptr);
  EXPECT_EQ(reason, "the file is larger than 134217728 bytes");
}

TEST_F(XmlIntakeTest, HugeSparseFileAndHugeStreamAreRefused) {
  const auto sparse = dir_ / "sparse.xml";
  {
    std::ofstream out(sparse);
    out << "<r a=\"";
  }
  std::filesystem::resize_file(sparse, size_t{1} << 30);
  ExpectRefused(sparse, "the file is larger than 134217728 bytes", "sparse");

  // A gigabyte attribute through a pipe: the reader stops counting at the bound.
  const auto fifo = dir_ / "stream.xml";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  size_t written = 0;
  std::thread writer([&] {
    sigset_t pipeSignal;
    sigemptyset(&pipeSignal);
    sigaddset(&pipeSignal, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipeSignal, nullptr);
    const int fd = open(fifo.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0) return;
    const std::string head = "<r a=\"";
    written += static_cast<size_t>(write(fd, head.data(), head.size()));
    const std::string chunk(1 << 20, 'x');
    while (written < (size_t{1} << 30)) {
      const ssize_t n = write(fd, chunk.data(), chunk.size());
      if (n <= 0) break;
      written += static_cast<size_t>(n);
    }
    close(fd);
    timespec none{0, 0};
    sigtimedwait(&pipeSignal, nullptr, &none);  // the reader went away: take the signal back
  });
  ExpectRefused(fifo, "the file is larger than 134217728 bytes", "stream");
  writer.join();
  EXPECT_LT(written, size_t{1} << 30);
}

TEST_F(XmlIntakeTest, GzipIsNotInflated) {
  const auto plain = dir_.Write("plain.xml", "<r><BHClock name=\"x\"/></r>");
  ASSERT_EQ(std::system(("gzip -k -c " + plain.string() + " > " + (dir_ / "packed.xml").string()).c_str()), 0);
  std::string reason;
  EXPECT_EQ(migration::ReadXmlDocument((dir_ / "packed.xml").c_str(), {}, &reason), nullptr);
  EXPECT_NE(migration::ReadXmlDocument(plain.c_str(), {}, &reason), nullptr);
}

}  // namespace
}  // namespace tav::test
