#pragma once
// The engine's scene object: one picture the compositor places on a layer of a canvas and draws into
// its outputs' targets. It owns a CPU pixel buffer and the texture made from it (or takes its picture
// from an external renderer or a subclass), its placement (position, box, scale mode, anchor,
// rotation, flips), three effect lists, its in, out and no transitions, the geometry that maps it
// into every target, snapshots and timed media events. Players, inputs, fills and snapshots derive
// from it and override the virtual steps.
//
// Threads: the compositor's render thread draws (RenderSetup, PreRender, Render, RenderForTargets,
// RenderTargets); other threads change the object through the setters, which take the object's locks
// and mark state dirty for the next pre-render. Lock order: objectLock, bufferLock, externalLock.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "zeapi/afx/object/zeAudioObj.h"
#include "zeapi/base/zeCountingEvent.h"
#include "zeapi/base/zeCriticalSection.h"
#include "zeapi/base/zeEventManager.h"
#include "zeapi/gfx/fx/zeBHFX.h"
#include "zeapi/gfx/fx/zeTargetTypes.h"
#include "zeapi/public/zeExport.h"
#include "zeapi/public/zeFacadeTypes.h"
#include "zeapi/public/zeTexObjRecords.h"

class IExternalRenderer;
class zeAudioOut;
class zeBaseInput;
class zeBasicRenderer;
class zeExternalTexture;
class zeFont;
class zeGfxDevice;
class zeOutputShader;
class zePrimitive;
class zeRenderTexture;
class zeShader;
class zeTexObjDrawer;
class zeTexture;

// Fitting of a picture into its box: 0 fit, 1 fill, 2 custom rectangle, 3 stretch, 4 stretch over a
// blurred copy of itself. (The numbering is the one render textures use.)
using zeTexScaleMode = int32_t;
struct zeCustomScaleParams {
  float x = 0, y = 0, width = 0, height = 0;
  float rotation = 0;
  int32_t objectWidth = 0, objectHeight = 0;
  int32_t canvasWidth = 0, canvasHeight = 0;
};

class zeTexObj : public zeAudioObj {
 public:
  // Transition states (the effect instances use the same numbers).
  enum : int32_t {
    kTransitionNone = 0,
    kTransitionTriggered = 1,
    kTransitionIn = 2,
    kTransitionShown = 3,
    kTransitionOutRequested = 4,
    kTransitionOut = 5,
    kTransitionFinished = 6,
  };
  enum SnapshotState : int32_t { kSnapshotIdle = 0, kSnapshotRequested = 2 };

  struct SnapshotConfiguration {
    int32_t width = 0, height = 0;
    zeFlipMode flipMode = 0;
    double rotation = 0.0;
    zeINSETSf insets;
    bool useInsets = false;
    std::optional<double> time;
    int32_t alphaType = 0;
    bool divideAlpha = false;
    uint64_t reserved = 0;

    // A media-file snapshot as the facade asks for one: straight colour (the alpha divided back out).
    static SnapshotConfiguration MediaFile(int32_t width, int32_t height, const zeINSETSf* insets,
                                           zeFlipMode flip, double rotation, std::optional<double> time,
                                           int32_t alpha) {
      SnapshotConfiguration config;
      config.width = width;
      config.height = height;
      config.flipMode = flip;
      config.rotation = rotation;
      if (insets) config.insets = *insets, config.useInsets = true;
      config.time = time;
      config.alphaType = alpha;
      config.divideAlpha = true;
      return config;
    }
  };

  // The identifier of the transition used when none is given.
  static constexpr const char* kDefaultTransition = "AB29D07B-E9E2-4E0A-93BD-AD3EA58120FA";
  // The engine's own fade (legacy transition 0): the inspector's and the still pictures' transition.
  static constexpr const char* kFadeTransition = "EC52A828-AD85-4602-B70C-1DEE7C904DB6";
  static constexpr int kRows = 32;
  // How long GetSnapshot waits for the render thread.
  static constexpr int64_t kSnapshotWaitMs = 6000;

  explicit zeTexObj(zeGfxDevice* device);
  ~zeTexObj() override;
  zeTexObj(const zeTexObj&) = delete;
  zeTexObj& operator=(const zeTexObj&) = delete;

