#pragma once
// Where the migration's messages go: the core's log at its three levels, and handled exceptions
// reported to the host.
#include "tavcore/runtime/Log.h"
