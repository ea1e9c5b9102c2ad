#pragma once
// One descriptor held in reserve for a listening socket's thread. When the process has no
// descriptor left, accept fails and leaves the connection queued, so the listener stays ready and
// the thread waiting on it would spin; giving the reserve up for a moment lets the connection be
// taken off the queue and closed, turning that client away instead.
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

namespace hub {

class SpareDescriptor {
 public:
  SpareDescriptor() : fd_(Open()) {}
  ~SpareDescriptor() {
    if (fd_ >= 0) close(fd_);
  }
  SpareDescriptor(const SpareDescriptor&) = delete;
  SpareDescriptor& operator=(const SpareDescriptor&) = delete;

  // accept4 of the next connection; -1 with errno as accept4 left it on failure. `turned_away` is
  // set when a connection was refused for want of descriptors.
  int Accept(int listener, int flags, bool& turned_away) {
    turned_away = false;
    const int fd = accept4(listener, nullptr, nullptr, flags);
    if (fd >= 0 || (errno != EMFILE && errno != ENFILE) || fd_ < 0) return fd;
    const int error = errno;
    close(fd_);
    if (const int refused = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC); refused >= 0) {
      close(refused);
      turned_away = true;
    }
    fd_ = Open();
    errno = error;
    return -1;
  }

 private:
  static int Open() { return open("/dev/null", O_RDONLY | O_CLOEXEC); }
  int fd_;
};

}  // namespace hub
