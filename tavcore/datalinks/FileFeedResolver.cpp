#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

#include "tavcore/datalinks/FeedResolvers.h"
#include "tavcore/datalinks/Resolvers.h"
#include "tavcore/runtime/CoreUrlResolver.h"
#include "tavcore/runtime/Log.h"
#include "tavcore/text/model/TextDocumentReader.h"

namespace tav {
namespace {

std::optional<std::string> ResolveFeedFilePath(const DataLink& link) {
  const bh::data::URL& url = link.file_feed().url();
  std::string path;
  try {
    if (!url::CoreUrlResolver(0).Resolve(url, &path)) return std::nullopt;
  } catch (const std::filesystem::filesystem_error&) {
    return std::nullopt;
  }
  return path;
}

// Without blocking and only a regular file: a FIFO or a device would hold the caller forever.
std::string ReadRegularFileBytes(const std::string& path, size_t limit) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return {};
  std::string bytes;
  struct stat info {};
  if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) {
    char buffer[65536];
    while (bytes.size() < limit) {
      const size_t want = std::min(sizeof buffer, limit - bytes.size());
      const ssize_t got = ::read(fd, buffer, want);
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) break;
      bytes.append(buffer, static_cast<size_t>(got));
    }
  }
  ::close(fd);
  return bytes;
}

// Lines end at LF (a CR before it is not part of the line); joined by LF, so the last line end and
// empty lines at the start go while inner empty lines stay.
std::string JoinFeedLines(const std::string& bytes) {
  std::string collected;
  size_t start = 0;
  while (start < bytes.size()) {
    size_t end = bytes.find('\n', start);
    const size_t next = end == std::string::npos ? bytes.size() : end + 1;
    if (end == std::string::npos) end = bytes.size();
    size_t lineEnd = end;
    if (end < bytes.size() && lineEnd > start && bytes[lineEnd - 1] == '\r') --lineEnd;
    if (!collected.empty()) collected += '\n';
    collected.append(bytes, start, lineEnd - start);
    start = next;
  }
  return collected;
}

std::string LastPathComponent(const std::string& path) {
  const size_t slash = path.find_last_of("/\\");
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

bool BoundFeedText(std::string& text) {
  if (text.size() <= kMaxFeedTextBytes) return false;
  size_t end = kMaxFeedTextBytes;
  // Continuation bytes (10xxxxxx) belong to the character before them.
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  text.resize(end);
  return true;
}

std::string FileFeedDataLinkResolver::FileText(const std::string& path) {
  std::string text = JoinFeedLines(ReadRegularFileBytes(path, kMaxFileBytes));
  if (std::filesystem::path(path).extension() == ".rtf") {
    // RTF is 7-bit: each byte stands for itself.
    icu::UnicodeString source;
    for (unsigned char c : text) source.append(static_cast<UChar>(c));
    bhtext::rtf::PlainTextReader reader;
    text.clear();
    reader.ReadText(source).toUTF8String(text);
  }
  if (BoundFeedText(text))
    LogWarning("Text file \"%s\" holds more text than a text box shows: its first %zu bytes are shown",
               EscapeForLog(path).c_str(), kMaxFeedTextBytes);
  return text;
}

bool FileFeedDataLinkResolver::ResolveText(const DataLink& link,
                                           std::shared_ptr<bhtext::TextDocument>& document) {
  if (link.PropertyType_case() != DataLink::kFileFeed) return false;
  const std::optional<std::string> path = ResolveFeedFilePath(link);
  const std::string text = path ? FileText(*path) : std::string();
  SetDataLinkText(*document, icu::UnicodeString::fromUTF8(text), std::nullopt, false);
  return true;
}

void FileFeedDataLinkResolver::ResolvePlaceholderText(const DataLink& link,
                                                      std::shared_ptr<bhtext::TextDocument>& document) {
  if (link.PropertyType_case() != DataLink::kFileFeed) return;
  std::string text = LocalizedText("TEXT_LINK_TEXT_TICKER_FILE_SOURCE_title");
  if (const std::optional<std::string> path = ResolveFeedFilePath(link))
    text += " " + LastPathComponent(*path);
  SetDataLinkText(*document, icu::UnicodeString::fromUTF8(text), std::nullopt, false);
}

}  // namespace tav
