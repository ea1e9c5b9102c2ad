#pragma once
// Owns the 2D renderer library instance: found from start-up to shut-down, freed with the controller.
#include <atomic>
#include <memory>

#include "tavcore/render2d/BH2D.h"
#include "tavcore/runtime/Controller.h"

namespace rendering {

class BH2DController final : public tav::Controller {
 public:
  explicit BH2DController(const bh2d::CreateInfo& info);
  ~BH2DController() override;

  TavResult OnStartup(const TavCoreInstanceCreateInfo* info, const char* installPath) override;
  TavResult OnShutdown() override;

  bh2d::IBH2D* Library() const { return library_.load(); }

 private:
  std::atomic<bh2d::IBH2D*> library_{nullptr};
  // The library a shut-down took out of reach. A stop of another controller that outlived its wait may
  // still draw with a library it found before: the library goes only with the controller, which the
  // core releases once no stop runs any more (and never, when one never returns).
  std::unique_ptr<bh2d::IBH2D> retired_;
  bh2d::CreateInfo info_;
};

// The running library instance, or null; the controller is not kept alive by the result.
bh2d::IBH2D* GetBH2D();

}  // namespace rendering
