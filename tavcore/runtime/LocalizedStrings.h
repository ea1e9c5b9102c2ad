#pragma once
// The core's own on-screen texts (data link placeholders, audience look labels), looked up by key.
// Filled once per process from "Localizations/en.lproj/Tavimo.strings" and then the chosen
// language's file, whose entries replace the English ones. A load builds a fresh table and
// publishes it whole, so lookups on other threads never see a half-filled table.
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace tav {

class LocalizedStringsImpl {
 public:
  using Table = std::map<std::string, std::string, std::less<>>;
  // Receives the error-level messages; empty means the host's log.
  using ErrorLog = std::function<void(const std::string&)>;

  explicit LocalizedStringsImpl(ErrorLog error_log = {});

  // The process-wide table; it outlives every core instance.
  static LocalizedStringsImpl& Instance();

  // Loads English, then `language` unless it is "en". Does nothing and returns false once the
  // table holds entries. A language code that is not a plain folder name loads English only.
  bool Load(const std::filesystem::path& resources_folder, std::string_view language);

  // Reads "Tavimo.strings" of one ".lproj" folder into the table; false when the file cannot be
  // opened or reading it fails.
  bool LoadStrings(const std::filesystem::path& language_folder);

  // The text of `key`, or `key` itself (with an error logged) when there is none.
  std::string GetString(std::string_view key) const;

  // A quoted token of a strings-file line: the bytes between the quotes. `pos` moves past the
  // closing quote. A backslash directly before a quote keeps that quote in the token.
  static std::optional<std::string_view> ReadQuotedString(const char*& pos, const char* end);

 private:
  bool ReadFile(const std::filesystem::path& language_folder, Table& table) const;
  void ReadLine(std::string_view line, Table& table) const;
  void Publish(Table table);
  std::shared_ptr<const Table> Current() const;
  void LogError(const std::string& text) const;

  const ErrorLog errorLog_;
  mutable std::mutex mutex_;  // guards the table pointer, never held during file access
  std::shared_ptr<const Table> table_;
  std::mutex loadMutex_;  // one load at a time
};

}  // namespace tav
