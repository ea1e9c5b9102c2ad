#pragma once
// The compositor's mixer: the workspace of displays and screens with the layers' targets cut into
// fans, the blend groups and their program cache, the screen passes (backgrounds, edge blending,
// corner pinning), identification marks and masks, and the background effect views. It draws each
// display from the value the stage handed it for the frame (zeStageFrame) into the render target of
// the output showing it. It never calls the stage or the channel: what it needs of the channel
// (the render clock, the effect library, the background effect views) it is given when made.
#include <array>
#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "zeapi/base/zeCriticalSection.h"
#include "zeapi/compositor/mixer/zeWorkspace.h"
#include "zeapi/compositor/types/zeOutputBound.h"
#include "zeapi/compositor/types/zeStageFrame.h"
#include "zeapi/compositor/types/zeTargetPreview.h"
#include "zeapi/output/zeOutputShader.h"
#include "zeapi/texobj/zeTexObjDrawer.h"

class zeBHFX;
class zeBaseOutput;
class zeGfxDevice;
class zePrimitive;
class zeRenderTexture;
class zeSourceChannelDriver;
class zeTexObj;
class zeTexture;

class zeMixer {
 public:
  static constexpr int kMaxOutputs = zecomp::kMaxOutputs;
  // Debug dumps of fans into "zeTexObjRenderer::DumpTexture" (1920 x 1080), written as TGA.
  static constexpr int kDumpWidth = 1920, kDumpHeight = 1080;
  // Identification and mask targets (state: 0 nothing, 1 built, 2 rebuild, 3 clear).
  struct MarkTarget {
    _targetProps props;
    std::vector<uint8_t> image;  // R, G, B, A
    int32_t imageWidth = 0, imageHeight = 0;
  };

  // The services the channel lends the mixer for its life.
  struct Services {
    // The render time of the frame being made: the channel's clock, only read here.
    const std::atomic<double>* renderTime = nullptr;
    // As many layers as one blend program takes.
    std::function<int()> maxLayersPerTargetSet;
    // An effect of the install's own (the caller owns it); null when it does not load.
    std::function<zeBHFX*(std::string_view fileName)> loadPrivateFX;
    // The background effect view showing a target of that size over that colour (its size set), or -1.
    std::function<int(float width, float height, const zeCOLOR* colour, int32_t& outWidth,
                      int32_t& outHeight)>
        matchBackgroundView;
    // The output slot showing a display (whose output program its fans are drawn with), or -1.
    std::function<int(int display)> outputOf;
  };

  zeMixer(Services services, bool blendGroupMode);
  ~zeMixer();
  zeMixer(const zeMixer&) = delete;
  zeMixer& operator=(const zeMixer&) = delete;

  void SetDevice(zeGfxDevice* device);
  // The blank texture the channel makes at its first frame (null again before it is deleted).
  void SetClearTexture(zeTexture* texture) { m_ClearTexture = texture; }
  // The compositor's own size, which a workspace preview keeps the aspect of.
  void SetCanvasSize(int width, int height) { m_CanvasWidth = width, m_CanvasHeight = height; }
  // The stage's value for what follows (swapped with the caller's, whose buffers come back for the
  // next one); every drawing of the frame reads it. EndFrame forgets its objects, which the end of
  // a frame may collect.
  // Taking it applies the layer state set since the last take and builds the targets of the objects
  // placed or replaced since then, in the order the stage placed them (on a geometry the workspace
  // update is about to rebuild, that update builds them).
  void SetFrame(zeStageFrame& frame);
  void EndFrame();
  // The value the frame draws (its objects live until EndFrame): previews read it, not the stage.
  const zeStageFrame& Frame() const { return m_Frame; }
  // Whether a change since the last call wants the channel's state change at the next frame start.
  bool TakeStateChangeRequest() { return m_StateChangeWanted.exchange(false); }
  zeWorkspace& Workspace() { return m_Workspace; }
  const zeWorkspace& Workspace() const { return m_Workspace; }
  // Releases every GPU object the mixer holds; the channel calls it before its device goes.
  void Release();

