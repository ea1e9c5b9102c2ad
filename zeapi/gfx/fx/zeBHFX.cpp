#include "zeapi/gfx/fx/zeBHFX.h"

#include <rapidjson/document.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <optional>

#include "zeapi/gfx/device/zeGfxDevice.h"
#include "zeapi/gfx/device/zeGfxObjectFactory.h"
#include "zeapi/gfx/device/zeRenderTexture.h"
#include "zeapi/base/zeMessage.h"

namespace {

using Value = rapidjson::Value;

// The first member of that name (the reader takes the first of repeated keys), or null.
const Value* Member(const Value& object, const char* key) {
  for (auto it = object.MemberBegin(); it != object.MemberEnd(); ++it) {
    if (it->name.GetStringLength() == std::char_traits<char>::length(key) &&
        std::equal(key, key + it->name.GetStringLength(), it->name.GetString())) {
      return &it->value;
    }
  }
  return nullptr;
}

// Strings end at their first NUL, as the engine stores them.
bool RequiredString(const Value& object, const char* key, std::string* out) {
  const Value* value = Member(object, key);
  if (!value || !value->IsString()) return false;
  *out = value->GetString();
  return true;
}

// An absent integer keeps *out; one of another type refuses the file.
bool OptionalInt(const Value& object, const char* key, int32_t* out) {
  const Value* value = Member(object, key);
  if (!value) return true;
  if (!value->IsInt()) return false;
  *out = value->GetInt();
  return true;
}

bool FourNumbers(const Value& object, const char* key) {
  const Value* value = Member(object, key);
  if (!value || !value->IsArray() || value->Size() < 4) return false;
  for (rapidjson::SizeType i = 0; i < 4; ++i) {
    if (!(*value)[i].IsNumber()) return false;
  }
  return true;
}

bool ReadVariable(const Value& object, zeFXVarType* variable) {
  if (!object.IsObject()) return false;
  if (!RequiredString(object, "name", &variable->name) || !RequiredString(object, "label", &variable->label) ||
      !RequiredString(object, "description", &variable->description) ||
      !OptionalInt(object, "type", &variable->type)) {
    return false;
  }
  if (variable->type < 0 || variable->type > 4) {
    zeMessage(kMessageTypeError, "Unknown variable type: %i", variable->type);
    variable->type = 0;
  }
  static const char* const kArrays[] = {"min", "max", "defValue", "value"};
  for (const char* key : kArrays) {
    if (!FourNumbers(object, key)) return false;
  }
  std::array<float, 4>* targets[] = {&variable->min, &variable->max, &variable->defValue, &variable->value};
  for (rapidjson::SizeType i = 0; i < 4; ++i) {
    for (size_t a = 0; a < 4; ++a) (*targets[a])[i] = static_cast<float>((*Member(object, kArrays[a]))[i].GetDouble());
  }
  variable->location = 0;
  return true;
}

// The definition of a parsed document, or nothing when the document has not the required shape.
std::optional<zeFXEffectType> ReadDefinition(const Value& root, std::optional<float>* duration) {
  if (!root.IsObject()) return std::nullopt;
  zeFXEffectType record;
  if (!RequiredString(root, "description", &record.description) || !RequiredString(root, "name", &record.name) ||
      !RequiredString(root, "shaderFile", &record.shaderFile) || !RequiredString(root, "uuid", &record.uuid) ||
      !OptionalInt(root, "numPasses", &record.numPasses) || !OptionalInt(root, "type", &record.type)) {
    return std::nullopt;
  }
  if (record.type < zeFXEffectType::kEffect || record.type > zeFXEffectType::kBackgroundEffect) {
    zeMessage(kMessageTypeError, "Attempting to load unknown effect type");
    record.type = zeFXEffectType::kEffect;
  }
  if (const Value* v = Member(root, "usesDepth"); v && v->IsBool()) record.usesDepth = v->GetBool();
  if (const Value* v = Member(root, "hasAB"); v && v->IsBool()) record.hasAB = v->GetBool();
  // Only a number written with a fraction or an exponent, and one a float can hold.
  if (const Value* v = Member(root, "duration"); v && v->IsDouble()) {
    const double seconds = v->GetDouble();
    if (seconds >= -3.4028234e38 && seconds <= 3.4028234e38) *duration = static_cast<float>(seconds);
  }
  if (const Value* v = Member(root, "category"); v && v->IsString()) record.category = v->GetString();
  if (const Value* v = Member(root, "blendMode"); v && v->IsInt()) {
    record.blendMode = v->GetInt();
    if (record.blendMode != 0 && record.blendMode != 1) {
      zeMessage(kMessageTypeError, "Unknown blend mode specified by effect");
      record.blendMode = 0;
    }
  }
  if (const Value* v = Member(root, "variables"); v && v->IsArray()) {
    for (const Value& element : v->GetArray()) {
      zeFXVarType variable;
      if (!ReadVariable(element, &variable)) return std::nullopt;
      record.variables.push_back(std::move(variable));
    }
  }
  return record;
}

}  // namespace

