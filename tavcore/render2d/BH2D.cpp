#include "tavcore/render2d/BH2D.h"

#include <cstdio>

namespace bh2d {
namespace {

void DefaultLog(const char* format, ...) { (void)format; }

class Library final : public IBH2D {
 public:
  explicit Library(const LibraryOptions& options) : options_(options) {
    if (options_.info == nullptr) options_.info = &DefaultLog;
    if (options_.warning == nullptr) options_.warning = &DefaultLog;
    if (options_.error == nullptr) options_.error = &DefaultLog;
    if (options_.fourth == nullptr) options_.fourth = &DefaultLog;
  }
  const LibraryOptions& Options() const override { return options_; }
  // No built-in patterns and no drawing yet: the renderer that provides them is not part of this library.
  void GetTestPatternDefinitions(google::protobuf::RepeatedPtrField<bh::data::TestPatternDefinition>*) override {}
  void RenderTestPatternThumbnail(std::string* out, const bh::data::TestPatternRenderSettings&, uint32_t,
                                  uint32_t) override {
    out->clear();
  }

 private:
  LibraryOptions options_;
};

}  // namespace

IBH2D* Create(const LibraryOptions& options) {
  auto* library = new Library(options);
  library->Options().info("Library initialized");
  return library;
}

}  // namespace bh2d
