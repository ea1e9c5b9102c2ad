#pragma once
// The recording render faces with test patterns, host pictures, screen outputs, identification
// overlays and output recordings of their own; everything else goes to the wrapped fakes. Lines go
// to the fakes' journal: "pattern made <screen> audio <0|1> outputs <n>", "pattern preroll <screen>",
// "pattern on <screen> over <screen|->", "pattern settings <screen> audio <0|1>", "pattern clear
// <screen>", "image made <screen> <w>x<h>", "image on <screen>", "identify on|off".
#include <map>
#include <string>
#include <vector>

#include "tavcore/support/FakeRenderFaces.h"
#include "testPattern.pb.h"

namespace tav::test {

inline std::string ShortScreen(const TavUUID& id) { return uuid::ToString(id).substr(0, 8); }

class JournalPattern final : public rendering::ITestPattern {
 public:
  JournalPattern(Journal& journal, rendering::TavScreenInfo screen, const bh::data::TestPatternRenderSettings& settings)
      : journal_(journal), screen_(std::move(screen)), settings(settings) {}
  TavLayerIndex GetLayer() const override { return TavLayerIndexTestPattern; }
  void Preroll() override { journal_.Add("pattern preroll " + ShortScreen(screen_.uuid)); }
  void Trigger(int32_t, int32_t, double) override {}
  int32_t GetObjectIndex() const override { return 0; }
  const std::string& GetScreenName() const override { return screen_.name; }
  const TavUUID& GetScreenUUID() const override { return screen_.uuid; }
  void UpdateSettings(const bh::data::TestPatternRenderSettings& next) override {
    settings = next;
    journal_.Add("pattern settings " + ShortScreen(screen_.uuid) + " audio " + (next.enable_audio() ? "1" : "0"));
  }

 private:
  Journal& journal_;
  rendering::TavScreenInfo screen_;

 public:
  bh::data::TestPatternRenderSettings settings;
};

class JournalImage final : public rendering::IClientImage {
 public:
  JournalImage(int32_t width, int32_t height, const TavUUID& screen)
      : width_(width), height_(height), screen_(screen), pixels_(static_cast<size_t>(width * height) * 4) {}
  TavLayerIndex GetLayer() const override { return TavLayerIndexTestPattern; }
  uint16_t GetWidth() const override { return static_cast<uint16_t>(width_); }
  uint16_t GetHeight() const override { return static_cast<uint16_t>(height_); }
  int32_t GetRowBytes() const override { return width_ * 4; }
  bool Preroll() override { return true; }
  void LockImageBuffer(const PixelWriter& write) override { write(width_, height_, pixels_.data()); }
  const TavUUID& GetUUID() const override { return screen_; }
  int32_t GetObjectIndex() const override { return 0; }
  zeTexObj* GetEngineObject() const override { return nullptr; }
  void Trigger(int32_t, int32_t, double) override {}
  const std::vector<uint8_t>& Pixels() const { return pixels_; }

 private:
  int32_t width_, height_;
  TavUUID screen_;
  std::vector<uint8_t> pixels_;
};

struct JournalOutput {
  std::string name;
  rendering::TavRect rect;
  double frameRate = 0;
};

class PatternRenderFactory final : public rendering::IRenderFactory {
 public:
  PatternRenderFactory(FakeRenderFactory& inner, Journal& journal) : inner_(inner), journal_(journal) {}

