#pragma once
// Legacy clocks document (kind 3) to a timers document: one timer per BHClock, in document order.
#include <memory>

#include "tavcore/migration/Tav6Tav7DocumentMigration.h"
#include "timers.pb.h"

namespace tav {

class Tav6Tav7ClockDocumentMigration : public Tav6Tav7DocumentMigration {
 public:
  using Tav6Tav7DocumentMigration::Tav6Tav7DocumentMigration;
  ~Tav6Tav7ClockDocumentMigration() override;

  TavResult Migrate(const char* input, const char* output, MessageLog* log) override;
  TavResult WriteOutput(MessageLog* log) override;
  TavResult ConvertRoot(MessageLog* log) override;
  TavResult ConvertRootChild(xmlNode* child, MessageLog* log) override;

  TavResult ConvertClock(xmlNode* clock);

  const bh::data::TimersDocument* Document() const { return document_.get(); }

 private:
  std::unique_ptr<bh::data::TimersDocument> document_;
};

}  // namespace tav
