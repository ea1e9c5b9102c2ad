#include "tavcore/triggering/engine/TestPatternResource.h"

#include "testPattern.pb.h"

namespace tav::triggering::resources {

TestPatternResource::TestPatternResource(const ClientContext& owner, const TavUUID& screen,
                                         std::unique_ptr<rendering::ITestPattern> pattern,
                                         std::weak_ptr<rendering::IRenderer> renderer)
    : TriggerableResource(ResourceKind::TestPattern, ResourceHostRecord{screen, kHostType, kLayer, screen, owner}),
      pattern_(std::move(pattern)),
      renderer_(std::move(renderer)) {}

TestPatternResource::TestPatternResource(const ClientContext& owner, const TavUUID& screen,
                                         std::unique_ptr<rendering::IClientImage> image,
                                         std::weak_ptr<rendering::IRenderer> renderer,
                                         ITriggerHost* host)
    : TriggerableResource(ResourceKind::TestPattern,
                          ResourceHostRecord{screen, kHostType, image ? static_cast<int32_t>(image->GetLayer()) : kLayer,
                                             screen, owner}),
      image_(std::move(image)),
      renderer_(std::move(renderer)),
      host_(host) {}

TestPatternResource::~TestPatternResource() = default;

bool TestPatternResource::Preroll() {
  if (pattern_) {
    pattern_->Preroll();
  } else if (image_) {
    (void)image_->Preroll();
    const ClientContext owner = GetHostRecord()->owner;
    ITriggerHost* host = host_;
    image_->LockImageBuffer([&owner, host](int width, int height, void* pixels) {
      ClientImageTransfer request;
      request.width = width;
      request.height = height;
      request.bytesPerRow = width * 4;
      request.pixels = pixels;
      if (host) host->TriggerTransfer(owner, &request);
    });
  }
  return true;
}

void TestPatternResource::UpdateSettings(const bh::data::TestPatternRenderSettings& settings) {
  if (pattern_) pattern_->UpdateSettings(settings);
}

}  // namespace tav::triggering::resources
