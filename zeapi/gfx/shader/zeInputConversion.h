#pragma once
// One conversion pass: an upload's planes drawn through an input shader into a render texture, the
// picture filling the target. Keeps its quad between passes of the same size.
#include <memory>

class zeGfxDevice;
class zeInputShader;
class zePrimitive;
class zeRenderTexture;
class zeTexture;
struct uploadProps;

class zeInputConversion {
 public:
  explicit zeInputConversion(zeGfxDevice* device) : device(device) {}
  ~zeInputConversion();
  zeInputConversion(const zeInputConversion&) = delete;
  zeInputConversion& operator=(const zeInputConversion&) = delete;

  // Planes go to units 0 to 3 (null entries are skipped), the mask to unit 4. field 0 is the
  // progressive picture or the even field, 1 the odd field. False when nothing was drawn.
  bool Draw(zeInputShader* shader, zeTexture* const* planes, int planeCount, zeTexture* mask,
            zeRenderTexture* target, int index, int field, float endOpacity);

 private:
  zeGfxDevice* device;
  zePrimitive* quad = nullptr;
  int quadWidth = 0;
  int quadHeight = 0;
};

namespace ze {
// A still's planes converted once to RGBA through an input shader built for `props`, into a target
// of width x height made for them; null when the shader, the target or the draw failed. What
// zeapi-cli's still writes and a JPEG's thumbnail shows.
std::unique_ptr<zeRenderTexture> ConvertStillPlanes(zeGfxDevice* device, const uploadProps& props,
                                                    zeTexture* const* planes, int planeCount, int width,
                                                    int height);
}  // namespace ze
