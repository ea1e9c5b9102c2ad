#pragma once
// The one renderer through which a test pattern is shown: it owns the pattern chosen by the
// settings' UUID and switches to another at the next frame. On the engine's road the switch runs
// on a thread of its own, so the frame loop never waits for a render thread; until the new
// pattern has drawn its first frame the engine keeps the last picture.
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "tavcore/render2d/patterns/TestPatternBase.h"
#include "testPattern.pb.h"

namespace bh2d::renderer::test_pattern {

class Composite final : public IRenderer {
 public:
  explicit Composite(IBH2DInternal* instance) : instance_(instance) {}
  ~Composite() override;

  bool ExternalInit(int32_t width, int32_t height, uint32_t layer) override;
  Texture* ExternalRender(double time, int32_t value, uint32_t layer) override;
  void ExternalReleaseResources(uint32_t layer) override;
  void SetAudioCallback(AudioCallback callback) override;
  bool Init(uint32_t engineType, void* first, void* second, int32_t width, int32_t height, uint32_t layer) override;
  void Render(double time, int32_t value, bool force, uint32_t layer) override;
  void ReleaseResources(uint32_t layer) override;
  void RenderAudio(double time, int32_t value, const AudioCallback& callback) override;
  void ApplySettings(const google::protobuf::Message& settings) override;
  std::shared_ptr<raster::Image> GetRasterImage(uint32_t layer) override;

  std::vector<uint8_t> RenderThumbnail(uint32_t width, uint32_t height);

  // The settings' UUID string upper-cased byte by byte in the "C" locale.
  static std::string KeyOf(const bh::data::TestPatternRenderSettings& settings);
  // Waits (at most `timeout`) until no switch runs; true when none does.
  bool WaitForSwitch(std::chrono::milliseconds timeout);
  std::string CurrentUuid();

 private:
  // Makes the pattern of `uuid` (none when no table entry matches) and remembers the uuid.
  std::unique_ptr<TestPatternRendererBase> CreateRenderer(const std::string& uuid);
  void JoinSwitch(std::unique_lock<std::mutex>& lock);
  void RunSwitch(std::unique_ptr<TestPatternRendererBase> old, bh::data::TestPatternRenderSettings settings,
                 uint32_t layer);

  std::mutex mutex_;
  std::string currentUuid_;
  std::shared_ptr<TestPatternRendererBase> current_;
  std::optional<bh::data::TestPatternRenderSettings> pending_;
  uint32_t engineType_ = 0;
  void* engineFirst_ = nullptr;
  void* engineSecond_ = nullptr;
  int32_t lastWidth_ = 0, lastHeight_ = 0;
  AudioCallback audioCallback_;
  IBH2DInternal* instance_;
  // The switch of the engine's road: running while `switching_` holds.
  bool switching_ = false;
  std::thread switchThread_;
  std::condition_variable switchDone_;
};

}  // namespace bh2d::renderer::test_pattern
