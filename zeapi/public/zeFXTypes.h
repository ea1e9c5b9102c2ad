#pragma once
// The records by which effects and transitions cross the engine's boundary, and the definition
// record an effect instance reads from its definition file.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

// One variable of a definition: 0 integer, 1 float, 2 colour, 3 direction, 4 carried only.
struct zeFXVarType {
  std::string name;
  std::string label;
  std::string description;
  int32_t type = 0;
  int32_t location = 0;  // the OpenGL uniform location, filled when the shader is loaded
  std::array<float, 4> min{};
  std::array<float, 4> max{};
  std::array<float, 4> defValue{};
  std::array<float, 4> value{};
};

// What one definition file ("*.bhfx", "*.bhtx", "*.bhgs") describes.
struct zeFXEffectType {
  enum Kind : int32_t { kEffect = 0, kTransition = 1, kBackgroundEffect = 2 };

  std::string uuid;
  std::string instanceUuid;
  std::string name;
  std::string description;
  std::string shaderFile;
  int32_t program = -1;  // -1 until the shader is linked
  int32_t type = kEffect;
  int32_t numPasses = 0;
  std::vector<zeFXVarType> variables;
  bool usesDepth = false;
  bool hasAB = false;
  std::string category;
  int32_t blendMode = 0;
};

struct zeEffect {
  std::string name;
  std::string renderId;      // the definition's uuid
  std::string instanceUuid;  // the placed effect's identity; empty in library listings
  std::string description;
  std::string category;
  std::vector<zeFXVarType> variables;
};

struct zeTransition : zeEffect {
  float duration = 0.0f;
  bool motionEnabled = false;
  float motionSpeed = 0.0f;
};
