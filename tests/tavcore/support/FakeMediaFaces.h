#pragma once
// Media on the recording fakes: media objects whose traits a test sets by the media's UUID, a
// factory that makes them, and a renderer whose media calls go to the journal ("media <name> on
// <layer> ...", "release media <name>", "clear media <name>", "transport <layer> play|pause"); the
// rest goes to the plain fakes. A media's name is the first eight characters of its UUID.
#include <map>
#include <functional>
#include <memory>
#include <string>

#include "graphicsData.pb.h"
#include "tavCore.pb.h"
#include "tavcore/rendering/Media.h"
#include "tavcore/rendering/MediaRecords.h"
#include "tavcore/support/FakeRenderFaces.h"
#include "tavcore/support/TriggerFixture.h"

namespace tav::test {

// What a fake media is and does; shared between the media and the test.
struct FakeMediaState {
  std::string name;
  TavUUID uuid{};
  TavLayerIndex layer = TavLayerIndexMedia;
  bool timeBased = false, looping = false, still = false, video = false, videoInput = false, audio = false;
  bool prerolls = true;
  bool triggered = false, finished = false, started = false, cancelled = false, released = false;
  int prerolled = 0;
  double prerolledAt = -1.0;
  double duration = 0.0;
  rendering::TavTransportStatus status{};
  std::vector<zeEffect> effects;
  _prerollVideoProps videoProps;
  zeTexObj* engineObject = nullptr;
  bool foregroundForAudioInput = false;
  int32_t liveVideoIndex = -1;  // -1: no video input
  std::function<void()> whilePrerolling;  // run inside Preroll, before it answers
};

class FakeMedia final : public rendering::IMedia, public rendering::IMediaVideo, public rendering::IDelayable {
 public:
  explicit FakeMedia(std::shared_ptr<FakeMediaState> state) : state_(std::move(state)) {}
  TavLayerIndex GetLayer() const override { return state_->layer; }
  const TavUUID& GetUUID() const override { return state_->uuid; }
  bool IsFinished() const override { return state_->finished; }
  bool IsTimeBased() const override { return state_->timeBased; }
  double GetDuration() const override { return state_->duration; }
  bool IsLooping() const override { return state_->looping; }
  bool IsRepeating() const override { return state_->looping; }
  void GetTransportStatus(rendering::TavTransportStatus& status) const override { status = state_->status; }
  void ResetPlaybackBehavior() override { state_->looping = false; }
  bool Preroll(rendering::IURLResolver*, double start) override {
    ++state_->prerolled;
    state_->prerolledAt = start;
    if (state_->whilePrerolling) state_->whilePrerolling();
    return state_->prerolls;
  }
  bool IsStill() const override { return state_->still; }
  bool IsVideo() const override { return state_->video; }
  bool IsVideoInput() const override { return state_->videoInput; }
  bool IsTriggered() const override { return state_->triggered; }
  int32_t GetLiveVideoIndex() const override { return state_->liveVideoIndex; }
  bool HasAudio() const override { return state_->audio; }
  void UpdateEffects(const std::vector<zeEffect>& effects, float, bool) override { state_->effects = effects; }
  const std::vector<zeEffect>& GetEffects() const override { return state_->effects; }
  bool HasSameTriggerProperties(const std::shared_ptr<rendering::IMedia>&, bool) const override { return true; }
  void Detach() override {}
  rendering::IMediaVideo* AsMediaVideo() override { return state_->video ? this : nullptr; }
  rendering::IMediaVideoInput* AsMediaVideoInput() override { return nullptr; }
  void SetConsideredForegroundForAudioInput(bool on) override { state_->foregroundForAudioInput = on; }
  void Trigger(const std::optional<zeTransition>&, const std::vector<zeEffect>&, int32_t, int32_t, double, double,
               bool) override {
    state_->triggered = true;
  }
  void ReleaseUntriggered() override { state_->released = true; }
  bool IsForegroundAudioVideo() const override { return false; }
  zeTexObj* GetEngineObject() const override { return state_->engineObject; }
  int32_t GetObjectIndex() const override { return 0; }
  const _prerollVideoProps& GetPrerollVideoProps() const override { return state_->videoProps; }
  bool IsActive() override { return state_->started; }
  void CancelPending() override { state_->cancelled = true; }

  FakeMediaState& State() { return *state_; }

 private:
  std::shared_ptr<FakeMediaState> state_;
};

// The plain factory, but media are FakeMedia: of the kind their type properties say (none without),
// with the traits the test left under their UUID text.
class MediaRenderFactory final : public rendering::IRenderFactory {
 public:
  MediaRenderFactory(FakeRenderFactory& plain, Journal& journal) : plain_(plain), journal_(journal) {}

