// The effect library: instances made from public records, and what the library offers.
#include <algorithm>

#include "zeapi/compositor/zeTexObjRenderer.h"
#include "zeapi/gfx/device/zeGfxDevice.h"
#include "zeapi/gfx/fx/zeBHFX.h"
#include "zeapi/texobj/zeTexObj.h"

namespace {

const zeBHFX* Match(const std::vector<std::unique_ptr<zeBHFX>>& library, const std::string& uuid) {
  for (const auto& fx : library) {
    if (fx && fx->definition && fx->definition->uuid == uuid) return fx.get();
  }
  return nullptr;
}

}  // namespace

std::unique_ptr<zeBHFX> zeTexObjRenderer::MakeFX(const zeEffect& record, std::optional<float> duration) const {
  const zeBHFX* loaded = Match(effects, record.renderId);
  if (!loaded) return nullptr;
  std::unique_ptr<zeBHFX> fx(loaded->ReleaseAndClone(nullptr));
  if (!fx) return nullptr;
  fx->FromPublic(record);
  if (duration) fx->SetTransitionDuration(*duration);
  return fx;
}

zeTexObjRenderer::EffectList zeTexObjRenderer::MakeFXList(const std::vector<zeEffect>& records,
                                                          std::optional<float> duration) const {
  EffectList list;
  list.reserve(records.size());
  for (const zeEffect& record : records) list.push_back(MakeFX(record, duration));
  return list;
}

std::vector<zeBHFX*> zeTexObjRenderer::CreateFX(const std::vector<zeEffect>& records, std::optional<float> duration) {
  std::vector<zeBHFX*> list;
  for (auto& fx : MakeFXList(records, duration)) list.push_back(fx.release());
  return list;
}

zeBHFX* zeTexObjRenderer::CreateFX(const zeEffect& record, std::optional<float> duration) const {
  return MakeFX(record, duration).release();
}

zeBHFX* zeTexObjRenderer::CreateBackgroundFX(const zeEffect& record) const {
  const zeBHFX* loaded = Match(backgroundEffects, record.renderId);
  if (!loaded) return nullptr;
  zeBHFX* fx = loaded->ReleaseAndClone(nullptr);
  if (fx) fx->FromPublic(record);
  return fx;
}

std::vector<zeEffect> zeTexObjRenderer::GetAvailableEffects() const {
  std::vector<zeEffect> list;
  for (const auto& fx : effects)
    if (fx) list.push_back(fx->ToPublicEffect());
  return list;
}

std::vector<zeTransition> zeTexObjRenderer::GetAvailableTransitions() const {
  std::vector<zeTransition> list;
  for (const auto& fx : transitions)
    if (fx) list.push_back(fx->ToPublicTransition());
  return list;
}

void zeTexObjRenderer::SetTexObjFX(zeTexObj* object, const std::vector<zeEffect>& records, float duration) {
  if (!device || !device->LockTrackedObject(object)) return;
  const EffectList list = MakeFXList(records, duration);
  std::vector<zeBHFX*> raw;
  for (const auto& fx : list) raw.push_back(fx.get());
  object->SetNewFXList(raw, 0, duration);
  device->UnlockTrackedObject(object);
}

