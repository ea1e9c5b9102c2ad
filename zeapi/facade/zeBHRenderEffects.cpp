// The compositor's effect library as the core sees it: transition instances made from public
// records, and the public records of the loaded effects.
#include "zeapi/compositor/zeTexObjRenderer.h"
#include "zeapi/facade/zeBHRender.h"

zeBHFX* zeBHRender::MakeTX(zeTransition const& record) {
  // The library is loaded when the compositor is created; before that nothing matches.
  zeTexObjRenderer* renderer = Renderer();
  zeBHFX* fx = renderer ? renderer->GetTX(record.renderId) : nullptr;
  if (fx) fx->FromPublic(record);
  return fx;
}

std::vector<zeEffect> zeBHRender::GetAvailableEffects() {
  zeTexObjRenderer* renderer = Renderer();
  return renderer ? renderer->GetAvailableEffects() : std::vector<zeEffect>{};
}