  // The workspace: descriptions applied at the frame start, the geometry rebuilt once dirty.
  void SetDisplays(std::vector<_displayProps> displays);
  void SetScreens(std::vector<_screenProps> screens, int realCount);
  void SetScreenBackgroundColor(const std::string& name, zeCOLOR colour, double start, double duration);
  int DisplayCount() const { return m_DisplayCount.load(); }
  bool IsDirty() const { return m_Dirty.load(); }
  void MarkDirty();
  void SetLayerBlendMode(int layer, int mode);
  void SetLayerOpacity(int layer, float opacity);
  bool LayerHidden(int layer);
  int LayerBlendMode(int layer);
  void SetLayerHidden(int layer, bool hidden);
  void GrowMaxTargetSize(int width, int height);
  void ResetMaxTargetSize();
  // The target previews' display slots follow the real displays, without screens.
  void PlacePreviewScreens(const std::vector<zeTargetPreview>& previews);
  // The geometry, the targets of every object of the value last set (with the objects it placed and
  // replaced), the workspace preview's fans and the marks, in that order.
  void UpdateGeometry(int numLayers);
  void SetLayerCount(int withSpare) { m_Workspace.m_NumLayers = withSpare; }
  // Lets the blend groups go and hands each real display's record to `apply`.
  void ApplyDeviceProps(const std::function<void(int display, const _displayProps&)>& apply);
  int GetWorkspaceFanCount() const { return m_WorkspaceFanCount; }
  const targetFan& GetWorkspaceFan(int i) const { return m_WorkspaceFans[static_cast<size_t>(i)]; }

  // Layer targets: lists queued from any thread, applied at the frame start.
  void SetLayerTargets(int layer, const std::vector<_targetProps>& targets, double duration);
  void ApplyQueuedTargets();
  void ReplaceLayerTargets(int layer, const std::vector<_targetProps>& targets);
  void ReleaseTargetsOnLayer(int layer);
  void RemoveGoneTargets(int layer);
  void ResetTargets(int layer);
  // Whether the last target list applied to the layer in this frame changed its targets.
  bool TargetsChanged(int layer);
  std::vector<int> ChangedTargetLayers() const;
  void ClearTargetsChanged();
  bool ShouldClearTarget(int layer, const _targetProps& target);
  // What the layers' objects draw through: the targets' clears and the output programs of the
  // outputs showing their displays, answered here.
  zeTexObjDrawer& Drawer() { return m_Drawer; }
  // One frame of a layer's target cross-fades.
  void AdvanceTargetFades(int layer, double renderTime);
  // The frame's target pass over the value: every object's set-up, then layer by layer each object
  // draws into its targets through the drawer, the layer's target cross-fades move on, and
  // `afterLayer` runs (the channel composes the background effect views after layer 1). The source
  // channels are stepped with the layers as before. Takes no lock of the stage: the objects named by
  // the value live until EndFrame, and what a host thread changes of them is guarded by their own.
  void DrawTargets(double time, long counter, zeSourceChannelDriver* channels,
                   const std::function<void(int layer)>& afterLayer);
  // With `transition`, as if the object's transition state and way out were those given.
  void BuildTargetsForObject(zeTexObj* object, int layer,
                             std::optional<std::pair<int, bool>> transition = std::nullopt);

  // Drawing a display into output i's render target; 0 when drawn or skipped, -1 when a later pass
  // could not start. `overlays` draws over the finished picture before it is handed on.
  int RenderDisplay(int i, int d, zeBaseOutput* output, long counter, const std::function<void()>& overlays);
  // An output set to show the workspace (display -1): every layer's preview fans of every display,
  // fitted into the output less `margin` on each side, over dark grey.
  int DrawWorkspacePreview(zeBaseOutput* output, int width, int height, int margin,
                           const std::function<void()>& overlays);
  // Program 0 for one layer fan; given the texture the fan shows (on unit 0), the program reading it
  // unfiltered where the fan lays its texels on the target's pixels.
  bool SetTargetShader(targetFan* fan, int slot, int output, int hasTexture, int alphaMode,
                       const zeTexture* texture = nullptr);
  // One of an object's target fans showing `texture`: held back while it can join the layer stack
  // of the display being drawn, else drawn now (after the stack, which it ends).
  void DrawTargetFan(targetFan* fan, int slot, int output, int hasTexture, int alphaMode, zeTexture* texture);
  // Whether layer fans of one shape over a cleared display are drawn as one pass (the default) or
  // one by one (the same bytes; for tests that compare the two).
  void SetLayerStacking(bool on) { m_LayerStacking = on; }
  // Layer stacks drawn as one pass so far.
  int64_t LayerStackPasses() const { return m_StackPasses; }
  // Layers drawn into a display reading their texels unfiltered so far (a stack's each count).
  int64_t TexelLayers() const { return m_TexelLayers; }
  // Display clears left out so far because the first draw wrote every pixel of the target itself.
  int64_t ClearsLeftOut() const { return m_ClearsLeftOut; }
  void RenderBlendGroups(int slot, int kind, int targetWidth = 0, int targetHeight = 0);
  void RenderBlendGroup(int slot, _targetBlendGroup* group, int kind, int targetWidth = 0,
                        int targetHeight = 0);
  void LoadBlendShader(_targetBlendGroup* group, int slot, int kind);
  int CheckBlendShaderCache(_targetBlendGroup* group, int kind);
  int BlendShaderCacheCount(int kind) const { return m_BlendShaderCache[kind].count; }
  void BuildBlendGroupFan(_targetBlendGroup* group, targetFan* fan,
                          const std::pair<int, int>* sizes = nullptr, int targetWidth = 0,
                          int targetHeight = 0, bool* exact = nullptr);
  void InitOutput(int i);

