#pragma once
// The 2D renderer library's faces: the creation record, the log callbacks, the public instance
// interface the core calls and the internal one the library's own parts call.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <typeindex>
#include <typeinfo>
#include <vector>

#include "tavcore/render2d/IRenderer.h"
#include "tavcore/render2d/MoveAny.h"

namespace tav {
class HostDoor;
}

namespace bh::data {
class IdentificationOverlay;
class LayerIdentificationOverlay;
class MediaPreview;
class SlideElement;
class SlidePreview;
class TestPatternDefinition;
class TestPatternRenderSettings;
class URL;
}  // namespace bh::data

namespace bh2d {

// A thumbnail request's target: the host answers through SetImage, once.
class IMediaPreview {
 public:
  virtual ~IMediaPreview() = default;
  virtual int32_t GetWidthHint() = 0;
  virtual int32_t GetHeightHint() = 0;
  virtual void SetImage(int32_t width, int32_t height, const uint8_t* pixels, uint64_t count, uint64_t stride) = 0;
};

using LogFunction = void (*)(const char* format, ...);
using ExceptionFunction = bool (*)(const std::string& text);

struct LogCallbacks {
  LogFunction level0 = nullptr;
  LogFunction level1 = nullptr;
  LogFunction level2 = nullptr;
  ExceptionFunction exception = nullptr;
};

using UrlResolver = std::function<bool(const bh::data::URL&, std::string*)>;
using MediaPreviewCallback = std::function<bool(const bh::data::MediaPreview&, IMediaPreview*)>;

// Render engine types: which texture wrapper the library makes.
enum RenderEngineType : uint32_t {
  kRenderEngineSoftware = 0,
  kRenderEngineOpenGL = 1,
  kRenderEngineNone = 2,
  kRenderEngineAngle = 3,
  kRenderEngineD3D12 = 4,
};

struct CreateInfo {
  std::u16string fontsFolder;
  UrlResolver urlResolver;
  LogCallbacks logCallbacks;
  MediaPreviewCallback mediaPreviewCallback;
  std::u16string webCacheFolder;
  uint32_t renderEngineType = kRenderEngineSoftware;
};

class IBH2D {
 public:
  virtual ~IBH2D() = default;
  // The renderers come with the libraries that draw them; until one is present a factory gives null.
  virtual std::unique_ptr<IRenderer> CreateTestPattern(const bh::data::TestPatternRenderSettings& settings) = 0;
  virtual std::vector<bh::data::TestPatternDefinition> GetTestPatternDefinitions() = 0;
  virtual std::vector<uint8_t> RenderTestPatternThumbnail(const bh::data::TestPatternRenderSettings& settings,
                                                          uint32_t width, uint32_t height) = 0;
  virtual std::unique_ptr<IRenderer> CreateIdentificationOverlay(const bh::data::IdentificationOverlay& settings) = 0;
  virtual std::unique_ptr<IRenderer> CreateLayerIdentificationOverlay(
      const bh::data::LayerIdentificationOverlay& settings) = 0;
  virtual std::unique_ptr<ISlideElementRenderer> CreateSlideElementRenderer(const bh::data::SlideElement& element) = 0;
  virtual std::unique_ptr<IRenderer> CreateSlidePreviewRenderer(const bh::data::SlidePreview& preview) = 0;
};

class FontManager;

class IBH2DInternal : public IBH2D {
 public:
  virtual std::u16string GetFontsFolder() = 0;
  virtual UrlResolver GetUrlResolver() = 0;
  virtual MediaPreviewCallback GetMediaPreviewCallback() = 0;
  virtual std::u16string GetWebCacheFolder() = 0;
  virtual uint32_t GetRenderEngineType() = 0;
  virtual std::shared_ptr<FontManager> GetFontManager() = 0;
  virtual const LogCallbacks* GetLogCallbacks() = 0;
  // The host door of the instance the library draws for (the one bound to the thread that made it;
  // null: none): the threads the library starts itself call through it.
  virtual tav::HostDoor* GetHostDoor() = 0;
  virtual common::move_any& GetContextEntry(const std::type_info& type, const std::function<common::move_any()>& factory) = 0;

  // The instance's one object of type T, made on first use. A factory runs under the instance's
  // lock, so T's constructor must not ask for another context object.
  template <typename T>
  T& Context() {
    common::move_any& entry = GetContextEntry(typeid(T), [] { return common::move_any(std::make_shared<T>()); });
    T* object = entry.get<T>();
    if (object == nullptr) throw std::bad_cast();
    return *object;
  }
};

// A new instance owned by the caller; its render threads are running when it returns.
IBH2D* Create(const CreateInfo& info);

// "[BH2D] " followed by the text.
std::string WithLogPrefix(const std::string& text);
// Hands a failure text, unprefixed, to the exception callback.
void ReportError(const LogCallbacks* callbacks, const std::string& text);

}  // namespace bh2d
