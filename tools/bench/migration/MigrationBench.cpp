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

// 1,000 slides in 50 groups and 3 arrangements; per slide 6 text elements with 2 KB of RTF, 2 KB of
// notes and three cues (timer, clear, media).
const std::string& PresentationFile() {
  static const TemporaryFile file{[] {
    std::string rtf = "{\\rtf1\\ansi {\\fonttbl\\f0 Arial;}\\f0\\fs48 ";
    while (rtf.size() < 2048) rtf += "Amazing grace how sweet the sound that saved a wretch like me. ";
    rtf.resize(2046);
    rtf += "}";
    const std::string rtfText = Base64(rtf);
    std::string notes;
    while (notes.size() < 2048) notes += "Sing softly here, build at the bridge&#13;&#10;Caf\xC3\xA9 {all} ";
    std::string path = (std::filesystem::temp_directory_path() /
                        ("bench-presentation-" + std::to_string(getpid()) + ".xml")).string();
    std::ofstream out(path);
    char uuid[40];
    out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<RVPresentationDocument width=\"1920\" height=\"1080\" "
           "category=\"Song\" notes=\"\" backgroundColor=\"0 0 0 1\" drawingBackgroundColor=\"1\" "
           "chordChartPath=\"\" CCLIDisplay=\"1\">\n  <array bhXMLIvarName=\"arrangements\">\n";
    for (int a = 0; a < 3; ++a) {
      std::snprintf(uuid, sizeof uuid, "7a000000-0000-4000-8000-%012d", a);
      out << "    <BHSongArrangement uuid=\"" << uuid << "\" name=\"Arrangement " << a
          << "\">\n      <array bhXMLIvarName=\"groupIDs\">\n";
      for (int g = 0; g < 50; ++g) {
        std::snprintf(uuid, sizeof uuid, "6a000000-0000-4000-8000-%012d", g);
        out << "        <NSString>" << uuid << "</NSString>\n";
      }
      out << "      </array>\n    </BHSongArrangement>\n";
    }
    out << "  </array>\n  <array bhXMLIvarName=\"groups\">\n";
    for (int g = 0; g < 50; ++g) {
      std::snprintf(uuid, sizeof uuid, "6a000000-0000-4000-8000-%012d", g);
      out << "    <BHSlideGrouping name=\"Group " << g << "\" uuid=\"" << uuid
          << "\" color=\"1 0 0 1\">\n      <array bhXMLIvarName=\"slides\">\n";
      for (int s = g * 20; s < g * 20 + 20; ++s) {
        std::snprintf(uuid, sizeof uuid, "5d1a3c2e-0000-4000-8000-%012d", s);
        out << "        <BHDisplaySlide UUID=\"" << uuid << "\" label=\"Slide " << s
            << "\" hotKey=\"a\" enabled=\"1\" highlightColor=\"0 0 1 1\" chordChartPath=\"\" notes=\"" << notes
            << "\" drawingBackgroundColor=\"1\" backgroundColor=\"0 0 0 1\">\n"
            << "          <array bhXMLIvarName=\"displayElements\">\n";
        for (int e = 0; e < 6; ++e) {
          std::snprintf(uuid, sizeof uuid, "6e2b4d3f-0000-4000-8000-%06d%06d", s, e);
          out << "            <BHTextElement UUID=\"" << uuid << "\" displayName=\"Text " << e
              << "\" fromTemplate=\"0\" rotation=\"0\" opacity=\"1\" locked=\"0\" fillColor=\"0 0 0 0\" "
                 "drawingFill=\"0\" drawingStroke=\"0\" drawingShadow=\"0\" bezelRadius=\"0\" "
                 "verticalAlignment=\"0\" adjustsHeightToFit=\"0\" revealType=\"0\">\n"
              << "              <BHRect3D>{{100, " << e * 100 << ", 0}, {1720, 100}}</BHRect3D>\n"
              << "              <NSString bhXMLIvarName=\"RTFData\">" << rtfText << "</NSString>\n"
              << "            </BHTextElement>\n";
        }
        out << "          </array>\n          <array bhXMLIvarName=\"cues\">\n"
            << "            <BHTimerCue UUID=\"" << uuid << "\" displayName=\"Timer\" timerUUID=\"" << uuid
            << "\" actionType=\"7\"/>\n"
            << "            <BHClearCue UUID=\"" << uuid << "\" displayName=\"Clear\" actionType=\"3\"/>\n"
            << "            <BHMediaCue UUID=\"" << uuid << "\" displayName=\"Media\" behavior=\"0\">\n"
            << "              <BHImageElement source=\"C:\\Media\\bg.png\" flippedHorizontally=\"0\" "
               "flippedVertically=\"0\" scaleBehavior=\"0\"/>\n"
            << "            </BHMediaCue>\n          </array>\n        </BHDisplaySlide>\n";
      }
      out << "      </array>\n    </BHSlideGrouping>\n";
    }
    out << "  </array>\n</RVPresentationDocument>\n";
    return path;
  }()};
  return file.path;
}

