#include "tavcore/render2d/TextureWrapper.h"

#include <algorithm>
#include <atomic>

#include "tavcore/render2d/TextureWrapperFrame.h"

namespace bh2d {

std::pair<int32_t, int32_t> TextureWrapper::LimitSize(int32_t width, int32_t height, bool* changed) {
  *changed = false;
  if (width >= 1 && width <= kMaxSize && height >= 1 && height <= kMaxSize) return {width, height};
  *changed = true;
  width = std::max(width, 1);
  height = std::max(height, 1);
  if (width <= kMaxSize && height <= kMaxSize) return {width, height};
  // The width is the longer side only when the height is strictly smaller.
  if (height < width) {
    height = std::max<int32_t>(1, static_cast<int32_t>(int64_t{height} * kMaxSize / width));
    width = kMaxSize;
  } else {
    width = std::max<int32_t>(1, static_cast<int32_t>(int64_t{width} * kMaxSize / height));
    height = kMaxSize;
  }
  return {width, height};
}

std::unique_ptr<TextureWrapper> TextureWrapper::Create(uint32_t type, void* device, void* context,
                                                       int32_t width, int32_t height,
                                                       IBH2DInternal* library) {
  const LogCallbacks* log = library ? library->GetLogCallbacks() : nullptr;
  std::unique_ptr<TextureWrapper> wrapper;
  switch (type) {
    case kRenderEngineSoftware:
      wrapper = std::make_unique<TextureWrapperSoftware>();
      break;
    case kRenderEngineNone:
      return nullptr;
    case kRenderEngineOpenGL:
      wrapper = std::make_unique<TextureWrapperFrame>();
      break;
    case kRenderEngineAngle:
    case kRenderEngineD3D12:
      // Direct3D 12, and ANGLE, which draws through Direct3D, have no back end on Linux: no surface.
      return nullptr;
    default:
      ReportError(log, "Unknown render engine type");
      return nullptr;
  }
  bool changed = false;
  const auto [w, h] = LimitSize(width, height, &changed);
  if (changed) ReportError(log, "Requested texture size exceeds max");
  ContextAndSurface made = wrapper->CreateSurface(device, context, w, h);
  if (!made.surface) return nullptr;
  wrapper->context_ = std::move(made.context);
  wrapper->surface_ = std::move(made.surface);
  wrapper->width_ = w;
  wrapper->height_ = h;
  wrapper->library_ = library;
  return wrapper;
}

TextureWrapper::~TextureWrapper() {
  if (surface_ || context_) {
    ReportError(library_ ? library_->GetLogCallbacks() : nullptr,
                "Must call Release() before destroying texture wrapper");
    surface_.reset();
    context_.reset();
  }
}

std::shared_ptr<raster::Image> TextureWrapper::MakeSnapshot() {
  return surface_ ? surface_->makeImageSnapshot() : nullptr;
}

uint64_t TextureWrapper::NextSerial() {
  static std::atomic<uint64_t> serials{0};
  return serials.fetch_add(1) + 1;
}

void TextureWrapper::Release() {
  surface_.reset();
  context_.reset();
}

std::unique_ptr<TextureWrapper> TextureWrapper::CreateCompatible(int32_t width, int32_t height) {
  if (!surface_) return nullptr;
  std::shared_ptr<raster::Surface> surface = surface_->makeSurface(width, height);
  if (!surface) return nullptr;
  std::unique_ptr<TextureWrapper> sibling = CreateSibling();
  sibling->surface_ = std::move(surface);
  sibling->context_ = context_;
  sibling->width_ = width;
  sibling->height_ = height;
  sibling->library_ = library_;
  return sibling;
}

TextureWrapper::ContextAndSurface TextureWrapperSoftware::CreateSurface(void*, void*, int32_t width,
                                                                        int32_t height) {
  return {nullptr, raster::Surface::Make(width, height)};
}

}  // namespace bh2d
