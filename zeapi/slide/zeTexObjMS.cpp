#include "zeapi/slide/zeTexObjMS.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "zeapi/base/zeMessage.h"
#include "zeapi/public/IExternalRenderer.h"
#include "zeapi/gfx/device/zeGfxDevice.h"
#include "zeapi/gfx/device/zePrimitive.h"
#include "zeapi/gfx/device/zeRenderTexture.h"
#include "zeapi/gfx/device/zeTexture.h"
#include "zeapi/gfx/fx/zeBasicRenderer.h"
#include "zeapi/texobj/zeExternalTexture.h"
#include "zeapi/texobj/zeTexObjTargets.h"

namespace {
constexpr float kTransparent[4] = {0, 0, 0, 0};
constexpr const char* kScroller = "scroller.bhgs";
}  // namespace

zeTexObjMS::Segment::~Segment() {
  const bool fromExternal = external && texture == external->GetTexture();
  if (texture && !fromExternal) delete texture;  // frees the pixels it took over
  else std::free(raw);
  delete quad;
  delete external;
  delete pendingRenderer.exchange(nullptr);
}

zeTexObjMS::zeTexObjMS(zeGfxDevice* device) : zeTexObj(device) {
  objectKind = kObjectKind;
  opacity = 1.0f;
  needsInit = 1;
  usesBufferTexture = false;
  rangeStart = 0.0, rangeEnd = 1.0;
}

zeTexObjMS::~zeTexObjMS() {
  DeleteList(lists[0]);
  DeleteList(lists[1]);
  delete scroller;
  delete renderBuffer;
}

void zeTexObjMS::DeleteList(SegmentList& list) { list.segments.clear(); }

bool zeTexObjMS::IsVerticalFlipDevice() const {
  // A render target's first row is the picture's top and clip space's bottom: up in clip space is
  // down in the picture, so a vertical ticker runs the other way round.
  return device != nullptr;
}

zeTexObjMS::Layout zeTexObjMS::MakeLayout(const zeTickerProperties& props, int w, int h) const {
  Layout layout;
  layout.props = props;
  const Layout& before = lists[current].layout;
  layout.vertical = before.vertical;
  layout.sign = before.sign;
  switch (props.direction) {
    case 0: layout.sign = 1.0, layout.vertical = false; break;
    case 1: layout.sign = -1.0, layout.vertical = false; break;
    case 2: layout.sign = 1.0, layout.vertical = true; break;
    case 3: layout.sign = -1.0, layout.vertical = true; break;
    default: break;
  }
  zeTickerProperties& p = layout.props;
  if (layout.vertical) p.segmentOriginY = 0.0f;
  else p.segmentOriginX = 0.0f;
  if (!p.hasFade) p.fadeLeft = p.fadeRight = 0.0f;
  if (layout.vertical && IsVerticalFlipDevice()) layout.sign = -layout.sign;
  layout.elementWidth = w;
  layout.elementHeight = h;
  int along = 0;
  for (int32_t length : p.segmentLengths) along += length;
  layout.stripAcross = p.crossSize;
  if (!p.shouldRepeat) p.repeatDistance = 1.0;
  const double K = layout.Along(), across = layout.vertical ? layout.elementWidth : layout.elementHeight;
  layout.gapPixels = static_cast<int>(K * p.repeatDistance + 0.5);
  along += layout.gapPixels;
  layout.stripAlong = along;
  if (K > 0) {
    layout.stripClip = 2.0 * along / K;
    layout.gapClip = 2.0 * layout.gapPixels / K;
    layout.speed = p.scrollRate / (K * 0.001);
  }
  if (across > 0) layout.stripAcrossClip = 2.0 * layout.stripAcross / across;
  layout.copyCount = along == 0 ? 0 : static_cast<int>(K) / along + 1;
  layout.span = layout.copyCount * layout.stripClip * layout.sign;
  return layout;
}

