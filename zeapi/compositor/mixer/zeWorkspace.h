#pragma once
// The compositor's geometry: the screens and display slots, the layer records with their targets,
// and everything the workspace update derives from them: the workspace rectangle, each target cut
// into convex fans per display slot and screen, the blend groups, the edge-blend records and the
// screens' identification and background rectangles. Frames only read what is built here.
//
// Runs on the thread of the workspace update. The layer-map lock comes before the targets lock;
// the software clipper of the device may not run on two threads at once.
#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "zeapi/base/zeCriticalSection.h"
#include "zeapi/compositor/types/zeCompositorTypes.h"

class zeGfxDevice;
class zePrimitive;

// The background rectangle of one screen position of a display slot.
class zeScreenBackground {
 public:
  struct Position {
    float x = 0, y = 0, width = 0, height = 0, scaleX = 0, scaleY = 0;
  };
  zeScreenBackground() = default;
  ~zeScreenBackground();
  zeScreenBackground(const zeScreenBackground&) = delete;
  zeScreenBackground& operator=(const zeScreenBackground&) = delete;

  // Stores what changed and rebuilds the rectangle; nothing is rebuilt when nothing changed.
  void UpdateProperties(const Position* position, const zeCOLOR* colour, zeGfxDevice* device);
  // Draws only a visible colour.
  void Draw(zeGfxDevice* device);
  const Position& GetPosition() const { return m_Position; }
  const zeCOLOR& GetColour() const { return m_Colour; }
  zePrimitive* GetPrimitive() const { return m_Primitive; }
  int RebuildCount() const { return m_Rebuilds; }

 private:
  Position m_Position;
  zeCOLOR m_Colour;
  zePrimitive* m_Primitive = nullptr;
  int m_Rebuilds = 0;
};

class zeWorkspace {
 public:
  explicit zeWorkspace(zeGfxDevice* device);
  ~zeWorkspace();
  zeWorkspace(const zeWorkspace&) = delete;
  zeWorkspace& operator=(const zeWorkspace&) = delete;

  void SetDevice(zeGfxDevice* device) { m_Device = device; }
  // Frees every vertex buffer and texture this object holds (with the device's context current).
  void Release();
  zeGfxDevice* Device() const { return m_Device; }

  // Display slots in use: displays and target previews, at most 32 ("Display count: %d" past it).
  int NumDisplays();
  layerProps& Layer(int layer);  // created when absent

  // Setters of the descriptions (the compositor queues them for the render thread).
  void SetScreens(int count, const _screenProps* screens, int realCount);
  void SetDisplays(int count, const _displayProps* displays);
  // Replaces a layer's targets; their texture records follow at the next workspace update.
  void SetLayerTargets(int layer, const std::vector<_targetProps>& targets);
  // Each target of a layer that draws takes a texture of its screen's size. The most a layer takes
  // from one list: two for each screen (its own and a mirrored one).
  static constexpr size_t kMaxLayerTargets = 2 * zecomp::kMaxScreens;
  // A layer's list as the layer keeps it: a target listed again (the same place, source, rotation,
  // flip, blend and opacity) is kept once, it would draw the same pixels into a texture of its own;
  // a list past kMaxLayerTargets is cut there, with a message.
  static std::vector<_targetProps> BoundedTargets(int layer, const std::vector<_targetProps>& targets);
  // Stores the mode; joins for matte modes; false when it was already the layer's mode.
  bool SetLayerBlendMode(int layer, int mode);

  // The geometry part of the workspace update, in order: workspace rectangle, preview screen
  // colours, screen lists, target texture records and layer fans, blend groups (when `blendGroups`),
  // edge-blend records. `layerHook` runs for each layer after its fans are built.
  void UpdateGeometry(bool blendGroups);

  static void RectToVerts(const zeRect<float>* rect, float* corners);
  static void RotateVerts(int count, float* pairs, float angle, float cx, float cy, float aspect);
  static void TranslateVerts(int count, float* pairs, float dx, float dy);
  void ComputeWorkspaceRect();
  void ResolveScreenColorsForPreviews();
  void FindScreensForDisplay(int slot);
  void BuildTargetsForLayer(int layer);

