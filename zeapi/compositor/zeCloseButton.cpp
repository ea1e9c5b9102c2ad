// The close button's triangles and what a click on it tells the host.
#include "zeapi/compositor/zeCloseButton.h"

#include "zeapi/base/zeMessage.h"
#include "zeapi/compositor/zeTexObjRenderer.h"
#include "zeapi/gfx/device/zePrimitive.h"
#include "zeapi/output/zeBaseOutput.h"
#include "zeapi/public/zeOutputRecords.h"

std::vector<zeCloseButtonVertex> zeCloseButtonVertices() {
  constexpr std::array<float, 4> kWhite{1.0f, 1.0f, 1.0f, 1.0f};
  constexpr std::array<float, 4> kGrey{0.23f, 0.23f, 0.23f, 1.0f};
  // The rim turns by a fixed rotation per step, so the last point lands back on the first.
  constexpr double kCos = 0.9807852804032304, kSin = 0.19509032368659973;
  std::vector<zeCloseButtonVertex> vertices;
  vertices.reserve(108);
  double x = 1.0, y = 0.0;
  for (int step = 0; step < 32; ++step) {
    const double nx = x * kCos - y * kSin, ny = x * kSin + y * kCos;
    vertices.push_back({{0.0f, 0.0f, 0.0f}, kWhite});
    vertices.push_back({{static_cast<float>(x), static_cast<float>(y), 0.0f}, kWhite});
    vertices.push_back({{static_cast<float>(nx), static_cast<float>(ny), 0.0f}, kWhite});
    x = nx, y = ny;
  }
  // Each bar joins one corner pair with the opposite one; corners go round the bar, so two
  // triangles sharing the first corner tile it.
  using Corner = std::array<float, 2>;
  const std::array<std::array<Corner, 4>, 2> bars{{
      {{{-0.67f, -0.57f}, {-0.57f, -0.67f}, {0.67f, 0.57f}, {0.57f, 0.67f}}},
      {{{-0.67f, 0.57f}, {-0.57f, 0.67f}, {0.67f, -0.57f}, {0.57f, -0.67f}}},
  }};
  for (const auto& bar : bars) {
    for (const int k : {0, 1, 2, 0, 2, 3}) vertices.push_back({{bar[k][0], bar[k][1], 0.0f}, kGrey});
  }
  return vertices;
}

zePrimitive* zeTexObjRenderer::CreateCloseButton(zeGfxDevice* target) {
  zePrimitive* primitive = zePrimitive::Alloc(kPrimitiveTriangleList, target, "Verts for close button", __LINE__);
  if (!primitive) return nullptr;
  std::vector<zeCloseButtonVertex> vertices = zeCloseButtonVertices();
  static_assert(sizeof(zeCloseButtonVertex) == 7 * sizeof(float));
  primitive->Create("basicPC", zePrimitive::kVertexPosColor, vertices.data(), static_cast<int>(vertices.size()), 1,
                    nullptr);
  return primitive;
}

void zeTexObjRenderer::SetCloseButtonCallback(CloseButtonCallback callback, const void* context) {
  std::lock_guard lock(m_CloseButtonLock);
  m_CloseButton = {callback, context};
}

void zeTexObjRenderer::CloseButtonClicked(zeBaseOutput* output) {
  CloseButtonObserver observer;
  {
    // A host that changes its observer meanwhile is heard whole: never one's function with the
    // other's context.
    std::lock_guard lock(m_CloseButtonLock);
    observer = m_CloseButton;
  }
  if (!observer.callback || !output) return;
  zeIODevice device;
  output->ToPublic(&device);
  const zeHostCallOutScope callOut;
  observer.callback(observer.context, &device);
}
