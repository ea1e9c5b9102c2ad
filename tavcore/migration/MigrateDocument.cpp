#include "tavcore/migration/MigrateDocument.h"

#include "presentation.pb.h"
#include "propDocument.pb.h"
#include "stage.pb.h"
#include "tavcore/migration/MigrationLog.h"
#include "tavcore/migration/Tav6Tav7ClockDocumentMigration.h"
#include "tavcore/migration/Tav6Tav7PlaylistDocumentMigration.h"
#include "tavcore/migration/Tav6Tav7PresentationDocumentMigration.h"
#include "tavcore/migration/Tav6Tav7PropDocumentMigration.h"
#include "tavcore/migration/Tav6Tav7StageDisplayDocumentMigration.h"
#include "tavcore/migration/Tav6Tav7TemplateDocumentMigration.h"
#include "tavimo.pb.h"
#include "template.pb.h"
#include "timers.pb.h"

namespace tav {

namespace {

template <class Migration>
TavResult Run(const char* input, const char* output, const migration::MigrationContext& context, MessageLog* log) {
  Migration migration(context);
  return migration.Migrate(input, output, log);
}

}  // namespace

TavResult MigrateDocument(const char* input, const char* output, int32_t kind,
                          const migration::MigrationContext& context, MessageLog* log) {
  switch (kind) {
    case 0:
      return Run<Tav6Tav7PresentationDocumentMigration>(input, output, context, log);
    case 1:
      return Run<Tav6Tav7TemplateDocumentMigration>(input, output, context, log);
    case 2:
      return Run<Tav6Tav7PropDocumentMigration>(input, output, context, log);
    case 3:
      return Run<Tav6Tav7ClockDocumentMigration>(input, output, context, log);
    case 4:
      return Run<Tav6Tav7StageDisplayDocumentMigration>(input, output, context, log);
    case 5:
      return Run<Tav6Tav7PlaylistDocumentMigration>(input, output, context, log);
    default:
      LogError("Migration type not implemented");
      return migration::kUnknownKind;
  }
}

}  // namespace tav
