#include "zeapi/gfx/fx/zeBasicRenderer.h"

#include <algorithm>
#include <regex>

#include "zeapi/base/zeFile.h"
#include "zeapi/base/zeMessage.h"
#include "zeapi/gfx/device/zeGfxDevice.h"
#include "zeapi/gfx/device/zePrimitive.h"
#include "zeapi/public/zeScreenRecords.h"

namespace {

// The folder's definition files of one extension, sorted by name so that "the first transition"
// is the same on every machine whatever order the directory gives.
std::vector<std::string> ListDefinitions(const std::filesystem::path& folder, const char* pattern) {
  std::vector<std::string> names = ze::ListFiles(folder, std::regex(pattern, std::regex::ECMAScript));
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace

zeBasicRenderer::~zeBasicRenderer() {
  transitions.clear();
  effects.clear();
  backgroundEffects.clear();
  device.reset();
}

void zeBasicRenderer::LoadAllFX() {
  for (const std::string& name : ListDefinitions(installPath, R"(.*\.bhfx$)")) {
    std::unique_ptr<zeBHFX> fx(zeBHFX::Alloc(device.get(), "LoadAllFX", 70));
    if (!fx) continue;
    const int32_t result = fx->Load(installPath / name);
    switch (result) {
      case 0:
        if (fx->definition->type == zeFXEffectType::kEffect) {
          effects.push_back(std::move(fx));
        } else if (fx->definition->type == zeFXEffectType::kBackgroundEffect) {
          backgroundEffects.push_back(std::move(fx));
        } else {
          ZE_ASSERT(false, "Transition loaded as an effect");
        }
        break;
      case -1:
        zeMessage(kMessageTypeError, "FX not loaded (File Access). %s", name.c_str());
        break;
      case -2:
        zeMessage(kMessageTypeError, "FX not loaded (Empty File). %s", name.c_str());
        break;
      case -3:
        zeMessage(kMessageTypeError, "FX not loaded (Diabled). %s", name.c_str());
        break;
      default:
        zeMessage(kMessageTypeError, "FX not loaded (Unknown %i). %s", result, name.c_str());
        break;
    }
  }
}

void zeBasicRenderer::LoadAllTX() {
  const std::vector<std::string> names = ListDefinitions(installPath, R"(.*\.bhtx$)");
  if (names.empty()) return;
  transitions.clear();
  for (const std::string& name : names) {
    std::unique_ptr<zeBHFX> fx(zeBHFX::Alloc(device.get(), "LoadAllTX", 45));
    if (!fx) continue;
    if (fx->Load(installPath / name) == 0) {
      transitions.push_back(std::move(fx));
    } else {
      zeMessage(kMessageTypeError, "Failed to load fx %s", name.c_str());
    }
  }
}

zeBHFX* zeBasicRenderer::GetTX(std::string_view id) const {
  if (transitions.empty()) return nullptr;
  if (id.empty()) return transitions.front() ? transitions.front()->ReleaseAndClone(nullptr) : nullptr;
  for (const auto& fx : transitions) {
    if (fx && fx->definition && (fx->definition->uuid == id || fx->definition->shaderFile == id)) {
      return fx->ReleaseAndClone(nullptr);
    }
  }
  return nullptr;
}

zeBHFX* zeBasicRenderer::GetTX(std::string_view id, bool fallback) const {
  zeBHFX* fx = GetTX(id);
  if (!fx && fallback) fx = GetTX(std::string_view());
  return fx;
}
