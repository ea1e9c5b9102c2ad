#pragma once
// One placed use of an effect, a transition or a background effect: its own copy of the definition
// (whose variables hold the current values), the timing of its transition in and out, and the
// per-frame values its shader receives. The device's factory makes the back end's class; library
// instances are loaded from definition files and every use on screen is a clone of one.
#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <vector>

#include "zeapi/public/zeFXTypes.h"
#include "zeapi/public/zeExport.h"

class zeGfxDevice;
class zeTexture;
class zeRenderTexture;

// Four rows of four; vertices are row vectors (v' = v x M). The identity by default.
struct zeMATRIX {
  float m[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
};

class zeBHFX {
 public:
  // Kind of the device's object tracker records of effect instances.
  static constexpr int kTrackedKind = 6;

  // A new instance of the device's back end, recorded in its object tracker; null when the device's
  // factory makes no effects.
  static zeBHFX* Alloc(zeGfxDevice* device, const char* file, int line);

  explicit zeBHFX(zeGfxDevice* owner);
  virtual ~zeBHFX();
  zeBHFX(const zeBHFX&) = delete;
  zeBHFX& operator=(const zeBHFX&) = delete;

  // 0 read; -1 the file cannot be opened; -2 it is not a definition (not JSON, or the wrong shape).
  // On failure the instance keeps the definition it had.
  int32_t Load(const std::filesystem::path& path);

  // Frees `replaced` (if any), then makes a new instance on the same device with a copy of this
  // definition and its current values; nothing else is carried over.
  zeBHFX* ReleaseAndClone(zeBHFX* replaced) const;
  bool IsSameInstance(const zeEffect& record) const;
  bool IsSameInstance(const zeBHFX& other) const;

  zeEffect ToPublicEffect() const;
  // Exported: the application core's legacy migration calls it on the facade's instance.
  ZE_EXPORT zeTransition ToPublicTransition() const;
  void FromPublic(const zeEffect& record);
  void FromPublic(const zeTransition& record);
  void CopyValuesFrom(const zeEffect& record);
  void CopyValuesFrom(const zeBHFX& other);

  float TransitionDuration() const { return transitionDuration; }
  void SetTransitionDuration(float seconds) { transitionDuration = seconds; }
  int32_t TransitionState() const { return state; }
  void TriggerIn(double renderTime);
  void HandleTransition();
  void HandleTransitionFX();
  void HandleTransitionTX();

  void SetSubFX(std::shared_ptr<zeBHFX> fx) { subFX = std::move(fx); }
  void SetMask(zeTexture* texture) { mask = texture; }
  void SetWindowSize(int width, int height) {
    windowSize = {static_cast<float>(width), static_cast<float>(height)};
  }
  void SetUVScale(float x, float y) { uvScale = {x, y}; }
  void SetUVOffset(float x, float y) { uvOffset = {x, y}; }
  void SetUsesDepthBuffer(bool on) { usesDepthBuffer = on; }

  // In slot order.
  virtual int32_t LoadShader(bool ab, bool useMask, bool preMultiplied, bool opacityMask);
  virtual void Enable() {}
  virtual void SetRandom(double value) { randomOnce = static_cast<float>(value); }
  virtual void SetTime(double local, double global) {
    localTime = local;
    globalTime = global;
  }
  virtual void SetTransitionVars(int32_t newState, float progress, float linearProgress, float alpha, float base,
                                 float verticalFlip);
  virtual void SetTransitionState(int32_t newState, float duration, float start);
  virtual void UpdateTransitionVars() {}
  virtual void UpdateProjectionMatrix(const zeMATRIX& matrix) { worldViewProj = matrix; }
  virtual void PrepareToRender();
  virtual void SetPass(int value) { pass = value; }
  virtual void UpdateVars() {}
  // Runs the passes, ping-ponging between the target's two buffers; the index of the buffer
  // written last (with no passes, bufferIndex ^ 1).
  virtual int Render(int width, int height, zeTexture* input, zeRenderTexture* target, int bufferIndex,
                     int passOffset);
  virtual void Init(int, int, int) {}

  // A uniform value in [-1, 1].
  static float RandomValue();
  // Every value this instance hands its program, the program's name first: two draws with equal
  // lists and equal inputs draw the same picture, unless DrawsAnewEachTime.
  void AppendShaderValues(std::vector<float>& out) const;
  // A draw whose picture can differ from the last one's whatever the values: a random number per
  // draw, or a background sub-effect's pictures.
  virtual bool DrawsAnewEachTime() const { return true; }
  // A program that reads units 0 and 1 only at the fragment's own coordinate (the shipped cut and
  // dissolve): drawn 1:1 onto its target, it may read the nearest texels.
  bool SamplesAtTarget() const;

  int32_t state = 0;
  float lastTransitionProgress = 1.0f;
  float transitionDuration = 0.0f;
  float transitionStart = 0.0f;
  float transitionAlpha = 1.0f;
  float transitionProgress = 1.0f;
  float transitionProgressLinear = 1.0f;
  bool usesDepthBuffer = true;
  std::shared_ptr<zeBHFX> subFX;
  zeGfxDevice* device;
  std::unique_ptr<zeFXEffectType> definition;
  double localTime = 0.0;
  double globalTime = 0.0;
  float randomOnce;
  float random = 0.0f;
  float baseAlpha = 1.0f;
  float verticalDirectionFlip = 1.0f;
  zeMATRIX worldViewProj;
  int32_t motionEnabled = 0;
  float motionSpeed = 0.0f;
  int32_t useMask = 0;
  int32_t pass = 0;
  zeTexture* mask = nullptr;
  std::array<float, 2> windowSize{0.0f, 0.0f};
  std::array<float, 2> uvScale{1.0f, 1.0f};
  std::array<float, 2> uvOffset{0.0f, 0.0f};
  int32_t backgroundIndex = 0;
};
