#pragma once
// One drawing surface of a renderer layer and, in the variants that share pixels with the
// engine, the native texture behind it. The factory picks the variant by render engine type.
#include <cstdint>
#include <memory>
#include <utility>

#include "tavcore/render2d/BH2D.h"
#include "tavcore/render2d/raster/Surface.h"

namespace bh2d {

// A GPU drawing context of a variant; the software variant has none.
class GpuContext {
 public:
  virtual ~GpuContext() = default;
};

class TextureWrapper {
 public:
  // The largest side a surface may have.
  static constexpr int32_t kMaxSize = 16384;

  struct ContextAndSurface {
    std::shared_ptr<GpuContext> context;
    std::shared_ptr<raster::Surface> surface;
  };

  // Null for type 2 (silently), unknown types (reported) and failed surfaces; sizes out of range
  // are limited and reported.
  static std::unique_ptr<TextureWrapper> Create(uint32_t type, void* device, void* context, int32_t width,
                                                int32_t height, IBH2DInternal* library);
  // The size Create makes for a request, and whether it had to change it.
  static std::pair<int32_t, int32_t> LimitSize(int32_t width, int32_t height, bool* changed);

  virtual ~TextureWrapper();
  virtual void BeginDraw() {}
  virtual void EndDraw() {}
  virtual ContextAndSurface CreateSurface(void* device, void* context, int32_t width, int32_t height) = 0;
  virtual std::unique_ptr<TextureWrapper> CreateSibling() = 0;
  virtual std::shared_ptr<raster::Image> MakeSnapshot();
  virtual std::shared_ptr<raster::Image> GetRasterImage() { return nullptr; }
  virtual Texture* GetNativeTexture() { return nullptr; }

  // Drops the surface, then the context; due before destruction.
  void Release();
  // A wrapper of the same variant with a surface of the same kind at another size.
  std::unique_ptr<TextureWrapper> CreateCompatible(int32_t width, int32_t height);

  // The frame serials of the process: every finished frame, and every picture a layer keeps, takes one.
  static uint64_t NextSerial();
  // What the surface holds: a kept picture's serial (which the frame then carries, so that the engine
  // keeps its copy while the picture stays), or 0 for a drawing of its own (a fresh serial each frame).
  void SetContentSerial(uint64_t serial) { contentSerial_ = serial; }
  uint64_t ContentSerial() const { return contentSerial_; }

  raster::Surface* GetSurface() const { return surface_.get(); }
  raster::Canvas* GetCanvas() const { return surface_ ? &surface_->getCanvas() : nullptr; }
  int32_t GetWidth() const { return width_; }
  int32_t GetHeight() const { return height_; }

 protected:
  std::shared_ptr<GpuContext> context_;
  std::shared_ptr<raster::Surface> surface_;
  int32_t width_ = 0;
  int32_t height_ = 0;
  IBH2DInternal* library_ = nullptr;
  uint64_t contentSerial_ = 0;
};

// Draws into memory; hands the engine no texture, only snapshots.
class TextureWrapperSoftware final : public TextureWrapper {
 public:
  ContextAndSurface CreateSurface(void* device, void* context, int32_t width, int32_t height) override;
  std::unique_ptr<TextureWrapper> CreateSibling() override { return std::make_unique<TextureWrapperSoftware>(); }
  std::shared_ptr<raster::Image> GetRasterImage() override { return MakeSnapshot(); }
};

}  // namespace bh2d