zeBHFX* zeBHFX::Alloc(zeGfxDevice* device, const char* file, int line) {
  if (!device || !device->factory) return nullptr;
  auto* fx = static_cast<zeBHFX*>(device->factory->CreateBHFX(device));
  if (fx) device->AddTrackedObject(fx, kTrackedKind, file ? file : "", line);
  return fx;
}

zeBHFX::zeBHFX(zeGfxDevice* owner) : device(owner), randomOnce(RandomValue()) {}

zeBHFX::~zeBHFX() {
  if (device) device->RemoveTrackedObject(this);
}

float zeBHFX::RandomValue() {
  return (static_cast<float>(std::rand()) / static_cast<float>(RAND_MAX) - 0.5f) * 2.0f;
}

int32_t zeBHFX::Load(const std::filesystem::path& path) {
  std::error_code error;
  std::ifstream file;
  if (!std::filesystem::is_directory(path, error)) file.open(path, std::ios::binary);
  if (!file.is_open()) {
    zeMessage(kMessageTypeError, "Unable to open fx file at: %s", path.string().c_str());
    return -1;
  }
  const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  rapidjson::Document document;
  document.Parse(text.data(), text.size());
  std::optional<float> duration;
  std::optional<zeFXEffectType> record;
  // The reader passes over a byte-order mark; a definition file must not start with one.
  const bool byteOrderMark = text.rfind("\xEF\xBB\xBF", 0) == 0;
  if (!document.HasParseError() && !byteOrderMark) record = ReadDefinition(document, &duration);
  if (!record) {
    zeMessage(kMessageTypeError, "Error parsing fx json for file at: %s", path.string().c_str());
    return -2;
  }
  definition = std::make_unique<zeFXEffectType>(std::move(*record));
  if (duration) transitionDuration = *duration;
  return 0;
}

zeBHFX* zeBHFX::ReleaseAndClone(zeBHFX* replaced) const {
  delete replaced;
  zeBHFX* clone = Alloc(device, "ReleaseAndClone", 418);
  if (!clone) return nullptr;
  if (definition) {
    clone->definition = std::make_unique<zeFXEffectType>(*definition);
    clone->definition->program = -1;
  }
  // The duration read from the definition file is the transition's own: without it every
  // transition taken from the library would cut.
  clone->transitionDuration = transitionDuration;
  return clone;
}

bool zeBHFX::IsSameInstance(const zeEffect& record) const {
  return (definition ? definition->instanceUuid : std::string()) == record.instanceUuid;
}

bool zeBHFX::IsSameInstance(const zeBHFX& other) const {
  const std::string mine = definition ? definition->instanceUuid : std::string();
  return mine == (other.definition ? other.definition->instanceUuid : std::string());
}

zeEffect zeBHFX::ToPublicEffect() const {
  zeEffect record;
  if (!definition) return record;
  record.name = definition->name;
  record.renderId = definition->uuid;
  record.description = definition->description;
  record.category = definition->category;
  record.variables = definition->variables;
  return record;
}

zeTransition zeBHFX::ToPublicTransition() const {
  zeTransition record;
  static_cast<zeEffect&>(record) = ToPublicEffect();
  record.duration = transitionDuration;
  record.motionEnabled = motionEnabled != 0;
  record.motionSpeed = motionSpeed;
  return record;
}

void zeBHFX::FromPublic(const zeEffect& record) {
  if (!definition) definition = std::make_unique<zeFXEffectType>();
  definition->instanceUuid = record.instanceUuid;
  definition->name = record.name;
  definition->description = record.description;
  definition->category = record.category;
  CopyValuesFrom(record);
}

void zeBHFX::FromPublic(const zeTransition& record) {
  transitionDuration = record.duration;
  motionEnabled = record.motionEnabled ? 1 : 0;
  motionSpeed = record.motionSpeed;
  FromPublic(static_cast<const zeEffect&>(record));
}

void zeBHFX::CopyValuesFrom(const zeEffect& record) {
  if (!definition) return;
  const size_t count = std::min(record.variables.size(), definition->variables.size());
  for (size_t i = 0; i < count; ++i) definition->variables[i].value = record.variables[i].value;
}

void zeBHFX::CopyValuesFrom(const zeBHFX& other) {
  if (!definition || !other.definition || definition.get() == other.definition.get()) return;
  if (definition->variables.empty() || other.definition->variables.empty()) return;
  definition->variables = other.definition->variables;
}

