#pragma once
// The clock records of the facade: the render clock's sources as it lists them (the host picks one
// by its UUID) and the machines of the network clock synchronisation.
#include <cstdint>
#include <string>

// How the facade lists a clock source and how the host picks one.
struct zeRenderClockProps {
  std::string uuid;
  std::string name;
  bool active = false;
  bool available = false;
  int32_t kind = 0;  // 1 output, 0 input
};

namespace ClockSync {

struct SyncMachine {
  std::string address;  // numeric IPv4 or IPv6 text
  uint16_t port = 0;    // host order
};

}  // namespace ClockSync