  std::unique_ptr<rendering::IMedia> CreateMedia(const bh::data::Media& media, TavLayerIndex layer, bool) override {
    using Case = bh::data::Media::TypePropertiesCase;
    if (media.TypeProperties_case() == Case::TYPEPROPERTIES_NOT_SET) return nullptr;
    auto& state = states[media.uuid().string()];
    if (!state) state = std::make_shared<FakeMediaState>();
    (void)uuid::FromMessage(media.uuid(), &state->uuid);
    state->name = media.uuid().string().substr(0, 8);
    state->layer = layer;
    state->timeBased = media.has_video() || media.has_audio();
    state->still = media.has_image();
    state->video = media.has_video() || media.has_image();
    state->videoProps.path = media.url().absolute_string();
    journal_.Add("made " + state->name + " on " + std::to_string(layer));
    return std::make_unique<FakeMedia>(state);
  }
  // The traits of the media with that UUID text, made ahead of the media.
  FakeMediaState& Media(const std::string& id) {
    auto& state = states[id];
    if (!state) state = std::make_shared<FakeMediaState>();
    return *state;
  }
  std::map<std::string, std::shared_ptr<FakeMediaState>> states;

  std::unique_ptr<rendering::IClientImage> CreateClientImage(int32_t w, int32_t h, TavLayerIndex layer,
                                                             const TavUUID& screen) override {
    return plain_.CreateClientImage(w, h, layer, screen);
  }
  std::shared_ptr<rendering::ISlide> CreateSecondarySlide(rendering::ISlide* primary, TavLayerIndex layer,
                                                          const TavUUID* screen, const char* name) override {
    return plain_.CreateSecondarySlide(primary, layer, screen, name);
  }
  std::shared_ptr<rendering::ISlide> CreateSlide(const bh::data::Slide& slide, TavLayerIndex layer,
                                                 const TavUUID* screen, const char* name) override {
    return plain_.CreateSlide(slide, layer, screen, name);
  }
  std::unique_ptr<rendering::ITestPattern> CreateTestPattern(
      const TavUUID& screen, const bh::data::TestPatternRenderSettings& settings) override {
    return plain_.CreateTestPattern(screen, settings);
  }
  void CreateSlideElements(rendering::ISlide* slide, const bh::data::Slide& message,
                           const rendering::SlideTextElementInfo& text, const bh::data::Presentation* presentation,
                           const tav::DataLinkContext* context) override {
    plain_.CreateSlideElements(slide, message, text, presentation, context);
  }
  int32_t GetScreenCount() override { return plain_.GetScreenCount(); }
  int32_t GetStageScreenCount() override { return plain_.GetStageScreenCount(); }
  bool FindScreenInfo(const TavUUID& id, const std::string& name, rendering::TavScreenInfo* info) override {
    return plain_.FindScreenInfo(id, name, info);
  }
  bool ScreenInfoFromScreen(const bh::data::TavimoScreen& screen, rendering::TavScreenInfo* info) override {
    return plain_.ScreenInfoFromScreen(screen, info);
  }
  bool GetScreenInfo(int32_t index, rendering::TavScreenInfo* info) override {
    return plain_.GetScreenInfo(index, info);
  }
  bool EnumerateScreenOutputs(const rendering::TavScreenInfo& info, const rendering::OutputFunction& f) override {
    return plain_.EnumerateScreenOutputs(info, f);
  }
  bh::data::ClearGroupsDocument_ClearGroup FindClearGroup(const TavUUID& id, const std::string& name) override {
    return plain_.FindClearGroup(id, name);
  }
  TavResult StartOutputRecording(const bh::data::RecordRequest& request, int32_t* out, rendering::IURLResolver* r,
                                 const rendering::StartStopFunction& callback) override {
    return plain_.StartOutputRecording(request, out, r, callback);
  }
  void StopAllOutputRecordings(const rendering::StartStopFunction& callback) override {
    plain_.StopAllOutputRecordings(callback);
  }
  bool IsOutputRecording() override { return plain_.IsOutputRecording(); }
  double GetCurrentRenderTime() override { return plain_.GetCurrentRenderTime(); }

 private:
  FakeRenderFactory& plain_;
  Journal& journal_;
};

inline std::string FakeMediaName(const rendering::IMedia* media) {
  auto* fake = dynamic_cast<const FakeMedia*>(media);
  return fake ? const_cast<FakeMedia*>(fake)->State().name : "-";
}

// The plain renderer with the media calls journalled: "media <name> on <layer> after <name or ->
// start <0|1> delay <seconds> [with <transition duration>]".
class MediaRenderer final : public rendering::IRenderer {
 public:
  MediaRenderer(FakeRenderer& plain, Journal& journal) : plain_(plain), journal_(journal) {}

