#pragma once

#include "tavcore/mediaservice/MediaLog.h"

#include <string>
#include <string_view>
#include <variant>

// Carries the service's log records to the host: filtered on the emitting thread, queued (1,024, senders
// wait when full) and delivered one at a time by a logging thread of their own.
namespace media::log::bridge {

// A parsed filter: directives from TAV_MEDIA_LOG ("level" or "target-prefix=level", comma separated), else
// debug and above for every target.
struct Filter {
  struct Directive {
    std::string prefix;
    Level level;
  };
  std::vector<Directive> directives;
  bool enabled(Level level, std::string_view target) const;
};
std::variant<Filter, std::string> parseFilter(const char* text);

// "[core::target:line] message  a=1 b=\"x\"".
std::string formatRecord(const Record& record);

}  // namespace media::log::bridge
