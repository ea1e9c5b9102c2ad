#pragma once
// What the migration tests share: a fake engine catalogue, counting identifiers, a fixed system
// version, and a migration whose XML tree comes from a string.
#include <libxml/parser.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <memory>
#include <string>
#include <vector>

#include "tavcore/migration/IMigrationEffects.h"
#include "tavcore/migration/MigrationContext.h"
#include "tavcore/migration/Tav6Tav7DocumentMigration.h"
#include "tavcore/migration/XmlIntake.h"

namespace tav::test {

inline constexpr const char* kDefaultTransitionId = "AB29D07B-E9E2-4E0A-93BD-AD3EA58120FA";
inline constexpr const char* kBlurEffectId = "0F6C1B2A-3D4E-4F50-8A9B-0C1D2E3F4A5B";

// The engine's catalogue as the tests need it: every legacy transition becomes the fallback
// transition (with the variables a test asks for), and one effect carries one variable of each kind.
class FakeEffects : public IMigrationEffects {
 public:
  FakeEffects() {
    EngineEffect blur{"Blur", kBlurEffectId, "Softens the picture", "Stylize", {}};
    blur.variables.push_back(Variable("Amount", "amount", EngineEffectVariable::kFloat, 0.5f));
    blur.variables.push_back(Variable("Passes", "passes", EngineEffectVariable::kInt, 3));
    blur.variables.push_back(ColorVariable("Tint", "tint"));
    effects[kBlurEffectId] = blur;
  }

  static EngineEffectVariable Variable(const char* name, const char* second, int32_t kind, float fallback) {
    EngineEffectVariable v;
    v.name = name;
    v.secondName = second;
    v.description = std::string(name) + " of the effect";
    v.kind = kind;
    v.minimum = {0, 0, 0, 0};
    v.maximum = {10, 0, 0, 0};
    v.defaultValue = {fallback, 0, 0, 0};
    return v;
  }
  static EngineEffectVariable ColorVariable(const char* name, const char* second) {
    EngineEffectVariable v = Variable(name, second, EngineEffectVariable::kColor, 0);
    v.defaultValue = {1, 0.5f, 0.25f, 1};
    return v;
  }

  std::optional<EngineEffect> MakeTransitionEffect(const LegacyTransition& legacy) override {
    made.push_back(legacy);
    if (!makesTransitions) return std::nullopt;
    EngineEffect effect{"Dissolve", kDefaultTransitionId, "Fades between pictures", "Basic", transitionVariables};
    return effect;
  }
  std::optional<EngineEffect> FindAvailableEffect(const std::string& identifier) override {
    auto found = effects.find(identifier);
    if (found == effects.end()) return std::nullopt;
    return found->second;
  }

  bool makesTransitions = true;
  std::vector<EngineEffectVariable> transitionVariables;
  std::map<std::string, EngineEffect> effects;
  std::vector<LegacyTransition> made;
};

inline std::string ReadAll(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// A log handle that is not null: the conversions only test it.
inline MessageLog* Handle() { return reinterpret_cast<MessageLog*>(0x1); }

// Identifiers "00000000-0000-4000-8000-000000000001", "...02" ... in the order asked for.
inline std::function<std::string()> CountingUuids(std::shared_ptr<int> counter = std::make_shared<int>(0)) {
  return [counter] {
    char text[37];
    std::snprintf(text, sizeof text, "00000000-0000-4000-8000-%012d", ++*counter);
    return std::string(text);
  };
}

inline migration::MigrationContext TestContext(IMigrationEffects* effects) {
  migration::MigrationContext context;
  context.effects = effects;
  context.newUuid = CountingUuids();
  context.windowsVersion = [](WindowsVersion& v) { v = WindowsVersion{10, 0, 19045}; };
  return context;
}

// A migration whose document is parsed from a string, for the converters.
class LoadedMigration : public Tav6Tav7DocumentMigration {
 public:
  explicit LoadedMigration(const migration::MigrationContext& context) : Tav6Tav7DocumentMigration(context) {
    effects_ = context.effects;
  }
  // Loads the text; returns the root element.
  xmlNode* Load(const std::string& xml) {
    migration::EnsureXmlParserInitialised();
    Close();
    document_ = xmlReadMemory(xml.data(), static_cast<int>(xml.size()), nullptr, nullptr, XML_PARSE_NONET);
    root_ = document_ ? xmlDocGetRootElement(document_) : nullptr;
    return root_;
  }
  // The first element child of a node.
  static xmlNode* First(xmlNode* node) {
    for (xmlNode* child = node ? node->children : nullptr; child; child = child->next)
      if (child->type == XML_ELEMENT_NODE) return child;
    return nullptr;
  }
};

}  // namespace tav::test
