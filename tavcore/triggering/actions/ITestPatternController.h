#pragma once
// The test-pattern controller as the exports and the rest of the core see it. Without the renderers
// a preview cannot be drawn.
#include <cstdint>
#include <functional>

#include "tavcore/TavCoreResults.h"

namespace bh::data {
class TestPatternRenderSettings;
class TestPatternState;
}  // namespace bh::data
namespace rendering {
struct TavScreenInfo;
}  // namespace rendering

namespace tav {

// Called once per configured screen with the settings to draw and whether the state shows the
// pattern there; false stops the visit.
using TestPatternScreenVisitor =
    std::function<bool(const bh::data::TestPatternRenderSettings&, const rendering::TavScreenInfo&, bool selected)>;

class ITestPatternController {
 public:
  virtual ~ITestPatternController() = default;
  virtual bool IsShowingPattern() const = 0;
  virtual TavResult RenderPreview(const bh::data::TestPatternState&, void* /*texture*/, int32_t /*width*/,
                                  int32_t /*height*/) {
    return kFailed;
  }
  // False without a visitor or render engine controller, for a specific screen that names no UUID,
  // or when no screen is configured.
  virtual bool ForEachScreen(const bh::data::TestPatternState&, const TestPatternScreenVisitor&) { return false; }
};

}  // namespace tav