  // Virtual operations, in slot order (5 and 6 are zeAudioObj's).
  void SetIsInGarbageCollection() override;
  void ReleaseGfxResources() override;
  void ReleaseResources() override {}
  bool IsReadyForRelease() override;
  virtual void Render(double time, long frame);
  virtual void Flatten(double time, float unused, long frame);
  virtual void PreRender(double time, long frame);
  // Render thread, after PreRender: the half-size preview of the picture this frame draws. Its pass
  // runs here, for whoever reads it, and again only when the picture can have changed since.
  zeTexture* PreviewTexture();
  virtual void RenderSetup(double time, long frame);
  virtual void SetSrcRect(const zeRect<float>* rect);
  virtual bool HasAudio() { return false; }
  virtual bool HasAlpha() const { return false; }
  virtual void PrepareSnapshot(const SnapshotConfiguration& config, SnapshotState state);
  virtual zeTexObj* MatchesID(const void* id);
  virtual void ReleaseTmpTex();
  virtual void Init();
  virtual void InitTextures();
  virtual int HandleTransition(double time);
  // Draws the object into its targets; `drawer` answers which targets are cleared (an object
  // without an owner clears them as `clear` says).
  virtual void RenderForTargets(double time, long frame, bool clear, bool passOnly, zeTexObjDrawer& drawer);
  virtual int Create(int x, int y, int width, int height, float rotation, zeTexScaleMode mode);
  virtual void SetInTransition(double start, double end, int unused);
  virtual void SetOutTransition(double start, double end, int unused);
  virtual void TriggerIn(double time);
  virtual void TriggerOut(double time, bool rebuild, const std::optional<zeTransition>& transition);
  virtual void ShowStats(int&, int&, const std::shared_ptr<zeFont>&) {}
  virtual void DeviceWillBeDestroyed(zeBaseInput*) {}
  virtual void SetExternalRenderer(IExternalRenderer* renderer, int unused);
  virtual bool IsExternallyRendered() const { return externalTexture != nullptr; }
  virtual void LockBuffer(int x, int y, int width, int height, bool resize, bool publishLater,
                          const std::function<void(int, int, void*)>& fill);
  virtual bool UseMask() const { return false; }
  virtual bool IsDynamic() const { return false; }
  virtual void CalculateBackgroundFXScale(float w, float h, int flag);
  virtual void PublishUpdate();
  virtual void ChangeNativeRotation(int rotation);
  virtual double GetDuration() { return duration; }
  virtual double GetCurPos() { return curPos; }
  virtual double GetPlaybackPosition() { return 0.0; }
  virtual double GetPlaybackDuration() const { return duration; }
  virtual int SetInOut(double in, double out);
  virtual void SetAudio(zeAudioOut* out, int unused);
  virtual bool RenderSnapshot();
  virtual void OnTransitionIn() {}
  virtual int Width() { return m_TWidth; }
  virtual int Height() { return m_THeight; }
  virtual bool NeedsGfxResourcesReleased() { return needsGfxRelease; }