  // Marks and masks.
  void IdentifyTargets(const std::vector<MarkTarget>& targets);
  void SetMasks(const std::vector<MarkTarget>& targets);
  // The per-frame step: builds a list asked for, releases the pictures of a list cleared.
  void UpdateMarks();
  void BuildTargetsForID();
  void BuildTargetsForMasks();
  void ReleaseTargetIDs();
  void ReleaseMasks();
  int32_t GetIdentifyState() const { return m_IdentifyState; }
  int32_t GetMasksState() const { return m_MasksState; }
  const std::vector<zeLayerTarget>& GetIdentifyTargets() const { return m_IdentifyTargets; }
  void SetScreenIdentification(bool on) { m_ScreenIdentification = on; }
  void SetDisplayIdentification(bool on) { m_DisplayIdentification = on; }
  bool ScreenIdentification() const { return m_ScreenIdentification; }
  bool DisplayIdentification() const { return m_DisplayIdentification; }

  // Background effect views: layers 0 and 1 composed per view, blurred while the device's blur
  // amount is above 0, and offered to objects through the device's background slots.
  void SetBackgroundOutput(zeBaseOutput* output) { m_BackgroundOutput = output; }
  void RenderBackgroundView(int view, int slot, int display, zeBaseOutput* output, const zeCOLOR& colour,
                            double time, long counter);
  // Blur passes the views have run (diagnostics and tests).
  int64_t BackgroundBlurPasses() const { return m_BackgroundBlurPasses.load(); }
  void ReleaseBackgroundEffectTextures();

  // Debug dumps.
  bool StartDump();
  void DumpFan(const targetFan* fan, const zeCOLOR* colour);
  void DumpFans(const targetFanList* list, const zeCOLOR* colour);
  int DumpFans(const char* fileName, const targetFanList* list);
  int CloseDump(const char* fileName);

 private:
  struct AddTargetInfo {
    int32_t layer = 0;
    std::vector<_targetProps> targets;
    double duration = 0.0;
  };
  struct BackgroundView {
    std::unique_ptr<zeRenderTexture> sharp, blurred;
    // The last pass over layers without objects (the clear colour alone): a frame that would draw
    // the same into textures still holding it keeps them.
    struct Plain {
      std::array<float, 4> colour{};
      float amount = 0.0f;
      zeTexture *sharp = nullptr, *shown = nullptr;
      uint64_t sharpSerial = 0, shownSerial = 0;
      bool operator==(const Plain&) const = default;
    };
    std::optional<Plain> plain;
  };
  struct BlendShaderCache {
    int32_t count = 0;
    _targetBlendGroup entries[zecomp::kBlendShaderCacheSize];
  };
  void SetLayerTargetsActual(const AddTargetInfo& info);
  void BuildPlacedTargets();
  void BuildTargetsForWorkspace();
  void BuildTargetsForMarks(std::vector<zeLayerTarget>& list, zeCriticalSection& lock, int32_t state);
  void UploadMarkImage(zeLayerTarget* target);
  // Draws the objects of layers [first, last) of the frame's value into display d's targets, each
  // layer until one of its objects has drawn them.
  void DrawLayers(int d, long counter, int first, int last);
  double RenderTime() const { return m_Services.renderTime ? m_Services.renderTime->load() : 0.0; }
  void DrawMarks(int i, int d, std::vector<zeLayerTarget>& list, zeCriticalSection& lock,
                 const std::atomic<int32_t>& state);
  void RestoreScreenColours(const std::vector<_screenProps>& before);
  zeCOLOR DisplayColour(int slot, bool finishFade);
  static zeCOLOR ScreenColour(_screenProps& screen, double t);
  zeCOLOR PrepareScreenBackgrounds(int d, bool secondPass, bool* clearedWithColour);
  void DrawScreenBackgrounds(int d);
  zeOutputShader* OutputShader(int i);
  const zeDisplaySlot* BeginScreenPass(int i, int d, zeBaseOutput* output, zeOutputShader** shader);
  void DoEdgeBlend(int i, int d, zeBaseOutput* output);
  void DoCornerPin(int i, int d, zeBaseOutput* output);
  void BuildCornerPinStrip(_screenProps* screen);
  int GetLayerTextureScales(int layer, int target, _targetScales& scales);
  zeTexture* GetLayerTexture(int layer, int slot, int target);
  void CreateBackgroundEffectTextures(int view, int width, int height);
  void CreateDumpBuf();