  std::unique_ptr<rendering::IClientImage> CreateClientImage(int32_t width, int32_t height, TavLayerIndex,
                                                             const TavUUID& screen) override {
    journal_.Add("image made " + ShortScreen(screen) + " " + std::to_string(width) + "x" + std::to_string(height));
    auto image = std::make_unique<JournalImage>(width, height, screen);
    images.push_back(image.get());
    return image;
  }
  std::unique_ptr<rendering::ITestPattern> CreateTestPattern(
      const TavUUID& screen, const bh::data::TestPatternRenderSettings& settings) override {
    rendering::TavScreenInfo info;
    if (!inner_.FindScreenInfo(screen, "", &info)) return nullptr;
    journal_.Add("pattern made " + ShortScreen(screen) + " audio " + (settings.enable_audio() ? "1" : "0") +
                 " outputs " + std::to_string(settings.outputs_size()));
    auto pattern = std::make_unique<JournalPattern>(journal_, info, settings);
    patterns.push_back(pattern.get());
    return pattern;
  }
  // The outputs listed for the screen; false for a screen without a list.
  bool EnumerateScreenOutputs(const rendering::TavScreenInfo& info, const rendering::OutputFunction& function) override {
    auto found = outputs.find(uuid::ToString(info.uuid));
    if (found == outputs.end()) return false;
    for (const auto& output : found->second) function(output.name, output.rect, output.frameRate);
    return true;
  }
  TavResult StartOutputRecording(const bh::data::RecordRequest& request, int32_t* out,
                                 rendering::IURLResolver* resolver, const rendering::StartStopFunction& callback) override {
    return startRecording ? startRecording(request, out, resolver, callback)
                          : inner_.StartOutputRecording(request, out, resolver, callback);
  }
  void StopAllOutputRecordings(const rendering::StartStopFunction& callback) override {
    if (stopRecordings)
      stopRecordings(callback);
    else
      inner_.StopAllOutputRecordings(callback);
  }
  bool IsOutputRecording() override { return recording; }
  double GetCurrentRenderTime() override { return inner_.GetCurrentRenderTime(); }

  std::unique_ptr<rendering::IMedia> CreateMedia(const bh::data::Media& media, TavLayerIndex kind, bool flag) override {
    return inner_.CreateMedia(media, kind, flag);
  }
  std::shared_ptr<rendering::ISlide> CreateSecondarySlide(rendering::ISlide* primary, TavLayerIndex kind,
                                                          const TavUUID* screen, const char* name) override {
    return inner_.CreateSecondarySlide(primary, kind, screen, name);
  }
  std::shared_ptr<rendering::ISlide> CreateSlide(const bh::data::Slide& slide, TavLayerIndex kind, const TavUUID* screen,
                                                 const char* name) override {
    return inner_.CreateSlide(slide, kind, screen, name);
  }
  void CreateSlideElements(rendering::ISlide* slide, const bh::data::Slide& message,
                           const rendering::SlideTextElementInfo& text, const bh::data::Presentation* presentation,
                           const tav::DataLinkContext* context) override {
    inner_.CreateSlideElements(slide, message, text, presentation, context);
  }
  int32_t GetScreenCount() override { return inner_.GetScreenCount(); }
  int32_t GetStageScreenCount() override { return inner_.GetStageScreenCount(); }
  bool FindScreenInfo(const TavUUID& id, const std::string& name, rendering::TavScreenInfo* info) override {
    return inner_.FindScreenInfo(id, name, info);
  }
  bool ScreenInfoFromScreen(const bh::data::TavimoScreen& screen, rendering::TavScreenInfo* info) override {
    return inner_.ScreenInfoFromScreen(screen, info);
  }
  bool GetScreenInfo(int32_t index, rendering::TavScreenInfo* info) override { return inner_.GetScreenInfo(index, info); }
  bh::data::ClearGroupsDocument_ClearGroup FindClearGroup(const TavUUID& id, const std::string& name) override {
    return inner_.FindClearGroup(id, name);
  }

  std::map<std::string, std::vector<JournalOutput>> outputs;  // by screen UUID text
  std::vector<JournalPattern*> patterns;                      // as made; owned by their resources
  std::vector<JournalImage*> images;
  std::function<TavResult(const bh::data::RecordRequest&, int32_t*, rendering::IURLResolver*,
                          const rendering::StartStopFunction&)>
      startRecording;
  std::function<void(const rendering::StartStopFunction&)> stopRecordings;
  bool recording = false;

 private:
  FakeRenderFactory& inner_;
  Journal& journal_;
};

class PatternRenderer final : public rendering::IRenderer, public rendering::IRenderAccess {
 public:
  PatternRenderer(FakeRenderer& inner, Journal& journal) : inner_(inner), journal_(journal) {}

