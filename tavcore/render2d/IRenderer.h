#pragma once
// What every 2D renderer offers the core and the engine: layers initialised at a size, frames
// handed out without waiting, resources released per layer.
#include <google/protobuf/message.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace bh::data {
class RenderLayer;
}  // namespace bh::data


namespace bh2d::raster {
class Image;
}

namespace bh2d {

// Opaque: carries a native texture pointer of the wrapper to the engine unchanged.
struct Texture;

using AudioCallback = std::function<void(const double* samples, int count, int channels)>;

class IRenderer {
 public:
  virtual ~IRenderer() = default;
  virtual bool ExternalInit(int32_t width, int32_t height, uint32_t layer) = 0;
  virtual Texture* ExternalRender(double time, int32_t value, uint32_t layer) = 0;
  virtual void ExternalReleaseResources(uint32_t layer) = 0;
  virtual void SetAudioCallback(AudioCallback callback) = 0;
  virtual bool Init(uint32_t engineType, void* device, void* context, int32_t width, int32_t height,
                    uint32_t layer) = 0;
  virtual void Render(double time, int32_t value, bool force, uint32_t layer) = 0;
  virtual void ReleaseResources(uint32_t layer) = 0;
  virtual void RenderAudio(double time, int32_t value, const AudioCallback& callback) = 0;
  virtual void ApplySettings(const google::protobuf::Message& settings) = 0;
  // A picture of the layer's current texture; null unless its textures are software textures.
  virtual std::shared_ptr<raster::Image> GetRasterImage(uint32_t layer) = 0;
};

class ISlideElementRenderer : public IRenderer {
 public:
  virtual const std::vector<bh::data::RenderLayer>& GetRenderLayers() = 0;
  virtual void SetSlideImage(int32_t width, int32_t height, const uint8_t* pixels, uint64_t count, uint64_t stride) = 0;
};

}  // namespace bh2d
