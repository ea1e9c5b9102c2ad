#include "zeapi/record/zeRecordFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

extern "C" {
#include <libavformat/avio.h>
#include <libavutil/dict.h>
#include <libavutil/error.h>
#include <libavutil/mem.h>
}

std::atomic<int64_t> zeRecordFile::testLimit_{-1};

namespace {
// FFmpeg's output buffer: big enough that a second of HD reaches the file in few writes.
constexpr int kRecordFileBuffer = 1 << 20;
// How long a fragment lasts: what a recording cut short loses at most.
constexpr const char* kFragmentMicroseconds = "1000000";
}  // namespace

void zeSetRecordFileOptions(AVDictionary** options) {
  av_dict_set(options, "movflags", "empty_moov+delay_moov+default_base_moof+skip_trailer", 0);
  av_dict_set(options, "frag_duration", kFragmentMicroseconds, 0);
}

void zeRecordFile::LimitBytesForTesting(int64_t bytes) { testLimit_ = bytes; }

zeRecordFile::~zeRecordFile() { Close(); }

int zeRecordFile::Open(const std::string& path) {
  Close();
  fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd_ < 0) return AVERROR(errno);
  auto* buffer = static_cast<uint8_t*>(av_malloc(kRecordFileBuffer));
  context_ = buffer ? avio_alloc_context(buffer, kRecordFileBuffer, 1, this, nullptr, &zeRecordFile::Write,
                                         &zeRecordFile::Seek)
                    : nullptr;
  if (!context_) {
    av_free(buffer);
    ::close(fd_);
    fd_ = -1;
    return AVERROR(ENOMEM);
  }
  position_ = end_ = committed_ = 0;
  length_ = std::make_unique<zeRunningLength>();
  error_ = 0;
  failed_ = false;
  limit_ = testLimit_.load();
  return 0;
}

int zeRecordFile::WriteAt(const uint8_t* data, int size) {
  if (failed_) return AVERROR(error_ ? error_ : EIO);
  int64_t allowed = size;
  if (limit_ >= 0) allowed = std::max<int64_t>(0, std::min<int64_t>(size, limit_ - position_));
  int64_t done = 0;
  while (done < allowed) {
    const ssize_t n = ::pwrite(fd_, data + done, static_cast<size_t>(allowed - done), position_ + done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      error_ = n < 0 ? errno : ENOSPC;
      break;
    }
    done += n;
  }
  position_ += done;
  end_ = std::max(end_, position_);
  if (done < size && !error_) error_ = ENOSPC;
  return done == size ? size : AVERROR(error_);
}

int zeRecordFile::Write(void* opaque, uint8_t* data, int size) { return static_cast<zeRecordFile*>(opaque)->WriteAt(data, size); }

int64_t zeRecordFile::Seek(void* opaque, int64_t offset, int whence) {
  auto* self = static_cast<zeRecordFile*>(opaque);
  switch (whence & ~AVSEEK_FORCE) {
    case AVSEEK_SIZE: return self->end_;
    case SEEK_SET: self->position_ = offset; break;
    case SEEK_CUR: self->position_ += offset; break;
    case SEEK_END: self->position_ = self->end_ + offset; break;
    default: return AVERROR(EINVAL);
  }
  return self->position_;
}

void zeRecordFile::Commit() {
  if (!context_ || failed_) return;
  avio_flush(context_);
  if (context_->error < 0 || error_) return;
  // The new whole fragment starts on its way to the disk now, not when the kernel gets to it (up to
  // half a minute later), so a power loss costs about what a killed process does; nothing waits.
  if (end_ > committed_) {
    ::sync_file_range(fd_, committed_, end_ - committed_, SYNC_FILE_RANGE_WRITE);
    length_->Declare(fd_, committed_, end_);
  }
  committed_ = end_;
}

void zeRecordFile::Fail() {
  if (fd_ < 0 || failed_) return;
  failed_ = true;
  if (!error_) error_ = EIO;
  // Shortening takes no room, so it works on the full volume too.
  while (::ftruncate(fd_, committed_) != 0 && errno == EINTR) {
  }
  end_ = committed_;
}

bool zeRecordFile::StillAtItsPath(const std::string& path) const {
  struct stat open {}, named {};
  if (fd_ < 0 || ::fstat(fd_, &open) != 0 || ::stat(path.c_str(), &named) != 0) return false;
  return open.st_dev == named.st_dev && open.st_ino == named.st_ino;
}

int zeRecordFile::Close() {
  int result = 0;
  if (context_) {
    if (!failed_) {
      avio_flush(context_);
      if (error_) result = AVERROR(error_);
    }
    av_freep(&context_->buffer);
    avio_context_free(&context_);
  }
  if (fd_ >= 0) {
    if (::close(fd_) != 0 && result == 0) result = AVERROR(errno);
    fd_ = -1;
  }
  return result;
}
