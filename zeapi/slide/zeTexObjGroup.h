#pragma once
// A slide: one texture object whose children (stills, players, live inputs, target previews,
// tickers) are drawn every frame into the group buffer, which the compositor then places like any
// other picture. Children come and go at their own trigger times or with the slide. A secondary
// slide shows another slide's group buffer on a second layer and has no children of its own.
//
// Threads: the facade adds, triggers and links on the callers' threads; the render thread walks
// the children in RenderSetup, PreRender and Flatten. Every walk and change of the lists happens
// under groupLock. The release path runs after the slide has left the compositor, without it.
#include <atomic>
#include <limits>
#include <memory>
#include <vector>

#include "zeapi/public/zeCOLOR.h"
#include "zeapi/texobj/zeTexObj.h"

class zeTexObjGroup : public zeTexObj {
 public:
  static constexpr int kObjectKind = 6;
  static constexpr double kNever = std::numeric_limits<double>::max();
  // How far each child sits in front of the one added before it.
  static constexpr float kChildZStep = 0.00003f;

  struct Child {
    zeTexObj* object = nullptr;
    double inTime = kNever;
    double outTime = kNever;
    bool triggerWithSlide = false;
    bool setUp = false;
  };

  explicit zeTexObjGroup(zeGfxDevice* device);
  ~zeTexObjGroup() override;

  // The group takes the child over (deletes it with itself). Nothing for a secondary slide.
  void AddChild(zeTexObj* child, bool triggerWithSlide);
  // -1 for a secondary slide, a child not in the group, or an in-trigger of a child that comes with
  // the slide; else 0. A time of 0 or less means the compositor's render time.
  int TriggerChild(zeBasicRenderer* compositor, zeTexObj* child, bool out, double time);
  void AddSecondary(zeTexObjGroup* secondary);
  void SetBackgroundColour(const zeCOLOR& colour) { backgroundColour = colour; }
  bool SetOwner(zeBasicRenderer* compositor);
  bool IsSecondary() const { return secondary.load(); }
  // Whether the entry is drawn at render time t.
  static bool IsVisible(const Child& entry, double t);

  void SetIsInGarbageCollection() override;
  void ReleaseGfxResources() override;
  void Flatten(double time, float unused, long row) override;
  void PreRender(double time, long row) override;
  void RenderSetup(double time, long row) override;
  zeTexObj* MatchesID(const void* id) override;
  void InitTextures() override;
  void RenderForTargets(double time, long row, bool clear, bool passOnly, zeTexObjDrawer& drawer) override;
  void TriggerIn(double time) override;
  void ShowStats(int& x, int& y, const std::shared_ptr<zeFont>& font) override;
  void CalculateBackgroundFXScale(float w, float h, int flag) override;
  void PublishUpdate() override;
  bool NeedsGfxResourcesReleased() override {
    return resourcesPending || zeTexObj::NeedsGfxResourcesReleased();
  }

  // A copy of the entries, taken under the group lock.
  std::vector<Child> Children();
  zeRenderTexture* GroupBuffer() const { return groupBuffer.get(); }
  int FlattenCount() const { return flattenCount; }

  zeCOLOR backgroundColour{0, 0, 0, 0};

 private:
  void InitIfNeeded();

  std::vector<Child> children;
  std::vector<zeTexObjGroup*> secondaries;
  std::shared_ptr<zeRenderTexture> sharedBuffer;
  std::shared_ptr<zeRenderTexture> groupBuffer;
  zeCriticalSection groupLock;
  std::atomic<bool> secondary{false};
  int flattenCount = 0;
  bool resourcesPending = true;
  std::atomic<bool> updatePending{false};
};
