#pragma once
// The faces of one element of a render slide, as the trigger engine's slide resource drives it:
// drawing per layer item into the host's buffers, opacity, text queries, media announcements.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "tavcore/TavCoreTypes.h"

namespace rendering {

struct TavPoint {
  float x = 0, y = 0;
};
struct TavIntSize {
  int32_t width = 0, height = 0;
};

// Layers of a layered (text) element are 1 to 6; -1 is the whole of a plain element.
using TavSlideElementLayer = int32_t;
inline constexpr TavSlideElementLayer kWholeElement = -1;
inline constexpr TavSlideElementLayer kAllElementLayers = 2147483647;

// Called once with the drawn pixels: width, height, 4 bytes per pixel, rows without gaps.
using PixelsFunction = std::function<void(int32_t width, int32_t height, const void* pixels)>;

class ISlideElement {
 public:
  virtual ~ISlideElement() = default;
  virtual const TavUUID* GetUUID() const = 0;
  // The UUID of the slide that owns the element; nil once it is gone.
  virtual TavUUID GetOwnerUUID() const = 0;
  virtual bool IsLayered() const = 0;
  virtual uint32_t GetLayerItemCount(TavSlideElementLayer layer) const = 0;
  virtual bool RenderLayerItemInitial(TavSlideElementLayer layer, int32_t item, TavPoint position, TavIntSize size,
                                      std::vector<int32_t>& segments) = 0;
  virtual void RenderLayerItem(TavSlideElementLayer layer, int32_t item, TavPoint position, TavIntSize size) = 0;
  virtual void CopyLayerItemPixels(TavSlideElementLayer layer, int32_t item, TavPoint position, TavIntSize size,
                                   int32_t segment, bool fullRedraw, const PixelsFunction& pixels) = 0;
  virtual void SetLayerItemOpacity(TavSlideElementLayer layer, int32_t item, float opacity) = 0;
  virtual void QueryHasText(std::optional<bool>& answer, const TavUUID& uuid, const std::string& name) const = 0;
  virtual void AnnounceTriggeredMedia() = 0;
  virtual void ReleaseLayerResources() = 0;
  virtual void AddVideoInputs(std::set<int32_t>& inputs) const = 0;
};

// The second face of scrolling elements, reached by a cast from ISlideElement.
class IScrollableSlideElement {
 public:
  virtual ~IScrollableSlideElement() = default;
  virtual bool PrepareSegments(TavPoint position, TavIntSize size, std::vector<int32_t>& segments) = 0;
  virtual void FinishSegments() = 0;
  virtual bool ContinueFrom(const std::shared_ptr<IScrollableSlideElement>& other) = 0;
  virtual void GetSegmentSize(TavIntSize* size, int32_t segment) = 0;
};

}  // namespace rendering