void zeTexObjMS::FillList(SegmentList& list, const zeTickerProperties& props) {
  DeleteList(list);
  for (int32_t length : props.segmentLengths) {
    auto segment = std::make_unique<Segment>();
    const bool vertical = list.layout.vertical;
    segment->width = vertical ? props.crossSize : length;
    segment->height = vertical ? length : props.crossSize;
    const size_t bytes = static_cast<size_t>(std::max(segment->width, 0)) * std::max(segment->height, 0) * 4 + 256;
    segment->raw = std::calloc(bytes, 1);
    if (segment->raw)
      segment->pixels = reinterpret_cast<uint8_t*>((reinterpret_cast<uintptr_t>(segment->raw) + 31) & ~uintptr_t(31));
    list.segments.push_back(std::move(segment));
  }
}

void zeTexObjMS::PlaceCopies(const Layout& layout, double lead) {
  const int other = 1 - leader;
  position[leader] = lead;
  position[other] = lead + layout.span;
  endPosition[leader] = position[leader] + layout.span;
  endPosition[other] = position[other] + layout.span;
  published.store(lead);
}

void zeTexObjMS::ApplyGeometry(const Layout& layout) {
  const int w = static_cast<int>(layout.elementWidth), h = static_cast<int>(layout.elementHeight);
  posX = layout.x, posY = layout.y;
  rotation = layout.rotation;
  if (renderBuffer && (w != width || h != height)) renderBufferSizeChanged = true;
  width = m_TWidth = mediaWidth = w;
  height = m_THeight = mediaHeight = h;
  SetBaseSize(layout.slideWidth, layout.slideHeight);
  blendMode = 2;
}

void zeTexObjMS::Setup(zeTickerProperties& props, float rot, int x, int y, int w, int h, int slideWidth,
                       int slideHeight, bool create) {
  w -= w & 1;
  h -= h & 1;
  SegmentList& list = lists[building];
  list.layout = MakeLayout(props, w, h);
  Layout& layout = list.layout;
  layout.x = x, layout.y = y, layout.rotation = rot;
  layout.slideWidth = slideWidth, layout.slideHeight = slideHeight;
  FillList(list, layout.props);
  // An update's placement waits for its list to go on screen: the render thread reads these.
  if (!create) return;
  ApplyGeometry(layout);
  rangeStart = -1.0, rangeEnd = 1.0;
  const double start = layout.props.startPosition;
  leader = 0;
  PlaceCopies(layout, layout.vertical && IsVerticalFlipDevice() ? 2.0 * (1.0 - start) - 1.0 : 2.0 * start - 1.0);
  speed = layout.speed;
}

bool zeTexObjMS::Update(zeTickerProperties& props, float rot, int x, int y, int w, int h, int slideWidth,
                        int slideHeight) {
  std::lock_guard<zeCriticalSection> guard(tickerLock);
  if (swapPending.load()) return false;
  // The list not on screen, however many updates came before.
  building = 1 - current;
  props.continueFrom = nullptr;
  Setup(props, rot, x, y, w, h, slideWidth, slideHeight, false);
  updateWaiting = true;
  return true;
}

void zeTexObjMS::Complete() {
  std::lock_guard<zeCriticalSection> guard(tickerLock);
  if (!updateWaiting) return;
  updateWaiting = false;
  swapPending.store(true);
}

void zeTexObjMS::LockSegment(int index, const std::function<void(int, int, void*)>& fill) {
  Segment* segment = nullptr;
  {
    std::lock_guard<zeCriticalSection> guard(tickerLock);
    auto& segments = lists[building].segments;
    if (index < 0 || index >= static_cast<int>(segments.size())) return;
    segment = segments[static_cast<size_t>(index)].get();
  }
  std::lock_guard<zeCriticalSection> guard(segment->lock);
  if (segment->external || !segment->pixels) return;
  fill(segment->width, segment->height, segment->pixels);
  segment->dirty = true;
}

void zeTexObjMS::SetExternalRenderer(IExternalRenderer* renderer, int index) {
  std::lock_guard<zeCriticalSection> guard(tickerLock);
  auto& segments = lists[building].segments;
  if (index < 0 || index >= static_cast<int>(segments.size())) {
    delete renderer;
    return;
  }
  delete segments[static_cast<size_t>(index)]->pendingRenderer.exchange(renderer);
}

