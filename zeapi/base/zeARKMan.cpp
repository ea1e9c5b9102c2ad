#include "zeapi/base/zeARKMan.h"

#include <cstring>

#include "zeapi/base/zeStrings.h"

zeAFile::zeAFile(const std::filesystem::path& archivePath, uint64_t offset, uint64_t size)
    : zeFile(archivePath, std::ios::in | std::ios::binary), entryOffset_(offset), entrySize_(size) {}

size_t zeAFile::Read(void* buffer, size_t size) {
  if (zeFile::Tell() != entryOffset_ + entryPosition_) {
    zeFile::Seek(static_cast<std::streamoff>(entryOffset_ + entryPosition_), std::ios::beg);
  }
  if (entryPosition_ >= entrySize_) return 0;
  const uint64_t left = entrySize_ - entryPosition_;
  if (size > left) size = static_cast<size_t>(left);
  const size_t got = zeFile::Read(buffer, size);
  entryPosition_ += got;
  return got;
}

size_t zeAFile::Seek(std::streamoff offset, std::ios::seekdir origin) {
  uint64_t base = entryOffset_;
  if (origin == std::ios::cur) base += entryPosition_;
  if (origin == std::ios::end) base += entrySize_;
  const size_t position =
      zeFile::Seek(static_cast<std::streamoff>(base + static_cast<uint64_t>(offset)), std::ios::beg);
  entryPosition_ = static_cast<uint64_t>(position) - entryOffset_;
  return static_cast<size_t>(entryPosition_);
}

const zeARKEntry* zeARKArchive::FindEntry(const std::string& name) const {
  for (const zeARKEntry& entry : entries) {
    const size_t length = strnlen(entry.name, sizeof entry.name);
    if (ze::EqualsNoCase(entry.name, length, name.data(), name.size())) return &entry;
  }
  return nullptr;
}

std::unique_ptr<zeAFile> zeARKArchive::OpenEntry(const zeARKEntry& entry) const {
  return std::make_unique<zeAFile>(reader->GetPath(),
                                   static_cast<uint64_t>(static_cast<int64_t>(entry.offset)),
                                   static_cast<uint64_t>(static_cast<int64_t>(entry.size)));
}

zeARKMan::zeARKMan(std::filesystem::path resourceFolder) : folder_(std::move(resourceFolder)) {}

zeARKMan::~zeARKMan() = default;

std::unique_ptr<zeFile> zeARKMan::GetFile(const std::string& name, const std::string& archive) {
  if (archive.empty()) return OpenFromFolder(name);
  const std::optional<std::filesystem::path> archiveName = ze::ParseFilePath(archive);
  if (!archiveName) return nullptr;
  const std::filesystem::path fullPath = folder_ / *archiveName;
  const std::string wanted = fullPath.string();

  zeARKArchive* found = nullptr;
  for (zeARKArchive& open : archives_) {
    if (ze::EqualsNoCase(open.reader->GetPath().string(), wanted)) {
      found = &open;
      break;
    }
  }
  if (!found) {
    zeARKArchive candidate;
    candidate.reader = std::make_unique<zeFile>(fullPath, std::ios::in | std::ios::binary);
    if (!candidate.reader->IsOpen()) return OpenFromFolder(name);
    int32_t magic = -1;
    int32_t version = -1;
    candidate.reader->Read(&magic, sizeof magic);
    candidate.reader->Read(&version, sizeof version);
    if (magic != 0 || version != 258) return nullptr;
    int32_t count = 0;
    candidate.reader->Read(&count, sizeof count);
    // A negative or absurd count is a damaged archive, not a directory to allocate.
    if (count < 0 || count > kMaxEntries) return nullptr;
    candidate.entries.assign(static_cast<size_t>(count), zeARKEntry{});
    candidate.reader->Read(candidate.entries.data(), static_cast<size_t>(count) * sizeof(zeARKEntry));
    archives_.push_back(std::move(candidate));
    found = &archives_.back();
  }

  const zeARKEntry* entry = found->FindEntry(name);
  if (!entry) return OpenFromFolder(name);
  // An entry that places itself before the archive's start or claims a negative size is damaged.
  if (entry->offset < 0 || entry->size < 0) return nullptr;
  return found->OpenEntry(*entry);
}

std::unique_ptr<zeFile> zeARKMan::OpenFromFolder(const std::string& name) {
  const std::optional<std::filesystem::path> relative = ze::ParseFilePath(name);
  if (!relative) return nullptr;
  auto file = std::make_unique<zeFile>(folder_ / *relative, std::ios::in | std::ios::binary);
  if (!file->IsOpen()) return nullptr;
  return file;
}