  // Setters and getters.
  void SetBaseSize(int w, int h) { baseWidth = w, baseHeight = h; }
  void SetWidthHeight(int w, int h) { width = w, height = h; }
  void SetTextureWidthHeight(int w, int h) { m_TWidth = w, m_THeight = h; }
  // The texture drawn is now w x h (a player's first picture, a live input's new format): the object's
  // own quad and those of its targets, built by the size before, are built again. Gives whether the
  // size changed.
  bool TextureResized(int w, int h);
  int GetTextureWidth() const { return m_TWidth; }
  int GetTextureHeight() const { return m_THeight; }
  int GetWidth() const { return mediaWidth; }
  int GetHeight() const { return mediaHeight; }
  void SetScaledWidthHeight(int w, int h);
  int GetScaledWidth() const { return hasScaledSize ? scaledWidth : mediaWidth; }
  int GetScaledHeight() const { return hasScaledSize ? scaledHeight : mediaHeight; }
  float GetScaleFactor() const { return hasScaledSize ? scaleFactor : 1.0f; }
  void SetOpacity(float value) { opacity = value; }
  void SetZOffset(float value) { zOffset = value; }
  void SetLayerAndIndex(int l, int i) { layer = l, index = i; }
  void SetCreatePreview(bool on) { createPreview = on; }
  void SetPremultipliedAlpha(bool on) { premultipliedAlpha = on; }
  void SetRendererProps(const zeRendererProps* props) {
    if (props) rendererProps = *props;
  }
  void SetIsChild(bool on) { isChild = on; }
  bool HasBackgroundFX() const { return backgroundFX != nullptr; }
  bool IsPublishingDelayed() const { return publishingDelayed; }
  bool GetIsInGarbageCollection() const { return isInGarbageCollection.load(); }
  zeBasicRenderer* GetOwner() const { return owner; }
  void UpdatePos(int x, int y);
  void SetPreviousViewport(int a, int b, int c, int d) {
    previousViewport[0] = a, previousViewport[1] = b, previousViewport[2] = c, previousViewport[3] = d;
  }
  void SetBlendMode(int modeIndex, float amount) { blendModeIndex = modeIndex, blendAmount = amount; }
  // The pixel constructor: flipRows stores the rows bottom-up (or, without pixels, flips in the
  // geometry).
  int Create(const unsigned char* pixels, int x, int y, int width, int height, float rotation,
             int textureWidth, int textureHeight, int flipRows);
  void* ResizeBuffer(int x, int y, int width, int height, int* outWidth, int* outHeight);
  void ResizeIfNeeded();

  // Geometry.
  void SetPositionMode(zePositionAlignment anchor);
  void SetOffset(float x, float y);
  void SetCustomScale(const zeRect<float>* rect, float rotation);
  void ChangeFlipMode(zeFlipMode mode);
  void SetNativeRotation(int rotation) { nativeRotation = rotation; }
  void BuildMatrix(zeMATRIX* m, float tx, float ty, float sx, float sy, float rot, double aspect, float ox,
                   float oy, const zeCustomScaleParams* cs);
  void BuildVerts();
  void BuildTXVerts(int i, _targetTexture* tt, bool withPartner);
  void BuildVertsForTarget(_targetTexture* tt);
  static void BuildVertsForTarget(zeGfxDevice* device, targetFan* fan, bool fullRange);
  void BuildVertsForTargetAdjustedGeneric(targetFan* fan, int w, int h, std::optional<zeTexScaleMode> mode);
  void BuildVertsForTargetAdjusted(targetFan* fan);
  _targetScales CalcScaleUV(zeTexScaleMode mode, float w, float h) const;
  int GetAdjustedTC(int i, zeFlipMode flip, _targetScales& scales);
  void GetTXAdjustedTC(int i, _targetScales& scales);
  bool GetActiveState(const _targetProps& props, bool& active);
  void SetNumTargetTextures(int n);
  void SetTargetTexture(int i, const _targetTexture* tt, const zeRect<float>& source);
  // Target i's quad (and its blurred fill's) by the texture's size.
  void BuildTargetQuads(int i);
  void UpdateTargets(int row, int mainCount, int previewCount);
  void SetMainTarget(int row, int i, targetFan* fan, int unused);
  void SetPreviewTarget(int row, int i, targetFan* fan, int unused);
  void BuildTargetsForDisplay(int row);
  static void CopyTarget(targetFan* to, const targetFan* from);
  static void ReleaseTargetObjects(targetFan* fan);
  static void UnitMatrix(zeMATRIX* m);
  static void MatrixInit(zeMATRIX* m, const float values[4][4]);
  static void MulMatrix(zeMATRIX* out, const zeMATRIX* a, const zeMATRIX* b);
  static void Frustum(zeMATRIX* m, float, float, float, float, float nearPlane, float farPlane);
  static void CalcPlacement(int anchor, int W, int H, int w, int h, int* x, int* y);
  static _targetScales RectToTargetScales(const zeRect<float>& r);
  static zeRect<float> ScaleRect(const zeRect<float>& r, const _targetScales& s);
  static void FlipRect(zeRect<float>& r, zeFlipMode mode);
  static void FlipTargetScales(_targetScales& s, zeFlipMode mode);
  static void AddQuad(float* out, float xa, float ya, float xb, float yb, float ua, float va, float ub,
                      float vb);