double zeTexObjMS::GetPosition() {
  const double length = rangeEnd - rangeStart;
  const double lead = published.load();
  return length != 0.0 ? (lead - rangeStart) / length : lead - rangeStart;
}

void zeTexObjMS::CreateSegmentTexture(Segment& segment) {
  if (!device || segment.texture || segment.external || !segment.pixels) return;
  textureDesc desc;
  desc.width = segment.width;
  desc.height = segment.height;
  desc.pitch = segment.width * 4;
  desc.size = desc.pitch * segment.height;
  desc.base = static_cast<uint8_t*>(segment.raw);
  desc.buffer = segment.pixels;
  desc.uploadFormat = desc.format = texturePixelFormatBGRA;
  desc.access = textureAccessDynamic;
  desc.sampleMode = 1;
  // The core keeps writing into these pixels: the texture must not be handed to anyone else.
  desc.canCache = 0;
  std::lock_guard<zeCriticalSection> guard(segment.lock);
  segment.texture = device->CreateTexture(&desc, 0, "Sources\\gfx\\zeTexObjMS.cpp", 613);
  if (segment.texture) {
    segment.raw = nullptr;
    segment.dirty = true;
  }
}

void zeTexObjMS::InitTextures() {
  if (width > 0 && height > 0 && device && (!renderBuffer || renderBufferSizeChanged)) {
    delete renderBuffer;
    renderTextureDesc record = zeTexObjTargetRecord(width, height, 1, false);
    renderBuffer = zeRenderTexture::Alloc(device, &record, "zeTexObjMS::RenderBuffer", 0);
    renderBufferSizeChanged = false;
  }
  if (texturesDirty.exchange(false)) {
    for (auto& segment : lists[building].segments) CreateSegmentTexture(*segment);
    if (!scroller && owner) scroller = owner->LoadPrivateFX(kScroller);
  }
  if (!scroller || !scroller->definition) return;
  auto& variables = scroller->definition->variables;
  if (variables.size() != 4) {
    ZE_ASSERT(false, "assumes shader has 4 variables");
  } else {
    const zeTickerProperties& p = lists[building].layout.props;
    float window[4] = {p.fadeLeft, 1.0f - p.fadeRight, 0.0f, 1.0f};
    if (lists[building].layout.vertical) {
      window[0] = 0.0f, window[1] = 1.0f, window[2] = p.fadeLeft, window[3] = 1.0f - p.fadeRight;
    }
    for (size_t i = 0; i < 4; ++i) variables[i].value[0] = window[i];
  }
  scrollMatrix = zeMATRIX{};
}

void zeTexObjMS::Init() {
  // The first frame's Init may meet an update on the core's thread.
  std::lock_guard<zeCriticalSection> guard(tickerLock);
  InitTextures();
  SegmentList& list = lists[building];
  const Layout& layout = list.layout;
  zeTexObj* previous = list.layout.props.continueFrom;
  if (previous && previous != this && previous->objectKind == kObjectKind) {
    const double f = static_cast<zeTexObjMS*>(previous)->GetPosition();
    PlaceCopies(layout, 2.0 * f - 1.0);
  }
  list.layout.props.continueFrom = nullptr;
  for (auto& segment : list.segments) CreateSegmentTexture(*segment);
  const float W = static_cast<float>(layout.elementWidth), H = static_cast<float>(layout.elementHeight);
  for (auto& segment : list.segments) {
    if (W <= 0 || H <= 0) break;
    segment->clipWidth = 2.0f * segment->width / W;
    segment->clipHeight = 2.0f * segment->height / H;
    segment->baseX = layout.props.segmentOriginX / (W / 2);
    segment->baseY = layout.props.segmentOriginY / (H / 2);
    if (segment->quad || !device) continue;
    float x0, x1, y0, y1;
    if (!layout.vertical) {
      const float h = static_cast<float>(segment->height) / H;
      x0 = 0, x1 = segment->clipWidth, y0 = h, y1 = -h;
    } else {
      const float w = static_cast<float>(segment->width) / W;
      x0 = -w, x1 = w, y0 = 0, y1 = -segment->clipHeight;
    }
    // The core writes rows top first: the first row goes to the top edge.
    const float vertices[4][9] = {
        {x0, y0, 0, 0, 0, 0, 0, 0, 0},
        {x1, y0, 0, 1, 0, 1, 0, 1, 0},
        {x0, y1, 0, 0, 1, 0, 1, 0, 1},
        {x1, y1, 0, 1, 1, 1, 1, 1, 1},
    };
    segment->quad = zePrimitive::Alloc(kPrimitiveTriangleStrip, device, "zeTexObj-init", 0);
    if (segment->quad)
      segment->quad->Create("", zePrimitive::kVertexPosTex3, const_cast<float*>(&vertices[0][0]), 4, 1, nullptr);
  }
  needsInit = 0;
  speed = layout.speed;
}

