#pragma once
// Resources of the engine, loose in the resource folder or packed into ".ark" archives. An entry
// is read through a zeAFile, which readers cannot tell from a loose file.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "zeapi/base/zeFile.h"

// One directory record of an archive, as stored (little-endian).
struct zeARKEntry {
  char name[32];
  int32_t offset;
  int32_t size;
};
static_assert(sizeof(zeARKEntry) == 40, "archive directory records are 40 bytes");

// A view of one archive entry through a stream of its own on the archive.
class zeAFile : public zeFile {
 public:
  zeAFile(const std::filesystem::path& archivePath, uint64_t offset, uint64_t size);
  size_t Read(void* buffer, size_t size) override;
  size_t Seek(std::streamoff offset, std::ios::seekdir origin) override;
  size_t Tell() override { return static_cast<size_t>(entryPosition_); }
  size_t GetLength(bool) override { return static_cast<size_t>(entrySize_); }

 private:
  uint64_t entryOffset_;
  uint64_t entryPosition_ = 0;
  uint64_t entrySize_;
};

struct zeARKArchive {
  std::unique_ptr<zeFile> reader;
  std::vector<zeARKEntry> entries;

  const zeARKEntry* FindEntry(const std::string& name) const;
  std::unique_ptr<zeAFile> OpenEntry(const zeARKEntry& entry) const;
};

class zeARKMan {
 public:
  // Archives whose directory would need more records than this are refused like a bad header.
  static constexpr int32_t kMaxEntries = 1 << 20;

  explicit zeARKMan(std::filesystem::path folder);
  virtual ~zeARKMan();

  // An archive entry, else (entry or archive missing) the loose file of that name, else nothing.
  std::unique_ptr<zeFile> GetFile(const std::string& name, const std::string& archive);
  std::unique_ptr<zeFile> OpenFromFolder(const std::string& name);
  size_t GetArchiveCount() const { return archives_.size(); }

 private:
  std::vector<zeARKArchive> archives_;
  std::filesystem::path folder_;
};
