#pragma once
// The faces of the render engine controller that the rest of the core looks up in the interface
// registry, and the render objects they carry. Slot order matters to nobody but readers; keep
// additions at the end of a face.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tavcore/TavCoreTypes.h"
#include "tavcore/TavExportTypes.h"
#include "tavcore/rendering/LayerKinds.h"
#include "zeapi/public/zeCOLOR.h"
#include "zeapi/public/zeClockTypes.h"
#include "zeapi/public/zeFXTypes.h"

namespace bh::data {
class ClearGroupsDocument_ClearGroup;
class ControlTransport;
class Media;
class Presentation;
class RecordRequest;
class Slide;
class TavAudienceLook;
class TavimoScreen;
class TavimoWorkspace;
class TestPatternRenderSettings;
}  // namespace bh::data

class IBHRender;
class zeTexObj;
struct zeTarget;

namespace tav {
struct DataLinkContext;
}
namespace tav::triggering {
class IClientChannel;
}

namespace rendering {

class IURLResolver;
class ISlideElement;
class RenderEngineController;

// A screen as the queries report it.
struct TavScreenInfo {
  TavUUID uuid{};
  std::string name;
  int32_t width = 0;
  int32_t height = 0;
  int32_t type = 0;  // 1 audience, 2 stage
};

struct TavRect {
  float x = 0, y = 0, width = 0, height = 0;
};

// What the engine reports of one video input slot (16 bytes, as the engine returns it).
struct VideoInputInfo {
  int32_t width = 0;
  int32_t height = 0;
  float frameRate = 0.0f;
  int32_t numAudioChannels = 0;
};

// A capture's start or stop, as recording reports it.
struct StartStopData {
  int32_t kind = 0;  // kResiStream: a Resi stream
  bool started = false;
  std::string folder;  // UTF-8
  std::string first, second, third;
};
using StartStopFunction = std::function<void(const StartStopData&)>;
inline constexpr int32_t kResiStream = 2;

struct SlideTextLayers;

// The UUIDs of the text elements of a slide that the host lays out itself.
struct SlideTextElementInfo {
  std::vector<TavUUID> textElements;
  // Per element, the text layers the host draws (SlideElements.h); none when absent.
  std::shared_ptr<const SlideTextLayers> layers;
};

// Told about each engine object an element makes while its slide's engine object is built.
using ElementObjectCallback = std::function<void(ISlideElement& element, zeTexObj* object)>;

using OutputFunction = std::function<void(const std::string& output, const TavRect& rect, double frameRate)>;

// Everything that goes on an engine layer.
class ITriggerable {
 public:
  virtual TavLayerIndex GetLayer() const = 0;
  virtual ~ITriggerable() = default;
};

class ISlide : public ITriggerable {
 public:
  virtual const TavUUID& GetUUID() const = 0;
  virtual const TavUUID& GetScreenUUID() const = 0;
  virtual const std::string& GetScreenName() const = 0;
  virtual void SetScreen(const TavUUID* uuid, const char* name) = 0;
  virtual size_t GetElementCount() const = 0;
  virtual void CreateElements(RenderEngineController* controller, const bh::data::Slide& slide,
                              const SlideTextElementInfo& textElements, const bh::data::Presentation* presentation,
                              const tav::DataLinkContext* context) = 0;
  virtual const float* GetSize() const = 0;  // width, height
  virtual bool CreateEngineObject(const ElementObjectCallback& callback) = 0;
  virtual void Trigger(const std::optional<zeTransition>& transition, int32_t objectIndex, int32_t engineLayer,
                       double renderTime, const zeCOLOR* background, bool clearBackground) = 0;
  virtual int32_t GoToBuild(int32_t step, double renderTime) = 0;
  virtual std::shared_ptr<ISlideElement> FindElement(const TavUUID& uuid) const = 0;
  virtual void PublishUpdate() = 0;
  virtual bool HasBuilds() const = 0;
  virtual int32_t GetCurrentBuild() const = 0;
  virtual int32_t GetBuildCount() const = 0;
  virtual void SetBuildCount(int32_t count) = 0;
  virtual void ShiftBuildTimes(double seconds) = 0;
  virtual double GetBuildStepDuration(int32_t step) const = 0;
  virtual bool UsesVideoInput(int32_t input) const = 0;
  virtual void SetBackgroundColor(const zeCOLOR* color, bool clear) = 0;
  virtual bool DrawsBackground() const = 0;
  virtual zeCOLOR GetBackgroundColor() const = 0;
  virtual zeTexObj* GetEngineObject() const = 0;
  virtual int32_t GetObjectIndex() const = 0;
  virtual const bh::data::Slide& GetSlideData() const = 0;
};

class ITestPattern : public ITriggerable {
 public:
  virtual void Preroll() = 0;
  virtual void Trigger(int32_t objectIndex, int32_t engineLayer, double renderTime) = 0;
  virtual int32_t GetObjectIndex() const = 0;
  virtual const std::string& GetScreenName() const = 0;
  virtual const TavUUID& GetScreenUUID() const = 0;
  virtual void UpdateSettings(const bh::data::TestPatternRenderSettings& settings) = 0;
};

// A picture the host sends into a layer: made empty, filled through its pixel buffer, triggered.
class IClientImage : public ITriggerable {
 public:
  // Writes the pixels of the locked buffer: (width, height, pixels of width x 4 bytes a row).
  using PixelWriter = std::function<void(int, int, void*)>;
  virtual uint16_t GetWidth() const = 0;
  virtual uint16_t GetHeight() const = 0;
  virtual int32_t GetRowBytes() const = 0;
  virtual bool Preroll() = 0;  // false when it already has its object or none could be made
  virtual void LockImageBuffer(const PixelWriter& write) = 0;
  virtual const TavUUID& GetUUID() const = 0;
  virtual int32_t GetObjectIndex() const = 0;  // -1 until triggered
  virtual zeTexObj* GetEngineObject() const = 0;
  virtual void Trigger(int32_t engineLayer, int32_t objectIndex, double renderTime) = 0;
};

struct TavTransportStatus;
class IMediaVideo;
class IMediaVideoInput;

// Media on a layer: made by the factory, prerolled, triggered through the renderer, then let go.
class IMedia : public ITriggerable {
 public:
  virtual const TavUUID& GetUUID() const = 0;
  virtual bool IsFinished() const = 0;
  virtual bool IsTimeBased() const = 0;
  virtual double GetDuration() const = 0;
  virtual bool IsLooping() const = 0;
  virtual bool IsRepeating() const = 0;
  virtual void GetTransportStatus(TavTransportStatus& status) const = 0;
  virtual void ResetPlaybackBehavior() = 0;
  virtual bool Preroll(IURLResolver* resolver, double startPosition) = 0;
  virtual bool IsStill() const = 0;
  virtual bool IsVideo() const = 0;
  virtual bool IsVideoInput() const = 0;
  virtual bool IsTriggered() const = 0;
  virtual int32_t GetLiveVideoIndex() const = 0;  // -1 for media that is no video input
  virtual bool HasAudio() const = 0;
  virtual void UpdateEffects(const std::vector<zeEffect>& effects, float duration, bool apply) = 0;
  virtual const std::vector<zeEffect>& GetEffects() const = 0;
  virtual bool HasSameTriggerProperties(const std::shared_ptr<IMedia>& other, bool ignoreEndBehavior) const = 0;
  // The controller stops following the media.
  virtual void Detach() = 0;
  virtual IMediaVideo* AsMediaVideo() = 0;
  virtual IMediaVideoInput* AsMediaVideoInput() = 0;
  virtual void SetConsideredForegroundForAudioInput(bool foreground) = 0;
  virtual void Trigger(const std::optional<zeTransition>& transition, const std::vector<zeEffect>& effects,
                       int32_t engineLayer, int32_t layerSlot, double triggerTime, double delay, bool autoPlay) = 0;
  virtual void ReleaseUntriggered() = 0;
  virtual bool IsForegroundAudioVideo() const = 0;
  // True while this media plays on: a retrigger keeps it and lets the new one go.
  virtual bool TakeOver() const { return IsTriggered() && !IsFinished(); }
  virtual zeTexObj* GetEngineObject() const = 0;
  virtual int32_t GetObjectIndex() const = 0;  // -1 until triggered
};

inline constexpr size_t kTransportStatusSize = 1088;

class IRenderFactory {
 public:
  using StartStopCallbackData = StartStopData;

