#pragma once
// Where the migration's messages go: the core's log at its three levels, and handled exceptions
// reported to the host. One place to change when the core's log sinks move.
#include "tavcore/runtime/Log.h"
