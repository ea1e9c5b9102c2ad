#include "tavcore/triggering/actions/TestPatternActionHandler.h"

#include <cmath>

#include "analyticsEvent.pb.h"
#include "analyticsTrigger.pb.h"
#include "tavcore/runtime/InterfaceRegistry.h"
#include "tavcore/triggering/engine/ExecuteContext.h"
#include "tavcore/triggering/actions/ITestPatternController.h"
#include "tavcore/triggering/engine/TestPatternResource.h"
#include "tavcore/triggering/engine/TriggerEngine.h"

namespace tav {

namespace {

using PatternEvent = bh::analytics::trigger::TestPattern;

struct PatternKey {
  const char* key;
  PatternEvent::Pattern pattern;
};
constexpr PatternKey kPatternKeys[] = {
    {"AUDIO_VIDEO_SYNC_TEST_PATTERN_title", PatternEvent::AUDIO_VIDEO_SYNC},
    {"BLEND_GRID_TEST_PATTERN_title", PatternEvent::BLEND_GRID},
    {"COLOR_BARS_TEST_PATTERN_title", PatternEvent::COLOR_BARS},
    {"SOLID_COLOR_TEST_PATTERN_title", PatternEvent::CUSTOM_COLORS},
    {"FOCUS_TEST_PATTERN_title", PatternEvent::FOCUS},
    {"GRAYSCALE_TEST_PATTERN_title", PatternEvent::GRAY_SCALE},
    {"LINES_TEST_PATTERN_title", PatternEvent::LINES},
    {"LOGO_BOUNCE_TEST_PATTERN_title", PatternEvent::LOGO_BOUNCE},
    {"RADAR_TEST_PATTERN_title", PatternEvent::RADAR},
    {"TEXT_TEST_PATTERN_title", PatternEvent::TEXT},
};

// The pattern already on the screen's test-pattern layer, if any.
ResourceHandle ShownPatternOn(TriggerEngine& engine, const TavUUID& screen) {
  auto shown = engine.FindResource(TavLayerIndexTestPattern, screen, nullptr);
  if (!shown || shown->Kind() != triggering::resources::ResourceKind::TestPattern) return kNoResource;
  return HandleValue(shown->Handle());
}

std::shared_ptr<triggering::resources::TestPatternResource> PatternOf(TriggerEngine& engine, ResourceHandle handle) {
  auto resource = engine.ResolveHandle(handle);
  if (!resource || resource->Kind() != triggering::resources::ResourceKind::TestPattern) return nullptr;
  return std::static_pointer_cast<triggering::resources::TestPatternResource>(resource);
}

}  // namespace

bool TestPatternActionHandler::Create(ActionContext& context) {
  ResourceFactory factory(context.engine, context.operation, context.step);
  if (!state_) {
    auto renderFactory = context.engine.Faces().factory.lock();
    const int32_t count = renderFactory ? renderFactory->GetScreenCount() : 0;
    for (int32_t i = 0; i < count; ++i) {
      rendering::TavScreenInfo screen;
      if (!renderFactory->GetScreenInfo(i, &screen)) continue;
      newPatterns_.push_back(factory.CreateClientTestPattern(screen, screen.width, screen.height));
    }
  } else if (state_->show_pattern()) {
    auto controller = InterfaceRegistry::Current().Get<ITestPatternController>();
    if (!controller) return false;
    const bool visited = controller->ForEachScreen(
        *state_, [&](const bh::data::TestPatternRenderSettings& settings, const rendering::TavScreenInfo& screen,
                     bool selected) {
          settings_ = settings;
          if (selected)
            (void)AddTestPattern(context, screen);
          else
            screensToClear_.push_back(screen.uuid);
          return true;
        });
    if (!visited) return false;
    // Recorded whatever the trigger's options say: a shown pattern is always counted.
    RecordEvent(context);
  } else {
    return true;
  }
  // A screen that shows a pattern already keeps it and takes the new settings.
  if (newPatterns_.empty()) return !screensToClear_.empty() || !existing_.empty();
  for (ResourceHandle handle : newPatterns_)
    if (handle == kNoResource) return false;
  return true;
}

bool TestPatternActionHandler::AddTestPattern(ActionContext& context, const rendering::TavScreenInfo& screen) {
  auto renderFactory = context.engine.Faces().factory.lock();
  if (!renderFactory) return false;
  ScreenOutputs outputs;
  outputs.name = screen.name;
  if (!renderFactory->EnumerateScreenOutputs(screen, [&](const std::string& name, const rendering::TavRect& rect,
                                                          double frameRate) {
        outputs.outputs.push_back({name, rect, frameRate});
      }))
    return false;
  screenOutputs_[screen.uuid] = std::move(outputs);
  if (const ResourceHandle shown = ShownPatternOn(context.engine, screen.uuid); shown != kNoResource) {
    existing_.push_back({screen.uuid, shown});
    return true;
  }
  // Only the first screen plays the pattern's sound.
  const bh::data::TestPatternRenderSettings settings = SettingsFor(screen.uuid, newPatterns_.empty());
  newPatterns_.push_back(ResourceFactory(context.engine, context.operation, context.step).CreateTestPattern(screen, settings));
  return true;
}

bh::data::TestPatternRenderSettings TestPatternActionHandler::SettingsFor(const TavUUID& screen,
                                                                          bool enableAudio) const {
  bh::data::TestPatternRenderSettings settings = settings_;
  settings.set_enable_audio(enableAudio);
  auto found = screenOutputs_.find(screen);
  if (found == screenOutputs_.end()) return settings;
  settings.set_screen_name(found->second.name);
  for (const auto& output : found->second.outputs) {
    auto* entry = settings.add_outputs();
    entry->set_name(output.name);
    entry->set_x(static_cast<int32_t>(std::lround(output.rect.x)));
    entry->set_y(static_cast<int32_t>(std::lround(output.rect.y)));
    entry->set_width(static_cast<int32_t>(std::lround(output.rect.width)));
    entry->set_height(static_cast<int32_t>(std::lround(output.rect.height)));
    entry->set_frame_rate(output.frameRate);
  }
  return settings;
}

void TestPatternActionHandler::Preroll(ActionContext& context) {
  if (state_ && !state_->show_pattern()) return;
  TriggerEngine& engine = context.engine;
  std::vector<ResourceHandle> kept;
  for (ResourceHandle handle : newPatterns_) {
    auto pattern = PatternOf(engine, handle);
    if (!pattern) continue;
    kept.push_back(handle);
    engine.AddPendingResource(pattern);
    engine.QueueStepJob(context.step, [pattern] { return pattern->Preroll(); });
  }
  newPatterns_ = std::move(kept);
}

void TestPatternActionHandler::Execute(ActionContext& context) {
  ActionExecuteContext execute(context);
  if (state_ && !state_->show_pattern()) {
    context.engine.ClearLayer(TavLayerIndexTestPattern);
    execute.HideScreenIdentification();
    return;
  }
  for (ResourceHandle handle : newPatterns_) execute.TriggerTestPattern(handle);
  bool audio = newPatterns_.empty();
  for (const ExistingPattern& pattern : existing_) {
    execute.UpdateTestPattern(pattern.handle, SettingsFor(pattern.screen, audio));
    audio = false;
  }
  for (const TavUUID& screen : screensToClear_) context.engine.ClearSlot(TavLayerIndexTestPattern, screen, false);
  // A host picture without a state leaves the overlays as they are.
  if (!state_) return;
  if (state_->identify_screens())
    execute.ShowScreenIdentification();
  else
    execute.HideScreenIdentification();
}

void TestPatternActionHandler::RecordEvent(ActionContext& context) const {
  const auto& sink = context.engine.Analytics();
  if (!sink) return;
  bh::analytics::Event event;
  PatternEvent& record = *event.mutable_trigger_test_pattern();
  for (const PatternKey& entry : kPatternKeys)
    if (state_->pattern().name_localization_key() == entry.key) record.set_pattern(entry.pattern);
  switch (state_->logo_type()) {
    case bh::data::LOGO_TYPE_NONE:
      record.set_logo(PatternEvent::NONE);
      break;
    case bh::data::LOGO_TYPE_TAVIMO:
      record.set_logo(PatternEvent::TAVIMO);
      break;
    case bh::data::LOGO_TYPE_USER:
      record.set_logo(PatternEvent::CUSTOM);
      break;
    default:
      break;
  }
  sink(event);
}

}  // namespace tav