  virtual std::unique_ptr<IClientImage> CreateClientImage(int32_t width, int32_t height, TavLayerIndex kind,
                                                          const TavUUID& screen) = 0;
  virtual std::unique_ptr<IMedia> CreateMedia(const bh::data::Media& media, TavLayerIndex kind, bool flag) = 0;
  virtual std::shared_ptr<ISlide> CreateSecondarySlide(ISlide* primary, TavLayerIndex kind, const TavUUID* screen,
                                                       const char* screenName) = 0;
  virtual std::shared_ptr<ISlide> CreateSlide(const bh::data::Slide& slide, TavLayerIndex kind,
                                              const TavUUID* screen, const char* screenName) = 0;
  virtual std::unique_ptr<ITestPattern> CreateTestPattern(const TavUUID& screen,
                                                          const bh::data::TestPatternRenderSettings& settings) = 0;
  virtual void CreateSlideElements(ISlide* slide, const bh::data::Slide& message,
                                   const SlideTextElementInfo& textElements,
                                   const bh::data::Presentation* presentation,
                                   const tav::DataLinkContext* context) = 0;
  virtual int32_t GetScreenCount() = 0;
  virtual int32_t GetStageScreenCount() = 0;
  virtual bool FindScreenInfo(const TavUUID& uuid, const std::string& name, TavScreenInfo* info) = 0;
  virtual bool ScreenInfoFromScreen(const bh::data::TavimoScreen& screen, TavScreenInfo* info) = 0;
  virtual bool GetScreenInfo(int32_t index, TavScreenInfo* info) = 0;
  virtual bool EnumerateScreenOutputs(const TavScreenInfo& info, const OutputFunction& function) = 0;
  virtual bh::data::ClearGroupsDocument_ClearGroup FindClearGroup(const TavUUID& uuid, const std::string& name) = 0;
  virtual TavResult StartOutputRecording(const bh::data::RecordRequest& request, int32_t* out, IURLResolver* resolver,
                                         const StartStopFunction& callback) = 0;
  virtual void StopAllOutputRecordings(const StartStopFunction& callback) = 0;
  virtual bool IsOutputRecording() = 0;
  virtual double GetCurrentRenderTime() = 0;  // seconds of engine render time
  virtual ~IRenderFactory() = default;
};

// Engine changes made between BeginRenderGroup and EndRenderGroup carry one render time; both
// calls on one thread.
class IRenderAccess {
 public:
  virtual int32_t BeginRenderGroup(double renderTime) = 0;
  virtual void EndRenderGroup() = 0;
  virtual ~IRenderAccess() = default;
};

// Holds a render group for a scope.
class RenderGroup {
 public:
  RenderGroup(IRenderAccess& access, double renderTime = 0.0) : access_(access) { access_.BeginRenderGroup(renderTime); }
  ~RenderGroup() { access_.EndRenderGroup(); }
  RenderGroup(const RenderGroup&) = delete;
  RenderGroup& operator=(const RenderGroup&) = delete;