  // Rendering.
  // Binds the texture and prepares the transition; false when the object is not to be drawn.
  bool RenderTexture(zeTexture* texture, double time);
  void RenderTargetTextures(double time, bool clear, bool passOnly, zeTexObjDrawer& drawer);
  // The object's fans of display `row` drawn into it through `drawer`.
  bool RenderTargets(int row, long frame, zeTexObjDrawer& drawer);
  void RenderPreviewTargets(int row, zeTexObjDrawer& drawer);
  void RenderFX(zeTexture* source);
  void BuildScaleBlurTargetTexture(int i, int w, int h, int texW, int texH, zeRect<float> rect);
  void RenderScaleBlurTargetTextures(int n, int w, int h);
  void UpdateBlur(int w, int h);
  int BindTextureForTarget(targetFan* fan);
  zeTexture* GetBaseTextureForTarget(int i);

  // Effects and transitions.
  void AddFX(const zeBHFX* fx, int list);
  void SetNewFXList(const std::vector<zeBHFX*>& list, int index, float duration);
  void UpdateFX(const zeBHFX* fx, int list);
  void UpdateFX(const zeEffect& effect, int list);
  void CleanupFX();
  void AddBackgroundFX(std::shared_ptr<zeBHFX> fx);
  void RemoveBackgroundFX(const std::shared_ptr<zeBHFX>& fx);
  void SetTransitionState(int32_t state);
  int32_t GetTransitionState() const { return transitionState; }
  bool IsInTransition() const { return transitionState != kTransitionShown; }
  bool IsTransitioningIn() const { return transitionState < kTransitionShown && !outDeferred; }
  bool IsTransitioningOut() const { return transitionState >= kTransitionOutRequested || outDeferred; }

  // Snapshots, timing, events, owner.
  void RenderSnapshotIfReady(double time);
  // Waits up to waitMs for the render thread; null on a time-out and for a request the source
  // answered with no picture (FailSnapshot). The core calls it by name.
  ZE_EXPORT void* GetSnapshot(int64_t waitMs = kSnapshotWaitMs);
  int GetSnapshot(void* out, int w, int h);
  // Answers the pending request at once with no picture: the source has none to give (its decoder
  // gave up), so a waiting caller is not left to its time-out.
  void FailSnapshot();
  void ProcessEvent(zeBaseEvent::EventType type, int value, const _transportStatus* status);
  void ProcessTimeEvents(double time);
  double GetRemaining() { return GetPlaybackDuration() - GetPlaybackPosition(); }
  bool SetOwner(zeBasicRenderer* renderer);

