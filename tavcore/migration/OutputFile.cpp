#include "tavcore/migration/OutputFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <random>

namespace tav::migration {
namespace {

std::string TemporaryName(const std::string& path) {
  static thread_local std::mt19937_64 random{std::random_device{}()};
  char suffix[32];
  std::snprintf(suffix, sizeof suffix, ".%016llx.tmp", static_cast<unsigned long long>(random()));
  return path + suffix;
}

}  // namespace

OutputFailure WriteFileReplacing(const std::string& path, std::string_view bytes, const FileOps& ops,
                                 std::string* reason) {
  auto say = [reason](const char* what, int error) {
    if (reason) *reason = std::string(what) + ": " + std::strerror(error);
  };
  // The rename below would put a regular file in place of whatever the path names: a device node,
  // a FIFO or a link someone left there is refused instead, and stays as it was.
  struct stat existing {};
  if (lstat(path.c_str(), &existing) == 0 && !S_ISREG(existing.st_mode)) {
    if (reason) *reason = "the output exists and is not a regular file";
    return OutputFailure::kOpen;
  }
  std::string temporary;
  int fd = -1;
  for (int attempt = 0; attempt < 8 && fd < 0; ++attempt) {
    temporary = TemporaryName(path);
    fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0666);
    if (fd < 0 && errno != EEXIST) break;
  }
  if (fd < 0) {
    say("cannot create a file beside the output", errno);
    return OutputFailure::kOpen;
  }
  auto writeCall = ops.write ? ops.write : [](int f, const void* d, size_t n) { return ::write(f, d, n); };
  auto closeCall = ops.close ? ops.close : [](int f) { return ::close(f); };

  const char* data = bytes.data();
  size_t left = bytes.size();
  int error = 0;
  while (left > 0) {
    const ssize_t n = writeCall(fd, data, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      error = n < 0 ? errno : EIO;
      break;
    }
    data += n;
    left -= static_cast<size_t>(n);
  }
  if (error == 0 && fsync(fd) != 0) error = errno;
  if (error != 0) {
    ::close(fd);
    unlink(temporary.c_str());
    say("cannot write the output", error);
    return OutputFailure::kWrite;
  }
  if (closeCall(fd) != 0) {
    const int closeError = errno;
    unlink(temporary.c_str());
    say("cannot close the output", closeError);
    return OutputFailure::kWrite;
  }
  if (rename(temporary.c_str(), path.c_str()) != 0) {
    const int renameError = errno;
    unlink(temporary.c_str());
    say("cannot replace the output", renameError);
    return OutputFailure::kWrite;
  }
  return OutputFailure::kNone;
}

}  // namespace tav::migration
