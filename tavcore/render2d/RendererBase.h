#pragma once
// The base of every 2D renderer: per-layer pairs of textures on a render thread, double
// buffering so the engine's frame loop never waits for drawing, and hooks the renderers draw in.
// Two locks: `lock_` keeps the hooks' drawing and new settings apart and is held across both;
// `statesLock_` guards only the list of layers, which the engine's frame takes, so a frame never
// waits for a drawing or for settings being applied. The list changes under both.
#include <mutex>
#include <atomic>
#include <memory>
#include <shared_mutex>
#include <string>
#include <unordered_map>

#include "tavcore/render2d/BH2D.h"
#include "tavcore/render2d/RenderThread.h"
#include "tavcore/render2d/TextureWrapper.h"

namespace bh2d::renderer {

template <typename Interface = IRenderer>
class RendererBase : public Interface {
 public:
  struct TextureState {
    std::unique_ptr<TextureWrapper> textures[2];
    std::weak_ptr<RenderThread> renderThread;
    std::atomic<int32_t> currentIndex{0};
    std::atomic<bool> renderPending{false};
    ~TextureState() {
      textures[1].reset();
      textures[0].reset();
    }
  };

  explicit RendererBase(IBH2DInternal* instance) : instance_(instance) {}

  ~RendererBase() override {
    if (!textureStates_.empty()) Report("Resources should be released before destroying the class");
  }

  bool ExternalInit(int32_t width, int32_t height, uint32_t layer) override {
    std::shared_ptr<RenderThread> thread;
    if (auto state = GetTextureState(layer)) thread = state->renderThread.lock();
    if (!thread) thread = RenderThread::Acquire(instance_);
    if (!thread) {
      Report("Render thread not allocated");
      return false;
    }
    const uint32_t type = instance_->GetRenderEngineType();
    auto initialised = thread->Execute([=, this] { return this->Init(type, nullptr, nullptr, width, height, layer); });
    if (!WaitOnThread(initialised)) return false;
    {
      std::lock_guard lock(statesLock_);
      auto it = textureStates_.find(layer);
      if (it == textureStates_.end()) return false;
      it->second->renderThread = thread;
      it->second->renderPending.exchange(true);
    }
    auto first = thread->Execute([=, this] { this->Render(0, 0, true, layer); });
    try {
      first.get();
    } catch (...) {
      // The first frame's failure is the frame's; the layer stays initialised.
    }
    return true;
  }

  Texture* ExternalRender(double time, int32_t value, uint32_t layer) override {
    std::shared_ptr<TextureState> state;
    {
      std::unique_lock lock(statesLock_);
      auto it = textureStates_.find(layer);
      if (it == textureStates_.end()) {
        lock.unlock();
        Report("Unable to find texture for layer");
        return nullptr;
      }
      if (it->second->renderPending.load()) return nullptr;
      state = it->second;
    }
    const int32_t index = state->currentIndex.load();
    Texture* texture = state->textures[index] ? state->textures[index]->GetNativeTexture() : nullptr;
    state->currentIndex.exchange(1 - index);
    state->renderPending.exchange(true);
    auto thread = state->renderThread.lock();
    if (!thread) {
      Report("Render thread not allocated");
      return texture;
    }
    thread->Execute([=, this] {
      this->Render(time, value, true, layer);
      std::shared_lock lock(lock_);
      if (audioCallback_) OnRenderAudio(time, value, audioCallback_);
    });
    return texture;
  }

  void ExternalReleaseResources(uint32_t layer) override {
    auto state = GetTextureState(layer);
    if (!state) return;
    auto thread = state->renderThread.lock();
    if (!thread) {
      Report("Render thread not allocated");
      return;
    }
    auto released = thread->Execute([=, this] { this->ReleaseResources(layer); });
    WaitOnThread(released);
  }

  void SetAudioCallback(AudioCallback callback) override {
    std::unique_lock lock(lock_);
    if (!audioCallback_ && !textureStates_.empty()) OnRenderAudio(0, 0, callback);
    audioCallback_ = std::move(callback);
  }

  bool Init(uint32_t engineType, void* device, void* context, int32_t width, int32_t height, uint32_t layer) override {
    auto first = TextureWrapper::Create(engineType, device, context, width, height, instance_);
    auto second = TextureWrapper::Create(engineType, device, context, width, height, instance_);
    std::unique_lock lock(lock_);
    if (textureStates_.count(layer)) ReleaseLocked(layer);
    if (!first || !second) return false;
    auto state = std::make_shared<TextureState>();
    state->textures[0] = std::move(first);
    state->textures[1] = std::move(second);
    {
      std::lock_guard states(statesLock_);
      textureStates_[layer] = state;
    }
    if (OnInit(width, height, layer)) {
      needsRender_ = true;
      return true;
    }
    state->textures[0]->Release();
    state->textures[1]->Release();
    std::lock_guard states(statesLock_);
    textureStates_.erase(layer);
    return false;
  }

