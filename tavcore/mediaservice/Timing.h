#pragma once

#include <chrono>

// Every wait of the service (connection retries, the guard's intervals, the runtime's keep-alive) passes
// through here, so tests can run them faster by setting TAV_MEDIA_TIME_DIVISOR; reported values keep
// the nominal seconds.
namespace media::timing {

std::chrono::nanoseconds scaled(std::chrono::nanoseconds nominal);

}  // namespace media::timing
