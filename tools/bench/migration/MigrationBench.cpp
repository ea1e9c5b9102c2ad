// Migrating a large legacy template beside libxml2 parsing the same file with the same options:
// the conversion's cost over the parse it cannot avoid. Peak RSS is reported as a counter.
#include <benchmark/benchmark.h>
#include <libxml/parser.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "tavcore/migration/IMigrationEffects.h"
#include "tavcore/migration/MigrateDocument.h"
#include "tavcore/migration/XmlIntake.h"
#include "template.pb.h"

namespace {

class Catalogue : public tav::IMigrationEffects {
 public:
  std::optional<tav::EngineEffect> MakeTransitionEffect(const tav::LegacyTransition&) override {
    return tav::EngineEffect{"Dissolve", "AB29D07B-E9E2-4E0A-93BD-AD3EA58120FA", "Fades", "Basic", {}};
  }
  std::optional<tav::EngineEffect> FindAvailableEffect(const std::string&) override { return std::nullopt; }
};

std::string Base64(const std::string& bytes) {
  static const char* kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  for (size_t i = 0; i + 2 < bytes.size(); i += 3) {
    const uint32_t v = (uint8_t(bytes[i]) << 16) | (uint8_t(bytes[i + 1]) << 8) | uint8_t(bytes[i + 2]);
    for (int s = 18; s >= 0; s -= 6) out += kAlphabet[(v >> s) & 63];
  }
  return out;
}

// Fixed identifiers, so every run writes the same bytes.
tav::migration::MigrationContext BenchContext(Catalogue& catalogue) {
  tav::migration::MigrationContext context;
  context.effects = &catalogue;
  context.newUuid = [] { return std::string("00000000-0000-4000-8000-000000000000"); };
  return context;
}

// The generated document lives as long as the benchmark process.
struct TemporaryFile {
  std::string path;
  ~TemporaryFile() { std::remove(path.c_str()); }
};

// 1,000 slides of 8 elements, each with frame, shadow, stroke, 2 KB of RTF and a build.
const std::string& TemplateFile() {
  static const TemporaryFile file{[] {
    std::string rtf = "{\\rtf1\\ansi\\margl1440\\margt720 {\\fonttbl\\f0 Arial;}\\f0\\fs48 ";
    while (rtf.size() < 2048) rtf += "Amazing grace how sweet the sound that saved a wretch like me. ";
    rtf.resize(2046);
    rtf += "}";
    const std::string rtfText = Base64(rtf);
    std::string file = (std::filesystem::temp_directory_path() / ("bench-template-" + std::to_string(getpid()) +
                                                                   ".xml")).string();
    std::ofstream out(file);
    out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<RVTemplateDocument width=\"1920\" height=\"1080\">\n";
    char uuid[40];
    for (int s = 0; s < 1000; ++s) {
      std::snprintf(uuid, sizeof uuid, "5d1a3c2e-0000-4000-8000-%012d", s);
      out << "  <BHDisplaySlide UUID=\"" << uuid << "\" label=\"Slide " << s
          << "\" drawingBackgroundColor=\"1\" backgroundColor=\"0 0 0 1\">\n"
          << "    <array bhXMLIvarName=\"displayElements\">\n";
      for (int e = 0; e < 8; ++e) {
        std::snprintf(uuid, sizeof uuid, "6e2b4d3f-0000-4000-8000-%06d%06d", s, e);
        out << "      <BHTextElement UUID=\"" << uuid << "\" displayName=\"Text " << e
            << "\" fromTemplate=\"0\" rotation=\"0\" opacity=\"1\" locked=\"0\" fillColor=\"0 0 0 0\" "
               "drawingFill=\"0\" drawingStroke=\"1\" drawingShadow=\"1\" bezelRadius=\"0\" verticalAlignment=\"0\" "
               "adjustsHeightToFit=\"0\" revealType=\"0\">\n"
            << "        <BHRect3D>{{100, " << e * 100 << ", 0}, {1720, 100}}</BHRect3D>\n"
            << "        <shadow>4|0 0 0 0.5|{3, -3}</shadow>\n"
            << "        <dictionary bhXMLIvarName=\"stroke\"><NSColor>1 1 1 1</NSColor><NSNumber>2</NSNumber>"
               "</dictionary>\n"
            << "        <NSString bhXMLIvarName=\"RTFData\">" << rtfText << "</NSString>\n"
            << "        <BHTransition bhXMLIvarName=\"transitionInObject\" groupIndex=\"" << e
            << "\" slideBuildAction=\"1\" slideBuildDelay=\"0\" transitionType=\"10\" transitionDuration=\"1\" "
               "motionEnabled=\"0\" motionDuration=\"1\" motionSpeed=\"0\"/>\n"
            << "      </BHTextElement>\n";
      }
      out << "    </array>\n  </BHDisplaySlide>\n";
    }
    out << "</RVTemplateDocument>\n";
    return file;
  }()};
  return file.path;
}

double PeakRssMb() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss / 1024.0;
}

