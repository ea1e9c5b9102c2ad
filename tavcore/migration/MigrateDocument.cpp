#include "tavcore/migration/MigrateDocument.h"

#include "tavcore/migration/MigrationLog.h"
#include "tavcore/migration/Tav6Tav7ClockDocumentMigration.h"
#include "tavcore/migration/Tav6Tav7TemplateDocumentMigration.h"

namespace tav {

TavResult MigrateDocument(const char* input, const char* output, int32_t kind,
                          const migration::MigrationContext& context, MessageLog* log) {
  switch (kind) {
    case 1: {
      Tav6Tav7TemplateDocumentMigration migration(context);
      return migration.Migrate(input, output, log);
    }
    case 3: {
      Tav6Tav7ClockDocumentMigration migration(context);
      return migration.Migrate(input, output, log);
    }
    default:
      LogError("Migration type not implemented");
      return migration::kUnknownKind;
  }
}

}  // namespace tav
