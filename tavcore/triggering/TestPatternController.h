#pragma once
// The test-pattern controller: turns a test-pattern state into render settings for each configured
// screen, which test-pattern actions show screen by screen. Until previews are drawn it does not
// start.
#include <functional>
#include <string>

#include "tavcore/runtime/Controller.h"
#include "tavcore/triggering/ITestPatternController.h"

namespace bh::data {
class URL;
}  // namespace bh::data

namespace tav {

// The trigger channel back to the host that the controller reports through; empty at creation.
struct ClientChannelHandle {
  void* channel = nullptr;
};

// Finds the local file of a user logo; false when there is none.
using LogoResolver = std::function<bool(const bh::data::URL&, std::string*)>;

class TestPatternController final : public Controller, public ITestPatternController {
 public:
  explicit TestPatternController(ClientChannelHandle channel = {});
  TavResult OnStartup(const TavCoreInstanceCreateInfo* info, const char* installPath) override;
  bool IsShowingPattern() const override { return false; }
  bool ForEachScreen(const bh::data::TestPatternState& state, const TestPatternScreenVisitor& visit) override;

  void SetLogoResolver(LogoResolver resolver) { resolveLogo_ = std::move(resolver); }

 private:
  ClientChannelHandle channel_;
  LogoResolver resolveLogo_;
};

}  // namespace tav
