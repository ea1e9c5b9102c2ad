#include "tavcore/runtime/WindowsPath.h"

#include <vector>

namespace tav::url::windows_path {
namespace {

char LowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool EqualsNoCaseAscii(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (LowerAscii(a[i]) != LowerAscii(b[i])) return false;
  return true;
}

size_t FindSeparator(std::string_view text, size_t from) {
  for (size_t i = from; i < text.size(); ++i)
    if (IsSeparator(text[i])) return i;
  return std::string_view::npos;
}

}  // namespace

std::pair<std::string_view, std::string_view> SplitDrive(std::string_view path) {
  if (path.size() < 2) return {{}, path};
  if (IsSeparator(path[0]) && IsSeparator(path[1])) {
    // "\\?\UNC\server\share" names the same share as "\\server\share".
    static constexpr std::string_view kLongUnc = "\\\\?\\UNC\\";
    size_t start = 2;
    if (path.size() >= kLongUnc.size()) {
      std::string prefix(path.substr(0, kLongUnc.size()));
      for (char& c : prefix) c = c == '/' ? '\\' : static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
      if (prefix == kLongUnc) start = kLongUnc.size();
    }
    size_t server_end = FindSeparator(path, start);
    if (server_end == std::string_view::npos) return {path, {}};
    size_t share_end = FindSeparator(path, server_end + 1);
    if (share_end == std::string_view::npos) return {path, {}};
    return {path.substr(0, share_end), path.substr(share_end)};
  }
  if (path[1] == ':') return {path.substr(0, 2), path.substr(2)};
  return {{}, path};
}

std::string Append(std::string_view base, std::string_view tail) {
  auto [drive_view, rest_view] = SplitDrive(base);
  std::string drive(drive_view);
  std::string rest(rest_view);
  auto [tail_drive, tail_rest] = SplitDrive(tail);
  if (!tail_rest.empty() && IsSeparator(tail_rest.front())) {
    if (!tail_drive.empty() || drive.empty()) drive = tail_drive;
    rest = tail_rest;
  } else {
    bool appended = false;
    if (!tail_drive.empty() && tail_drive != drive) {
      if (!EqualsNoCaseAscii(tail_drive, drive)) {
        drive = tail_drive;
        rest = tail_rest;
        appended = true;
      } else {
        drive = tail_drive;
      }
    }
    if (!appended) {
      if (!rest.empty() && !IsSeparator(rest.back())) rest += kPreferredSeparator;
      rest += tail_rest;
    }
  }
  // A UNC drive and a relative rest still need the separator between them.
  if (!rest.empty() && !IsSeparator(rest.front()) && !drive.empty() && drive.back() != ':')
    return drive + kPreferredSeparator + rest;
  return drive + rest;
}

std::string FileName(std::string_view path) {
  std::string_view rest = SplitDrive(path).second;
  size_t i = rest.size();
  while (i > 0 && !IsSeparator(rest[i - 1])) --i;
  return std::string(rest.substr(i));
}

std::string ParentPath(std::string_view path) {
  auto [drive, rest] = SplitDrive(path);
  size_t i = rest.size();
  while (i > 0 && !IsSeparator(rest[i - 1])) --i;
  std::string_view head = rest.substr(0, i);
  // Trailing separators go, unless the head is nothing but separators (a root).
  size_t end = head.size();
  while (end > 0 && IsSeparator(head[end - 1])) --end;
  if (end > 0) head = head.substr(0, end);
  return std::string(drive) + std::string(head);
}

std::string LexicallyNormal(std::string_view path) {
  if (path.empty()) return {};
  std::string text(path);
  for (char& c : text)
    if (c == '/') c = kPreferredSeparator;
  auto [drive_view, rest_view] = SplitDrive(text);
  std::string prefix(drive_view);
  std::string_view rest = rest_view;
  if (!rest.empty() && rest.front() == kPreferredSeparator) {
    prefix += kPreferredSeparator;
    while (!rest.empty() && rest.front() == kPreferredSeparator) rest.remove_prefix(1);
  }
  const bool rooted = !prefix.empty() && prefix.back() == kPreferredSeparator;
  std::vector<std::string_view> parts;
  size_t start = 0;
  while (start <= rest.size()) {
    size_t end = rest.find(kPreferredSeparator, start);
    if (end == std::string_view::npos) end = rest.size();
    std::string_view part = rest.substr(start, end - start);
    if (part.empty() || part == ".") {
      // dropped
    } else if (part == "..") {
      if (!parts.empty() && parts.back() != "..")
        parts.pop_back();
      else if (!(parts.empty() && rooted))
        parts.push_back(part);
    } else {
      parts.push_back(part);
    }
    start = end + 1;
  }
  std::string result = prefix;
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i) result += kPreferredSeparator;
    result += parts[i];
  }
  if (prefix.empty() && parts.empty()) result = ".";
  return result;
}

}  // namespace tav::url::windows_path
