#pragma once
// One descriptor held in reserve for a listening socket's thread. When the process has no
// descriptor left, accept fails and leaves the connection queued, so the listener stays ready and
// the thread waiting on it would spin; giving the reserve up for a moment lets the connection be
// taken off the queue and closed, turning that client away instead.
#include <fcntl.h>
#include <sys/socket.h>

#include <cerrno>
#include <climits>
#include <utility>

#include "hub/UniqueFd.h"

namespace hub {

class SpareDescriptor {
 public:
  SpareDescriptor() : fd_(Open()) {}
  SpareDescriptor(const SpareDescriptor&) = delete;
  SpareDescriptor& operator=(const SpareDescriptor&) = delete;

  // accept4 of the next connection; -1 with errno as accept4 left it on failure. A connection refused
  // for want of descriptors is handed to `turn_away`, which owns it (it holds the reserve's slot until
  // then), and `turned_away` is set.
  template <typename TurnAway>
  int Accept(int listener, int flags, bool& turned_away, TurnAway&& turn_away) {
    turned_away = false;
    const int fd = accept4(listener, nullptr, nullptr, flags);
    if (fd >= 0 || (errno != EMFILE && errno != ENFILE) || !fd_) return fd;
    const int error = errno;
    fd_.Reset();
    if (UniqueFd refused(accept4(listener, nullptr, nullptr, SOCK_CLOEXEC)); refused) {
      turned_away = true;
      turn_away(std::move(refused));
    }
    fd_ = Open();
    errno = error;
    return -1;
  }

  // Takes every connection queued on a non-blocking listener (at most `most`), handing each to
  // `accepted`: a burst of clients must not wait one poll round each while the backlog overflows.
  // Returns how many were turned away.
  template <typename Accepted, typename TurnAway>
  int AcceptAll(int listener, int flags, Accepted&& accepted, TurnAway&& turn_away, int most = INT_MAX) {
    int turned_away_count = 0;
    for (int taken = 0; taken < most; ++taken) {
      bool turned_away = false;
      const int fd = Accept(listener, flags, turned_away, turn_away);
      if (fd >= 0) {
        accepted(UniqueFd(fd));
      } else if (turned_away) {
        ++turned_away_count;
      } else if (errno != EINTR && errno != ECONNABORTED) {
        return turned_away_count;  // EAGAIN: the queue is empty; anything else: try next round
      }
    }
    return turned_away_count;  // the rest waits for the next round
  }
  template <typename Accepted>
  int AcceptAll(int listener, int flags, Accepted&& accepted) {
    return AcceptAll(listener, flags, std::forward<Accepted>(accepted), [](UniqueFd) {});
  }

 private:
  static UniqueFd Open() { return UniqueFd(open("/dev/null", O_RDONLY | O_CLOEXEC)); }
  UniqueFd fd_;
};

}  // namespace hub
