#pragma once
// The exports' view of one instance: the core object's controllers, each through its own interface
// (a controller without its engine answers with that interface's bodies), and the process-wide stores.
#include <memory>

#include "tavcore/host/ExportServices.h"

namespace tav::host {

class TavCore;

std::unique_ptr<ExportServices> MakeInstanceServices(TavCore& core);

// The StoreFace over DocumentStateStore and RuntimeStateStore (also used on its own by tests).
StoreFace& ProcessStores();

}  // namespace tav::host
