// The per-request text path of RSS links beside its references, in the same run: a cached resolution
// beside composing the same joined text and writing it into a document (goal: at most 1.5 times), and
// parsing a 1 MiB feed beside `xmllint --noout` on the same file (goal: at most 1.5 times).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>

#include "tavcore/datalinks/FeedResolvers.h"

namespace {

std::string BenchFeedXml(size_t minimumBytes) {
  std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><rss version=\"2.0\"><channel><title>c</title>";
  for (int i = 0; xml.size() < minimumBytes; ++i)
    xml += "<item><title>Headline number " + std::to_string(i) + " &amp; more</title><description><![CDATA[<p>Body " +
           std::to_string(i) + "</p>]]></description></item>";
  return xml + "</channel></rss>";
}

class FixedFeed final : public tav::IWebFetch {
 public:
  explicit FixedFeed(std::string body) : body_(std::move(body)) {}
  tav::WebResponse Get(const tav::WebRequest&) override {
    tav::WebResponse response;
    response.status = 200;
    response.body = body_;
    return response;
  }

 private:
  std::string body_;
};

tav::DataLink BenchLink() {
  tav::DataLink link;
  link.mutable_rss_feed()->mutable_url()->set_absolute_string("http://127.0.0.1:9/feed");
  link.mutable_rss_feed()->set_text_delimiter(" \u2022 ");
  return link;
}

// A ticker's worth: twenty items.
const std::string& TickerFeed() {
  static const std::string xml = [] {
    std::string text = "<rss><channel>";
    for (int i = 0; i < 20; ++i) text += "<item><title>Headline number " + std::to_string(i) + "</title></item>";
    return text + "</channel></rss>";
  }();
  return xml;
}

void BM_RssCachedResolution(benchmark::State& state) {
  tav::RSSFeedDataLinkResolver resolver(std::make_shared<FixedFeed>(TickerFeed()));
  const tav::DataLink link = BenchLink();
  auto document = std::make_shared<bhtext::TextDocument>();
  resolver.ResolveText(link, document);  // the first request fills the cache
  for (auto _ : state) {
    resolver.ResolveText(link, document);
    benchmark::DoNotOptimize(document.get());
  }
}
BENCHMARK(BM_RssCachedResolution);

void BM_RssComposeReference(benchmark::State& state) {
  const tav::RSSFeed feed = *tav::RSSFeedDataLinkResolver::ParseFeed("bench", TickerFeed());
  const tav::DataLink link = BenchLink();
  auto document = std::make_shared<bhtext::TextDocument>();
  for (auto _ : state) {
    std::string text;
    for (const auto& item : feed.channels[0].items) {
      if (!text.empty()) text += link.rss_feed().text_delimiter();
      text += item.title;
    }
    tav::SetDataLinkText(*document, icu::UnicodeString::fromUTF8(text), std::nullopt, false);
    benchmark::DoNotOptimize(document.get());
  }
}
BENCHMARK(BM_RssComposeReference);

std::string BenchFeedFile() {
  static const std::string path = [] {
    std::string name = "/tmp/bench_feeds_" + std::to_string(getpid()) + ".xml";
    std::ofstream(name) << BenchFeedXml(1u << 20);
    return name;
  }();
  return path;
}

void BM_RssParse1MiB(benchmark::State& state) {
  std::ifstream in(BenchFeedFile(), std::ios::binary);
  const std::string body((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  for (auto _ : state) benchmark::DoNotOptimize(tav::RSSFeedDataLinkResolver::ParseFeed("bench", body));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * body.size()));
}
BENCHMARK(BM_RssParse1MiB)->Unit(benchmark::kMillisecond);

void BM_XmllintReference1MiB(benchmark::State& state) {
  const std::string command = "xmllint --noout " + BenchFeedFile();
  for (auto _ : state) benchmark::DoNotOptimize(std::system(command.c_str()));
}
BENCHMARK(BM_XmllintReference1MiB)->Unit(benchmark::kMillisecond);

// A file feed of N bytes (lines of 60 characters) resolved into an element's document: its cost must grow
// with N, not N squared (counter `ns_per_byte` stays flat across the sizes).
void BM_FileFeedResolution(benchmark::State& state) {
  const size_t bytes = static_cast<size_t>(state.range(0));
  const std::string name = "/tmp/bench_file_feed_" + std::to_string(getpid()) + ".txt";
  {
    std::ofstream out(name);
    for (size_t written = 0; written < bytes; written += 61) out << std::string(60, 'w') << '\n';
  }
  tav::FileFeedDataLinkResolver resolver;
  tav::DataLink link;
  link.mutable_file_feed()->mutable_url()->set_absolute_string("file://" + name);
  auto document = std::make_shared<bhtext::TextDocument>();
  for (auto _ : state) {
    resolver.ResolveText(link, document);
    benchmark::DoNotOptimize(document.get());
  }
  std::remove(name.c_str());
  state.counters["ns_per_byte"] = benchmark::Counter(static_cast<double>(bytes) * state.iterations(),
                                                     benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_FileFeedResolution)->Arg(64 << 10)->Arg(256 << 10)->Arg(1 << 20)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  std::remove(BenchFeedFile().c_str());
  return 0;
}
