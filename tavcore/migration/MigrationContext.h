#pragma once
// What a migration needs from around it, per call: the engine's effects, the intake limits, and
// the sources of identifiers, the system version and file writes (tests replace them).
#include <functional>
#include <string>

#include "tavcore/TavCoreTypes.h"
#include "tavcore/migration/OutputFile.h"
#include "tavcore/migration/XmlIntake.h"
#include "tavcore/runtime/ConfigFile.h"

namespace tav {

class IMigrationEffects;

// Opaque log handle handed through every conversion; only ever tested for null.
struct MessageLog;

namespace migration {

inline constexpr TavResult kOk = 0;
inline constexpr TavResult kUnknownKind = -1;
inline constexpr TavResult kCannotRead = -3;
inline constexpr TavResult kMalformed = -4;
inline constexpr TavResult kNoReveal = -5;
inline constexpr TavResult kNoOutputPath = -7;
inline constexpr TavResult kNoController = -1000000000;

struct MigrationContext {
  IMigrationEffects* effects = nullptr;
  XmlIntakeLimits limits;
  std::function<std::string()> newUuid;                     // tav::uuid::NewString when empty
  std::function<void(WindowsVersion&)> windowsVersion;      // tav::GetWindowsVersion when empty
  FileOps fileOps;
};

}  // namespace migration
}  // namespace tav
