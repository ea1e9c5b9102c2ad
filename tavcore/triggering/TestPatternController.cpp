#include "tavcore/triggering/TestPatternController.h"

#include <algorithm>
#include <optional>

#include "tavcore/render2d/BH2D.h"
#include "tavcore/render2d/BH2DController.h"
#include "tavcore/render2d/IRenderer.h"
#include "tavcore/render2d/raster/Pixels.h"
#include "tavcore/rendering/RenderInterfaces.h"
#include "tavcore/runtime/MessagesEqual.h"
#include "tavcore/runtime/CoreUrlResolver.h"
#include "tavcore/runtime/InterfaceRegistry.h"
#include "tavcore/runtime/Uuid.h"
#include "testPattern.pb.h"

namespace tav {

namespace {

// Which screens the state's display location selects; empty for a specific screen without a UUID.
std::function<bool(const rendering::TavScreenInfo&)> PatternScreenFilter(const bh::data::TestPatternState& state) {
  switch (state.display_location()) {
    case bh::data::TestPatternState::DISPLAY_LOCATION_AUDIENCE_SCREENS:
      return [](const rendering::TavScreenInfo& screen) { return screen.type == 1; };
    case bh::data::TestPatternState::DISPLAY_LOCATION_STAGE_SCREENS:
      return [](const rendering::TavScreenInfo& screen) { return screen.type == 2; };
    case bh::data::TestPatternState::DISPLAY_LOCATION_SPECIFIC_SCREEN: {
      TavUUID chosen{};
      if (!uuid::FromMessage(state.specific_screen(), &chosen)) return {};
      return [chosen](const rendering::TavScreenInfo& screen) { return screen.uuid == chosen; };
    }
    default:
      return [](const rendering::TavScreenInfo&) { return true; };
  }
}

// The host's picture record, laid out as the render views' host frame sink.
struct HostPicture {
  int32_t width;
  int32_t height;
  int32_t stride;  // 0: width x 4
  uint8_t* pixels;
  void (*written)(void* user, const HostPicture* picture);
  void* user;
};

// The premultiplied picture as straight BGRA rows from the top, cut to the host's size.
void WritePreviewPicture(const bh2d::raster::PixelBuffer& picture, const HostPicture& target) {
  if (!target.pixels || target.width <= 0 || target.height <= 0) return;
  const size_t stride = target.stride > 0 ? static_cast<size_t>(target.stride) : static_cast<size_t>(target.width) * 4;
  const int32_t rows = std::min(target.height, picture.height);
  const int32_t columns = std::min(target.width, picture.width);
  for (int32_t y = 0; y < rows; ++y) {
    const bh2d::raster::Pixel* from = picture.Row(y);
    uint8_t* to = target.pixels + stride * static_cast<size_t>(y);
    for (int32_t x = 0; x < columns; ++x) {
      const bh2d::raster::Pixel p = bh2d::raster::Unpremultiply(from[x]);
      to[4 * x] = p.b;
      to[4 * x + 1] = p.g;
      to[4 * x + 2] = p.r;
      to[4 * x + 3] = p.a;
    }
  }
  if (target.written) target.written(target.user, &target);
}

}  // namespace

TestPatternController::TestPatternController(ClientChannelHandle channel)
    : Controller(ControllerRole::TestPattern, "Test Pattern Controller"), channel_(channel) {}

TestPatternController::~TestPatternController() { (void)OnShutdown(); }

TavResult TestPatternController::OnStartup(const TavCoreInstanceCreateInfo*, const char*) { return 0; }

TavResult TestPatternController::OnShutdown() {
  std::lock_guard lock(previewMutex_);
  if (previewRenderer_) previewRenderer_->ReleaseResources(0);
  previewRenderer_.reset();
  previewTexture_ = nullptr;
  return 0;
}

// The settings of the first screen the preview state selects, else of the first screen.
bool TestPatternController::PreviewSettings(bh::data::TestPatternRenderSettings* settings) {
  bool taken = false;
  const bool visited = ForEachScreen(previewState_, [&](const bh::data::TestPatternRenderSettings& offered,
                                                        const rendering::TavScreenInfo& screen, bool selected) {
    if (selected || !taken) {
      *settings = offered;
      settings->set_screen_name(screen.name);
      taken = true;
    }
    return !selected;
  });
  if (!visited) return false;
  settings->set_render_width(1920);
  settings->set_render_height(1080);
  return true;
}

TavResult TestPatternController::RenderPreview(const bh::data::TestPatternState& state, void* texture, int32_t width,
                                               int32_t height) {
  auto factory = InterfaceRegistry::Current().Get<rendering::IRenderFactory>();
  if (!factory) return -3;
  std::lock_guard lock(previewMutex_);
  // The overlays do not show in a preview: that flag alone changes nothing.
  previewState_.set_identify_screens(state.identify_screens());
  std::optional<bh::data::TestPatternRenderSettings> settings;
  if (!previewRenderer_ || !tav_data::MessagesEqual(previewState_, state)) {
    previewState_ = state;
    settings.emplace();
    if (!PreviewSettings(&*settings)) return -4;
    if (previewRenderer_) previewRenderer_->ApplySettings(*settings);
  }
  if (!previewRenderer_ || width != previewWidth_ || height != previewHeight_ || texture != previewTexture_) {
    previewWidth_ = width;
    previewHeight_ = height;
    previewTexture_ = texture;
    if (previewRenderer_) previewRenderer_->ReleaseResources(0);
    bh2d::IBH2D* library = library_ ? library_ : rendering::GetBH2D();
    if (!library) return -1000000000;
    if (!settings) {
      settings.emplace();
      if (!PreviewSettings(&*settings)) return -4;
    }
    previewRenderer_ = library->CreateTestPattern(*settings);
    if (!previewRenderer_) return -1000000000;
    ++renderersMade_;
    if (!previewRenderer_->Init(bh2d::kRenderEngineSoftware, nullptr, nullptr, width, height, 0)) {
      previewRenderer_.reset();
      return -1000000000;
    }
  }
  previewRenderer_->Render(factory->GetCurrentRenderTime(), 0, true, 0);
  if (auto picture = previewRenderer_->GetRasterImage(0))
    WritePreviewPicture(picture->pixels(), *static_cast<const HostPicture*>(texture));
  return 0;
}

bool TestPatternController::ForEachScreen(const bh::data::TestPatternState& state,
                                          const TestPatternScreenVisitor& visit) {
  if (!visit) return false;
  auto factory = InterfaceRegistry::Current().Get<rendering::IRenderFactory>();
  if (!factory) return false;
  auto selects = PatternScreenFilter(state);
  if (!selects) return false;
  bh::data::TestPatternRenderSettings settings;
  *settings.mutable_pattern() = state.pattern();
  settings.set_logo_type(state.logo_type());
  if (state.logo_type() == bh::data::LOGO_TYPE_USER) {
    std::string path;
    const LogoResolver& resolve = resolveLogo_ ? resolveLogo_ : LogoResolver(url::ResolveUrl);
    // A logo that cannot be found shows the product's own.
    if (resolve(state.user_logo_location(), &path))
      settings.set_logo_file(path);
    else
      settings.set_logo_type(bh::data::LOGO_TYPE_TAVIMO);
  }
  const int32_t count = factory->GetScreenCount();
  for (int32_t i = 0; i < count; ++i) {
    rendering::TavScreenInfo screen;
    (void)factory->GetScreenInfo(i, &screen);
    if (!visit(settings, screen, selects(screen))) break;
  }
  return count != 0;
}

}  // namespace tav
