#pragma once
// The test-pattern controller: turns a test-pattern state into render settings for each configured
// screen, which test-pattern actions show screen by screen, and draws a preview of a state into a
// picture record the host owns, keeping one preview renderer between calls.
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "tavcore/runtime/Controller.h"
#include "tavcore/triggering/actions/ITestPatternController.h"

#include "testPattern.pb.h"

namespace bh::data {
class URL;
}  // namespace bh::data
namespace bh2d {
class IBH2D;
class IRenderer;
}  // namespace bh2d

namespace tav {

// The trigger channel back to the host that the controller reports through; empty at creation.
struct ClientChannelHandle {
  void* channel = nullptr;
};

// Finds the local file of a user logo; false when there is none.
using LogoResolver = std::function<bool(const bh::data::URL&, std::string*)>;

class TestPatternController final : public Controller, public ITestPatternController {
 public:
  explicit TestPatternController(ClientChannelHandle channel = {});
  ~TestPatternController() override;
  TavResult OnStartup(const TavCoreInstanceCreateInfo* info, const char* installPath) override;
  TavResult OnShutdown() override;
  // texture is the host's picture record (width, height, stride, pixels, written callback, user).
  TavResult RenderPreview(const bh::data::TestPatternState& state, void* texture, int32_t width,
                          int32_t height) override;
  bool IsShowingPattern() const override { return false; }
  bool ForEachScreen(const bh::data::TestPatternState& state, const TestPatternScreenVisitor& visit) override;

  void SetLogoResolver(LogoResolver resolver) { resolveLogo_ = std::move(resolver); }
  // The 2D renderer library previews are drawn with; the running one unless set.
  void SetLibrary(bh2d::IBH2D* library) { library_ = library; }
  // How many preview renderers were made so far.
  int32_t PreviewRenderersMade() const { return renderersMade_; }

 private:
  bool PreviewSettings(bh::data::TestPatternRenderSettings* settings);

  ClientChannelHandle channel_;
  LogoResolver resolveLogo_;
  bh2d::IBH2D* library_ = nullptr;
  // The preview: one host thread at a time draws, but shut-down may come from another.
  std::mutex previewMutex_;
  bh::data::TestPatternState previewState_;
  int32_t previewWidth_ = 0;
  int32_t previewHeight_ = 0;
  void* previewTexture_ = nullptr;
  std::unique_ptr<bh2d::IRenderer> previewRenderer_;
  int32_t renderersMade_ = 0;
};

}  // namespace tav