  // Fan geometry.
  int TargetIntersectsScreen(const _targetProps* target, const _screenProps* screen, targetFan* fan,
                             targetFan* previewFan);
  int RemoveDuplicateVerts(ze_vertex_ptt* points, int count, int slot);
  int TargetFanIntersectsTargetFan(const targetFan* clip, const targetFan* subject, targetFan* result,
                                   targetFanList* outside, int slot, int flag);
  int TargetListIntersectsTargetList(const targetFanList* subjects, const targetFanList* clips,
                                     targetFanList* intersections, targetFanList* remainder, int slot, int transfer);
  void RemoveTargets(const targetFanList* cutter, targetFanList* targets, int slot);
  // -1 (and nothing changed) for a source of fewer than 3 points or corners that span no triangle.
  static int TransferTextureCoordinates(targetFan* destination, const targetFan* source);
  void CreateNewPreviewFans(targetFanList* previewFans, const targetFanList* fans, int slot);
  static void TFanToVerts(const targetFan* fan, ze_vertex_ptt* points, int pairs);
  int ScreenIntersectsScreen(const _screenProps* other, const _screenProps* screen, targetFan* fan);
  // The fan's clip-space bounds; makes or reloads its vertex buffer when the device can.
  void BuildVertsForScreen(const _screenProps* screen, targetFan* fan, float* minX, float* maxX, float* minY,
                           float* maxY);

  // Joins.
  void AddJoin(int layer, int mode);
  void RemoveJoin(const std::shared_ptr<joinProps>& join);

  // Blend groups.
  void FindBlendGroups();
  void ReleaseBlendGroups();
  void InitBlendGroup(_targetBlendGroup* group, int slot, int layer, int target);
  void CopyBlendGroup(_targetBlendGroup* to, const _targetBlendGroup* from);
  void AppendBlendGroup(_targetBlendGroup* group, int layer, int target, const targetFanList* region);
  static int CompareBlendGroup(const _targetBlendGroup* a, const _targetBlendGroup* b);
  void RemoveBlendGroup(const targetFanList* region, int lastLayer);
  void CopyTargetsToTmp();
  void ReleaseTmpTargets();

  // Edge blending.
  void BuildEdgeBlendFansForScreen(_screenProps* screen);
  void ReleaseEdgeBlendFansForScreen(_screenProps* screen);

  // Layers a blend shader takes less the seed: the device's blend layers - 1, 0 below 2.
  std::function<int()> maxLayersPerTargetSet;

  zeGfxDevice* m_Device;
  std::array<_screenProps, zecomp::kMaxScreens> m_Screens;
  int32_t m_ScreenCount = 0;
  int32_t m_RealScreenCount = 0;
  std::array<zeDisplaySlot, zecomp::kMaxDisplaySlots> m_Displays;
  int32_t m_DisplayCount = 0;
  int32_t m_TargetPreviewCount = 0;
  struct {
    float width = 10.0f, height = 10.0f, x = 0.0f, y = 0.0f;
  } m_WorkspaceRect;
  int32_t m_NumLayers = 1;
  std::map<int, layerProps> m_LayerRecords;
  zeCriticalSection m_LayersLock;
  zeCriticalSection m_TargetsLock;
  int32_t m_MaxTargetWidth = 2048, m_MaxTargetHeight = 2048;
  std::array<std::unique_ptr<_targetBlendGroup>, zecomp::kMaxBlendGroups> m_BlendGroups;
  int32_t m_BlendGroupCount = 0;
  std::map<int, int32_t> m_TmpTargetCounts;
  std::vector<std::vector<std::vector<targetFanList>>> m_TmpTargets;
  std::vector<std::vector<int32_t>> m_TmpTargetIndices;
  // Per display slot and screen position.
  std::array<std::array<zePrimitive*, zecomp::kMaxScreens>, zecomp::kMaxDisplaySlots> m_ScreenIdFill{};
  std::array<std::array<zePrimitive*, zecomp::kMaxScreens>, zecomp::kMaxDisplaySlots> m_ScreenIdOutline{};
  std::array<int32_t, zecomp::kMaxDisplaySlots> m_ScreenIdCount{};
  std::unique_ptr<std::array<std::array<zeScreenBackground, zecomp::kMaxScreens>, zecomp::kMaxDisplaySlots>>
      m_ScreenBackgrounds;

  // A layer-target-sized render texture (RGBA, drawn into by objects, sampled by outputs).
  static zeRenderTexture* AllocTargetTexture(zeGfxDevice* device, int width, int height);

 private:
  // Adds a heap copy of `group` to the set, with preview fans and no shaders; false when full.
  bool AddGroup(const _targetBlendGroup& group);
  void RefreshGroup(_targetBlendGroup* group);
  void SizeTargetTexture(int layer, int target, const _screenProps& screen);
  bool m_GroupLimitLogged = false;
};
