#pragma once
// The compositor's three times in nanoseconds: local (since the compositor began), network (this
// machine's share of the synchronised time base) and the conversion from network to local.
#include <cstdint>

class IRenderTime {
 public:
  virtual ~IRenderTime() = default;
  virtual uint64_t GetLocalTime() const = 0;
  virtual uint64_t GetNetworkTime() const = 0;
  virtual uint64_t NetworkTimeToLocalTime(uint64_t time) const = 0;
};
