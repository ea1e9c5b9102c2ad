#include "platform/audio/WavSink.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>

namespace tavplatform::audio {

namespace {

constexpr uint32_t kSinkRate = 48000;

std::mutex g_sinkSequenceLock;

int NextSequence(const std::string& prefix) {
  // Never destroyed: a thread still at work as the process exits (a destruction's, a late stop's, an
  // engine's) may reach it.
  static std::map<std::string, int>& sequences = *new std::map<std::string, int>;
  std::lock_guard<std::mutex> lock(g_sinkSequenceLock);
  return ++sequences[prefix];
}

void PutLE(uint8_t* at, uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) at[i] = static_cast<uint8_t>(value >> (8 * i));
}

}  // namespace

void WavSink::Open(const std::string& prefix, int channels, int bitsPerSample, bool isFloat) {
  Close();
  const char* setting = std::getenv(kSinkVariable);
  if (!setting || std::strncmp(setting, "wav:", 4) != 0 || !setting[4]) return;
  path_ = std::string(setting + 4) + "/" + prefix + "-" + std::to_string(NextSequence(prefix)) + ".wav";
  fd_ = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd_ < 0) {
    path_.clear();
    return;
  }
  channels_ = channels;
  bits_ = bitsPerSample;
  float_ = isFloat;
  bytes_ = 0;
  WriteHeader();
}

void WavSink::Write(const uint8_t* data, uint32_t bytes) {
  if (fd_ < 0 || !data || bytes == 0) return;
  if (::pwrite(fd_, data, bytes, 44 + static_cast<off_t>(bytes_)) == static_cast<ssize_t>(bytes)) bytes_ += bytes;
  WriteHeader();
}

void WavSink::WriteHeader() {
  const uint32_t blockAlign = static_cast<uint32_t>(channels_ * bits_ / 8);
  uint8_t header[44];
  std::memcpy(header, "RIFF", 4);
  PutLE(header + 4, 36 + bytes_, 4);
  std::memcpy(header + 8, "WAVEfmt ", 8);
  PutLE(header + 16, 16, 4);
  PutLE(header + 20, float_ ? 3 : 1, 2);
  PutLE(header + 22, static_cast<uint32_t>(channels_), 2);
  PutLE(header + 24, kSinkRate, 4);
  PutLE(header + 28, kSinkRate * blockAlign, 4);
  PutLE(header + 32, blockAlign, 2);
  PutLE(header + 34, static_cast<uint32_t>(bits_), 2);
  std::memcpy(header + 36, "data", 4);
  PutLE(header + 40, bytes_, 4);
  (void)::pwrite(fd_, header, sizeof header, 0);
}

void WavSink::Close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

}  // namespace tavplatform::audio
