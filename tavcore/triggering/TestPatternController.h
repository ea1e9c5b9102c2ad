#pragma once
// The test-pattern controller: shows test patterns on the outputs. Until the renderers arrive it
// does not start.
#include "tavcore/runtime/Controller.h"
#include "tavcore/triggering/ITestPatternController.h"

namespace tav {

// The trigger channel back to the host that the controller reports through; empty at creation.
struct ClientChannelHandle {
  void* channel = nullptr;
};

class TestPatternController final : public Controller, public ITestPatternController {
 public:
  explicit TestPatternController(ClientChannelHandle channel = {});

  TavResult OnStartup(const TavCoreInstanceCreateInfo* info, const char* installPath) override;
  bool IsShowingPattern() const override { return false; }

 private:
  ClientChannelHandle channel_;
};

}  // namespace tav