  // Data (members in the order of the object's record).
  zeCriticalSection objectLock;
  zeRenderTexture* previewTarget = nullptr;
  zeOutputShader* previewShader = nullptr;
  // Binds the outputs' downsample program for the preview pass (set by whoever owns that shader);
  // false when the preview is to stay cleared.
  std::function<bool()> bindPreviewProgram;
  bool createPreview = false;
  // A stamp of the picture the preview pass reads: the same non-zero stamp with the same texture
  // means the same pixels, and the pass is not drawn again. Unset or 0: drawn at every ask.
  std::function<uint64_t()> previewSourceStamp;
  uint64_t previewDrawnStamp = 0;
  zeTexture* previewDrawnSource = nullptr;
  std::shared_ptr<zeBHFX> backgroundFX;
  float zOffset = 0.0f;
  int layer = 0, index = 0;
  double inStart = 0, inDuration = 0, outStart = 0, outEnd = 0, outDuration = 0, outRequestTime = 0;
  double deferredOutStart = 0, deferredOutDuration = 1.0;
  bool outDeferred = false;
  double inEnd = 0;
  zeCriticalSection fxLock;
  zeCriticalSection* transitionLock;
  void* maskBufferRaw = nullptr;
  void* maskBuffer = nullptr;
  int textureFormat = 4;
  std::vector<zeBHFX*> fxLists[3];
  zeEventManager* events;
  // Atomic: a new external renderer sets it from the core's thread while the frame draws with it.
  std::atomic<int> blendMode{1};
  zeGfxDevice* device;
  const void* alternateId = nullptr;
  float snapshotSourceRect[4] = {0, 0, 0, 0};
  zeRect<float>* srcRect = nullptr;
  zeTexture* baseTexture = nullptr;
  zeTexture* currentTexture = nullptr;
  zeTexture* previewTexture = nullptr;
  zeTexture* drawnTexture = nullptr;
  zeTexture* bufferTexture = nullptr;
  zeTexture* tmpTexture = nullptr;
  zeRenderTexture* snapshotTarget = nullptr;
  int fxPingPong = 0;
  int transitionUsesDepth = 0;
  zePrimitive* mainPrimitive = nullptr;
  int objectKind = 0;
  int needsInit = 1;
  std::atomic<bool> texturesDirty{true};
  zeCriticalSection geometryLock;
  int geometryDirty = 0;
  int posX = 0, posY = 0;
  int pendingPosX = 0, pendingPosY = 0, pendingWidth = -1, pendingHeight = -1;
  int baseWidth = 0, baseHeight = 0;
  float rotation = 0.0f;
  int nativeRotation = 0, requestedNativeRotation = 0;
  zeCriticalSection bufferLock;
  void* bufferRaw = nullptr;
  void* buffer = nullptr;
  void* pendingBuffer = nullptr;
  void* pendingBufferRaw = nullptr;
  int m_BufferSize = 0;
  // The bytes of a buffer of width x height pixels and the slack its readers take; 0 for negative sides
  // and for a buffer past what an int counts, as a host's sides may ask.
  static int BufferBytes(int width, int height);
  double outProgress = 0.0;
  int transitionState = kTransitionNone;
  float timeSinceIn = 0.0f, renderTime = 0.0f;
  float randomValue = 0.0f;
  // Set from other threads (a host call, a queued command) while the frame reads it.
  std::atomic<float> opacity{1.0f};
  float effectiveOpacity = 0.0f;
  zeMATRIX matrix;
  // Reset by a snapshot request from another thread to force the next pre-render.
  std::atomic<double> lastPreRenderTime{-1.0};
  int bytesPerPixel = 4;
  zeBHFX* m_TransIn = nullptr;
  zeBHFX* m_TransOut = nullptr;
  zeBHFX* m_NoTrans = nullptr;
  zeBHFX* currentTransition = nullptr;
  zeBHFX* transitionClone = nullptr;
  zeBHFX* noTransMasked = nullptr;  // the shown state's program for masked targets
  zeTexObj* partner = nullptr;
  zeTexObj* pendingPartner = nullptr;
  bool abTransition = false;
  bool abOutTransition = false;
  int drawnByPartner = 0;
  int scaleMode = 3;
  int positionAlignment = 4;
  int sourceFlip = 0, flipMode = 0;
  int elementFlipMode = 0;
  bool scaleBlurEnabled = false;
  float scaleBlurRect[4] = {0, 0, 0, 0};  // x, y, width, height
  int mediaFlipMode = 0;
  int scaleBlurFlipMode = 0, scaleBlurSourceFlip = 0;
  int mainFanCount[kRows] = {};
  int previewFanCount[kRows] = {};
  int numTargetTextures = 0;
  std::vector<_targetTexture> scaleBlurTargets;
  std::vector<_targetTexture> targetTextures;
  std::vector<zeRect<float>> targetSourceRects;
  _triggerProps triggerProps;
  float offsetX = 0.0f, offsetY = 0.0f;
  targetFan* mainFans[kRows] = {};
  targetFan* previewFans[kRows] = {};
  int fansDirty[kRows] = {};
  uint32_t frameNumber = 0;
  double lastRenderTime = 0.0;
  bool renderThroughTargets = true;
  bool playerFlag = true;
  zeCriticalSection playerLock;
  double duration = 0.0;
  std::atomic<double> inPoint{0.0}, outPoint{0.0};
  double curPos = 0.0;
  double frameRate = 0.0;
  int previousViewport[4] = {};
  int blendModeIndex = 0;
  float blendAmount = 1.0f;
  zeTexture* blankTexture = nullptr;
  bool rebuildTransitionVerts = false;
  zeRendererProps rendererProps;
  float uvScaleX = 1.0f, uvScaleY = 1.0f, uvOffsetX = 0.0f, uvOffsetY = 0.0f;
  // Rows of the buffer the object is drawn into, when they count from its bottom (0: from the top).
  int backgroundRowsFrom = 0;
  int snapshotByteSize = 0, snapshotWidth = 0, snapshotHeight = 0;
  void* snapshotPixels = nullptr;
  bool snapshotDivideAlpha = false;
  double snapshotTime = 0.0;
  zeCriticalSection snapshotLock;
  // Read unlocked by the decode threads.
  std::atomic<int> snapshotState{kSnapshotIdle};
  zeCountingEvent snapshotReady;
  bool snapshotFailed = false;  // the last request was answered with no picture
  zeTexture* maskTexture = nullptr;
  bool maskValid = false;
  int maskWidth = 0, maskHeight = 0;
  zeTexture* boundTargetTextures[64] = {};
  zeCriticalSection targetLock;
  bool addedToLayer = false;
  bool inTransitionActive = false;
  bool publishingDelayed = false;
  int bufferState = 0;
  bool usesBufferTexture = true;
  int width = 0, height = 0;
  int m_TWidth = 0, m_THeight = 0;
  int mediaWidth = 0, mediaHeight = 0;
  int scaledWidth = 0, scaledHeight = 0;
  bool hasScaledSize = false;
  float scaleFactor = 1.0f;
  zeRenderTexture* scaleBlurTarget = nullptr;
  zeBHFX* blurHelper = nullptr;
  zeShader* scaleBlurShader = nullptr;
  zeRect<float> customScaleRect;  // x, y, width, height
  float customScaleRotation = 0.0f;
  bool premultipliedAlpha = true;
  zeBasicRenderer* owner = nullptr;
  std::atomic<bool> isInGarbageCollection{false};
  bool needsGfxRelease = true;
  bool isChild = false;
  std::mutex externalLock;
  zeExternalTexture* externalTexture = nullptr;
  // Pictures a new external renderer replaced, under externalLock: the core's thread has no GL
  // context, so they are freed at the object's next render (or release) on a thread that has one.
  std::vector<zeExternalTexture*> retiredExternal;
  std::vector<zeTexture*> retiredTextures;
  void DeleteRetiredPictures();