  void TriggerMedia(std::shared_ptr<rendering::IMedia> media, const std::optional<zeTransition>& transition,
                    const std::vector<zeEffect>& effects, rendering::IMedia* previous, bool start,
                    double delay) override {
    if (!media) return;
    char line[256];
    std::snprintf(line, sizeof line, "media %s on %d after %s start %d delay %.1f", FakeMediaName(media.get()).c_str(),
                  static_cast<int>(media->GetLayer()), FakeMediaName(previous).c_str(), start ? 1 : 0, delay);
    journal_.Add(std::string(line) + (transition ? " with " + std::to_string(transition->duration).substr(0, 3) : ""));
    media->Trigger(transition, effects, 0, 0, 0.0, delay, start);
  }
  void ReleaseMedia(rendering::IMedia* media) override {
    journal_.Add("release media " + FakeMediaName(media));
    if (media) media->ReleaseUntriggered();
  }
  void ClearMedia(rendering::IMedia* media) override { journal_.Add("clear media " + FakeMediaName(media)); }
  TavResult ControlTransport(TavLayerIndex layer, const bh::data::ControlTransport& command) override {
    journal_.Add("transport " + std::to_string(layer) + (command.has_play() ? " play" : " pause"));
    return 0;
  }

  void ApplyWorkspace(const bh::data::TavimoWorkspace& workspace) override { plain_.ApplyWorkspace(workspace); }
  void SetOutputDelay(const std::string& output, int32_t delay) override { plain_.SetOutputDelay(output, delay); }
  void TriggerClientImage(rendering::IClientImage* image, rendering::IClientImage* previous) override {
    plain_.TriggerClientImage(image, previous);
  }
  void TriggerSlide(rendering::ISlide* slide, const std::optional<zeTransition>& transition,
                    rendering::ISlide* previous, const zeCOLOR* background, bool clear) override {
    plain_.TriggerSlide(slide, transition, previous, background, clear);
  }
  void TriggerTestPattern(rendering::ITestPattern* pattern, rendering::ITestPattern* previous) override {
    plain_.TriggerTestPattern(pattern, previous);
  }
  bool TriggerBuild(rendering::ISlide* slide, int32_t build, int32_t* current) override {
    return plain_.TriggerBuild(slide, build, current);
  }
  void ClearSlide(rendering::ISlide* slide, const std::optional<zeTransition>& transition) override {
    plain_.ClearSlide(slide, transition);
  }
  void ClearTestPattern(rendering::ITestPattern* pattern) override { plain_.ClearTestPattern(pattern); }
  void ClearLayer(TavLayerIndex layer) override { plain_.ClearLayer(layer); }
  void ClearAllLayersExcept(TavLayerIndex keep) override { plain_.ClearAllLayersExcept(keep); }
  void SetAudienceLook(const bh::data::TavAudienceLook* look) override { plain_.SetAudienceLook(look); }
  void AssignScreenSlide(int32_t layer, const TavUUID& screen, zeCOLOR background, rendering::ISlide* s) override {
    plain_.AssignScreenSlide(layer, screen, background, s);
  }
  zeCOLOR GetSlideBackgroundColor(rendering::ISlide* slide) override { return plain_.GetSlideBackgroundColor(slide); }
  void GroupBegin() override { plain_.GroupBegin(); }
  void GroupEnd() override { plain_.GroupEnd(); }
  void ShowScreenIdentification(uint32_t flags) override { plain_.ShowScreenIdentification(flags); }
  void HideScreenIdentification(uint32_t flags) override { plain_.HideScreenIdentification(flags); }
  rendering::VideoInputInfo GetVideoInputInfo(int32_t input) override { return plain_.GetVideoInputInfo(input); }
  TavResult GetMediaMetadata(const void* request, int32_t length, void* user, TavMediaMetadataFunction callback,
                             bool flag) override {
    return plain_.GetMediaMetadata(request, length, user, callback, flag);
  }
  std::optional<TavUUID> GetScreenTarget(const TavUUID& screen, const char* name, zeTarget* target) override {
    return plain_.GetScreenTarget(screen, name, target);
  }
  void SendAirplayData(const void* data, uint64_t length) override { plain_.SendAirplayData(data, length); }

 private:
  FakeRenderer& plain_;
  Journal& journal_;
};

// The trigger controller's fixture with media faces in place of the plain ones.
class MediaTriggerFixture : public TriggerFixture {
 protected:
  MediaTriggerFixture() {
    auto& registry = InterfaceRegistry::Current();
    registry.Set<rendering::IRenderer>(mediaRenderer);
    registry.Set<rendering::IRenderFactory>(mediaFactory);
  }

  std::shared_ptr<MediaRenderer> mediaRenderer = std::make_shared<MediaRenderer>(*renderer, journal);
  std::shared_ptr<MediaRenderFactory> mediaFactory = std::make_shared<MediaRenderFactory>(*factory, journal);
};

}  // namespace tav::test
