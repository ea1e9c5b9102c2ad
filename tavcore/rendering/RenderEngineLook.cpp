// The live audience look: which layers each screen shows, made live with the look's transition.
#include <algorithm>

#include "tavAudienceLook.pb.h"
#include "tavcore/rendering/RenderEngineController.h"
#include "tavcore/runtime/Log.h"
#include "tavcore/runtime/Uuid.h"
#include "zeapi/public/IBHRender.h"

namespace rendering {
namespace {

constexpr size_t kLookScreens = 16;

}  // namespace

void RenderEngineController::SetAudienceLook(const bh::data::TavAudienceLook* look) {
  IBHRender* engine = engine_;
  if (!look || !engine) return;
  std::lock_guard render(renderMutex_);
  std::unique_lock configuration(configurationMutex_);
  lookTransition_ = look->transition_duration();
  auto next = std::make_shared<ScreenConfiguration>(*configuration_);
  std::vector<TavUUID> uuids;
  for (const InstalledScreen& screen : next->screens) uuids.push_back(screen.uuid);
  layers_.Build(uuids);

  std::map<int32_t, std::vector<zeTarget>> targets;
  auto shared = [&](TavLayerIndex kind, const zeTarget& target) {
    if (const auto layer = layers_.EngineLayerFor(kind)) targets[*layer].push_back(target);
  };
  // The screen's own layer of a kind; the shared one when asked and the screen has none.
  auto own = [&](TavLayerIndex kind, const InstalledScreen& screen, bool orShared) {
    int32_t layer = 0;
    if (layers_.Find(kind, screen.uuid, &layer))
      targets[layer].push_back(screen.target);
    else if (orShared)
      shared(kind, screen.target);
  };

  const size_t considered = std::min(next->screens.size(), kLookScreens);
  // A look holds one entry per screen. A screen named again would add its targets once more to every
  // layer the entry shows, each a texture of the screen's size: its first entry applies, once.
  std::vector<bool> applied(considered, false);
  std::vector<bool> reported(considered, false);
  for (const auto& entry : look->screen_looks()) {
    TavUUID uuid{};
    if (!tav::uuid::FromMessage(entry.tav_screen_uuid(), &uuid)) continue;
    const auto end = next->screens.begin() + static_cast<std::ptrdiff_t>(considered);
    const auto found =
        std::find_if(next->screens.begin(), end, [&](const InstalledScreen& screen) { return screen.uuid == uuid; });
    if (found == end) continue;
    const auto index = static_cast<size_t>(found - next->screens.begin());
    if (applied[index]) {
      if (!reported[index])
        tav::LogWarning("The audience look names the screen %s more than once: its first entry is applied",
                        tav::uuid::ToString(uuid).c_str());
      reported[index] = true;
      continue;
    }
    applied[index] = true;
    InstalledScreen& screen = *found;
    if (entry.live_video_enabled()) shared(TavLayerIndexLiveVideo, screen.target);
    if (entry.presentation_background_enabled()) shared(TavLayerIndexMedia, screen.target);
    if (entry.props_layer_enabled()) shared(TavLayerIndexProps, screen.target);
    if (entry.messages_layer_enabled()) shared(TavLayerIndexMessages, screen.target);
    own(TavLayerIndexPresentation, screen, true);
    if (entry.announcements_enabled()) shared(TavLayerIndexAnnouncementMedia, screen.target);
    own(TavLayerIndexAnnouncements, screen, true);
    screen.lookPresentationForeground = entry.presentation_foreground_enabled();
    screen.lookAnnouncements = entry.announcements_enabled();
    if (entry.has_mask_uuid()) own(TavLayerIndexMask, screen, false);
  }
  for (size_t i = 0; i < considered; ++i)
    if (next->screens[i].kind == 1) own(TavLayerIndexStage, next->screens[i], false);
  for (const TavLayerIndex kind : {TavLayerIndexTestPattern, TavLayerIndexIdentification})
    for (size_t i = 0; i < considered; ++i) own(kind, next->screens[i], false);
  for (size_t i = 0; i < considered; ++i) ApplyScreenBackgroundColor(*next, next->screens[i]);
  for (size_t i = 0; i < considered; ++i) {
    const InstalledScreen& screen = next->screens[i];
    if (screen.kind == 1) continue;
    zeTarget mirrored = screen.target;
    mirrored.rect[0] = -(screen.target.rect[0] + screen.target.rect[2]);
    shared(TavLayerIndexLiveVideo, mirrored);
    shared(TavLayerIndexMedia, mirrored);
  }
  // A layer the look no longer shows anywhere must be told so, or it keeps its old screens.
  for (const auto& [layer, old] : next->layerTargets)
    if (!old.empty() && !targets.contains(layer)) targets[layer];
  next->layerTargets = std::move(targets);
  configuration_ = next;

  ApplyLayerTargets(next->layerTargets, lookTransition_);
  if (!(sidebarScreen_ == tav::uuid::Null())) ApplySidebarPreview(*next);
  configuration.unlock();
  if (lookIdentification_) IdentifyLook();
}

}  // namespace rendering
