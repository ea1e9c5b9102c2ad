#pragma once
// A scrolling ticker of a slide: the core renders the content as a row of segments (one picture per
// headline) straight into buffers the ticker lends it; the ticker lays them end to end into a strip
// followed by a gap, repeats the strip as often as the element needs, and every frame moves two
// copies of that across its render buffer, the edges faded by "scroller.bhgs". New content is
// built in the other segment list while the current one scrolls and takes over at a frame set-up.
//
// Threads: Setup, Update, Complete, LockSegment and SetExternalRenderer come from the core's
// threads; the frame work runs on the render thread. Each list carries its own layout, so Update
// lays out the building list while the render thread draws the current one; list indexes and the
// update flags change under tickerLock; segment pixels under each segment's lock.
#include <array>
#include <atomic>
#include <memory>
#include <vector>

#include "zeapi/texobj/zeTexObj.h"

class zeTexObj;

class zeTexObjMS : public zeTexObj {
 public:
  static constexpr int kObjectKind = 7;

  struct Segment {
    int width = 0, height = 0;
    void* raw = nullptr;
    uint8_t* pixels = nullptr;
    bool dirty = false;
    zeCriticalSection lock;
    zeTexture* texture = nullptr;
    zePrimitive* quad = nullptr;
    float clipWidth = 0, clipHeight = 0;
    float baseX = 0, baseY = 0;
    zeExternalTexture* external = nullptr;
    std::atomic<IExternalRenderer*> pendingRenderer{nullptr};
    ~Segment();
  };

  // What Setup works out for one segment list.
  struct Layout {
    zeTickerProperties props;
    bool vertical = false;
    double sign = 1.0;
    double elementWidth = 0, elementHeight = 0;
    int stripAlong = 0, stripAcross = 0;
    int gapPixels = 0;
    double gapClip = 0, stripClip = 0, stripAcrossClip = 0;
    int copyCount = 0;
    double span = 0;
    double speed = 0;
    // Where the element sits (applied to the object when the list goes on screen).
    int x = 0, y = 0, slideWidth = 0, slideHeight = 0;
    float rotation = 0;
    // Element length along the scroll axis (K along the axis).
    double Along() const { return vertical ? elementHeight : elementWidth; }
  };

  struct SegmentList {
    std::vector<std::unique_ptr<Segment>> segments;
    Layout layout;
  };

  explicit zeTexObjMS(zeGfxDevice* device);
  ~zeTexObjMS() override;

  void Setup(zeTickerProperties& props, float rotation, int x, int y, int width, int height, int slideWidth,
             int slideHeight, bool create);
  // False while a completed update still waits for its swap.
  bool Update(zeTickerProperties& props, float rotation, int x, int y, int width, int height, int slideWidth,
              int slideHeight);
  void Complete();
  void LockSegment(int index, const std::function<void(int, int, void*)>& fill);
  double GetPosition();

  void SetExternalRenderer(IExternalRenderer* renderer, int segment) override;
  void LockBuffer(int, int, int, int, bool, bool, const std::function<void(int, int, void*)>&) override {}
  void ReleaseGfxResources() override;
  void Render(double time, long row) override;
  void RenderSetup(double time, long row) override;
  void Init() override;
  void InitTextures() override;
  bool NeedsGfxResourcesReleased() override { return resourcesPending || zeTexObj::NeedsGfxResourcesReleased(); }

  // Read-outs for the facade and tests (render thread or after the frames).
  const Layout& CurrentLayout() const { return lists[current].layout; }
  const Layout& BuildingLayout() const { return lists[building].layout; }
  size_t SegmentCount(bool buildingList) const { return lists[buildingList ? building : current].segments.size(); }
  double CopyPosition(int copy) const { return position[copy]; }
  double CopyEnd(int copy) const { return endPosition[copy]; }
  double Speed() const { return speed; }
  int Leader() const { return leader; }
  bool SwapPending() const { return swapPending.load(); }
  zeRenderTexture* RenderBuffer() const { return renderBuffer; }
  zeBHFX* ScrollerEffect() const { return scroller; }

 private:
  void FillList(SegmentList& list, const zeTickerProperties& props);
  // The list's placement and size become the object's (render thread, or before the first frame).
  void ApplyGeometry(const Layout& layout);
  Layout MakeLayout(const zeTickerProperties& props, int w, int h) const;
  // Places the other copy and both ends behind the leader for the layout.
  void PlaceCopies(const Layout& layout, double leadPosition);
  void CreateSegmentTexture(Segment& segment);
  void DrawStrip(double time);
  void DrawSegment(Segment& segment, const Layout& layout, int c);
  void DeleteList(SegmentList& list);
  bool IsVerticalFlipDevice() const;

  SegmentList lists[2];
  int current = 0, building = 0;
  std::atomic<bool> swapPending{false};
  bool updateWaiting = false;
  zeCriticalSection tickerLock;
  // Motion: render thread only.
  std::array<double, 2> position{0, 0}, endPosition{0, 0};
  int leader = 0;
  double rangeStart = 0.0, rangeEnd = 1.0;
  double speed = 0.0;
  double lastRender = -1.0;
  int frameCounter = 0;
  std::vector<uint8_t> turnedRows;  // a written segment on its way to the GPU
  std::atomic<double> published{0.0};
  zeRenderTexture* renderBuffer = nullptr;
  bool renderBufferSizeChanged = false;
  zeBHFX* scroller = nullptr;
  zeMATRIX scrollMatrix;
  bool resourcesPending = true;
};
