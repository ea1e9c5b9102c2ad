#pragma once
// A picture whose pixels the host supplies at run time: an engine image object made empty, filled
// through its locked pixel buffer, then triggered onto the layer of its kind.
#include <cstdint>

#include "tavcore/rendering/RenderInterfaces.h"

class IBHRender;

namespace rendering {

class ClientImage final : public IClientImage {
 public:
  // The largest width or height an image can have.
  static constexpr int32_t kMaxSize = 65535;

  ClientImage(IBHRender* engine, uint16_t width, uint16_t height, TavLayerIndex layer, const TavUUID& uuid)
      : engine_(engine), uuid_(uuid), layer_(layer), width_(width), height_(height) {}
  ~ClientImage() override;
  ClientImage(const ClientImage&) = delete;
  ClientImage& operator=(const ClientImage&) = delete;

  TavLayerIndex GetLayer() const override { return layer_; }
  uint16_t GetWidth() const override { return width_; }
  uint16_t GetHeight() const override { return height_; }
  int32_t GetRowBytes() const override { return int32_t{width_} * 4; }
  bool Preroll() override;
  void LockImageBuffer(const PixelWriter& write) override;
  const TavUUID& GetUUID() const override { return uuid_; }
  int32_t GetObjectIndex() const override { return slot_; }
  zeTexObj* GetEngineObject() const override { return object_; }
  void Trigger(int32_t engineLayer, int32_t objectIndex, double renderTime) override;

 private:
  IBHRender* engine_;
  zeTexObj* object_ = nullptr;
  TavUUID uuid_;
  TavLayerIndex layer_;
  int32_t slot_ = -1;
  uint16_t width_;
  uint16_t height_;
};

}  // namespace rendering
