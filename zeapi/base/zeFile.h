#pragma once
// The engine's file: a binary stream with a tracked position, a cached length that reads are
// clipped against, and an optional line mode. Every operation on a file that did not open logs an
// assertion and returns 0. Archive entries (zeAFile) derive from it.
#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>
#include <string>
#include <vector>

class zeFile {
 public:
  zeFile(const std::filesystem::path& path, std::ios::openmode mode);
  virtual ~zeFile();
  zeFile(const zeFile&) = delete;
  zeFile& operator=(const zeFile&) = delete;

  virtual size_t Read(void* buffer, size_t size);
  virtual size_t Write(const void* data, size_t size);
  virtual size_t Seek(std::streamoff offset, std::ios::seekdir origin);
  virtual size_t Tell();
  virtual size_t GetLength(bool refresh);

  // The rest of the file as its non-empty lines.
  size_t EnableLineMode();
  const std::vector<std::string>& GetLines() const { return lines_; }
  bool IsOpen() const { return stream_.is_open(); }
  const std::filesystem::path& GetPath() const { return path_; }
  uint64_t GetCurrentPosition() const { return currentPosition_; }

 protected:
  std::filesystem::path path_;
  std::fstream stream_;
  uint64_t currentPosition_ = 0;
  std::optional<uint64_t> length_;
  std::vector<std::string> lines_;
};

namespace ze {
// Names (not paths) of the plain files of the folder whose whole name matches the pattern.
std::vector<std::string> ListFiles(const std::filesystem::path& folder, const std::regex& pattern);
}  // namespace ze