void BM_LibxmlParseOnly(benchmark::State& state) {
  tav::migration::EnsureXmlParserInitialised();
  const std::string& file = TemplateFile();
  for (auto _ : state) {
    xmlDoc* document = xmlReadFile(file.c_str(), nullptr, XML_PARSE_NONET);
    benchmark::DoNotOptimize(document);
    xmlFreeDoc(document);
  }
  state.SetBytesProcessed(state.iterations() * std::filesystem::file_size(file));
  state.counters["peak_rss_mb"] = PeakRssMb();
}
BENCHMARK(BM_LibxmlParseOnly)->Unit(benchmark::kMillisecond);

// The same parse through the migration's own intake (its reader, bounds and refusals).
void BM_IntakeOnly(benchmark::State& state) {
  const std::string& file = TemplateFile();
  for (auto _ : state) {
    std::string reason;
    tav::migration::XmlDocPtr document = tav::migration::ReadXmlDocument(file.c_str(), {}, &reason);
    if (!document) state.SkipWithError(reason.c_str());
  }
  state.SetBytesProcessed(state.iterations() * std::filesystem::file_size(file));
}
BENCHMARK(BM_IntakeOnly)->Unit(benchmark::kMillisecond);

void BM_MigrateTemplate(benchmark::State& state) {
  const std::string& file = TemplateFile();
  const std::string output = file + ".pb";
  Catalogue catalogue;
  const tav::migration::MigrationContext context = BenchContext(catalogue);
  for (auto _ : state) {
    if (tav::MigrateDocument(file.c_str(), output.c_str(), 1, context, nullptr) != 0) state.SkipWithError("failed");
  }
  state.SetBytesProcessed(state.iterations() * std::filesystem::file_size(file));
  state.counters["peak_rss_mb"] = PeakRssMb();
  state.counters["output_mb"] = std::filesystem::file_size(output) / 1048576.0;
  std::filesystem::remove(output);
}
BENCHMARK(BM_MigrateTemplate)->Unit(benchmark::kMillisecond);

// The converted template's bytes (about 20 MB): the schema code's own speed on a large document.
const std::string& TemplateBytes() {
  static const std::string bytes = [] {
    const std::string output = TemplateFile() + ".pb";
    Catalogue catalogue;
    const tav::migration::MigrationContext context = BenchContext(catalogue);
    tav::MigrateDocument(TemplateFile().c_str(), output.c_str(), 1, context, nullptr);
    std::ifstream in(output, std::ios::binary);
    std::string read((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::filesystem::remove(output);
    return read;
  }();
  return bytes;
}

void BM_TemplateParse(benchmark::State& state) {
  const std::string& bytes = TemplateBytes();
  for (auto _ : state) {
    bh::data::Template document;
    if (!document.ParseFromString(bytes)) state.SkipWithError("not a template");
  }
  state.SetBytesProcessed(state.iterations() * bytes.size());
}
BENCHMARK(BM_TemplateParse)->Unit(benchmark::kMillisecond);

void BM_TemplateSerialize(benchmark::State& state) {
  bh::data::Template document;
  document.ParseFromString(TemplateBytes());
  std::string out;
  for (auto _ : state) {
    out.clear();
    document.SerializeToString(&out);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(state.iterations() * out.size());
}
BENCHMARK(BM_TemplateSerialize)->Unit(benchmark::kMillisecond);

}  // namespace