 private:
  IRenderAccess& access_;
};

class IRenderer {
 public:
  virtual void ApplyWorkspace(const bh::data::TavimoWorkspace& workspace) = 0;
  // Whether ApplyWorkspace would refuse the workspace whole and keep the one installed (a size past the
  // engine's device); the refusal is logged with its reason. A renderer without a device refuses none.
  virtual bool RefusesWorkspace(const bh::data::TavimoWorkspace& workspace) {
    (void)workspace;
    return false;
  }
  virtual void SetOutputDelay(const std::string& output, int32_t delay) = 0;
  virtual void TriggerClientImage(IClientImage* image, IClientImage* previous) = 0;
  virtual void TriggerMedia(std::shared_ptr<IMedia> media, const std::optional<zeTransition>& transition,
                            const std::vector<zeEffect>& effects, IMedia* previous, bool flag, double delay) = 0;
  virtual void TriggerSlide(ISlide* slide, const std::optional<zeTransition>& transition, ISlide* previous,
                            const zeCOLOR* background, bool clearBackground) = 0;
  virtual void TriggerTestPattern(ITestPattern* pattern, ITestPattern* previous) = 0;
  virtual bool TriggerBuild(ISlide* slide, int32_t build, int32_t* current) = 0;
  virtual void ReleaseMedia(IMedia* media) = 0;
  virtual void ClearMedia(IMedia* media) = 0;
  virtual void ClearSlide(ISlide* slide, const std::optional<zeTransition>& transition) = 0;
  virtual void ClearTestPattern(ITestPattern* pattern) = 0;
  virtual void ClearLayer(TavLayerIndex kind) = 0;
  virtual void ClearAllLayersExcept(TavLayerIndex keep) = 0;
  virtual TavResult ControlTransport(TavLayerIndex kind, const bh::data::ControlTransport& command) = 0;
  virtual void SetAudienceLook(const bh::data::TavAudienceLook* look) = 0;
  // The screen shows the slide of the layer; the render engine controller gives this no effect.
  virtual void AssignScreenSlide(int32_t layer, const TavUUID& screen, zeCOLOR background, ISlide* slide) {
    (void)layer, (void)screen, (void)background, (void)slide;
  }
  virtual zeCOLOR GetSlideBackgroundColor(ISlide* slide) = 0;
  virtual void GroupBegin() = 0;
  virtual void GroupEnd() = 0;
  virtual void ShowScreenIdentification(uint32_t flags) = 0;
  virtual void HideScreenIdentification(uint32_t flags) = 0;
  virtual VideoInputInfo GetVideoInputInfo(int32_t input) = 0;
  virtual TavResult GetMediaMetadata(const void* request, int32_t length, void* user,
                                     TavMediaMetadataFunction callback, bool flag) = 0;
  // The screen whose target was copied into target, if any.
  virtual std::optional<TavUUID> GetScreenTarget(const TavUUID& screen, const char* name, zeTarget* target) = 0;
  virtual void SendAirplayData(const void* data, uint64_t length) = 0;
  virtual ~IRenderer() = default;
};

class IRenderTimecode {
 public:
  virtual ~IRenderTimecode() = default;
  virtual TavResult CreateTimecodeCapture(const char* input, int32_t channel, float a, double b) = 0;
  virtual TavResult DestroyTimecodeCapture() = 0;
  virtual TavResult GetTimecodeTime(double* time, int32_t* value) = 0;
  virtual TavResult EnableTimecodeMonitor(bool enable) = 0;
};

class IRenderTransport {
 public:
  virtual ~IRenderTransport() = default;
  virtual TavResult ControlTransport(TavLayerIndex kind, const bh::data::ControlTransport& command) = 0;
};

}  // namespace rendering
