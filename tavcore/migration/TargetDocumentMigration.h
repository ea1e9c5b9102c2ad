#pragma once
// The part of every document kind that only differs by the target message: it is created fresh by
// Migrate, written by WriteOutput and deleted with the migration.
#include <memory>

#include "tavcore/migration/Tav6Tav7DocumentMigration.h"

namespace tav {

template <class Document>
class TargetDocumentMigration : public Tav6Tav7DocumentMigration {
 public:
  using Tav6Tav7DocumentMigration::Tav6Tav7DocumentMigration;
  ~TargetDocumentMigration() override { Close(); }

  TavResult Migrate(const char* input, const char* output, MessageLog* log) override {
    target_ = std::make_unique<Document>();
    return Tav6Tav7DocumentMigration::Migrate(input, output, log);
  }
  TavResult WriteOutput(MessageLog*) override { return WriteMessage(*target_); }

  const Document* Target() const { return target_.get(); }

 protected:
  // The stamp, then the base walk over the root.
  TavResult StampAndConvertRoot(MessageLog* log) {
    StampApplicationInfo(target_->mutable_application_info());
    return Tav6Tav7DocumentMigration::ConvertRoot(log);
  }

  std::unique_ptr<Document> target_;
};

}  // namespace tav
