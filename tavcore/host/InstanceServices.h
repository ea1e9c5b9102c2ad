#pragma once
// The exports' view of one instance: the faces of ExportServices over the core object's controllers
// and the process-wide stores. Controllers that do not carry an operation yet answer as the Parts
// say a missing controller answers (the render engine with -5, an empty result elsewhere).
#include <memory>

#include "tavcore/host/ExportServices.h"

namespace tav::host {

class TavCore;

std::unique_ptr<ExportServices> MakeInstanceServices(TavCore& core);

// The StoreFace over DocumentStateStore and RuntimeStateStore (also used on its own by tests).
StoreFace& ProcessStores();

}  // namespace tav::host
