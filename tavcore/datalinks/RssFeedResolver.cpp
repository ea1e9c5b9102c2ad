#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/uri.h>
#include <libxml/xmlerror.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <future>
#include <set>

#include "platform/clock/Clock.h"
#include "tavcore/datalinks/FeedResolvers.h"
#include "tavcore/datalinks/Resolvers.h"
#include "tavcore/runtime/Log.h"
#include "tavcore/runtime/TaskPool.h"

namespace tav {
namespace {

bool IsRssElement(const xmlNode* node, const char* name) {
  return node->type == XML_ELEMENT_NODE && xmlStrcasecmp(node->name, BAD_CAST name) == 0;
}

// The element's first child when that is text or CDATA; only then does the element count.
bool ReadFirstTextChild(const xmlNode* element, std::string& out) {
  const xmlNode* first = element->children;
  if (first == nullptr || (first->type != XML_TEXT_NODE && first->type != XML_CDATA_SECTION_NODE))
    return false;
  out = first->content ? reinterpret_cast<const char*>(first->content) : "";
  return true;
}

struct XmlDocFree {
  void operator()(xmlDoc* document) const { xmlFreeDoc(document); }
};

std::string FeedAddress(const DataLink& link) {
  const bh::data::URL& url = link.rss_feed().url();
  return url.Storage_case() == bh::data::URL::kAbsoluteString ? url.absolute_string() : std::string();
}

// Counts the first fetches that have ended, in every resolver: what shows a feed redraws when it moves.
std::atomic<uint64_t> firstFetchesEnded{0};

// The addresses whose first fetch is under way, in every resolver: a slide's preroll waits for those its
// elements show (AwaitFirstFetches).
struct FirstFetchBoard {
  std::mutex mutex;
  std::condition_variable ended;
  std::multiset<std::string> underWay;
};

FirstFetchBoard& Board() {
  // Never destroyed: a thread still at work as the process exits (a destruction's, a late stop's, an
  // engine's) may reach it.
  static FirstFetchBoard& board = *new FirstFetchBoard;
  return board;
}

void FirstFetchBegins(const std::string& address) {
  std::lock_guard lock(Board().mutex);
  Board().underWay.insert(address);
}

void FirstFetchEnds(const std::string& address) {
  {
    std::lock_guard lock(Board().mutex);
    if (const auto found = Board().underWay.find(address); found != Board().underWay.end())
      Board().underWay.erase(found);
  }
  Board().ended.notify_all();
}

}  // namespace

struct RSSFeedDataLinkResolver::Data {
  explicit Data(std::shared_ptr<IWebFetch> webFetcher) : fetcher(std::move(webFetcher)) {
    refresh = common::jthread([this](common::stop_token token) { ThreadProc(token); });
  }
  // The first fetches use the rest: they end before it goes (each within its time-out).
  ~Data() {
    for (auto& task : firstFetches) task.wait();
  }

  std::optional<RSSFeed> Fetch(std::string_view address);
  void ThreadProc(const common::stop_token& token);
  // Under the mutex: starts the first fetch of an address off the caller's thread.
  void BeginFirstFetch(const std::string& address);

