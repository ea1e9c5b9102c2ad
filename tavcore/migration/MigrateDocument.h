#pragma once
// Converts one legacy XML document into a current document file, by document kind: 1 template,
// 3 clocks. Other kinds are not converted.
#include <cstdint>

#include "tavcore/migration/MigrationContext.h"

namespace tav {

TavResult MigrateDocument(const char* input, const char* output, int32_t kind,
                          const migration::MigrationContext& context, MessageLog* log);

}  // namespace tav
