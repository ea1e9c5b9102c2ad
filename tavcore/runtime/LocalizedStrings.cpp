#include "tavcore/runtime/LocalizedStrings.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <system_error>

#include "tavcore/runtime/Log.h"
#include "tavcore/runtime/StringHelpers.h"

namespace tav {
namespace {

bool IsWhiteSpace(uint32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 || c == 0x180E ||
         (c >= 0x2000 && c <= 0x200D) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x2060 || c == 0x3000 || c == 0xFEFF;
}

// Passes over white space; true when the first other code point is `expected` (and moves past it).
bool ExpectAfterWhiteSpace(const char*& pos, const char* end, char expected) {
  while (auto c = NextCodePoint(pos, end)) {
    if (IsWhiteSpace(c->codePoint)) continue;
    return c->codePoint == static_cast<unsigned char>(expected);
  }
  return false;
}

// A language code becomes one folder name; anything that could name another folder is refused.
bool IsPlainFolderName(std::string_view language) {
  return language.find_first_of(std::string_view("/\\\0", 3)) == std::string_view::npos;
}

}  // namespace

LocalizedStringsImpl::LocalizedStringsImpl(ErrorLog error_log) : errorLog_(std::move(error_log)) {}

LocalizedStringsImpl& LocalizedStringsImpl::Instance() {
  // Never destroyed: a thread still at work as the process exits (a destruction's, a late stop's, an
  // engine's) may reach it.
  static LocalizedStringsImpl& instance = *new LocalizedStringsImpl;
  return instance;
}

void LocalizedStringsImpl::LogError(const std::string& text) const {
  if (errorLog_)
    errorLog_(text);
  else
    tav::LogError("%s", text.c_str());
}

std::shared_ptr<const LocalizedStringsImpl::Table> LocalizedStringsImpl::Current() const {
  std::lock_guard lock(mutex_);
  return table_;
}

void LocalizedStringsImpl::Publish(Table table) {
  if (table.empty()) return;
  auto published = std::make_shared<const Table>(std::move(table));
  std::lock_guard lock(mutex_);
  table_ = std::move(published);
}

bool LocalizedStringsImpl::Load(const std::filesystem::path& resources_folder, std::string_view language) {
  std::lock_guard load_lock(loadMutex_);
  if (auto current = Current(); current && !current->empty()) return false;
  const std::filesystem::path base = resources_folder / "Localizations";
  Table table;
  bool ok = ReadFile((base / "en.lproj").lexically_normal(), table);
  if (ok && language != "en") {
    if (IsPlainFolderName(language)) {
      std::filesystem::path folder = base / std::filesystem::path(language);
      folder += ".lproj";
      ok = ReadFile(folder.lexically_normal(), table);
    } else {
      LogError("Localized strings: language code \"" + std::string(language) + "\" is not a folder name");
      ok = false;
    }
  }
  Publish(std::move(table));
  return ok;
}

bool LocalizedStringsImpl::LoadStrings(const std::filesystem::path& language_folder) {
  std::lock_guard load_lock(loadMutex_);
  auto current = Current();
  Table table = current ? *current : Table();
  bool ok = ReadFile(language_folder, table);
  Publish(std::move(table));
  return ok;
}

bool LocalizedStringsImpl::ReadFile(const std::filesystem::path& language_folder, Table& table) const {
  const int fd = ::open((language_folder / "Tavimo.strings").c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  try {
    std::string line;
    char buffer[4096];
    for (;;) {
      const ssize_t length = ::read(fd, buffer, sizeof buffer);
      if (length < 0 && errno == EINTR) continue;
      if (length < 0) throw std::system_error(errno, std::generic_category(), "read");
      if (length == 0) break;
      for (const char byte : std::string_view(buffer, static_cast<size_t>(length))) {
        if (byte == '\r') continue;
        if (byte == '\n') {
          ReadLine(line, table);
          line.clear();
        } else {
          line += byte;
        }
      }
    }
    ::close(fd);
    if (!line.empty()) ReadLine(line, table);
    return true;
  } catch (const std::exception& e) {
    ::close(fd);
    LogError("Error reading localized strings file (" + language_folder.string() + "): " + e.what());
    return false;
  }
}

void LocalizedStringsImpl::ReadLine(std::string_view line, Table& table) const {
  const char* pos = line.data();
  const char* end = line.data() + line.size();
  auto key = ReadQuotedString(pos, end);
  if (!key || key->empty()) return;
  if (!ExpectAfterWhiteSpace(pos, end, '=')) {
    LogError("LocalizedStringsImpl::LoadStrings - failed to find '='. Line=" + std::string(line));
    return;
  }
  auto value = ReadQuotedString(pos, end);
  if (!value || value->empty()) {
    LogError("LocalizedStringsImpl::LoadStrings - no value found. Line=" + std::string(line));
    return;
  }
  if (!ExpectAfterWhiteSpace(pos, end, ';')) {
    LogError("LocalizedStringsImpl::LoadStrings - failed to find ';'. Line=" + std::string(line));
    return;
  }
  table.insert_or_assign(std::string(*key), std::string(*value));
}

std::optional<std::string_view> LocalizedStringsImpl::ReadQuotedString(const char*& pos, const char* end) {
  auto c = NextCodePoint(pos, end);
  while (c && IsWhiteSpace(c->codePoint) && pos < end) c = NextCodePoint(pos, end);
  if (!c || c->codePoint != '"') return std::nullopt;
  const char* start = pos;
  for (const char* p = start; p < end; ++p) {
    if (*p == '"' && (p == start || p[-1] != '\\')) {
      pos = p + 1;
      return std::string_view(start, static_cast<size_t>(p - start));
    }
  }
  return std::nullopt;
}

std::string LocalizedStringsImpl::GetString(std::string_view key) const {
  auto table = Current();
  if (table) {
    if (auto it = table->find(key); it != table->end()) return it->second;
    LogError("Localized string \"" + std::string(key) + "\" is not in the strings file");
  } else {
    LogError("Localized strings have not been loaded yet");
  }
  return std::string(key);
}

}  // namespace tav
