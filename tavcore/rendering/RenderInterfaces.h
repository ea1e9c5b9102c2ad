#pragma once
// The faces of the render engine controller that the rest of the core looks up in the interface
// registry. Each face grows with the operations the engine brings; the clock-sync ones are used at
// creation already.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace ClockSync {
struct SyncMachine {
  uint64_t id = 0;
  std::string address;
};
}  // namespace ClockSync

namespace rendering {

class IRenderAccess {
 public:
  virtual ~IRenderAccess() = default;
  virtual bool HasEngine() const = 0;
};

class IRenderFactory {
 public:
  virtual ~IRenderFactory() = default;
  virtual double GetCurrentRenderTime() = 0;  // seconds
};

class IRenderer {
 public:
  virtual ~IRenderer() = default;
};

class IRenderTimecode {
 public:
  virtual ~IRenderTimecode() = default;
};

class IRenderTransport {
 public:
  virtual ~IRenderTransport() = default;
};

}  // namespace rendering