  void TriggerClientImage(rendering::IClientImage* image, rendering::IClientImage*) override {
    journal_.Add("image on " + (image ? ShortScreen(image->GetUUID()) : std::string("-")));
  }
  void TriggerTestPattern(rendering::ITestPattern* pattern, rendering::ITestPattern* previous) override {
    journal_.Add("pattern on " + (pattern ? ShortScreen(pattern->GetScreenUUID()) : std::string("-")) + " over " +
                 (previous ? ShortScreen(previous->GetScreenUUID()) : std::string("-")));
  }
  void ClearTestPattern(rendering::ITestPattern* pattern) override {
    journal_.Add("pattern clear " + (pattern ? ShortScreen(pattern->GetScreenUUID()) : std::string("-")));
  }
  void ShowScreenIdentification(uint32_t flags) override { journal_.Add("identify on " + std::to_string(flags)); }
  void HideScreenIdentification(uint32_t flags) override { journal_.Add("identify off " + std::to_string(flags)); }

  int32_t BeginRenderGroup(double time) override { return inner_.BeginRenderGroup(time); }
  void EndRenderGroup() override { inner_.EndRenderGroup(); }
  void ApplyWorkspace(const bh::data::TavimoWorkspace& workspace) override { inner_.ApplyWorkspace(workspace); }
  void SetOutputDelay(const std::string& output, int32_t delay) override { inner_.SetOutputDelay(output, delay); }
  void TriggerMedia(std::shared_ptr<rendering::IMedia> media, const std::optional<zeTransition>& transition,
                    const std::vector<zeEffect>& effects, rendering::IMedia* previous, bool flag, double delay) override {
    inner_.TriggerMedia(std::move(media), transition, effects, previous, flag, delay);
  }
  void TriggerSlide(rendering::ISlide* slide, const std::optional<zeTransition>& transition, rendering::ISlide* previous,
                    const zeCOLOR* background, bool clear) override {
    inner_.TriggerSlide(slide, transition, previous, background, clear);
  }
  bool TriggerBuild(rendering::ISlide* slide, int32_t build, int32_t* current) override {
    return inner_.TriggerBuild(slide, build, current);
  }
  void ReleaseMedia(rendering::IMedia* media) override { inner_.ReleaseMedia(media); }
  void ClearMedia(rendering::IMedia* media) override { inner_.ClearMedia(media); }
  void ClearSlide(rendering::ISlide* slide, const std::optional<zeTransition>& transition) override {
    inner_.ClearSlide(slide, transition);
  }
  void ClearLayer(TavLayerIndex kind) override { inner_.ClearLayer(kind); }
  void ClearAllLayersExcept(TavLayerIndex keep) override { inner_.ClearAllLayersExcept(keep); }
  TavResult ControlTransport(TavLayerIndex kind, const bh::data::ControlTransport& command) override {
    return inner_.ControlTransport(kind, command);
  }
  void SetAudienceLook(const bh::data::TavAudienceLook* look) override { inner_.SetAudienceLook(look); }
  void AssignScreenSlide(int32_t layer, const TavUUID& screen, zeCOLOR background, rendering::ISlide* slide) override {
    inner_.AssignScreenSlide(layer, screen, background, slide);
  }
  zeCOLOR GetSlideBackgroundColor(rendering::ISlide* slide) override { return inner_.GetSlideBackgroundColor(slide); }
  void GroupBegin() override { inner_.GroupBegin(); }
  void GroupEnd() override { inner_.GroupEnd(); }
  rendering::VideoInputInfo GetVideoInputInfo(int32_t input) override { return inner_.GetVideoInputInfo(input); }
  TavResult GetMediaMetadata(const void* request, int32_t length, void* user, TavMediaMetadataFunction callback,
                             bool flag) override {
    return inner_.GetMediaMetadata(request, length, user, callback, flag);
  }
  std::optional<TavUUID> GetScreenTarget(const TavUUID& screen, const char* name, zeTarget* target) override {
    return inner_.GetScreenTarget(screen, name, target);
  }
  void SendAirplayData(const void* data, uint64_t length) override { inner_.SendAirplayData(data, length); }

 private:
  FakeRenderer& inner_;
  Journal& journal_;
};

}  // namespace tav::test