// 10,000 items in 100 playlists, 500 tags, each item tagged twice.
const std::string& PlaylistFile() {
  static const TemporaryFile file{[] {
    std::string path = (std::filesystem::temp_directory_path() /
                        ("bench-playlist-" + std::to_string(getpid()) + ".xml")).string();
    std::ofstream out(path);
    char uuid[40];
    out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<RVPlaylistDocument>\n  <array bhXMLIvarName=\"tags\">\n";
    for (int t = 0; t < 500; ++t) out << "    <BHTag name=\"Tag " << t << "\" color=\"0.5 0.5 1 1\"/>\n";
    out << "  </array>\n  <BHPlaylistNode UUID=\"root\" displayName=\"Library\" type=\"0\">\n"
        << "    <array bhXMLIvarName=\"children\">\n";
    for (int p = 0; p < 100; ++p) {
      out << "      <BHPlaylistNode UUID=\"p" << p << "\" displayName=\"Service " << p
          << "\" type=\"3\">\n        <array bhXMLIvarName=\"children\">\n";
      for (int i = p * 100; i < p * 100 + 100; ++i) {
        std::snprintf(uuid, sizeof uuid, "5d1a3c2e-0000-4000-8000-%012d", i);
        const std::string tags = "Tag " + std::to_string(i % 500) + ",Tag " + std::to_string((i * 7) % 500);
        switch (i % 4) {
          case 0:
            out << "          <BHDocumentCue UUID=\"" << uuid << "\" displayName=\"Song " << i << "\" tags=\"" << tags
                << "\" filePath=\"C:\\Songs\\Song " << i << ".pro\"/>\n";
            break;
          case 1:
            out << "          <BHHeaderCue UUID=\"" << uuid << "\" displayName=\"Header " << i << "\" tags=\""
                << tags << "\" color=\"0 1 0 1\" timerUUID=\"" << uuid
                << "\" timerType=\"1\" countDownToTimeFormat=\"1\" duration=\"07:30:00\"/>\n";
            break;
          case 2:
            out << "          <BHPresentationScriptCue UUID=\"" << uuid << "\" displayName=\"Talk " << i
                << "\" tags=\"" << tags << "\" filePath=\"/srv/talks/" << i << ".ppt\"/>\n";
            break;
          default:
            out << "          <BHMediaCue UUID=\"" << uuid << "\" displayName=\"Clip " << i << "\" tags=\"" << tags
                << "\" behavior=\"0\"><BHImageElement source=\"C:\\Media\\" << i
                << ".png\" flippedHorizontally=\"0\" flippedVertically=\"0\" scaleBehavior=\"0\"/></BHMediaCue>\n";
        }
      }
      out << "        </array>\n      </BHPlaylistNode>\n";
    }
    out << "    </array>\n  </BHPlaylistNode>\n</RVPlaylistDocument>\n";
    return path;
  }()};
  return file.path;
}

void ParseOnly(benchmark::State& state, const std::string& file) {
  tav::migration::EnsureXmlParserInitialised();
  for (auto _ : state) {
    xmlDoc* document = xmlReadFile(file.c_str(), nullptr, XML_PARSE_NONET);
    benchmark::DoNotOptimize(document);
    xmlFreeDoc(document);
  }
  state.SetBytesProcessed(state.iterations() * std::filesystem::file_size(file));
  state.counters["peak_rss_mb"] = PeakRssMb();
}

void Migrate(benchmark::State& state, const std::string& file, int32_t kind) {
  const std::string output = file + ".pb";
  Catalogue catalogue;
  const tav::migration::MigrationContext context = BenchContext(catalogue);
  for (auto _ : state) {
    if (tav::MigrateDocument(file.c_str(), output.c_str(), kind, context, nullptr) != 0) state.SkipWithError("failed");
  }
  state.SetBytesProcessed(state.iterations() * std::filesystem::file_size(file));
  state.counters["peak_rss_mb"] = PeakRssMb();
  state.counters["output_mb"] = std::filesystem::file_size(output) / 1048576.0;
  std::filesystem::remove(output);
}

void BM_LibxmlParsePresentation(benchmark::State& state) { ParseOnly(state, PresentationFile()); }
BENCHMARK(BM_LibxmlParsePresentation)->Unit(benchmark::kMillisecond);
void BM_MigratePresentation(benchmark::State& state) { Migrate(state, PresentationFile(), 0); }
BENCHMARK(BM_MigratePresentation)->Unit(benchmark::kMillisecond);
void BM_LibxmlParsePlaylist(benchmark::State& state) { ParseOnly(state, PlaylistFile()); }
BENCHMARK(BM_LibxmlParsePlaylist)->Unit(benchmark::kMillisecond);
void BM_MigratePlaylist(benchmark::State& state) { Migrate(state, PlaylistFile(), 5); }
BENCHMARK(BM_MigratePlaylist)->Unit(benchmark::kMillisecond);

}  // namespace
