#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <thread>

#include "presentation.pb.h"
#include "tavcore/migration/MigrateDocument.h"
#include "tavcore/migration/XmlIntake.h"
#include "tests/support/ScratchDir.h"
#include "tests/tavcore/migration/MigrationTestSupport.h"
#include "tests/tavcore/support/LogRecorder.h"

namespace tav::test {
namespace {

// The process's peak resident size, which StartPeakAgain sets back to what is resident now.
uint64_t PeakResidentBytes() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.starts_with("VmHWM:")) return std::stoull(line.substr(6)) * 1024;
  return 0;
}

void StartPeakAgain() { std::ofstream("/proc/self/clear_refs") << "5"; }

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

TEST_F(XmlIntakeTest, HugeSparseFileIsRefused) {
  const auto sparse = dir_ / "sparse.xml";
  {
    std::ofstream out(sparse);
    out << "<r a=\"";
  }
  std::filesystem::resize_file(sparse, size_t{1} << 30);
  ExpectRefused(sparse, "the file is larger than 134217728 bytes", "sparse");
}

// Only a regular file named directly is read: a FIFO is refused at once (it would block the call
// until some writer came), as are a device, a folder and a symbolic link.
TEST_F(XmlIntakeTest, OnlyARegularFileIsRead) {
  const auto good = dir_.Write("good.xml", "<r><BHClock name=\"x\"/></r>");
  const auto fifo = dir_ / "stream.xml";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const auto link = dir_ / "link.xml";
  std::filesystem::create_symlink(good, link);
  const auto folder = dir_ / "folder.xml";
  std::filesystem::create_directory(folder);
  struct Row {
    std::filesystem::path input;
    const char* reason;
  };
  const Row rows[] = {
      {fifo, "not a regular file"},
      {"/dev/null", "not a regular file"},
      {folder, "not a regular file"},
      {link, "the path is a symbolic link"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.input.string());
    auto refused = std::async(std::launch::async, [&] { ExpectRefused(row.input, row.reason, row.reason); });
    if (refused.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
      ADD_FAILURE() << "the call blocked";
      // A writer that comes and goes lets the blocked open return and its read end.
      const int writer = open(row.input.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
      if (writer >= 0) close(writer);
      refused.wait();
    }
  }
  EXPECT_EQ(Migrate(good), 0);
}

// The output is replaced only when it is a regular file (or absent): a device node, a FIFO or a
// link at its name is refused, with why, and left as it was.
TEST_F(XmlIntakeTest, OutputIsNeverPutInPlaceOfAnotherKindOfFile) {
  const auto input = dir_.Write("good.xml", "<r><BHClock name=\"x\"/></r>");
  const auto target = dir_.Write("target.pro", "kept");
  struct Row {
    const char* name;
    std::function<bool(const std::filesystem::path&)> make;
    std::filesystem::file_type type;
  };
  const Row rows[] = {
      {"device node",
       [](const std::filesystem::path& p) { return mknod(p.c_str(), S_IFCHR | 0600, makedev(1, 3)) == 0; },
       std::filesystem::file_type::character},
      {"fifo", [](const std::filesystem::path& p) { return mkfifo(p.c_str(), 0600) == 0; },
       std::filesystem::file_type::fifo},
      {"symbolic link",
       [&](const std::filesystem::path& p) {
         std::filesystem::create_symlink(target, p);
         return true;
       },
       std::filesystem::file_type::symlink},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const auto output = dir_ / (std::string(row.name) + ".pro");
    if (!row.make(output)) {
      EXPECT_EQ(errno, EPERM) << "only a missing privilege may keep a row from running";
      continue;
    }
    LogRecorder log;
    EXPECT_EQ(MigrateDocument(input.c_str(), output.c_str(), 3, context_, nullptr), -3);
    EXPECT_TRUE(log.Contains("2 Couldn't open output file for writing: " + output.string()));
    EXPECT_TRUE(log.Contains("2 Output not written: the output exists and is not a regular file"));
    EXPECT_EQ(std::filesystem::symlink_status(output).type(), row.type);
  }
  std::ifstream kept(target);
  std::string text;
  kept >> text;
  EXPECT_EQ(text, "kept");
  // A regular file at the name is replaced as before.
  EXPECT_EQ(MigrateDocument(input.c_str(), target.c_str(), 3, context_, nullptr), 0);
  EXPECT_GT(std::filesystem::file_size(target), 0u);
}

// A text value is bounded like an attribute value, whether it comes as plain text or as CDATA,
// and a document's attributes together are bounded however short each is written.
TEST_F(XmlIntakeTest, TextValuesAndAttributeCountsAtBelowAndAbove) {
  auto withText = [](size_t size) { return "<r><BHClock>" + std::string(size, 't') + "</BHClock></r>"; };
  auto withCdata = [](size_t size) { return "<r><![CDATA[" + std::string(size, 'c') + "]]></r>"; };
  auto attributes = [](int count) {
    std::string text = "<r>";
    for (int i = 0; i < count; ++i) text += "<a b=\"\"/>";
    return text + "</r>";
  };
  migration::XmlIntakeLimits tenBytes;
  tenBytes.maxTextBytes = 10;
  migration::XmlIntakeLimits threeAttributes;
  threeAttributes.maxAttributes = 3;
  struct Row {
    const char* name;
    migration::XmlIntakeLimits limits;
    std::string document;
    const char* refusal;  // null: accepted
  };
  const Row rows[] = {
      {"text below", tenBytes, withText(9), nullptr},
      {"text at", tenBytes, withText(10), nullptr},
      {"text above", tenBytes, withText(11), "a text value longer than 10 bytes"},
      {"text at default", {}, withText(10000000), nullptr},
      {"text above default", {}, withText(10000001), "a text value longer than 10000000 bytes"},
      {"CDATA at", tenBytes, withCdata(10), nullptr},
      {"CDATA above", tenBytes, withCdata(11), "a text value longer than 10 bytes"},
      {"text of several elements", tenBytes, "<r><a>123456</a><b>123456</b></r>", nullptr},
      {"attributes below", threeAttributes, attributes(2), nullptr},
      {"attributes at", threeAttributes, attributes(3), nullptr},
      {"attributes above", threeAttributes, attributes(4), "more than 3 attributes"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const auto path = dir_.Write("value.xml", row.document);
    std::string reason;
    migration::XmlDocPtr document = migration::ReadXmlDocument(path.c_str(), row.limits, &reason);
    EXPECT_EQ(document == nullptr, row.refusal != nullptr) << reason;
    if (row.refusal) {
      EXPECT_EQ(reason, row.refusal);
    }
  }
}

// A document of nothing but empty attributes is refused before its tree outgrows the bound: the
// memory follows the limit, not the forty-fold of what the file holds.
TEST_F(XmlIntakeTest, ADocumentOfEmptyAttributesStaysSmall) {
  std::string document = "<r>";
  for (int i = 0; i < 100000; ++i) document += "<a b=\"\" c=\"\" d=\"\" e=\"\" f=\"\" g=\"\" h=\"\" i=\"\" j=\"\" k=\"\"/>";
  document += "</r>";
  const auto path = dir_.Write("empty.xml", document);
  document = {};
  migration::XmlIntakeLimits limits;
  limits.maxAttributes = 50000;
  StartPeakAgain();
  const uint64_t before = PeakResidentBytes();
  std::string reason;
  EXPECT_EQ(migration::ReadXmlDocument(path.c_str(), limits, &reason), nullptr);
  EXPECT_EQ(reason, "more than 50000 attributes");
  // The file (a few megabytes) is read whole; the tree of the million attributes would take
  // hundreds.
  uint64_t bound = 96ull << 20;
#if defined(__SANITIZE_THREAD__)
  bound *= 5;  // every byte touched brings four bytes of shadow memory with it
#endif
  EXPECT_LT(PeakResidentBytes() - before, bound);
}

// A presentation of five thousand slides with the document's attributes at their bound (some
// sixteen megabytes) is converted slide by slide: the memory it takes follows one slide and what
// is written, where the tree of the whole file took some 500 MB. Every slide's attributes count
// towards the bound, though each slide is freed once converted.
TEST_F(XmlIntakeTest, ASlideAtATimeUpToTheAttributeBound) {
  constexpr int kSlides = 5000;
  const size_t cap = migration::XmlIntakeLimits{}.maxAttributes;
  // The root (9), the groups array, the grouping (3) and its slides array.
  constexpr size_t kFixed = 14;
  // A slide's own (9) and its cues array; the rest pads it with attributes no conversion reads.
  constexpr size_t kPerSlide = 10;
  auto presentation = [&](size_t attributes) {
    const size_t padding = attributes - kFixed - kSlides * kPerSlide;
    std::string text =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<RVPresentationDocument "
        "uuid=\"5b0d7c1e-3a2f-4e6d-8c9b-0a1b2c3d4e01\" os=\"1\" width=\"1920\" height=\"1080\" "
        "category=\"Song\" "
        "notes=\"\" backgroundColor=\"0 0 0 1\" drawingBackgroundColor=\"0\" CCLIDisplay=\"0\">\n"
        "<array bhXMLIvarName=\"groups\"><BHSlideGrouping name=\"Verse\" "
        "uuid=\"5b0d7c1e-3a2f-4e6d-8c9b-0a1b2c3d4e02\" color=\"1 0 0 1\"><array bhXMLIvarName=\"slides\">\n";
    char uuid[40];
    for (int slide = 0; slide < kSlides; ++slide) {
      std::snprintf(uuid, sizeof uuid, "6b0d7c1e-3a2f-4e6d-8c9b-%012d", slide);
      text += "<BHDisplaySlide UUID=\"" + std::string(uuid) + "\" label=\"Slide " + std::to_string(slide) +
              "\" enabled=\"1\" hotKey=\"\" notes=\"\" chordChartPath=\"\" highlightColor=\"0 0 0 0\" "
              "drawingBackgroundColor=\"1\" backgroundColor=\"0 0 0 1\"";
      const size_t from = padding * slide / kSlides, to = padding * (slide + 1) / kSlides;
      for (size_t p = from; p < to; ++p) text += " p" + std::to_string(p - from) + "=\"\"";
      text += "><array bhXMLIvarName=\"cues\"/></BHDisplaySlide>\n";
    }
    return text + "</array></BHSlideGrouping></array>\n</RVPresentationDocument>\n";
  };
  struct Row {
    const char* name;
    size_t attributes;
    bool accepted;
  };
  const Row rows[] = {
      {"below the bound", cap - 1, true}, {"at the bound", cap, true}, {"above", cap + 1, false}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const auto input = dir_.Write("slides.xml", presentation(row.attributes));
    std::filesystem::remove(output_);
    LogRecorder log;
    StartPeakAgain();
    const uint64_t before = PeakResidentBytes();
    const TavResult result = MigrateDocument(input.c_str(), output_.c_str(), 0, context_, nullptr);
    const uint64_t after = PeakResidentBytes();
    const uint64_t grown = after > before ? after - before : 0;  // the kernel's counts lag by a few pages
    // One slide's tree is some hundred kilobytes, the converted document some ten megabytes.
    uint64_t bound = 64ull << 20;
#if defined(__SANITIZE_ADDRESS__)
    bound =
        bound * 3 + (256ull << 20);  // redzones, and the freed slides the checking allocator keeps resident
#endif
#if defined(__SANITIZE_THREAD__)
    bound *= 5;  // every byte touched brings four bytes of shadow memory with it
#endif
    EXPECT_LT(grown, bound);
    if (!row.accepted) {
      EXPECT_EQ(result, -3);
      EXPECT_TRUE(log.Contains("2 Legacy document refused: more than 2000000 attributes"));
      EXPECT_FALSE(std::filesystem::exists(output_));
      continue;
    }
    ASSERT_EQ(result, 0);
    bh::data::Presentation document;
    ASSERT_TRUE(document.ParseFromString(ReadAll(output_)));
    ASSERT_EQ(document.cues_size(), kSlides);
    EXPECT_EQ(document.cues(kSlides - 1).name(), "Slide 4999");
    EXPECT_EQ(document.cues(kSlides - 1).uuid().string(), "6b0d7c1e-3a2f-4e6d-8c9b-000000004999");
    ASSERT_EQ(document.cue_groups_size(), 1);
    EXPECT_EQ(document.cue_groups(0).cue_identifiers_size(), kSlides);
  }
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
