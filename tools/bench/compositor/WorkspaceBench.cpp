// One workspace update of a large set-up (4 displays of 8 screens, 8 layers of 4 rotated targets:
// fans, blend-group search, edge-blend records) beside GEOS cutting the same target polygons by the
// same screens and intersecting the pieces of neighbouring layers, as the group search does.
#include <benchmark/benchmark.h>
#include <geos_c.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "zeapi/compositor/zeTexObjRenderer.h"
#include "zeapi/compositor/mixer/zeWorkspace.h"
#include "zeapi/gfx/gl/zeGLContext.h"
#include "zeapi/texobj/zeTexObj.h"
#include "zeapi/gfx/device/zeGfxDevice.h"
#include "zeapi/gfx/device/zeGfxObjectFactory.h"

namespace {

constexpr int kDisplays = 4, kScreensPerDisplay = 8, kWorkspaceLayers = 8, kTargetsPerLayer = 4;

struct SetUp {
  std::vector<_displayProps> displays;
  std::vector<_screenProps> screens;
  std::vector<std::vector<_targetProps>> layers;
};

SetUp MakeSetUp() {
  SetUp s;
  for (int d = 0; d < kDisplays; ++d) {
    _displayProps display;
    std::snprintf(display.name, sizeof(display.name), "D%d", d);
    display.width = 3840, display.height = 2160;
    s.displays.push_back(display);
    for (int k = 0; k < kScreensPerDisplay; ++k) {
      _screenProps screen;
      std::strcpy(screen.name, display.name);
      screen.rect = {static_cast<float>(k % 4) * 960, static_cast<float>(k / 4) * 1080, 960, 1080};
      // Neighbouring screens overlap by 40 units; every third screen is turned.
      screen.workspaceRect = {static_cast<float>(d * 4 + k % 4) * 920, static_cast<float>(k / 4) * 1040, 960, 1080};
      screen.rotation = k % 3 == 0 ? 7.5 : 0.0;
      screen.pivot[0] = screen.workspaceRect.left + 480, screen.pivot[1] = screen.workspaceRect.top + 540;
      screen.isEdgeBlend = true;
      screen.blendEdges[0].enabled = screen.blendEdges[1].enabled = true;
      s.screens.push_back(screen);
    }
  }
  for (int l = 0; l < kWorkspaceLayers; ++l) {
    std::vector<_targetProps> targets;
    for (int t = 0; t < kTargetsPerLayer; ++t) {
      _targetProps p;
      p.rect = {static_cast<float>(t * 3600 + l * 150), static_cast<float>(200 + l * 60), 3400, 1600};
      p.rotation = 5.0 * (l + t);
      p.pivot[0] = p.rect.left + 1700, p.pivot[1] = p.rect.top + 800;
      p.srcRect = {0, 0, 1920, 1080};
      p.srcSize[0] = 1920, p.srcSize[1] = 1080;
      targets.push_back(p);
    }
    s.layers.push_back(targets);
  }
  return s;
}

void BM_WorkspaceUpdate(benchmark::State& state) {
  std::unique_ptr<zeGfxDevice> device(zeGfxObjectFactory::GetFactory(kGfxDeviceBase)->CreateDevice("", 64, 64, nullptr));
  zeWorkspace ws(device.get());
  const SetUp s = MakeSetUp();
  ws.m_NumLayers = kWorkspaceLayers;
  ws.SetDisplays(kDisplays, s.displays.data());
  ws.SetScreens(static_cast<int>(s.screens.size()), s.screens.data(), static_cast<int>(s.screens.size()));
  for (int l = 0; l < kWorkspaceLayers; ++l) ws.SetLayerTargets(l, s.layers[l]);
  for (auto _ : state) {
    ws.UpdateGeometry(true);
    benchmark::DoNotOptimize(ws.m_BlendGroupCount);
  }
  state.counters["groups"] = ws.m_BlendGroupCount;
}
BENCHMARK(BM_WorkspaceUpdate)->Unit(benchmark::kMillisecond);

// The whole workspace update of the compositor on OpenGL: the above, one object per layer taking
// its targets (texture records and fans), the workspace fans.
void BM_CompositorWorkspaceUpdate(benchmark::State& state) {
  zeGLContextObj* base = CreateBaseContext();
  if (!base) {
    state.SkipWithError("no OpenGL context");
    return;
  }
  zeGLContextObj* context = CloneContext(base);
  {
    zeTexObjRenderer renderer(kRenderAPIOpenGL, true, nullptr);
    renderer.Create(1, base, ZE_GLSL_DIR, 1920, 1080, 0, true);
    MakeContextCurrent(context);
    const SetUp s = MakeSetUp();
    renderer.SetNumLayers(kWorkspaceLayers);
    renderer.SetDisplays(kDisplays, s.displays.data());
    renderer.SetScreens(static_cast<int>(s.screens.size()), s.screens.data(), static_cast<int>(s.screens.size()));
    for (int l = 0; l < kWorkspaceLayers; ++l) renderer.SetLayerTargets(l, s.layers[l]);
    // The first updates apply the layer count and make the target textures, once.
    renderer.StartOfFrame(0, 0);
    renderer.StartOfFrame(1, 0);
    for (int l = 0; l < kWorkspaceLayers; ++l) renderer.AddToLayerActual(l, 0, new zeTexObj(renderer.GfxDevice()));
    int frame = 2;
    for (auto _ : state) {
      renderer.SetLayerTargets(0, s.layers[0]);
      renderer.StartOfFrame(frame++, 0);
    }
    state.counters["groups"] = renderer.Workspace().m_BlendGroupCount;
  }
  MakeContextCurrent(nullptr);
  DestroyContext(context);
}
BENCHMARK(BM_CompositorWorkspaceUpdate)->Unit(benchmark::kMillisecond);

GEOSGeometry* Rotated(GEOSContextHandle_t h, const zeRect<float>& r, double degrees, double px, double py) {
  const double a = degrees * M_PI / 180.0, c = std::cos(a), sn = std::sin(a);
  const double xs[5] = {r.left, r.left + r.right, r.left + r.right, r.left, r.left};
  const double ys[5] = {r.top, r.top, r.top + r.bottom, r.top + r.bottom, r.top};
  GEOSCoordSequence* seq = GEOSCoordSeq_create_r(h, 5, 2);
  for (int i = 0; i < 5; ++i) {
    const double dx = xs[i] - px, dy = ys[i] - py;
    GEOSCoordSeq_setXY_r(h, seq, i, px + c * dx - sn * dy, py + sn * dx + c * dy);
  }
  return GEOSGeom_createPolygon_r(h, GEOSGeom_createLinearRing_r(h, seq), nullptr, 0);
}

void BM_GeosReference(benchmark::State& state) {
  GEOSContextHandle_t h = GEOS_init_r();
  const SetUp s = MakeSetUp();
  std::vector<GEOSGeometry*> screens, targets;
  for (const auto& sc : s.screens) screens.push_back(Rotated(h, sc.workspaceRect, sc.rotation, sc.pivot[0], sc.pivot[1]));
  for (const auto& layer : s.layers)
    for (const auto& t : layer) targets.push_back(Rotated(h, t.rect, t.rotation, t.pivot[0], t.pivot[1]));
  for (auto _ : state) {
    double area = 0;
    // Per screen: every target cut by the screen, then each layer's pieces by the layer above.
    for (GEOSGeometry* screen : screens) {
      std::vector<GEOSGeometry*> pieces;
      for (GEOSGeometry* target : targets) pieces.push_back(GEOSIntersection_r(h, target, screen));
      for (int l = 0; l + 1 < kWorkspaceLayers; ++l) {
        for (int a = 0; a < kTargetsPerLayer; ++a) {
          for (int b = 0; b < kTargetsPerLayer; ++b) {
            GEOSGeometry* lower = pieces[l * kTargetsPerLayer + a];
            GEOSGeometry* upper = pieces[(l + 1) * kTargetsPerLayer + b];
            GEOSGeometry* both = GEOSIntersection_r(h, lower, upper);
            GEOSGeometry* rest = GEOSDifference_r(h, upper, lower);
            double x = 0;
            GEOSArea_r(h, both, &x);
            area += x;
            GEOSGeom_destroy_r(h, both);
            GEOSGeom_destroy_r(h, rest);
          }
        }
      }
      for (GEOSGeometry* p : pieces) GEOSGeom_destroy_r(h, p);
    }
    benchmark::DoNotOptimize(area);
  }
  for (GEOSGeometry* g : screens) GEOSGeom_destroy_r(h, g);
  for (GEOSGeometry* g : targets) GEOSGeom_destroy_r(h, g);
  GEOS_finish_r(h);
}
BENCHMARK(BM_GeosReference)->Unit(benchmark::kMillisecond);

}  // namespace
