#include "tavcore/render2d/BH2D.h"

#include <atomic>
#include <mutex>
#include <typeindex>
#include <unordered_map>

#include "bh2d.pb.h"
#include "tavcore/render2d/ElementFactories.h"
#include "tavcore/render2d/RenderThread.h"
#include "tavcore/render2d/RendererFactories.h"
#include "tavcore/render2d/SystemFontLoader.h"
#include "tavcore/render2d/WebRenderer.h"
#include "tavcore/runtime/HostDoor.h"
#include "testPattern.pb.h"

namespace bh2d {
namespace {

void Silent(const char*, ...) {}
bool IgnoreException(const std::string&) { return true; }

class BH2D final : public IBH2DInternal {
 public:
  explicit BH2D(const CreateInfo& info) : info_(info), door_(tav::BoundHostDoor()) {
    const LogCallbacks& given = info.logCallbacks;
    callbacks_ = {given.level0 ? given.level0 : &Silent, given.level1 ? given.level1 : &Silent,
                  given.level2 ? given.level2 : &Silent, given.exception ? given.exception : &IgnoreException};
    RenderThread::StartThreads(this);
    renderer::WebRenderer::Initialize(this);
    callbacks_.level0("%s", WithLogPrefix("Library initialized").c_str());
  }

  ~BH2D() override {
    renderer::WebRenderer::Shutdown(this);
    {
      std::lock_guard lock(fontMutex_);
      fontManager_.reset();
      fontsGone_ = true;
    }
    RenderThread::StopThreads(this);
    // With the threads gone nothing draws: the per-type objects (the image cache among them) go.
    std::lock_guard lock(mutex_);
    context_.clear();
  }

  std::unique_ptr<IRenderer> CreateTestPattern(const bh::data::TestPatternRenderSettings& settings) override {
    return renderer::MakeTestPattern(this, settings);
  }
  std::vector<bh::data::TestPatternDefinition> GetTestPatternDefinitions() override {
    return renderer::MakeTestPatternDefinitionList();
  }
  std::vector<uint8_t> RenderTestPatternThumbnail(const bh::data::TestPatternRenderSettings& settings, uint32_t width,
                                                  uint32_t height) override {
    return renderer::MakeTestPatternThumbnail(this, settings, width, height);
  }
  std::unique_ptr<IRenderer> CreateIdentificationOverlay(const bh::data::IdentificationOverlay& settings) override {
    return renderer::MakeIdentificationOverlay(this, settings);
  }
  std::unique_ptr<IRenderer> CreateLayerIdentificationOverlay(
      const bh::data::LayerIdentificationOverlay& settings) override {
    return renderer::MakeLayerIdentificationOverlay(this, settings);
  }
  std::unique_ptr<ISlideElementRenderer> CreateSlideElementRenderer(const bh::data::SlideElement& element) override {
    return renderer::MakeSlideElementRenderer(this, element);
  }
  std::unique_ptr<IRenderer> CreateSlidePreviewRenderer(const bh::data::SlidePreview& preview) override {
    return renderer::MakeSlidePreviewRenderer(this, preview);
  }

  std::u16string GetFontsFolder() override { return Locked(info_.fontsFolder); }
  UrlResolver GetUrlResolver() override { return Locked(info_.urlResolver); }
  MediaPreviewCallback GetMediaPreviewCallback() override { return Locked(info_.mediaPreviewCallback); }
  std::u16string GetWebCacheFolder() override { return Locked(info_.webCacheFolder); }
  uint32_t GetRenderEngineType() override { return Locked(info_.renderEngineType); }
  // The walk over every font header runs at the first use, so a core that draws no text starts
  // without it; later callers wait for the one walk.
  std::shared_ptr<FontManager> GetFontManager() override {
    std::lock_guard lock(fontMutex_);
    if (!fontManager_ && !fontsGone_) {
      SystemFontLoader loader;
      loader.AddSystemFontsFolder();
      loader.AddFolder(std::filesystem::path(GetFontsFolder()));
      fontManager_ = std::make_shared<FontManager>(loader.loadSystemFonts());
    }
    return fontManager_;
  }
  const LogCallbacks* GetLogCallbacks() override { return &callbacks_; }
  tav::HostDoor* GetHostDoor() override { return door_; }

  common::move_any& GetContextEntry(const std::type_info& type,
                                    const std::function<common::move_any()>& factory) override {
    std::lock_guard lock(mutex_);
    auto it = context_.find(std::type_index(type));
    if (it != context_.end()) return it->second;
    if (!factory) throw std::bad_function_call();
    return context_.emplace(std::type_index(type), factory()).first->second;
  }

 private:
  // A copy of a creation-record field, taken under the instance lock.
  template <typename T>
  T Locked(const T& field) {
    std::lock_guard lock(mutex_);
    return field;
  }

  std::mutex mutex_;
  CreateInfo info_;
  tav::HostDoor* const door_;
  std::mutex fontMutex_;
  std::shared_ptr<FontManager> fontManager_;
  bool fontsGone_ = false;
  // Set before any thread starts and never changed: readable from any thread without a lock.
  LogCallbacks callbacks_;
  std::unordered_map<std::type_index, common::move_any> context_;
};

}  // namespace

IBH2D* Create(const CreateInfo& info) { return new BH2D(info); }

std::string WithLogPrefix(const std::string& text) { return "[BH2D] " + text; }

void ReportError(const LogCallbacks* callbacks, const std::string& text) {
  if (callbacks && callbacks->exception) callbacks->exception(text);
}

}  // namespace bh2d
