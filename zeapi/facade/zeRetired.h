// Outputs that another thread may still reach for a frame or two after their release: the frame
// thread deletes them later, outside the list's lock.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

namespace zefacade {

// A released output may still be in the frame that removes its preview: it goes one frame later.
inline constexpr int64_t kRetireFrames = 2;

// Takes the entries `keep` does not hold back out of `entries` under `lock`, keeping the others in
// order and `count` (read without the lock) true.
template <typename Entry, typename Keep>
std::vector<Entry> TakeRetired(std::mutex& lock, std::vector<Entry>& entries, std::atomic<size_t>& count,
                               Keep keep) {
  std::lock_guard guard(lock);
  auto due = std::stable_partition(entries.begin(), entries.end(), keep);
  std::vector<Entry> taken(due, entries.end());
  entries.erase(due, entries.end());
  count.store(entries.size());
  return taken;
}

}  // namespace zefacade
