#pragma once
// The part of every document kind that only differs by the target message: it is created fresh by
// Migrate, written by WriteOutput and deleted with the migration.
#include <google/protobuf/arena.h>

#include <memory>

#include "tavcore/migration/Tav6Tav7DocumentMigration.h"

namespace tav {

template <class Document>
class TargetDocumentMigration : public Tav6Tav7DocumentMigration {
 public:
  using Tav6Tav7DocumentMigration::Tav6Tav7DocumentMigration;
  ~TargetDocumentMigration() override { Close(); }

  TavResult Migrate(const char* input, const char* output, MessageLog* log) override {
    // A document is tens of thousands of small messages and strings, all freed together: on an
    // arena they cost a pointer bump instead of a trip through the heap that the parse fragmented.
    arena_ = std::make_unique<google::protobuf::Arena>();
    target_ = google::protobuf::Arena::CreateMessage<Document>(arena_.get());
    return Tav6Tav7DocumentMigration::Migrate(input, output, log);
  }
  TavResult WriteOutput(MessageLog*) override { return WriteMessage(*target_); }

  const Document* Target() const { return target_; }

 protected:
  // The stamp, then the base walk over the root.
  TavResult StampAndConvertRoot(MessageLog* log) {
    StampApplicationInfo(target_->mutable_application_info());
    return Tav6Tav7DocumentMigration::ConvertRoot(log);
  }

  std::unique_ptr<google::protobuf::Arena> arena_;
  Document* target_ = nullptr;  // owned by arena_
};

}  // namespace tav