  std::shared_ptr<IWebFetch> fetcher;
  std::mutex mutex;
  std::map<std::string, RSSFeed> cache;
  std::set<std::string> fetching;  // first fetches under way; their addresses enter the cache when they end
  std::vector<std::future<void>> firstFetches;
  std::set<std::string> cutLogged;  // addresses whose feed was cut to the bound, told once each
  common::jthread refresh;          // last: stopped and joined before the rest goes
};

void RSSFeedDataLinkResolver::Data::BeginFirstFetch(const std::string& address) {
  if (!fetching.insert(address).second) return;
  FirstFetchBegins(address);
  std::erase_if(firstFetches, [](const std::future<void>& task) {
    return task.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
  });
  try {
    firstFetches.push_back(TaskPool::Shared().Submit([this, address] {
      std::optional<RSSFeed> fetched = Fetch(address);
      {
        std::lock_guard lock(mutex);
        fetching.erase(address);
        cache.emplace(address, fetched ? std::move(*fetched) : RSSFeed());
      }
      firstFetchesEnded.fetch_add(1);
      FirstFetchEnds(address);
    }));
  } catch (const std::exception&) {
    // No thread for it: the address is cached empty and the refresh thread fetches it on its next pass.
    fetching.erase(address);
    cache.emplace(address, RSSFeed());
    FirstFetchEnds(address);
  }
}

std::optional<RSSFeed> RSSFeedDataLinkResolver::Data::Fetch(std::string_view address) {
  WebRequest request;
  request.url = std::string(address);
  request.timeout_ms = kFetchTimeoutMs;
  request.max_redirects = 5;
  request.max_body = kMaxFeedBytes;
  const WebResponse response = fetcher->Get(request);
  if (!response.Ok()) {
    const std::string status = response.status ? std::to_string(response.status) : response.error;
    LogWarning("Unable to retrieve RSS feed at \"%s\": %s %s", EscapeForLog(address).c_str(), status.c_str(),
               EscapeForLog(response.body).c_str());
    return std::nullopt;
  }
  bool cut = false;
  std::optional<RSSFeed> feed = ParseFeed(address, response.body, &cut);
  if (cut) {
    std::lock_guard lock(mutex);
    if (cutLogged.insert(std::string(address)).second)
      LogWarning(
          "RSS feed at \"%s\" holds more text than a text box shows: its items up to %zu bytes are kept",
          EscapeForLog(address).c_str(), kMaxFeedTextBytes);
  }
  return feed;
}

std::optional<RSSFeed> RSSFeedDataLinkResolver::ParseFeed(std::string_view address, std::string_view body,
                                                          bool* cut) {
  if (body.size() > static_cast<size_t>(INT32_MAX)) return std::nullopt;
  // No entity substitution and no DTD loading: a feed never makes us read a file or the network.
  // libxml2's own reports would go to the standard error of whatever thread parses (its error hooks
  // are per thread): they are kept quiet and the first error is this log's line.
  xmlResetLastError();
  std::unique_ptr<xmlDoc, XmlDocFree> document(
      xmlReadMemory(body.data(), static_cast<int>(body.size()), nullptr, nullptr,
                    XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING));
  if (!document) {
    if (body.empty()) return std::nullopt;  // no answer to speak of
    const xmlError* error = xmlGetLastError();
    LogWarning("Invalid RSS feed at \"%s\": %s (line %d)", EscapeForLog(address).c_str(),
               EscapeForLog(error && error->message ? error->message : "not XML").c_str(),
               error ? error->line : 0);
    return std::nullopt;
  }
  auto invalid = [&] {
    LogWarning("Invalid RSS feed at \"%s\": %s", EscapeForLog(address).c_str(), EscapeForLog(body).c_str());
    return std::nullopt;
  };
  const xmlNode* root = xmlDocGetRootElement(document.get());
  if (root == nullptr || !IsRssElement(root, "rss")) return invalid();
  RSSFeed feed;
  size_t kept = 0;  // bytes of item text kept so far
  bool full = false;
  for (const xmlNode* channelNode = root->children; channelNode; channelNode = channelNode->next) {
    if (!IsRssElement(channelNode, "channel")) continue;
    RSSChannel channel;
    for (const xmlNode* itemNode = channelNode->children; itemNode; itemNode = itemNode->next) {
      if (!IsRssElement(itemNode, "item")) continue;
      RSSItem item;
      bool hasText = false;
      for (const xmlNode* part = itemNode->children; part; part = part->next) {
        if (IsRssElement(part, "title"))
          hasText = ReadFirstTextChild(part, item.title) || hasText;
        else if (IsRssElement(part, "description"))
          hasText = ReadFirstTextChild(part, item.description) || hasText;
      }
      if (!hasText) return invalid();
      // A text box shows no more than kMaxFeedTextBytes: later items are neither kept nor composed.
      if (full) {
        if (cut) *cut = true;
        continue;
      }
      kept += item.title.size() + item.description.size();
      full = kept >= kMaxFeedTextBytes;
      if (cut && kept > kMaxFeedTextBytes) *cut = true;
      channel.items.push_back(std::move(item));
    }
    feed.channels.push_back(std::move(channel));
  }
  return feed;
}

std::string RSSFeedDataLinkResolver::ComposeText(const RSSFeed& feed,
                                                 const bh::data::Slide_Element_DataLink_RSSFeed& link) {
  const bool withDescription =
      link.content() == bh::data::Slide_Element_DataLink_RSSFeed::CONTENT_TYPE_TITLE_AND_DESCRIPTION;
  std::string result;
  for (const RSSChannel& channel : feed.channels) {
    for (const RSSItem& item : channel.items) {
      std::string text = item.title;
      if (withDescription) {
        if (!item.title.empty()) text += ": ";
        text += item.description;
      }
      if (text.empty()) continue;
      if (!result.empty()) result += link.text_delimiter();
      result += text;
    }
  }
  (void)BoundFeedText(result);  // the delimiters may take it past the bound the items were kept to
  return result;
}

void RSSFeedDataLinkResolver::Data::ThreadProc(const common::stop_token& token) {
  while (!token.wait_for(kRefreshSeconds)) {
    std::vector<std::string> addresses;
    {
      std::lock_guard lock(mutex);
      for (const auto& entry : cache) addresses.push_back(entry.first);
    }
    // All at once; no result is applied before every fetch has ended.
    std::vector<std::optional<RSSFeed>> results(addresses.size());
    std::vector<std::future<void>> pending;
    for (size_t i = 0; i < addresses.size(); ++i) {
      try {
        pending.push_back(
            TaskPool::Shared().Submit([this, &addresses, &results, i] { results[i] = Fetch(addresses[i]); }));
      } catch (const std::exception&) {
        // No thread for this fetch: the address keeps its feed until the next pass.
      }
    }
    for (auto& task : pending) task.wait();
    std::lock_guard lock(mutex);
    for (size_t i = 0; i < addresses.size(); ++i)
      if (results[i]) cache[addresses[i]] = std::move(*results[i]);
  }
}

RSSFeedDataLinkResolver::RSSFeedDataLinkResolver(std::shared_ptr<IWebFetch> fetcher)
    : data_(std::make_unique<Data>(fetcher ? std::move(fetcher) : std::make_shared<WebFetch>())) {}

RSSFeedDataLinkResolver::~RSSFeedDataLinkResolver() = default;

bool RSSFeedDataLinkResolver::ResolveText(const DataLink& link,
                                          std::shared_ptr<bhtext::TextDocument>& document) {
  const std::string address = FeedAddress(link);
  std::unique_lock lock(data_->mutex);
  const auto cached = data_->cache.find(address);
  if (cached == data_->cache.end()) {
    // A slide is made on the trigger loop: a fetch there (5 s for a silent server, one address after
    // another) would hold every cue. The element keeps its own text until the feed arrives.
    data_->BeginFirstFetch(address);
    return false;
  }
  const std::string text = ComposeText(cached->second, link.rss_feed());
  SetDataLinkText(*document, icu::UnicodeString::fromUTF8(text), std::nullopt, false);
  return true;
}

uint64_t RSSFeedDataLinkResolver::FirstFetchesEnded() { return firstFetchesEnded.load(); }

std::string RSSFeedDataLinkResolver::Address(const DataLink& link) { return FeedAddress(link); }

bool RSSFeedDataLinkResolver::AwaitFirstFetches(const std::vector<std::string>& addresses,
                                                int64_t deadlineNs) {
  if (addresses.empty()) return true;
  FirstFetchBoard& board = Board();
  std::unique_lock lock(board.mutex);
  return tavplatform::clock::WaitUntil(lock, board.ended, deadlineNs, [&] {
    return std::none_of(addresses.begin(), addresses.end(),
                        [&](const std::string& address) { return board.underWay.contains(address); });
  });
}

void RSSFeedDataLinkResolver::ResolvePlaceholderText(const DataLink& link,
                                                     std::shared_ptr<bhtext::TextDocument>& document) {
  std::string text = LocalizedText("TEXT_LINK_TEXT_TICKER_RSS_SOURCE_title");
  std::string path;
  if (xmlURIPtr uri = xmlParseURI(FeedAddress(link).c_str())) {
    if (uri->path) path = uri->path;
    xmlFreeURI(uri);
  }
  text += " " + (path.empty() ? std::string("/") : path);
  SetDataLinkText(*document, icu::UnicodeString::fromUTF8(text), std::nullopt, false);
}

}  // namespace tav
