#pragma once
// The Resi controller: the streaming encoder process and its destinations. The encoder comes with its
// own work; until then the controller does not start.
#include <memory>
#include <string>

#include "tavcore/network/IResiController.h"
#include "tavcore/network/NetworkHostNotices.h"
#include "tavcore/network/TavIPCHub.h"
#include "tavcore/runtime/Controller.h"

namespace tav {

class ResiController final : public Controller, public IResiController {
 public:
  ResiController(const TavCoreInstanceCreateInfo& info, std::weak_ptr<TavIPCHub> hub);

  TavResult OnStartup(const TavCoreInstanceCreateInfo* info, const char* installPath) override;
  std::string WorkingFolder() const override;
  // "Velq-" and the host application's four version numbers joined by ".".
  const std::string& ClientVersion() const { return clientVersion_; }
  void SetHostNotices(NetworkHostNotices notices) { notices_ = std::move(notices); }

 private:
  NetworkHostNotices notices_;
  std::string clientVersion_;
  std::weak_ptr<TavIPCHub> hub_;
};

}  // namespace tav
