#include "zeapi/base/zeFile.h"

#include <limits>

#include "zeapi/base/zeMessage.h"

namespace {
constexpr uint64_t kNoPosition = std::numeric_limits<uint64_t>::max();
}

zeFile::zeFile(const std::filesystem::path& filePath, std::ios::openmode mode) : path_(filePath) {
  stream_.open(path_, mode);
}

zeFile::~zeFile() = default;

size_t zeFile::Read(void* buffer, size_t size) {
  if (!IsOpen()) {
    ZE_ASSERT(false, "File must be open " + path_.string());
    return 0;
  }
  if (!length_) zeFile::GetLength(false);
  const uint64_t length = *length_;
  if (currentPosition_ >= length) return 0;
  if (size > length - currentPosition_) size = static_cast<size_t>(length - currentPosition_);
  stream_.read(static_cast<char*>(buffer), static_cast<std::streamsize>(size));
  const size_t got = static_cast<size_t>(stream_.gcount());
  currentPosition_ += got;
  return got;
}

size_t zeFile::Write(const void* data, size_t size) {
  if (!IsOpen()) {
    ZE_ASSERT(false, "File must be open " + path_.string());
    return 0;
  }
  stream_.write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
  if (!stream_) return 0;
  currentPosition_ += size;
  return size;
}

size_t zeFile::Seek(std::streamoff offset, std::ios::seekdir origin) {
  if (!IsOpen()) {
    ZE_ASSERT(false, "File must be open " + path_.string());
    return 0;
  }
  stream_.seekg(offset, origin);
  const std::streamoff position = stream_.tellg();
  currentPosition_ = position < 0 ? kNoPosition : static_cast<uint64_t>(position);
  return static_cast<size_t>(currentPosition_);
}

size_t zeFile::Tell() {
  if (!IsOpen()) {
    ZE_ASSERT(false, "File must be open " + path_.string());
    return 0;
  }
  const std::streamoff position = stream_.tellg();
  return position < 0 ? static_cast<size_t>(kNoPosition) : static_cast<size_t>(position);
}

size_t zeFile::GetLength(bool refresh) {
  if (refresh) length_.reset();
  if (!IsOpen()) {
    ZE_ASSERT(false, "File must be open " + path_.string());
    return 0;
  }
  if (length_) return static_cast<size_t>(*length_);
  stream_.seekg(0, std::ios::end);
  const std::streamoff end = stream_.tellg();
  const uint64_t length = end < 0 ? kNoPosition : static_cast<uint64_t>(end);
  length_ = length;
  if (length < currentPosition_) {
    ZE_ASSERT(false, path_.string() + " m_currentPosition: " + std::to_string(currentPosition_) +
                         ", m_length: " + std::to_string(length));
  }
  stream_.seekg(static_cast<std::streamoff>(currentPosition_), std::ios::beg);
  return static_cast<size_t>(length);
}

size_t zeFile::EnableLineMode() {
  if (!IsOpen()) {
    ZE_ASSERT(false, "File must be open " + path_.string());
    return 0;
  }
  lines_.clear();
  std::string line;
  while (std::getline(stream_, line, '\n')) {
    if (!line.empty()) lines_.push_back(line);
  }
  return lines_.size();
}

namespace ze {

std::vector<std::string> ListFiles(const std::filesystem::path& folder, const std::regex& pattern) {
  std::vector<std::string> names;
  std::error_code ec;
  if (!std::filesystem::exists(folder, ec)) {
    zeMessage(kMessageTypeError, "Directory doesn't exist. %s (%s)", folder.string().c_str(),
              ec.message().c_str());
    return names;
  }
  std::filesystem::directory_iterator it(folder, ec);
  if (ec) return names;
  for (const std::filesystem::directory_iterator end; it != end; ++it) {
    std::error_code statusError;
    if (!it->is_regular_file(statusError) || statusError) continue;
    const std::string name = it->path().filename().string();
    if (std::regex_match(name, pattern)) names.push_back(name);
  }
  return names;
}

}  // namespace ze