void zeTexObjMS::RenderSetup(double time, long row) {
  {
    std::lock_guard<zeCriticalSection> guard(tickerLock);
    if (swapPending.load()) {
      if (current != building) DeleteList(lists[current]);
      ApplyGeometry(lists[building].layout);
      Init();
      current = building;
      // The new content continues where the leading copy is.
      PlaceCopies(lists[current].layout, position[leader]);
      swapPending.store(false);
    }
  }
  if (!renderBuffer) {
    zeTexObj::RenderSetup(time, row);
    return;
  }
  for (auto& segment : lists[current].segments) {
    if (IExternalRenderer* renderer = segment->pendingRenderer.exchange(nullptr)) {
      std::lock_guard<zeCriticalSection> guard(segment->lock);
      const bool fromExternal = segment->external && segment->texture == segment->external->GetTexture();
      if (segment->texture && !fromExternal) delete segment->texture;  // frees the pixels it took over
      else std::free(segment->raw);
      segment->texture = nullptr;
      segment->raw = nullptr;
      segment->pixels = nullptr;
      delete segment->external;
      segment->external = new zeExternalTexture(device);
      segment->external->Init(renderer, segment->width, segment->height);
    }
    if (segment->external) {
      segment->external->Render(time, row);
      segment->texture = segment->external->GetTexture();
    }
  }
  if (!renderBuffer->BeginTargetIndex(0, kTransparent, true, 0, "zeTexObjMS - RenderSetup")) return;
  renderBuffer->SetViewport(0, 0, width, height);
  if (device) device->SetBlendMode(0);
  DrawStrip(time);
  renderBuffer->EndTarget(false);
  baseTexture = renderBuffer->GetTexture(0);
}

