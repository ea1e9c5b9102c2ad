#include "zeapi/record/zeStreamWriter.h"

#include <cmath>

#include "zeapi/base/zeMessage.h"

zeStreamWriter::~zeStreamWriter() { CloseFile(); }

void zeStreamWriter::Close() {
  std::lock_guard<zeCriticalSection> hold(frameLock_);
  closed_ = true;
}

void zeStreamWriter::AllocateTables() {
  frameCapacity_ = static_cast<int32_t>(duration_ * frameRate_ + 0.5);
  if (frameCapacity_ < 1) frameCapacity_ = 1;
  frameSizes_.assign(static_cast<size_t>(frameCapacity_), 0);
  audio_.assign(static_cast<size_t>(audioChannels_) * 2 * static_cast<size_t>(audioSampleRate_) * 4, 0);
  audioFill_ = 0;
}

bool zeStreamWriter::OpenFile(const std::string& path, const std::string& reportName) {
  CloseFile();
  // Created and truncated: a stale longer file would otherwise keep its tail behind our data.
  file_ = std::fopen(path.c_str(), "w+b");
  if (!file_) {
    zeMessage(kMessageTypeDebug, "Couldn't open file %s", reportName.c_str());
    return false;
  }
  fileName_ = path;
  return true;
}

void zeStreamWriter::CloseFile() {
  if (file_) std::fclose(file_);
  file_ = nullptr;
}