  void Render(double time, int32_t value, bool force, uint32_t layer) override {
    std::shared_lock lock(lock_);
    auto it = textureStates_.find(layer);
    if (it == textureStates_.end()) {
      lock.unlock();
      Report("Unable to find texture for layer");
      return;
    }
    TextureState& state = *it->second;
    // However the frame ends, the layer takes frames again: a throwing hook must not freeze it.
    struct ClearPending {
      TextureState& state;
      ~ClearPending() { state.renderPending.exchange(false); }
    } clearPending{state};
    TextureWrapper& wrapper = *state.textures[state.currentIndex.load()];
    wrapper.BeginDraw();
    if (force || NeedsRender(time, value)) {
      raster::Canvas* canvas = wrapper.GetCanvas();
      const int saved = canvas ? canvas->save() : 0;
      try {
        OnPreRender(layer);
        OnRender(time, value, layer);
        OnPostRender(layer);
      } catch (const std::exception& e) {
        if (canvas) canvas->restoreToCount(saved);
        Report(e.what());
        throw;
      }
      needsRender_ = false;
      if (canvas) canvas->restoreToCount(saved);
    }
    wrapper.EndDraw();
  }

  void ReleaseResources(uint32_t layer) override {
    std::unique_lock lock(lock_);
    ReleaseLocked(layer);
  }

  void RenderAudio(double time, int32_t value, const AudioCallback& callback) override {
    std::shared_lock lock(lock_);
    OnRenderAudio(time, value, callback);
  }

  void ApplySettings(const google::protobuf::Message& settings) override {
    std::unique_lock lock(lock_);
    OnApplySettings(settings);
  }

  std::shared_ptr<raster::Image> GetRasterImage(uint32_t layer) override {
    std::shared_lock lock(lock_);
    TextureWrapper* wrapper = GetCurrentTexture(layer);
    return wrapper ? wrapper->GetRasterImage() : nullptr;
  }

  // Hooks.
  virtual float GetWidth(uint32_t layer) {
    TextureWrapper* wrapper = GetCurrentTexture(layer);
    return wrapper ? static_cast<float>(wrapper->GetWidth()) : 0.0f;
  }
  virtual float GetHeight(uint32_t layer) {
    TextureWrapper* wrapper = GetCurrentTexture(layer);
    return wrapper ? static_cast<float>(wrapper->GetHeight()) : 0.0f;
  }
  virtual bool NeedsRender(double, int32_t) { return needsRender_; }
  virtual bool OnInit(int32_t, int32_t, uint32_t) { return true; }
  virtual void OnPreRender(uint32_t) {}
  virtual void OnPostRender(uint32_t) {}
  virtual void OnRender(double, int32_t, uint32_t) {}
  virtual void OnRelease(uint32_t) {}
  virtual void OnRenderAudio(double, int32_t, const AudioCallback&) {}
  virtual void OnApplySettings(const google::protobuf::Message&) {}

 protected:
  std::shared_ptr<TextureState> GetTextureState(uint32_t layer) {
    std::lock_guard lock(statesLock_);
    return FindLocked(layer);
  }
  // Takes no lock: callers hold `lock_` (the hooks run under it).
  TextureWrapper* GetCurrentTexture(uint32_t layer) {
    auto state = FindLocked(layer);
    return state ? state->textures[state->currentIndex.load()].get() : nullptr;
  }
  // Which of the layer's two wrappers is drawn next, -1 without a record. Takes no lock.
  int32_t CurrentIndex(uint32_t layer) {
    auto state = FindLocked(layer);
    return state ? state->currentIndex.load() : -1;
  }
  std::shared_ptr<raster::Image> Snapshot(uint32_t layer) {
    std::shared_lock lock(lock_);
    TextureWrapper* wrapper = GetCurrentTexture(layer);
    return wrapper ? wrapper->MakeSnapshot() : nullptr;
  }
  void Report(const std::string& text) { ReportError(instance_->GetLogCallbacks(), text); }

  IBH2DInternal* instance_;
  std::atomic<bool> needsRender_{true};

 private:
  // The task's result; a thread that ended without running it counts as no thread at all.
  template <typename Result>
  Result WaitOnThread(std::future<Result>& future) {
    try {
      return future.get();
    } catch (const std::future_error& e) {
      if (e.code() != std::future_errc::broken_promise) throw;
      Report("Render thread not allocated");
      if constexpr (!std::is_void_v<Result>) return Result{};
    }
  }
  std::shared_ptr<TextureState> FindLocked(uint32_t layer) const {
    auto it = textureStates_.find(layer);
    return it == textureStates_.end() ? nullptr : it->second;
  }
  void ReleaseLocked(uint32_t layer) {
    OnRelease(layer);
    auto it = textureStates_.find(layer);
    if (it == textureStates_.end()) return;
    it->second->textures[0]->Release();
    it->second->textures[1]->Release();
    std::lock_guard states(statesLock_);
    textureStates_.erase(it);
  }

  std::shared_mutex lock_;
  std::mutex statesLock_;
  std::unordered_map<uint32_t, std::shared_ptr<TextureState>> textureStates_;
  AudioCallback audioCallback_;
};

}  // namespace bh2d::renderer
