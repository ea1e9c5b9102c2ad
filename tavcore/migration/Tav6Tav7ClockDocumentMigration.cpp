#include "tavcore/migration/Tav6Tav7ClockDocumentMigration.h"

#include "tavcore/migration/MigrationLog.h"
#include "tavcore/migration/XMLAttribute.h"
#include "timers.pb.h"

namespace tav {

using namespace migration;

TavResult Tav6Tav7ClockDocumentMigration::ConvertRoot(MessageLog* log) {
  return StampAndConvertRoot(log);
}

TavResult Tav6Tav7ClockDocumentMigration::ConvertRootChild(xmlNode* child, MessageLog* log) {
  if (NameIs(child, "BHClock")) return ConvertClock(child);
  return Tav6Tav7DocumentMigration::ConvertRootChild(child, log);
}

TavResult Tav6Tav7ClockDocumentMigration::ConvertClock(xmlNode* clock) {
  bh::data::Timer* timer = target_->add_timers();
  XMLAttribute name(clock, "name");
  if (name.Exists())
    timer->set_name(name.Value);
  else
    LogError("Missing attribute name for clock node");
  XMLAttribute identity(clock, "uuid");
  if (!identity.Exists()) LogError("Missing attribute uuid for clock node. Generating new UUID.");
  timer->mutable_uuid()->set_string(identity.Exists() ? identity.Value : NewUuid());

  XMLAttribute typeAttribute(clock, "type");
  int32_t type = typeAttribute.ToLong();
  if (!typeAttribute.Exists() || type < 0 || type > 2) {
    LogError("Missing attribute type for clock node. Continuing as a Countdown clock.");
    type = 0;
  }
  ConvertTimerConfiguration(clock, type, false, timer->mutable_configuration());
  return kOk;
}

}  // namespace tav
