// The LibreOffice fixtures as stored slide text: read, stored, read again. After the first store
// the stored form is stable, and no text is lost on the way. Mutated fixtures never crash the road.
#include <google/protobuf/util/message_differencer.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

#include "graphicsData.pb.h"
#include "tavcore/text/model/GraphicsText.h"
#include "tavcore/text/model/TextDocumentReader.h"
#include "tests/tavcore/text/model/ModelTestSupport.h"

namespace bhtext {
namespace {

using namespace testing;

std::vector<std::pair<std::string, std::string>> Fixtures() {
  std::vector<std::pair<std::string, std::string>> out;
  for (const auto& entry :
       std::filesystem::directory_iterator(std::string(TAV_SOURCE_DIR) + "/tests/tavcore/text/fixtures")) {
    if (entry.path().extension() != ".rtf") continue;
    std::ifstream in(entry.path(), std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    out.emplace_back(entry.path().filename().string(), s.str());
  }
  return out;
}

TEST(StoredFixtures, StableAfterOneStore) {
  auto fixtures = Fixtures();
  ASSERT_GE(fixtures.size(), 5u);
  for (const auto& [name, rtf] : fixtures) {
    SCOPED_TRACE(name);
    bh::data::Graphics_Text original;
    original.set_rtf_data(rtf);
    auto first = ProtoReader().Read(original);
    bh::data::Graphics_Text stored = ToGraphicsText(*first);
    auto second = ProtoReader().Read(stored);
    EXPECT_EQ(S(second->GetText()), S(first->GetText()));
    bh::data::Graphics_Text again = ToGraphicsText(*second);
    std::string report;
    google::protobuf::util::MessageDifferencer differencer;
    differencer.ReportDifferencesToString(&report);
    differencer.Compare(stored, again);
    EXPECT_EQ(report, "");
    // Serialised and parsed as bytes, as the host hands it over.
    bh::data::Graphics_Text parsed;
    ASSERT_TRUE(parsed.ParseFromString(stored.SerializeAsString()));
    EXPECT_EQ(parsed.rtf_data(), stored.rtf_data());
  }
}

TEST(StoredFixtures, MutatedTextsNeverCrashTheRoad) {
  auto fixtures = Fixtures();
  std::mt19937 rng(1214);
  const char* pieces[] = {"\\ls",      "\\ilvl9", "\\listtext", "\\cell", "\\row", "\\trowd",
                          "\\cellx-5", "\\clmrg", "\\par",      "{",      "}",     "\\'ff",
                          "\\u55357 ", "\\fs0",   "\\sl-99999", "\\tab",  "\\b",   "\\f7"};
  for (int i = 0; i < 600; ++i) {
    std::string doc = fixtures[static_cast<size_t>(i) % fixtures.size()].second;
    for (int e = 0; e < 6 && !doc.empty(); ++e) {
      size_t at = rng() % doc.size();
      if (rng() % 2)
        doc.insert(at, pieces[rng() % std::size(pieces)]);
      else
        doc.erase(at, 1 + rng() % 8);
    }
    bh::data::Graphics_Text text;
    text.set_rtf_data(doc);
    ASSERT_NO_THROW({
      auto read = ProtoReader().Read(text);
      auto stored = ToGraphicsText(*read);
      ProtoReader().Read(stored);
      read->CopyWithTransform();
    }) << i;
  }
}

}  // namespace
}  // namespace bhtext
