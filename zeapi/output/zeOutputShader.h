#pragma once
// The fixed post-processing programs of the outputs and previews: copy (with opacity or mask),
// edge-blend ramps, colour levels, the corner-pinning perspective quad, the soft-loop crossfade,
// a downsample and a black fill. One object per user selects a numbered program, built on first
// use from the device's shader files, and sets its parameters.
#include <array>
#include <cstdint>
#include <map>
#include <utility>

#include "zeapi/public/zeScreenRecords.h"

class zeGfxDevice;
class zePrimitive;
class zeShader;
class zeTexture;

enum BlendEdgeCurve : int32_t { kBlendEdgeLinear = 0, kBlendEdgeSmooth = 1, kBlendEdgeCosine = 2 };

class zeOutputShader {
 public:
  enum Program : int {
    kCopyOpacity = 0, kCopy = 1, kEdgeBlend = 2, kEdgeBlendHorizontal = 3, kEdgeBlendVertical = 4,
    kColorAdjust = 5, kPerspectiveQuad = 6, kSoftLoopBlend = 7, kCopyMask = 8, kDownsample = 9, kDrawBlack = 10,
    // The mask read at coordinates of its own (the quad's second set): a mask of another size than the picture.
    kCopyPlacedMask = 11,
    // Program 0 reading the texel under each pixel unfiltered, for a fan that lays its texture's texels
    // one on one on the target's pixels (LaysTexelsOnPixels).
    kCopyOpacityTexels = 12,
  };
  // The smallest radius a ramp takes: the program is given its inverse.
  static constexpr float kMinBlendRadius = 1.0f / 4096.0f;

  // The output shader of the device's kind; null for a device without one.
  static zeOutputShader* Alloc(zeGfxDevice* device);

  explicit zeOutputShader(zeGfxDevice* owner) : device(owner) {}
  virtual ~zeOutputShader();
  zeOutputShader(const zeOutputShader&) = delete;
  zeOutputShader& operator=(const zeOutputShader&) = delete;

  virtual bool UseProgram(int program, int blendMode);
  virtual void SetOpacity(float alpha, int texCoordSet) = 0;
  virtual void SetColorLevels(const zeColorLevels* levels) = 0;
  virtual void SetEdgeBlendBlackLevel(float level) = 0;
  virtual void SetEdgeBlendVars(BlendEdgeCurve curve, float radius, float intensity, float inverseGamma, float start,
                                float scale, float offset) = 0;
  virtual void SetLoopBlend(float value) = 0;
  // Whether `strip` (vertex type 0), drawn into the target now bound, lays the texels of `texture`
  // one on one on its pixels through coordinate set `texCoordSet` (as for SetOpacity): moved by whole
  // pixels, mirrored or not, neither scaled nor turned. Program kCopyOpacityTexels then gives the
  // picture program 0 gives, but for llvmpipe's rounding of filtering at texel centres (up to a
  // level or two).
  virtual bool LaysTexelsOnPixels(const zePrimitive* /*strip*/, int /*texCoordSet*/, const zeTexture* /*texture*/) {
    return false;
  }

  // One layer fan of a stack: its strip (vertex type 0), the texture it shows and the program 0
  // settings it would be drawn with (`texCoordSet` as for SetOpacity), and whether it would be
  // written without blending.
  struct StackLayer {
    zePrimitive* primitive = nullptr;
    zeTexture* texture = nullptr;
    float opacity = 1.0f;
    int texCoordSet = 0;
    bool replaces = false;
  };
  static constexpr int kMaxStack = 8;
  // Draws 2 to kMaxStack layer fans whose strips share every position, over a target holding only
  // `background` (levels 0 to 255), as one pass giving the bytes one draw per layer would, each with
  // program kCopyOpacityTexels where the layer lays its texels on pixels and program 0 else (their
  // number in `texelLayers`); false, having drawn nothing, where it cannot (the caller draws them one
  // by one).
  virtual bool DrawStack(const StackLayer* /*layers*/, int /*count*/, const float* /*background*/,
                         int* /*texelLayers*/ = nullptr) {
    return false;
  }

  zeGfxDevice* device;
  // The perspective quad writes pre-multiplied colour when set before its first use.
  bool preMultiplied = false;

 protected:
  zeShader* downsample_ = nullptr;
  zeShader* drawBlack_ = nullptr;
};

class zeOutputShaderGL : public zeOutputShader {
 public:
  static constexpr uint32_t kNoProgram = 0xFFFFFFFFu;
  enum Uniform : int { kIntensity, kRed, kGreen, kBlue, kAlpha, kBlack, kGammaOrInvGamma, kStart, kScale, kOffset,
                       kBlendValue, kType, kUniformCount };

  explicit zeOutputShaderGL(zeGfxDevice* owner);
  ~zeOutputShaderGL() override;

  bool UseProgram(int program, int blendMode) override;
  void SetOpacity(float alpha, int texCoordSet) override;
  void SetColorLevels(const zeColorLevels* levels) override;
  void SetEdgeBlendBlackLevel(float level) override;
  void SetEdgeBlendVars(BlendEdgeCurve curve, float radius, float intensity, float inverseGamma, float start,
                        float scale, float offset) override;
  void SetLoopBlend(float value) override;
  bool LaysTexelsOnPixels(const zePrimitive* strip, int texCoordSet, const zeTexture* texture) override;
  bool DrawStack(const StackLayer* layers, int count, const float* background, int* texelLayers = nullptr) override;

  // The program id of a number (kNoProgram until built), for tests and the compositor.
  uint32_t ProgramOf(int program) const { return Built(program) ? programs_[program] : kNoProgram; }

 private:
  bool Build(int program);
  int CurrentIndex(int program) const;
  // Programs this class builds itself (the others are the base class's).
  static bool Built(int program) {
    return (program >= 0 && program <= 8) || program == kCopyPlacedMask || program == kCopyOpacityTexels;
  }
  // The strip's texels-on-pixels test against the viewport given.
  static bool LaysTexelsOnPixels(const zePrimitive* strip, int texCoordSet, const zeTexture* texture,
                                 const int viewport[4]);

  std::array<uint32_t, kCopyOpacityTexels + 1> programs_;
  // The stack programs by layer count and layers read unfiltered (bit k: layer k), their uniforms,
  // and the vertex array that reads each layer's coordinates out of its own strip.
  struct StackProgram {
    uint32_t id = kNoProgram;
    int32_t alpha = -1, straight = -1, keep = -1, background = -1;
  };
  std::map<std::pair<int, unsigned>, StackProgram> stacks_;
  uint32_t stackVertexArray_ = kNoProgram;
  // Of programs 0 and kCopyOpacityTexels (index 0 and 1), and the one used last.
  int32_t opacityTexCoordLocation_[2] = {-1, -1};
  int32_t opacityAlphaLocation_[2] = {-1, -1};
  int opacityProgram_ = kCopyOpacity;
  int32_t loopAlphaLocation_ = -1;
  // Columns: 0 and 1 the colour-adjust programs 5 and 6, 2 to 4 the edge-blend programs 2 to 4.
  int32_t locations_[kUniformCount][5];
  int colorIndex_ = 0;
  int edgeIndex_ = 0;
};
