#pragma once
// Registers the host application with the NVIDIA driver's settings and fixes three of them
// (threaded optimisation off, vertical sync on, maximum performance). Silent; a no-op without the
// driver.
#include "zeapi/public/zeExport.h"

ZE_EXPORT void zeInitializeGPUProfile(const char16_t* profileName, const char16_t* applicationName);
