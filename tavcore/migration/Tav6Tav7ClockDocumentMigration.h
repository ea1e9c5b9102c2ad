#pragma once
// Legacy clocks document (kind 3) to a timers document: one timer per BHClock, in document order.
#include "tavcore/migration/TargetDocumentMigration.h"

namespace bh::data {
class TimersDocument;
}  // namespace bh::data

namespace tav {

class Tav6Tav7ClockDocumentMigration : public TargetDocumentMigration<bh::data::TimersDocument> {
 public:
  using TargetDocumentMigration::TargetDocumentMigration;

  TavResult ConvertRoot(MessageLog* log) override;
  TavResult ConvertRootChild(xmlNode* child, MessageLog* log) override;

  TavResult ConvertClock(xmlNode* clock);
};

}  // namespace tav
