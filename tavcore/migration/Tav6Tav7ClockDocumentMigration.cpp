#include "tavcore/migration/Tav6Tav7ClockDocumentMigration.h"

#include "tavcore/migration/MigrationLog.h"
#include "tavcore/migration/XMLAttribute.h"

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
  using Configuration = bh::data::Timer_Configuration;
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
  XMLAttribute duration(clock, "duration");
  Configuration* configuration = timer->mutable_configuration();
  if (type == 1) {
    XMLAttribute formatAttribute(clock, "countDownToTimeFormat");
    const int32_t format = formatAttribute.Exists() ? formatAttribute.ToLong() : 2;
    auto* toTime = configuration->mutable_countdown_to_time();
    toTime->set_time_of_day(duration.Exists() ? ParseTimeOfDay(duration.Value, format) : 0.0);
    toTime->set_period(format == 0   ? Configuration::TimerTypeCountdownToTime::TIME_PERIOD_AM
                       : format == 1 ? Configuration::TimerTypeCountdownToTime::TIME_PERIOD_PM
                                     : Configuration::TimerTypeCountdownToTime::TIME_PERIOD_24);
  } else if (type == 2) {
    auto* elapsed = configuration->mutable_elapsed_time();
    elapsed->set_start_time(duration.Exists() ? ParseTimeOfDay(duration.Value, 2) : 0.0);
    elapsed->set_end_time(0);
    elapsed->set_has_end_time(false);
  } else {
    configuration->mutable_countdown()->set_duration(duration.Exists() ? ParseTimeOfDay(duration.Value, 2) : 0.0);
  }
  XMLAttribute overrun(clock, "allowOverrun");
  configuration->set_allows_overrun(overrun.ToBool());
  return kOk;
}

}  // namespace tav
