#include "tavcore/datalinks/DataLinkResolver.h"

namespace tav {

DataLinkResolver::DataLinkResolver() : Controller(ControllerRole::DataLinks, "DataLinkResolver") {}

TavResult DataLinkResolver::OnStartup(const TavCoreInstanceCreateInfo*, const char*) { return 1; }

}  // namespace tav
