#include "tavcore/network/ResiController.h"

#include <filesystem>

namespace tav {

ResiController::ResiController(const TavCoreInstanceCreateInfo& info, std::weak_ptr<TavIPCHub> hub)
    : Controller(ControllerRole::Resi, "Resi"), hub_(std::move(hub)) {
  const int32_t* v = info.applicationVersion;
  clientVersion_ = "Velq-" + std::to_string(v[0]) + "." + std::to_string(v[1]) + "." + std::to_string(v[2]) + "." +
                   std::to_string(v[3]);
}

TavResult ResiController::OnStartup(const TavCoreInstanceCreateInfo*, const char*) { return 1; }

std::string ResiController::WorkingFolder() const {
  std::error_code error;
  const std::filesystem::path temp = std::filesystem::temp_directory_path(error);
  return (temp / "Brenhollow" / "Tavimo" / "Resi").string();
}

}  // namespace tav
