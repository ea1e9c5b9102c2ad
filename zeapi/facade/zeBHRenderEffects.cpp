// The compositor's effect library as the core sees it: transition instances made from public
// records, and the public records of the loaded effects.
#include "zeapi/compositor/zeTexObjRenderer.h"
#include "zeapi/facade/zeBHRender.h"

zeBHFX* zeBHRender::MakeTX(zeTransition const& record) {
  // The library is loaded when the compositor is created; before that nothing matches.
  zeTexObjRenderer* renderer = Renderer();
  zeBHFX* fx = renderer ? renderer->GetTX(record.renderId) : nullptr;
  if (!fx) return nullptr;
  // Records made from identifiers alone (legacy documents) carry no texts: the definition's stay.
  zeTransition filled = record;
  if (fx->definition) {
    if (filled.name.empty()) filled.name = fx->definition->name;
    if (filled.description.empty()) filled.description = fx->definition->description;
    if (filled.category.empty()) filled.category = fx->definition->category;
  }
  fx->FromPublic(filled);
  return fx;
}

std::vector<zeEffect> zeBHRender::GetAvailableEffects() {
  zeTexObjRenderer* renderer = Renderer();
  return renderer ? renderer->GetAvailableEffects() : std::vector<zeEffect>{};
}
