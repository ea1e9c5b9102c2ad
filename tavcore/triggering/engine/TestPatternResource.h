#pragma once
// A test pattern on the test-pattern layer of one screen, keyed by that screen: either a pattern the
// 2D renderer draws from render settings, or a picture the host draws into an engine image.
#include <memory>

#include "tavcore/rendering/RenderInterfaces.h"
#include "tavcore/triggering/engine/TriggerHost.h"
#include "tavcore/triggering/engine/TriggerableResource.h"

namespace bh::data {
class TestPatternRenderSettings;
}

namespace tav::triggering {

// The host's image request: it draws width x height pixels, bytesPerRow apart, into pixels.
struct ClientImageTransfer {
  int32_t operation = 3;
  int32_t width = 0;
  int32_t height = 0;
  int32_t bytesPerRow = 0;
  void* pixels = nullptr;
};
static_assert(offsetof(ClientImageTransfer, width) == 4 && offsetof(ClientImageTransfer, height) == 8);
static_assert(offsetof(ClientImageTransfer, bytesPerRow) == 12 && offsetof(ClientImageTransfer, pixels) == 16);

}  // namespace tav::triggering

namespace tav::triggering::resources {

class TestPatternResource final : public TriggerableResource {
 public:
  static constexpr int32_t kLayer = 14;
  static constexpr int32_t kHostType = 2;

  TestPatternResource(const ClientContext& owner, const TavUUID& screen, std::unique_ptr<rendering::ITestPattern> pattern,
                      std::weak_ptr<rendering::IRenderer> renderer);
  // The host fills the image's pixels while it prerolls.
  TestPatternResource(const ClientContext& owner, const TavUUID& screen, std::unique_ptr<rendering::IClientImage> image,
                      std::weak_ptr<rendering::IRenderer> renderer, ITriggerHost* host);
  ~TestPatternResource() override;

  // Always true: a pattern that cannot draw shows nothing rather than failing the step.
  bool Preroll() override;

  // New settings for a drawn pattern; nothing for a host picture.
  void UpdateSettings(const bh::data::TestPatternRenderSettings& settings);
  // The screen the pattern shows on.
  const TavUUID& Screen() const { return GetHostRecord()->slotKey; }
  rendering::ITestPattern* Pattern() const { return pattern_.get(); }
  rendering::IClientImage* Image() const { return image_.get(); }

 private:
  std::unique_ptr<rendering::ITestPattern> pattern_;
  std::unique_ptr<rendering::IClientImage> image_;
  std::weak_ptr<rendering::IRenderer> renderer_;
  ITriggerHost* host_ = nullptr;  // the engine's, which outlives its resources
};

}  // namespace tav::triggering::resources