void zeTexObjMS::DrawStrip(double time) {
  const SegmentList& list = lists[current];
  const Layout& layout = list.layout;
  double dt = 0.0;
  if (frameCounter == 1) dt = 1.0 / 60.0;
  else if (frameCounter >= 2) dt = time - lastRender;
  frameCounter = std::min(frameCounter + 1, 2);
  lastRender = time;
  const double step = dt * speed * layout.sign;
  const bool premultiplied = blendMode == 2 && premultipliedAlpha;
  if (scroller) {
    scroller->LoadShader(false, false, premultiplied, false);
    scroller->Enable();
    scroller->UpdateProjectionMatrix(scrollMatrix);
    scroller->SetUVScale(uvScaleX, uvScaleY);
    scroller->SetWindowSize(baseWidth, baseHeight);
    scroller->UpdateTransitionVars();
    scroller->UpdateVars();
  }
  const bool forward = (!layout.vertical && layout.sign > 0) || (layout.vertical && layout.sign <= 0);
  const bool extentFirst = (!layout.vertical && !forward) || (layout.vertical && forward);
  const int n = static_cast<int>(list.segments.size());
  const double K = layout.Along();
  for (int copy = 0; copy < (layout.props.shouldRepeat ? 2 : 1); ++copy) {
    const double p = position[copy];
    position[copy] -= step;
    endPosition[copy] -= step;
    const bool gone = (layout.sign > 0 && endPosition[copy] <= -1.0) || (layout.sign < 0 && endPosition[copy] >= 1.0);
    if (gone) {
      const int other = 1 - copy;
      // Copy 1 has not moved yet in this frame when copy 0 jumps behind it.
      position[copy] = endPosition[other] - (copy == 0 ? step : 0.0);
      endPosition[copy] = position[copy] + layout.span;
      if (copy == 0 && !layout.props.shouldRepeat) speed = 0.0;
      leader = other;
    }
    if (layout.copyCount <= 0) continue;
    double v = p;
    // Rounded to the nearest pixel on both sides of the centre (truncation would stall at 0).
    int c = static_cast<int>(std::floor(K * p * 0.5 + 0.5));
    for (int r = 0; r < layout.copyCount; ++r) {
      bool skipRest = false;
      for (int k = 0; k < n; ++k) {
        Segment& segment = *list.segments[static_cast<size_t>(forward ? k : n - 1 - k)];
        const double extent = layout.vertical ? segment.clipHeight : segment.clipWidth;
        const int pixels = layout.vertical ? segment.height : segment.width;
        auto advance = [&] {
          v += extent * layout.sign;
          c += static_cast<int>(pixels * layout.sign);
        };
        if (extentFirst) advance();
        // Later segments still advance: the repeats behind them keep their places.
        if (!skipRest) {
          if (rangeStart >= v + extent) {
            if (layout.sign < 0) skipRest = true;
          } else if (v >= rangeEnd) {
            if (layout.sign > 0) skipRest = true;
          } else {
            if (scroller) scroller->baseAlpha = 1.0f;
            DrawSegment(segment, layout, c);
          }
        }
        if (!extentFirst) advance();
      }
      v += layout.gapClip * layout.sign;
      c += static_cast<int>(layout.gapPixels * layout.sign);
    }
  }
  published.store(position[leader]);
}

void zeTexObjMS::DrawSegment(Segment& segment, const Layout& layout, int c) {
  if (!device || !segment.texture || !segment.quad) return;
  device->BindTexture(segment.texture, 0, textureShaderPath3);
  {
    std::lock_guard<zeCriticalSection> guard(segment.lock);
    if (segment.dirty && segment.pixels) {
      segment.dirty = false;
      // The core writes rows top first; the quads show a texture kept bottom row first, as the
      // copies of renderer-fed segments are.
      const size_t row = static_cast<size_t>(segment.width) * 4;
      turnedRows.resize(row * static_cast<size_t>(segment.height));
      for (int r = 0; r < segment.height; ++r)
        std::memcpy(turnedRows.data() + row * static_cast<size_t>(segment.height - 1 - r),
                    segment.pixels + row * static_cast<size_t>(r), row);
      segment.texture->Upload(turnedRows.data(), segment.width, segment.height, segment.width * 4);
    }
  }
  zeMATRIX m = scrollMatrix;
  if (!layout.vertical) {
    m.m[12] = static_cast<float>(c * 2.0 / layout.elementWidth) + segment.baseX;
    m.m[13] = segment.baseY;
  } else {
    m.m[12] = segment.baseX;
    m.m[13] = segment.baseY - static_cast<float>(c * 2.0 / layout.elementHeight);
  }
  if (scroller) {
    scroller->LoadShader(false, false, blendMode == 2 && premultipliedAlpha, false);
    scroller->Enable();
    scroller->UpdateProjectionMatrix(m);
    scroller->PrepareToRender();
    segment.quad->Draw();
  }
  device->UnbindTexture(segment.texture, 0);
}

void zeTexObjMS::Render(double time, long row) {
  if (lists[current].layout.props.segmentLengths.empty()) return;
  if (renderBuffer) currentTexture = renderBuffer->GetTexture(0);
  zeTexObj::Render(time, row);
}

void zeTexObjMS::ReleaseGfxResources() {
  if (resourcesPending) {
    DeleteList(lists[0]);
    DeleteList(lists[1]);
    delete scroller;
    scroller = nullptr;
    delete renderBuffer;
    renderBuffer = nullptr;
    baseTexture = currentTexture = nullptr;
    resourcesPending = false;
  }
  zeTexObj::ReleaseGfxResources();
}
