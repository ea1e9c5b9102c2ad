#include "tavcore/datalinks/DataLinkResolver.h"

namespace tav {

DataLinkResolver::DataLinkResolver() : Controller(kIndex, "DataLinkResolver") {}

TavResult DataLinkResolver::OnStartup(const TavCoreInstanceCreateInfo*, const char*) { return 1; }

}  // namespace tav
