#pragma once
// The test-pattern controller as the exports and the rest of the core see it. Without the renderers
// a preview cannot be drawn.
#include <cstdint>

#include "tavcore/TavCoreResults.h"

namespace bh::data {
class TestPatternState;
}  // namespace bh::data

namespace tav {

class ITestPatternController {
 public:
  virtual ~ITestPatternController() = default;
  virtual bool IsShowingPattern() const = 0;
  virtual TavResult RenderPreview(const bh::data::TestPatternState&, void* /*texture*/, int32_t /*width*/,
                                  int32_t /*height*/) {
    return kFailed;
  }
};

}  // namespace tav