 protected:
  // The snapshot drawn into a target of the given formats, the source turned by `rotation` and
  // flipped by `flip`, read back in `readFormat`. A source of straight colour (`straightSource`) is
  // copied unchanged when straight colour is asked for, instead of divided as a premultiplied one.
  bool RenderSnapshotAs(int32_t targetUploadFormat, int32_t targetFormat, float rotation, int flip,
                        int32_t readFormat, bool straightSource = false);

  // The FX buffer: two textures of the source's size the effect chain ping-pongs between.
  zeRenderTexture* fxBuffer = nullptr;

 private:
  // A transition instance from the owner's library for a missing member; false when none.
  bool LoadDefaultTransition(zeBHFX** member, const char* message);
  // Shader set-up of a transition that becomes current (and its clone).
  void SetUpTransition(zeBHFX* transition, bool ab);
  // Uniforms of a transition for one target pass.
  void PrepareTransitionForTarget(zeBHFX* transition, const _targetTexture& entry, const zeTexObj& values);
  // The plain picture into each unmasked target, for the object that replaces this one to read.
  // A target cleared and drawn from the same inputs as last time already holds that picture.
  void DrawTargetsForPartner(bool clear, zeTexObjDrawer& drawer);
  // What a target's picture for the replacing object was drawn from: the serials of the target
  // (after the draw), the picture, the mask and the vertices, and the program's values.
  struct PartnerDraw {
    uint64_t target = 0, picture = 0, mask = 0, vertices = 0;
    std::vector<float> values;
    bool operator==(const PartnerDraw&) const = default;
  };
  std::vector<PartnerDraw> partnerDraws;
  void DeleteFans(int row);
  void BindClamped(zeTexture* texture, int unit);
  // Such a buffer, aligned for the converters, its bytes in `bytes`; null (and 0) when there is none.
  static void* AlignedAlloc(int width, int height, int* bytes, void** raw);
  static void TurnRowsOver(void* pixels, size_t rowBytes, int rows);
};
