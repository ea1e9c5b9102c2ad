#pragma once
// The render engine controller's faces played by recorders: slides and elements made from the
// slide message, and a journal of what reached the renderer and the render access, in order.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "clearGroups.pb.h"
#include "slide.pb.h"
#include "tavAudienceLook.pb.h"
#include "tavcore/rendering/RenderInterfaces.h"
#include "tavcore/rendering/SlideElement.h"
#include "tavcore/runtime/Uuid.h"
#include "tavscreen.pb.h"

namespace tav::test {

// Lines in call order, from any thread.
class Journal {
 public:
  void Add(std::string line) {
    {
      std::lock_guard lock(mutex_);
      lines_.push_back(std::move(line));
    }
    added_.notify_all();
  }
  // Until `count` lines begin with the prefix; the bound only guards against a hang.
  bool WaitFor(const std::string& prefix, size_t count, std::chrono::seconds bound = std::chrono::seconds(60)) {
    std::unique_lock lock(mutex_);
    return added_.wait_for(lock, bound, [&] { return CountLocked(prefix) >= count; });
  }
  std::vector<std::string> Lines() const {
    std::lock_guard lock(mutex_);
    return lines_;
  }
  size_t Count(const std::string& prefix) const {
    std::lock_guard lock(mutex_);
    return CountLocked(prefix);
  }
  void Clear() {
    std::lock_guard lock(mutex_);
    lines_.clear();
  }

 private:
  size_t CountLocked(const std::string& prefix) const {
    size_t n = 0;
    for (const auto& line : lines_) n += line.rfind(prefix, 0) == 0;
    return n;
  }