void zeBHFX::TriggerIn(double renderTime) {
  state = 3;
  transitionDuration = 0.0f;
  transitionProgress = 0.0f;
  transitionStart = static_cast<float>(renderTime);
}

void zeBHFX::HandleTransition() {
  if (definition && definition->type == zeFXEffectType::kEffect) {
    HandleTransitionFX();
  } else {
    HandleTransitionTX();
  }
}

namespace {

// One running state of a machine: at its end the state moves on with the end progress, else the
// progress runs (the end test comes first, so a zero duration ends at once; progress is not clamped).
void Run(double t, double s, double d, bool fadingOut, int32_t next, float endProgress, int32_t* state,
         float* progress) {
  if (t >= s + d) {
    *state = next;
    *progress = endProgress;
  } else {
    *progress = static_cast<float>(fadingOut ? 1.0 - (t - s) / d : (t - s) / d);
  }
}

}  // namespace

// Fading in (0-2) ends fully in (3); fading out (4, 5) ends out (6).
void zeBHFX::HandleTransitionFX() {
  const double s = transitionStart, d = transitionDuration;
  if (state >= 0 && state <= 2) {
    Run(globalTime, s, d, false, 3, 1.0f, &state, &transitionProgress);
  } else if (state == 3) {
    transitionProgress = 1.0f;
  } else if (state == 4 || state == 5) {
    Run(globalTime, s, d, true, 6, 0.0f, &state, &transitionProgress);
  } else if (state == 6) {
    transitionProgress = 0.0f;
  }
}

// Running 0 ends finished at 1 (state 2); running 3 ends finished at 0 (state 5); held states (1, 4)
// and states above 5 keep their progress.
void zeBHFX::HandleTransitionTX() {
  const double s = transitionStart, d = transitionDuration;
  if (state == 0) {
    Run(globalTime, s, d, false, 2, 1.0f, &state, &transitionProgress);
  } else if (state == 2) {
    transitionProgress = 1.0f;
  } else if (state == 3) {
    Run(globalTime, s, d, false, 5, 0.0f, &state, &transitionProgress);
  } else if (state == 5) {
    transitionProgress = 0.0f;
  }
}

int32_t zeBHFX::LoadShader(bool, bool, bool, bool) { return 0; }

void zeBHFX::SetTransitionVars(int32_t newState, float progress, float linearProgress, float alpha, float base,
                               float verticalFlip) {
  if (!definition) return;
  state = newState;
  transitionProgress = progress;
  transitionProgressLinear = linearProgress;
  transitionAlpha = alpha;
  baseAlpha = std::clamp(base, 0.0f, 1.0f);
  verticalDirectionFlip = verticalFlip;
}

void zeBHFX::SetTransitionState(int32_t newState, float duration, float start) {
  state = newState;
  transitionDuration = duration;
  transitionStart = start;
  HandleTransitionFX();
}

void zeBHFX::PrepareToRender() { random = RandomValue(); }

bool zeBHFX::SamplesAtTarget() const {
  // A background sub-effect puts its own pictures on units 1 and 2.
  return definition && !subFX && (definition->shaderFile == "dissolve" || definition->shaderFile == "cut");
}

void zeBHFX::AppendShaderValues(std::vector<float>& out) const {
  out.push_back(static_cast<float>(definition ? definition->program : -1));
  out.insert(out.end(),
             {static_cast<float>(state), transitionProgress, transitionProgressLinear, lastTransitionProgress,
              transitionAlpha, baseAlpha, verticalDirectionFlip, randomOnce, static_cast<float>(pass),
              static_cast<float>(useMask), static_cast<float>(backgroundIndex)});
  // The clocks as two halves each: a float alone would merge neighbouring times of a long run.
  for (double t : {localTime, globalTime}) {
    const float high = static_cast<float>(t);
    out.insert(out.end(), {high, static_cast<float>(t - static_cast<double>(high))});
  }
  out.insert(out.end(), windowSize.begin(), windowSize.end());
  out.insert(out.end(), uvScale.begin(), uvScale.end());
  out.insert(out.end(), uvOffset.begin(), uvOffset.end());
  out.insert(out.end(), std::begin(worldViewProj.m), std::end(worldViewProj.m));
  for (const zeBHFX* fx : {this, static_cast<const zeBHFX*>(subFX.get())}) {
    if (!fx || !fx->definition) continue;
    for (const zeFXVarType& variable : fx->definition->variables) {
      out.push_back(static_cast<float>(variable.type));
      out.insert(out.end(), variable.value.begin(), variable.value.end());
    }
  }
}

int zeBHFX::Render(int, int, zeTexture*, zeRenderTexture*, int bufferIndex, int) { return bufferIndex ^ 1; }
