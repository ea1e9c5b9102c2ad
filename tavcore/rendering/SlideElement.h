#pragma once
// The faces of one element of a render slide, as the slide and the trigger engine's slide resource
// drive it: the host draws each layer, the element makes, moves and fills the layer's engine object.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "tavcore/TavCoreTypes.h"
#include "tavcore/rendering/RenderInterfaces.h"

namespace rendering {

class IURLResolver;
namespace layers {
class Layer;
}

struct TavPoint {
  float x = 0, y = 0;
};
struct TavIntSize {
  int32_t width = 0, height = 0;
};

// Layers of a layered (text) element are 1 to 6; -1 is the whole of a plain element.
using TavSlideElementLayer = int32_t;
inline constexpr TavSlideElementLayer kWholeElement = -1;
inline constexpr TavSlideElementLayer kFillLayer = 1;
inline constexpr TavSlideElementLayer kMediaLayer = 2;
inline constexpr TavSlideElementLayer kFlashLayer = 3;
inline constexpr TavSlideElementLayer kTickerLayer = 4;
inline constexpr TavSlideElementLayer kForegroundLayer = 5;
inline constexpr TavSlideElementLayer kTextLayer = 6;
inline constexpr TavSlideElementLayer kAllElementLayers = 2147483647;

// Called once with the layer's buffer: width, height, 4 bytes per pixel, rows without gaps.
using PixelsFunction = std::function<void(int32_t width, int32_t height, const void* pixels)>;

class ISlideElement {
 public:
  virtual ~ISlideElement() = default;
  virtual const TavUUID* GetUUID() const = 0;
  // The UUID of the slide that owns the element; nil once it is gone.
  virtual TavUUID GetOwnerUUID() const = 0;
  virtual bool IsLayered() const = 0;
  virtual uint32_t LayerCount(TavSlideElementLayer kind) const = 0;
  // Both 0 while the core draws slides itself, or without the layer.
  virtual TavIntSize GetLayerSize(TavSlideElementLayer, int32_t) { return {}; }
  virtual int32_t GetLayerRowBytes(TavSlideElementLayer, int32_t) { return 0; }
  virtual void SetLayerOpacity(TavSlideElementLayer kind, int32_t index, float opacity) = 0;
  // Empty when the element is neither the one named by `uuid` nor by `name`.
  virtual std::optional<bool> HasVisibleText(const TavUUID& uuid, const std::string& name) = 0;
  virtual bool UpdateLayerPosition(TavSlideElementLayer kind, int32_t index, TavPoint offset, TavIntSize size) = 0;
  virtual bool CreateLayer(TavSlideElementLayer kind, int32_t index, TavPoint offset, TavIntSize size,
                           std::vector<int32_t>& segments) = 0;
  virtual void CopyLayerPixels(TavSlideElementLayer kind, int32_t index, TavPoint offset, TavIntSize size,
                               int32_t segment, bool fullRedraw, const PixelsFunction& pixels) = 0;
  virtual void RegisterLiveVideoInputs(std::set<int32_t>& claimed) = 0;
  virtual void NotifyTriggered() = 0;
  virtual void ForgetLayerObjects() = 0;
  virtual layers::Layer* GetLayer(TavSlideElementLayer, int32_t) { return nullptr; }
  virtual bool ResolveMedia(IURLResolver*) { return true; }
  virtual bool LayerHasBuild(int32_t) const { return false; }
};

// The second face of scrolling elements, reached by a cast from ISlideElement.
class IScrollableSlideElement {
 public:
  virtual ~IScrollableSlideElement() = default;
  virtual bool UpdateScrolling(TavPoint offset, TavIntSize size, const std::vector<int32_t>& segments) = 0;
  virtual void CompleteTicker() = 0;
  virtual bool ContinueFrom(std::shared_ptr<IScrollableSlideElement> previous) = 0;
  virtual bool HasBounds(const TavRect&) const { return false; }
  virtual TavIntSize SegmentSize(int32_t segment) = 0;
};

}  // namespace rendering
