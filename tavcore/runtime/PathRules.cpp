#include "tavcore/runtime/PathRules.h"

#include <climits>
#include <filesystem>
#include <regex>

#include "tavcore/runtime/StringHelpers.h"
#include "tavcore/runtime/WindowsPath.h"

namespace tav::url {
namespace {

// The patterns are part of the behaviour: hosts that begin with a digit, the A-z range and the
// backtracking of a host without path all follow from them, so they stay exactly as written.
constexpr std::string_view kFileUrlPattern =
    R"(^file:(//([a-zA-z_.-]*))?((/[^/][^|]*)|([a-zA-Z]:/.*)|([^/][^|]*))$)";
constexpr std::string_view kDriveRootPattern = R"(^[/\\]?([a-zA-Z]:[/\\])(.*)$)";
constexpr std::string_view kUncRootPattern = R"(^([/\\]{2}[^/\\]*[/\\][^/\\]*[/\\]?)(.*)$)";
constexpr std::string_view kDrivePrefixPattern = R"(^[a-zA-Z]:\\)";
static_assert(kFileUrlPattern.size() == 67 && kDriveRootPattern.size() == 28 &&
              kUncRootPattern.size() == 41 && kDrivePrefixPattern.size() == 12);

// The pattern engine recurses once per character, so a long enough text from a document would
// overflow the stack. Longer text than this cannot name a file here, even with every byte
// percent-encoded, so it is treated as matching nothing.
constexpr size_t kLongestPathText = 3 * PATH_MAX + 256;

std::regex Compile(std::string_view pattern) {
  return std::regex(pattern.begin(), pattern.end(), std::regex::ECMAScript);
}

}  // namespace

std::string FileUrlToPath(const std::string& url) {
  std::smatch match;
  if (url.size() > kLongestPathText || !std::regex_match(url, match, Compile(kFileUrlPattern))) return {};
  std::string host = match[1].str();
  if (host == "//" || host == "//localhost") host.clear();
  return host + UrlDecode(match[3].str());
}

std::pair<std::string, std::string> SplitWindowsRoot(const std::string& path) {
  std::smatch match;
  if (path.size() > kLongestPathText) return {std::string(), path};
  if (std::regex_match(path, match, Compile(kDriveRootPattern)) ||
      std::regex_match(path, match, Compile(kUncRootPattern)))
    return {match[1].str(), match[2].str()};
  return {std::string(), path};
}

std::string ToMacPath(std::string_view path, bool convert, bool stripLeadingSlash) {
  const bool starts_with_drive =
      std::regex_search(path.begin(), path.end(), Compile(kDrivePrefixPattern));
  if (!convert && !starts_with_drive) return std::string(path);
  if (stripLeadingSlash) {
    if (path.empty()) return {};
    if (path.front() == '/') path.remove_prefix(1);
  }
  std::string result;
  if (starts_with_drive) {
    // A stripped slash cannot precede a drive, so the drive is still the first three characters.
    path.remove_prefix(3);
    if (path.empty() || path.front() != '/') result = "/";
  }
  result += path;
  if (result.empty()) return {};
  for (char& c : result)
    if (c == '\\') c = '/';
  return result;
}

std::string TailBelowFolder(std::string_view path, std::string_view folder, PathStyle style) {
  // The walk copies the path once per component: a text too long to name a file has no tail.
  if (path.size() > kLongestPathText) return {};
  if (style == PathStyle::Windows) {
    std::string current(path);
    std::string tail;
    while (!current.empty()) {
      std::string name = windows_path::FileName(current);
      if (name == folder) return tail;
      tail = tail.empty() ? name : windows_path::Append(name, tail);
      std::string parent = windows_path::ParentPath(current);
      if (parent == current) break;
      current = std::move(parent);
    }
    return {};
  }
  std::filesystem::path current(path);
  std::filesystem::path tail;
  while (!current.empty()) {
    std::filesystem::path name = current.filename();
    if (name == std::filesystem::path(folder)) return tail.string();
    tail = tail.empty() ? name : name / tail;
    std::filesystem::path parent = current.parent_path();
    if (parent == current) break;
    current = std::move(parent);
  }
  return {};
}

void ReplaceAll(std::string& text, std::string_view find, std::string_view replacement) {
  if (find.empty() || text.size() < find.size()) return;
  // Built anew rather than edited in place: each replacement in place moves the whole rest, which
  // made a long text with many occurrences quadratic. Searching the original text after each
  // occurrence is the same as searching the edited text after each inserted replacement.
  std::string result;
  size_t pos = 0;
  for (size_t hit; (hit = text.find(find, pos)) != std::string::npos; pos = hit + find.size()) {
    if (result.empty()) result.reserve(text.size());
    result.append(text, pos, hit - pos).append(replacement);
  }
  if (pos == 0) return;
  result.append(text, pos, std::string::npos);
  text = std::move(result);
}

std::pair<std::string, std::string> SplitFirstComponent(std::string_view path) {
  size_t sep = path.find_first_of("/\\");
  if (sep == std::string_view::npos) return {std::string(path), std::string()};
  if (sep == 0) return {std::string(), std::string(path)};
  return {std::string(path.substr(0, sep)), std::string(path.substr(sep + 1))};
}

bool IsOnShare(std::string_view remoteName, std::string_view server, std::string_view share) {
  std::string prefix = "\\\\";
  prefix.append(server).append("\\").append(share);
  if (remoteName.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i) {
    auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; };
    if (lower(remoteName[i]) != lower(prefix[i])) return false;
  }
  return true;
}

}  // namespace tav::url
