#include "tavcore/render2d/patterns/Composite.h"

#include <cctype>

#include "tavcore/render2d/RendererFactories.h"
#include "tavcore/render2d/patterns/Patterns.h"
#include "tavcore/runtime/HostDoor.h"
#include "testPattern.pb.h"

namespace bh2d::renderer::test_pattern {

Composite::~Composite() {
  std::unique_lock lock(mutex_);
  JoinSwitch(lock);
}

std::string Composite::KeyOf(const bh::data::TestPatternRenderSettings& settings) {
  std::string key = settings.pattern().uuid().string();
  for (char& c : key)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return key;
}

std::unique_ptr<TestPatternRendererBase> Composite::CreateRenderer(const std::string& uuid) {
  currentUuid_ = uuid;
  return CreatePattern(uuid, instance_);
}

void Composite::JoinSwitch(std::unique_lock<std::mutex>& lock) {
  switchDone_.wait(lock, [this] { return !switching_; });
  if (switchThread_.joinable()) switchThread_.join();
}

bool Composite::WaitForSwitch(std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  return switchDone_.wait_for(lock, timeout, [this] { return !switching_; });
}

std::string Composite::CurrentUuid() {
  std::lock_guard lock(mutex_);
  return currentUuid_;
}

bool Composite::ExternalInit(int32_t width, int32_t height, uint32_t layer) {
  std::unique_lock lock(mutex_);
  JoinSwitch(lock);
  lastWidth_ = width;
  lastHeight_ = height;
  auto pattern = current_;
  lock.unlock();
  return pattern ? pattern->ExternalInit(width, height, layer) : false;
}

Texture* Composite::ExternalRender(double time, int32_t value, uint32_t layer) {
  std::unique_lock lock(mutex_);
  if (switching_) return nullptr;
  if (pending_) {
    if (current_ && KeyOf(*pending_) == currentUuid_) {
      current_->ApplySettings(*pending_);
      pending_.reset();
    } else {
      if (switchThread_.joinable()) switchThread_.join();
      std::shared_ptr<TestPatternRendererBase> old = std::move(current_);
      bh::data::TestPatternRenderSettings settings = std::move(*pending_);
      pending_.reset();
      switching_ = true;
      // Started from the engine's frame thread, which works for no instance: the switch works for the
      // library's.
      switchThread_ = std::thread(
          tav::BoundTo(instance_->GetHostDoor(),
                       [this, old = std::move(old), settings = std::move(settings), layer]() mutable {
                         if (old) old->ExternalReleaseResources(layer);
                         old.reset();
                         std::unique_lock lock(mutex_);
                         std::shared_ptr<TestPatternRendererBase> next = CreateRenderer(KeyOf(settings));
                         const int32_t width = lastWidth_, height = lastHeight_;
                         lock.unlock();
                         if (next) {
                           next->ApplySettings(settings);
                           if (!next->ExternalInit(width, height, layer)) {
                             next->ExternalReleaseResources(layer);
                             next.reset();
                           }
                         }
                         lock.lock();
                         if (next && audioCallback_) next->SetAudioCallback(audioCallback_);
                         current_ = std::move(next);
                         switching_ = false;
                         switchDone_.notify_all();
                       }));
      return nullptr;
    }
  }
  auto pattern = current_;
  lock.unlock();
  return pattern ? pattern->ExternalRender(time, value, layer) : nullptr;
}

void Composite::ExternalReleaseResources(uint32_t layer) {
  std::unique_lock lock(mutex_);
  JoinSwitch(lock);
  auto pattern = std::move(current_);
  lock.unlock();
  if (pattern) pattern->ExternalReleaseResources(layer);
}

void Composite::SetAudioCallback(AudioCallback callback) {
  std::lock_guard lock(mutex_);
  audioCallback_ = std::move(callback);
  if (current_) current_->SetAudioCallback(audioCallback_);
}

bool Composite::Init(uint32_t engineType, void* first, void* second, int32_t width, int32_t height, uint32_t layer) {
  std::unique_lock lock(mutex_);
  JoinSwitch(lock);
  engineType_ = engineType;
  engineFirst_ = first;
  engineSecond_ = second;
  lastWidth_ = width;
  lastHeight_ = height;
  return current_ ? current_->Init(engineType, first, second, width, height, layer) : false;
}

void Composite::Render(double time, int32_t value, bool force, uint32_t layer) {
  std::unique_lock lock(mutex_);
  JoinSwitch(lock);
  if (!current_) return;
  if (pending_) {
    if (KeyOf(*pending_) == currentUuid_) {
      current_->ApplySettings(*pending_);
    } else {
      current_->ReleaseResources(layer);
      current_ = CreateRenderer(KeyOf(*pending_));
      if (current_) {
        current_->ApplySettings(*pending_);
        if (!current_->Init(engineType_, engineFirst_, engineSecond_, lastWidth_, lastHeight_, layer)) {
          current_->ReleaseResources(layer);
          current_.reset();
        }
      }
    }
    pending_.reset();
    if (!current_) return;
  }
  auto pattern = current_;
  lock.unlock();
  pattern->Render(time, value, force, layer);
}

void Composite::ReleaseResources(uint32_t layer) {
  std::unique_lock lock(mutex_);
  JoinSwitch(lock);
  auto pattern = std::move(current_);
  lock.unlock();
  if (pattern) pattern->ReleaseResources(layer);
}

void Composite::RenderAudio(double time, int32_t value, const AudioCallback& callback) {
  std::unique_lock lock(mutex_);
  auto pattern = current_;
  lock.unlock();
  if (pattern) pattern->RenderAudio(time, value, callback);
}

void Composite::ApplySettings(const google::protobuf::Message& message) {
  const auto* settings = dynamic_cast<const bh::data::TestPatternRenderSettings*>(&message);
  if (!settings) return;
  std::lock_guard lock(mutex_);
  const std::string key = KeyOf(*settings);
  if (switching_) {
    pending_ = *settings;
  } else if (current_ && key == currentUuid_) {
    current_->ApplySettings(*settings);
  } else if (current_) {
    pending_ = *settings;
  } else {
    current_ = CreateRenderer(key);
    if (current_) current_->ApplySettings(*settings);
  }
}

std::shared_ptr<raster::Image> Composite::GetRasterImage(uint32_t layer) {
  std::unique_lock lock(mutex_);
  auto pattern = current_;
  lock.unlock();
  return pattern ? pattern->GetRasterImage(layer) : nullptr;
}

std::vector<uint8_t> Composite::RenderThumbnail(uint32_t width, uint32_t height) {
  std::unique_lock lock(mutex_);
  auto pattern = current_;
  lock.unlock();
  return pattern ? pattern->RenderThumbnail(width, height) : std::vector<uint8_t>{};
}

}  // namespace bh2d::renderer::test_pattern

namespace bh2d::renderer {

std::unique_ptr<IRenderer> MakeTestPattern(IBH2DInternal* instance, const bh::data::TestPatternRenderSettings& settings) {
  auto composite = std::make_unique<test_pattern::Composite>(instance);
  composite->ApplySettings(settings);
  return composite;
}

std::vector<bh::data::TestPatternDefinition> MakeTestPatternDefinitionList() {
  const auto list = test_pattern::MakeTestPatternDefinitions();
  return {list.begin(), list.end()};
}

std::vector<uint8_t> MakeTestPatternThumbnail(IBH2DInternal* instance,
                                              const bh::data::TestPatternRenderSettings& settings, uint32_t width,
                                              uint32_t height) {
  test_pattern::Composite composite(instance);
  composite.ApplySettings(settings);
  return composite.RenderThumbnail(2 * width, 2 * height);
}

}  // namespace bh2d::renderer
