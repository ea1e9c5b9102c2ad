#pragma once
// The resolvers of links to outside text: a local file, the items of an RSS feed on the web.
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tavcore/datalinks/DataLinkResolver.h"
#include "tavcore/runtime/JThread.h"
#include "tavcore/runtime/WebFetch.h"

namespace tav {

// The most text a feed gives a text box. A ticker shows minutes of it; MiBs took the layout minutes and
// gigabytes, and held what waited for it.
inline constexpr size_t kMaxFeedTextBytes = 16u << 10;
// Cuts the text to kMaxFeedTextBytes at the start of a character; true when it was longer.
bool BoundFeedText(std::string& text);

// Reads the file anew on every resolution; nothing is kept between calls.
class FileFeedDataLinkResolver final : public IDataLinkResolver {
 public:
  // A larger file shows its first this many bytes.
  static constexpr size_t kMaxFileBytes = 4u << 20;

  bool ResolveText(const DataLink& link, std::shared_ptr<bhtext::TextDocument>& document) override;
  void ResolvePlaceholderText(const DataLink& link, std::shared_ptr<bhtext::TextDocument>& document) override;

  // The text a file shows (empty when it cannot be read as a regular file).
  static std::string FileText(const std::string& path);
};

struct RSSItem {
  std::string title, description;
};
struct RSSChannel {
  std::vector<RSSItem> items;
};
struct RSSFeed {
  std::vector<RSSChannel> channels;
};

// One cache entry per feed address, filled by a fetch the first request starts on the task pool (that
// request and those before the fetch ends leave the element's own text) and refreshed every 10 seconds
// (engine clock) by one thread that fetches all addresses at once.
class RSSFeedDataLinkResolver final : public IDataLinkResolver {
 public:
  static constexpr size_t kMaxFeedBytes = 8u << 20;
  static constexpr long kFetchTimeoutMs = 5000;
  static constexpr int64_t kRefreshSeconds = 10;

  explicit RSSFeedDataLinkResolver(std::shared_ptr<IWebFetch> fetcher = nullptr);
  ~RSSFeedDataLinkResolver() override;

  bool ResolveText(const DataLink& link, std::shared_ptr<bhtext::TextDocument>& document) override;
  void ResolvePlaceholderText(const DataLink& link, std::shared_ptr<bhtext::TextDocument>& document) override;

  // How many first fetches have ended so far, in all resolvers: an element showing a feed redraws when
  // this moves.
  static uint64_t FirstFetchesEnded();
  // Waits, until the engine clock reaches the deadline at most, for the first fetches under way of these
  // addresses (in any resolver) to end; true when none is under way any more.
  static bool AwaitFirstFetches(const std::vector<std::string>& addresses, int64_t deadlineNs);
  // The feed address of an `rss_feed` link (empty for anything else).
  static std::string Address(const DataLink& link);

  // Empty when the answer is not valid RSS (the address is only for the warnings). Items are kept while
  // their texts come to kMaxFeedTextBytes; `cut` (when given) tells whether later ones were left.
  static std::optional<RSSFeed> ParseFeed(std::string_view address, std::string_view body,
                                          bool* cut = nullptr);
  // The text of the cached feed as the link asks for it.
  static std::string ComposeText(const RSSFeed& feed, const bh::data::Slide_Element_DataLink_RSSFeed& link);

 private:
  struct Data;
  std::unique_ptr<Data> data_;
};

}  // namespace tav
