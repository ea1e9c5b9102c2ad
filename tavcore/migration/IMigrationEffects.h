#pragma once
// The engine's transitions and effects as a migration sees them. Legacy documents name transitions
// by a type number and effects by an engine identifier; the engine owns what those mean, so the
// converters ask through this face and copy the engine's public description into the document.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tav {

// One variable of an engine effect. Numbers use the first of the four values, colours all four
// (red, green, blue, alpha).
struct EngineEffectVariable {
  enum Kind : int32_t { kInt = 0, kFloat = 1, kColor = 2, kDirection = 3, kUrl = 4 };
  std::string name;
  std::string secondName;
  std::string description;
  int32_t kind = kInt;
  std::array<float, 4> minimum{};
  std::array<float, 4> maximum{};
  std::array<float, 4> defaultValue{};
};

struct EngineEffect {
  std::string name;
  std::string identifier;  // what legacy documents store as the effect's UUID
  std::string description;
  std::string category;
  std::vector<EngineEffectVariable> variables;
};

// A legacy transition as the engine's legacy table reads it.
struct LegacyTransition {
  int32_t type = 10;
  int32_t motionEnabled = 0;
  float duration = 0;
  float motionDuration = 0;
  float motionSpeed = 0;
};

class IMigrationEffects {
 public:
  virtual ~IMigrationEffects() = default;
  // The public description of the engine transition made for a legacy record, or none when the
  // engine cannot make one.
  virtual std::optional<EngineEffect> MakeTransitionEffect(const LegacyTransition& legacy) = 0;
  // The first available engine effect whose identifier equals the text byte for byte.
  virtual std::optional<EngineEffect> FindAvailableEffect(const std::string& identifier) = 0;
};

}  // namespace tav