  class ObjectDrawer final : public zeTexObjDrawer {
   public:
    explicit ObjectDrawer(zeMixer& mixer) : m_Mixer(mixer) {}
    bool ShouldClearTarget(int layer, const _targetProps& target) override;
    bool SetTargetShader(targetFan* fan, int row, int textureFlag, int blendMode) override;
    void DrawTargetFan(targetFan* fan, int row, int textureFlag, int blendMode, zeTexture* texture) override;

   private:
    zeMixer& m_Mixer;
  };
  int OutputOf(int display) const { return m_Services.outputOf ? m_Services.outputOf(display) : -1; }

  const Services m_Services;
  ObjectDrawer m_Drawer{*this};
  const bool m_BlendGroupMode;
  zeGfxDevice* m_Device = nullptr;      // the channel's
  zeTexture* m_ClearTexture = nullptr;  // the channel's
  int32_t m_CanvasWidth = -1, m_CanvasHeight = -1;
  zeStageFrame m_Frame;
  std::atomic<bool> m_StateChangeWanted{false};
  zeWorkspace m_Workspace{nullptr};
  std::atomic<bool> m_Dirty{true};
  // Set by the frame's deferred workspace change, read by hosts making previews.
  std::atomic<int32_t> m_DisplayCount{0};
  zeCriticalSection m_LayerTargetsLock;
  std::vector<AddTargetInfo> m_PendingTargets;
  std::map<int, bool> m_TargetsChanged;
  // The layers whose target list this frame start applied: a list sets its layer's opacity, and it
  // holds over an opacity the command table set before the same take.
  std::vector<int> m_ListedLayers;
  // Whether the targets of the value's placements are built (at the take, or after it).
  bool m_PlacedBuilt = true;
  std::vector<targetFan> m_WorkspaceFans = std::vector<targetFan>(16);
  int32_t m_WorkspaceFanCount = 0;
  BlendShaderCache m_BlendShaderCache[2];
  std::unique_ptr<zeOutputShader> m_OutputShaders[kMaxOutputs];
  // Each output index is set up by the first frame drawn for it.
  std::array<bool, kMaxOutputs> m_OutputInitDone{};
  // While a display's layers are drawn: its target holds nothing but a transparent clear, so the next
  // fan may write its colour where blending it would give the same (premultiplied over zero).
  bool m_TargetUntouched = false;
  // Layer fans of one shape held back while the display's target holds nothing but a clear colour
  // of levels 0 and 255: drawn as one pass, which gives the bytes of one draw per fan, when a fan
  // that cannot join comes or the layers end. Four full-screen layers cost a software rasteriser
  // a quarter less so.
  struct StackedFan {
    targetFan* fan = nullptr;
    int slot = 0, output = 0, hasTexture = 0, alphaMode = 0;
    zeTexture* texture = nullptr;
  };
  void OpenStack(bool clearedWithColour, const zeCOLOR& clear);
  // The display's clear, held back from the start of its target until the first draw: left out when
  // that draw writes every pixel (`covered`), else carried out before it.
  void SettleClear(bool covered);
  bool JoinsStack(const targetFan* fan, int output) const;
  void FlushStack();
  // The opacity program 0 gives a fan: its layer's, times its target's transition, 0 when hidden.
  float FanOpacity(const targetFan* fan);
  bool m_LayerStacking = true;
  bool m_StackOpen = false;
  float m_StackBackground[4] = {};
  int m_StackCount = 0;
  int64_t m_StackPasses = 0;
  int64_t m_TexelLayers = 0;
  // The output whose target the display's layer pass began without its clear, and the clear's
  // colour; null once settled. Clearing 1080p costs llvmpipe about an eighth of a frame of four
  // stacked layers.
  zeBaseOutput* m_HeldClear = nullptr;
  zeCOLOR m_HeldClearColour{};
  int64_t m_ClearsLeftOut = 0;
  std::array<StackedFan, zeOutputShader::kMaxStack> m_Stacked{};
  std::vector<zeLayerTarget> m_IdentifyTargets, m_MaskTargets;
  // Read by callers while a frame moves them on.
  std::atomic<int32_t> m_IdentifyState{0}, m_MasksState{0};
  zeCriticalSection m_IdentifyLock, m_MasksLock;
  std::atomic<bool> m_ScreenIdentification{false}, m_DisplayIdentification{false};
  // Set by the facade's thread, read by frames.
  std::atomic<zeBaseOutput*> m_BackgroundOutput{nullptr};
  std::array<BackgroundView, kMaxOutputs> m_BackgroundViews;
  std::unique_ptr<zeBHFX> m_BlurFX;
  std::atomic<int64_t> m_BackgroundBlurPasses{0};
  std::unique_ptr<zeRenderTexture> m_DumpTexture;
  zePrimitive* m_DumpPrimitive = nullptr;
};
