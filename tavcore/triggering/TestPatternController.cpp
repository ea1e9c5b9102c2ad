#include "tavcore/triggering/TestPatternController.h"

#include "tavcore/rendering/RenderInterfaces.h"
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

}  // namespace

TestPatternController::TestPatternController(ClientChannelHandle channel)
    : Controller(ControllerRole::TestPattern, "Test Pattern Controller"), channel_(channel) {}

// Starts once previews and the test-pattern action can be served.
TavResult TestPatternController::OnStartup(const TavCoreInstanceCreateInfo*, const char*) { return 1; }

bool TestPatternController::ForEachScreen(const bh::data::TestPatternState& state,
                                          const TestPatternScreenVisitor& visit) {
  if (!visit) return false;
  auto factory = InterfaceRegistry::Global().Get<rendering::IRenderFactory>();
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