  mutable std::mutex mutex_;
  std::condition_variable added_;
  std::vector<std::string> lines_;
};

// A gate a redraw waits at until the test opens it (bounded, so a fault cannot hang the test).
class Gate {
 public:
  void Close() {
    std::lock_guard lock(mutex_);
    open_ = false;
  }
  void Open() {
    {
      std::lock_guard lock(mutex_);
      open_ = true;
    }
    changed_.notify_all();
  }
  void Pass() {
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, std::chrono::seconds(5), [&] { return open_; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool open_ = true;
};

class FakeElement : public rendering::ISlideElement {
 public:
  FakeElement(const TavUUID& id, const TavUUID& owner, Journal& journal, bool layered = false)
      : id_(id), owner_(owner), journal_(journal), layered_(layered) {}

  const TavUUID* GetUUID() const override { return &id_; }
  TavUUID GetOwnerUUID() const override { return owner_; }
  bool IsLayered() const override { return layered_; }
  uint32_t LayerCount(rendering::TavSlideElementLayer layer) const override {
    return layered_ && layer >= 1 && layer <= 6 ? 1u : 0u;
  }
  bool CreateLayer(rendering::TavSlideElementLayer layer, int32_t item, rendering::TavPoint,
                              rendering::TavIntSize, std::vector<int32_t>&) override {
    journal_.Add("initial " + Name() + " " + std::to_string(layer) + " " + std::to_string(item));
    return refusesInitial == false;
  }
  bool UpdateLayerPosition(rendering::TavSlideElementLayer layer, int32_t item, rendering::TavPoint,
                           rendering::TavIntSize) override {
    if (redraw) redraw->Pass();
    journal_.Add("render " + Name() + " " + std::to_string(layer) + " " + std::to_string(item));
    return true;
  }
  void CopyLayerPixels(rendering::TavSlideElementLayer, int32_t, rendering::TavPoint, rendering::TavIntSize,
                           int32_t, bool, const rendering::PixelsFunction& pixels) override {
    pixels(drawn.width, drawn.height, drawnPixels);
  }
  void SetLayerOpacity(rendering::TavSlideElementLayer, int32_t, float) override {}
  std::optional<bool> HasVisibleText(const TavUUID&, const std::string&) override { return std::nullopt; }
  void NotifyTriggered() override { journal_.Add("announce " + Name()); }
  void ForgetLayerObjects() override { journal_.Add("release " + Name()); }
  void RegisterLiveVideoInputs(std::set<int32_t>&) override {}

  std::string Name() const { return uuid::ToString(id_).substr(0, 8); }

  bool refusesInitial = false;
  Gate* redraw = nullptr;
  rendering::TavIntSize drawn{2, 1};
  const void* drawnPixels = "\x01\x02\x03\x04\x05\x06\x07\x08";

 private:
  TavUUID id_;
  TavUUID owner_;
  Journal& journal_;
  bool layered_;
};

class FakeSlide final : public rendering::ISlide {
 public:
  FakeSlide(const bh::data::Slide& slide, TavLayerIndex layer, Journal& journal) : layer_(layer), journal_(journal) {
    (void)uuid::FromMessage(slide.uuid(), &id_);
  }
  TavLayerIndex GetLayer() const override { return layer_; }
  const TavUUID& GetUUID() const override { return id_; }
  const TavUUID& GetScreenUUID() const override { return screen_; }
  const std::string& GetScreenName() const override { return screenName_; }
  void SetScreen(const TavUUID*, const char*) override {}
  size_t GetElementCount() const override { return elements.size(); }
  void CreateElements(rendering::RenderEngineController*, const bh::data::Slide&,
                      const rendering::SlideTextElementInfo&, const bh::data::Presentation*,
                      const tav::DataLinkContext*) override {}
  const float* GetSize() const override { return size_; }
  bool CreateEngineObject(const rendering::ElementObjectCallback&) override {
    journal_.Add("engine object");
    return engineObject;
  }
  void Trigger(const std::optional<zeTransition>&, int32_t, int32_t, double, const zeCOLOR*, bool) override {}
  int32_t GoToBuild(int32_t step, double) override { return currentBuild = step; }
  std::shared_ptr<rendering::ISlideElement> FindElement(const TavUUID& uuid) const override {
    auto found = elements.find(uuid::ToString(uuid));
    return found == elements.end() ? nullptr : found->second;
  }
  void PublishUpdate() override { journal_.Add("publish"); }
  bool HasBuilds() const override { return buildCount > 0; }
  int32_t GetCurrentBuild() const override { return currentBuild; }
  // As a render slide: the count set is a minimum beside the slide's own builds.
  int32_t GetBuildCount() const override { return std::max(buildCount, minimumBuildCount); }
  void SetBuildCount(int32_t count) override { minimumBuildCount = count; }
  void ShiftBuildTimes(double) override {}
  double GetBuildStepDuration(int32_t step) const override {
    return step >= 0 && static_cast<size_t>(step) < buildSteps.size() ? buildSteps[static_cast<size_t>(step)] : 0;
  }
  bool UsesVideoInput(int32_t input) const override { return videoInputs.contains(input); }
  void SetBackgroundColor(const zeCOLOR*, bool) override {}
  bool DrawsBackground() const override { return false; }
  zeCOLOR GetBackgroundColor() const override { return {}; }
  zeTexObj* GetEngineObject() const override { return nullptr; }
  int32_t GetObjectIndex() const override { return 0; }
  const bh::data::Slide& GetSlideData() const override { return data_; }

  std::map<std::string, std::shared_ptr<FakeElement>> elements;  // by UUID text
  bool engineObject = true;
  int32_t buildCount = 0;
  int32_t minimumBuildCount = 0;
  int32_t currentBuild = 0;
  std::vector<double> buildSteps;  // seconds each build step takes
  std::set<int32_t> videoInputs;   // the live video inputs its elements show

 private:
  TavLayerIndex layer_;
  Journal& journal_;
  TavUUID id_{};
  TavUUID screen_{};
  std::string screenName_ = "Audience";
  float size_[2] = {1920, 1080};
  bh::data::Slide data_;
};

// Makes a FakeSlide with an element for every element of the message, except the UUIDs in unknown.
class FakeRenderFactory final : public rendering::IRenderFactory {
 public:
  explicit FakeRenderFactory(Journal& journal) : journal_(journal) {}

  std::unique_ptr<rendering::IClientImage> CreateClientImage(int32_t, int32_t, TavLayerIndex,
                                                             const TavUUID&) override {
    return nullptr;
  }
  // Makes no media; a test may look at what was asked for.
  std::unique_ptr<rendering::IMedia> CreateMedia(const bh::data::Media& media, TavLayerIndex, bool) override {
    if (mediaAsked) mediaAsked(media);
    return nullptr;
  }
  std::function<void(const bh::data::Media&)> mediaAsked;
  // A copy without elements, drawn on the screen.
  std::shared_ptr<rendering::ISlide> CreateSecondarySlide(rendering::ISlide* primary, TavLayerIndex layer,
                                                          const TavUUID* screen, const char*) override {
    if (refuses || !primary) return nullptr;
    slideScreens.push_back(screen ? *screen : uuid::Null());
    bh::data::Slide data;
    *data.mutable_uuid() = uuid::ToMessage(primary->GetUUID());
    auto made = std::make_shared<FakeSlide>(data, layer, journal_);
    slides.push_back(made);
    return made;
  }
  std::shared_ptr<rendering::ISlide> CreateSlide(const bh::data::Slide& slide, TavLayerIndex layer,
                                                 const TavUUID* screen, const char*) override {
    if (refuses) return nullptr;
    slideScreens.push_back(screen ? *screen : uuid::Null());
    auto made = std::make_shared<FakeSlide>(slide, layer, journal_);
    TavUUID owner{};
    (void)uuid::FromMessage(slide.uuid(), &owner);
    for (const auto& element : slide.elements()) {
      const std::string text = element.element().uuid().string();
      if (unknown.count(text)) continue;
      TavUUID id{};
      (void)uuid::FromString(text, &id);
      made->elements[uuid::ToString(id)] = std::make_shared<FakeElement>(id, owner, journal_, layered);
    }
    made->buildCount = buildCount;
    made->buildSteps = buildSteps;
    made->videoInputs = slideVideoInputs;
    slides.push_back(made);
    return made;
  }
  std::unique_ptr<rendering::ITestPattern> CreateTestPattern(const TavUUID&,
                                                             const bh::data::TestPatternRenderSettings&) override {
    return nullptr;
  }
  // Adds the elements the slide does not have yet; journals the elements the host lays out.
  void CreateSlideElements(rendering::ISlide* slide, const bh::data::Slide& message,
                           const rendering::SlideTextElementInfo& text, const bh::data::Presentation*,
                           const tav::DataLinkContext*) override {
    auto* fake = dynamic_cast<FakeSlide*>(slide);
    if (!fake) return;
    for (const auto& element : message.elements()) {
      TavUUID id{};
      if (!uuid::FromMessage(element.element().uuid(), &id) || unknown.count(element.element().uuid().string()) ||
          fake->elements.count(uuid::ToString(id)))
        continue;
      fake->elements[uuid::ToString(id)] = std::make_shared<FakeElement>(id, fake->GetUUID(), journal_, layered);
    }
    for (const auto& id : text.textElements) journal_.Add("host lays out " + uuid::ToString(id).substr(0, 8));
  }
  int32_t GetScreenCount() override { return static_cast<int32_t>(screens.size()); }
  int32_t GetStageScreenCount() override { return 0; }
  bool FindScreenInfo(const TavUUID& id, const std::string&, rendering::TavScreenInfo* info) override {
    for (const auto& screen : screens) {
      if (screen.uuid != id) continue;
      *info = screen;
      return true;
    }
    return false;
  }
  std::vector<rendering::TavScreenInfo> screens;
  // The render identity of each slide made, nil for none.
  std::vector<TavUUID> slideScreens;
  bool ScreenInfoFromScreen(const bh::data::TavimoScreen& screen, rendering::TavScreenInfo* info) override {
    TavUUID id{};
    return uuid::FromMessage(screen.uuid(), &id) && FindScreenInfo(id, screen.name(), info);
  }
  bool GetScreenInfo(int32_t index, rendering::TavScreenInfo* info) override {
    if (index < 0 || index >= GetScreenCount()) return false;
    *info = screens[static_cast<size_t>(index)];
    return true;
  }
  bool EnumerateScreenOutputs(const rendering::TavScreenInfo&, const rendering::OutputFunction&) override {
    return false;
  }
  // By UUID, else by name, as the controller finds them.
  bh::data::ClearGroupsDocument_ClearGroup FindClearGroup(const TavUUID& id, const std::string& name) override {
    for (const auto& group : clearGroups)
      if (uuid::Equals(group.uuid(), uuid::ToMessage(id))) return group;
    for (const auto& group : clearGroups)
      if (group.name() == name) return group;
    return {};
  }
  std::vector<bh::data::ClearGroupsDocument_ClearGroup> clearGroups;
  TavResult StartOutputRecording(const bh::data::RecordRequest&, int32_t*, rendering::IURLResolver*,
                                 const rendering::StartStopFunction&) override {
    return 0;
  }
  void StopAllOutputRecordings(const rendering::StartStopFunction&) override { ++stopAllRecordings; }
  bool IsOutputRecording() override { return false; }
  double GetCurrentRenderTime() override { return 0; }

  std::atomic<int> stopAllRecordings{0};

  std::set<std::string> unknown;
  bool refuses = false;
  bool layered = false;
  int32_t buildCount = 0;
  std::vector<double> buildSteps;
  std::set<int32_t> slideVideoInputs;  // given to the slides it makes
  std::vector<std::shared_ptr<FakeSlide>> slides;

 private:
  Journal& journal_;
};

// Renderer and render access in one journal: "group <time>", "trigger <layer> after <previous layer or ->",
// "build <index>", "end group".
class FakeRenderer final : public rendering::IRenderer, public rendering::IRenderAccess {
 public:
  explicit FakeRenderer(Journal& journal) : journal_(journal) {}

  int32_t BeginRenderGroup(double renderTime) override {
    journal_.Add("render group " + std::to_string(renderTime));
    return ++depth_;
  }
  void EndRenderGroup() override {
    --depth_;
    journal_.Add("end render group");
  }
  void GroupBegin() override { journal_.Add("group"); }
  void GroupEnd() override { journal_.Add("end group"); }
  void TriggerSlide(rendering::ISlide* slide, const std::optional<zeTransition>& transition,
                    rendering::ISlide* previous, const zeCOLOR* background, bool) override {
    if (throwOnTrigger) throw std::runtime_error("renderer failed");
    journal_.Add("trigger " + std::to_string(slide ? slide->GetLayer() : -1) + (previous ? " over another" : "") +
                 (transition ? " with " + std::to_string(transition->duration) : "") +
                 (background ? " on " + std::to_string(background->r) + "," + std::to_string(background->g) + "," +
                                   std::to_string(background->b)
                             : ""));
  }
  bool TriggerBuild(rendering::ISlide* slide, int32_t build, int32_t* current) override {
    journal_.Add("build " + std::to_string(build));
    if (slide) slide->GoToBuild(build, 0);
    if (current) *current = build;
    return build <= acceptsBuildsUpTo;
  }
  void ApplyWorkspace(const bh::data::TavimoWorkspace&) override { settings.Add("workspace"); }
  void SetOutputDelay(const std::string&, int32_t) override {}
  void TriggerClientImage(rendering::IClientImage*, rendering::IClientImage*) override {}
  void TriggerMedia(std::shared_ptr<rendering::IMedia>, const std::optional<zeTransition>&,
                    const std::vector<zeEffect>&, rendering::IMedia*, bool, double) override {}
  void TriggerTestPattern(rendering::ITestPattern*, rendering::ITestPattern*) override {}
  void ReleaseMedia(rendering::IMedia*) override {}
  void ClearMedia(rendering::IMedia*) override {}
  void ClearSlide(rendering::ISlide* slide, const std::optional<zeTransition>&) override {
    journal_.Add("clear " + std::to_string(slide ? slide->GetLayer() : -1));
  }
  void ClearTestPattern(rendering::ITestPattern*) override {}
  void ClearLayer(TavLayerIndex) override {}
  void ClearAllLayersExcept(TavLayerIndex) override {}
  TavResult ControlTransport(TavLayerIndex, const bh::data::ControlTransport&) override { return 0; }
  void SetAudienceLook(const bh::data::TavAudienceLook* look) override {
    settings.Add("look " + (look ? look->name() : std::string("-")));
  }
  void AssignScreenSlide(int32_t layer, const TavUUID& screen, zeCOLOR, rendering::ISlide*) override {
    settings.Add("assign " + std::to_string(layer) + " " + uuid::ToString(screen).substr(0, 8));
  }
  zeCOLOR GetSlideBackgroundColor(rendering::ISlide*) override { return {}; }
  void ShowScreenIdentification(uint32_t) override {}
  void HideScreenIdentification(uint32_t) override {}
  rendering::VideoInputInfo GetVideoInputInfo(int32_t) override { return {}; }
  TavResult GetMediaMetadata(const void*, int32_t, void*, TavMediaMetadataFunction, bool) override { return 0; }
  std::optional<TavUUID> GetScreenTarget(const TavUUID&, const char*, zeTarget*) override { return std::nullopt; }
  void SendAirplayData(const void* data, uint64_t length) override {
    journal_.Add("airplay " + std::string(static_cast<const char*>(data), length));
  }

  bool throwOnTrigger = false;
  int32_t acceptsBuildsUpTo = 1000;
  // Display settings, looks and screen assignments, in their own journal: "workspace",
  // "look <name>", "assign <layer> <screen>".
  Journal settings;
  int Depth() const { return depth_; }

 private:
  Journal& journal_;
  int depth_ = 0;
};

}  // namespace tav::test
