// Construction, start-up, the frame operations and the ways down.
#include "zeapi/facade/zeBHRender.h"
#include "zeapi/devices/ndi/zeNDIHelper.h"
#include "zeapi/devices/zeDeviceModules.h"

#include <malloc.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <unordered_set>


extern "C" {
#include <libavutil/avutil.h>
}

#include "platform/display/Display.h"
#include "platform/exit/ExitStop.h"
#include "zeapi/afx/zeAudioOut.h"
#include "zeapi/base/zeMessage.h"
#include "zeapi/base/zeThread.h"
#include "zeapi/clock/zeRenderClockNetworkSync.h"
#include "zeapi/facade/zeFacadeCompositor.h"
#include "zeapi/gfx/gl/zeGLContext.h"
#include "zeapi/input/zeTCCapture.h"
#include "zeapi/output/zeBaseOutput.h"
#include "zeapi/output/zeDVIOutput.h"
#include "zeapi/output/zeOutputFinder.h"
#include "zeapi/player/zeMediaPlayer.h"

namespace {

std::mutex& ExceptionLock() {
  static std::mutex lock;
  return lock;
}
void (*g_exceptionCallback)(const std::string&) = nullptr;

// Engines started and not yet destroyed. Never destroyed itself: threads left behind at exit may look.
struct LiveEngines {
  std::mutex mutex;
  std::unordered_set<zeBHRender*> engines;
};
LiveEngines& Live() {
  static auto* live = new LiveEngines;
  return *live;
}

std::atomic<void (*)()> g_exitWait{nullptr};
std::atomic<std::thread::id> g_exitingThread{};

}  // namespace

void zeSetExitWait(void (*wait)()) { g_exitWait.store(wait); }

void zeSetExceptionCallback(void (*callback)(const std::string& text)) {
  std::lock_guard lock(ExceptionLock());
  g_exceptionCallback = callback;
}

// The output finder reports to the facade through this, so the facade's own IBHRender operations of
// the same names keep their public signatures.
class zeBHRender::FinderParent : public zeOutputFinderParent {
 public:
  explicit FinderParent(zeBHRender* owner) : owner_(owner) {}
  void ConfigurationChange(int deviceType, zeBaseOutput* output, uint32_t flags) override {
    owner_->ConfigurationChange(static_cast<zeDeviceType>(deviceType), output, static_cast<zeDeviceChangeFlags>(flags));
  }
  void RenderClockSourceChange() override { owner_->RenderClockSourceChange(); }

 private:
  zeBHRender* owner_;
};

// The device monitor: hot-plug notices of the display platform are queued by its listener (on the
// plugging thread) and handled here, one at a time, as the system's device broadcasts would be.
class zeBHRender::DeviceMonitor {
 public:
  explicit DeviceMonitor(zeOutputFinder* finder) : finder_(finder) {
    token_ = tavplatform::display::Platform::Instance().Subscribe(
        [this](const tavplatform::display::Monitor& monitor, bool arrived) {
          std::lock_guard lock(mutex_);
          notices_.push_back({monitor, arrived});
          wake_.notify_one();
        });
    thread_ = std::make_unique<zeThread>(30, this, [](void* self) { static_cast<DeviceMonitor*>(self)->Run(); },
                                         "Device Monitor Thread");
  }
  ~DeviceMonitor() { Stop(); }

  // Again after it stopped: nothing.
  void Stop() {
    {
      std::lock_guard lock(mutex_);
      if (closing_) return;
      closing_ = true;
      wake_.notify_one();
    }
    tavplatform::display::Platform::Instance().Unsubscribe(token_);
    thread_->WaitForExit(30000);
  }

 private:
  void Run() {
    std::unique_lock lock(mutex_);
    for (;;) {
      wake_.wait(lock, [this] { return closing_ || !notices_.empty(); });
      if (closing_) return;
      auto [monitor, arrived] = notices_.front();
      notices_.pop_front();
      lock.unlock();
      finder_->OnMonitorChange(monitor, arrived);
      lock.lock();
    }
  }

  zeOutputFinder* finder_;
  int token_ = 0;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::pair<tavplatform::display::Monitor, bool>> notices_;
  bool closing_ = false;
  std::unique_ptr<zeThread> thread_;
};

zeBHRender::zeBHRender(const zeRenderCreateOptions& options)
    : options_(options) {
  if (!options.installPath || !*options.installPath) {
    zeMessage(kMessageTypeError, "ZE_ASSERT zeBHRender::zeBHRender(const zeRenderCreateOptions &): "
                                 "createOptions.installPath not initialized");
  } else {
    installPath_ = std::filesystem::u8path(options.installPath);
  }
  // The copy must not point into the caller's strings.
  options_.installPath = nullptr;
  options_.ndiFinder.groups = nullptr;
  options_.ndiFinder.extraIPs = nullptr;
  ndiGroups_ = options.ndiFinder.groups ? options.ndiFinder.groups : "";
  ndiExtraIPs_ = options.ndiFinder.extraIPs ? options.ndiFinder.extraIPs : "";
  renderAPI_ = static_cast<zeRenderAPIType>(options.renderAPI);
  std::printf("ffmpeg version %s\n", av_version_info());
  if (RenderAPIAfterFallback(renderAPI_) != renderAPI_) {
    zeMessage(kMessageTypeDebug, "GPU does not meet DX11 requirements. Falling back to OpenGL");
    renderAPI_ = RenderAPIAfterFallback(renderAPI_);
  }
  zeMessage(kMessageTypeDebug, "Rendering mode set to %i", static_cast<int>(renderAPI_));
  directInputIndexing_ = options.directInputIndexing;
  compositor_ = std::make_unique<Compositor>(renderAPI_, options.blendGroups,
                                                   [this] { StartOfFrameHousekeeping(); }, &liveInputs_);
  compositor_->SetAdvancedStatsMask(options.advancedStatsMask);
  compositor_->SetPlayerCommand(zefacade::RunPlayerCommand);
  // The statistics overlay counts the kept players from the render thread: it never waits.
  compositor_->SetPersistentMediaCounter([this] {
    std::unique_lock lock(persistentMediaLock_, std::try_to_lock);
    return lock ? static_cast<int>(persistentMedia_.size()) : -1;
  });
  finderParent_ = std::make_unique<FinderParent>(this);
  // The device modules' finders and hardware families are there before the first finder is made.
  zeRegisterDeviceModules();
  outputFinder_ = std::make_unique<zeOutputFinder>();
  outputFinder_->SetParent(finderParent_.get());
  outputFinder_->FindDevices();
}

zeBHRender::~zeBHRender() {
  // Ended on a host thread that draws with a context of its own: the thread has it back at the end.
  const zeGLKeepThreadContext keepThreadContext;
  {
    std::lock_guard lock(Live().mutex);
    Live().engines.erase(this);
  }
  Terminate();
  StopRenderThread();
  deviceMonitor_.reset();
  // The display outputs draw with the compositor and wait on the render clock: their threads end
  // before either goes.
  StopDisplays();
  StopStreams();
  // Render views draw the compositor's textures: they go before it.
  StopRenderViews(true);
  DeleteRetiredViews(true);
  StopInputs();
  auto slotRenderers = TakeSlotRenderers();
  for (zeBaseOutput* output : outputFinder_->TakeHardDevices()) delete output;
  outputFinder_.reset();
  compositor_.reset();
  slotRenderers.clear();
  renderClock_.reset();
  if (mainContext_) DestroyContext(mainContext_);
  // Every thread of the engine has ended: what each freed stays in its arena for the next thread
  // that is given that arena, the decoders' and the GL driver's pictures among it (six engines
  // made in turn rose to four times one). Trimming changes none of the allocator's settings.
  malloc_trim(0);
}

zeErrorCode zeBHRender::Startup() {
  // Made on a thread that draws for another engine (inside one of its frame callbacks), or on a host
  // thread that draws with a context of its own, the start-up leaves that thread's binding as it found it.
  const zeGLKeepThreadContext keepThreadContext;
  ndiFind_ = std::make_shared<zeNDIHelper::FindInstance>();
  ndiFind_->SetFindSettings(options_.ndiFinder.showLocalSources, options_.ndiFinder.groups, options_.ndiFinder.extraIPs);
  mainOutput_ = nullptr;
  displayCount_ = 0;
  CreateAudio("default", "default", 2, 0.0);
  if (renderAPI_ == kRenderAPIOpenGL && !mainContext_) {
    mainContext_ = CreateBaseContext();
    if (!mainContext_) return kErrorOpenGLContext;
  }
  const zeErrorCode created =
      compositor_->Create(1, mainContext_, installPath_, 1920, 1080, 0, !directInputIndexing_);
  if (created != kErrorNone) {
    zeMessage(kMessageTypeError, "ZE_ASSERT virtual zeErrorCode zeBHRender::Startup(): Renderer create failed: " +
                                     to_string(created));
    return created;
  }
  renderClock_ = std::make_unique<zeRenderClockNetworkSync>();
  renderClock_->SetTimeSource(compositor_.get());
  compositor_->SetRenderClock(renderClock_.get());
  SetupInternalRenderLoop();
  RefreshVideoOutputs();
  StartInputs();
  RefreshVideoInputs();
  ApplyDefaultGeometry();
  deviceMonitor_.reset();
  deviceMonitor_ = std::make_unique<DeviceMonitor>(outputFinder_.get());
  started_ = true;
  {
    std::lock_guard lock(Live().mutex);
    Live().engines.insert(this);
  }
  // The GL libraries register their exit handlers lazily, as the first frames compile shaders.
  tavplatform::StopAtExit(&zeBHRender::StopEnginesAtExit);
  return kErrorNone;
}

// Each engine stops on a thread of its own with a bounded wait: a stop that waits on something the exiting
// thread holds must not hang the exit. The compositor's stop is carried out by a display frame, and the
// first frames compile llvmpipe's shaders, which takes seconds on a loaded machine; a display still
// drawing once the GL libraries' exit handlers ran aborts the process, so the bound is generous.
void zeBHRender::StopEnginesAtExit() {
  static std::atomic<bool> stopped{false};
  if (stopped.exchange(true)) return;
  g_exitingThread.store(std::this_thread::get_id());
  // First, whatever thread the exit is on: what the host library still does with an engine (a destruction
  // under way on a thread of the host's stops and frees it) ends, within its own limits, before these stops
  // run beside it.
  if (void (*wait)() = g_exitWait.load()) wait();
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
  std::lock_guard lock(Live().mutex);
  // No log line when a stop runs out of time: the host's log callback may be gone by now.
  for (zeBHRender* engine : Live().engines) ze::RunUntil([engine] { engine->StopThreadsForExit(); }, deadline);
  // After the engines: their frames drive the players. Players still preparing belong to no layer,
  // so the compositor's stop leaves their workers running.
  zeBasePlayer::StopAllForExit(deadline);
}

std::thread::id zeBHRender::ExitingThread() { return g_exitingThread.load(); }

void zeBHRender::StopThreadsForExit() {
  std::lock_guard end(endLock_);
  Terminate();
  StopRenderThread();
  StopDisplays();
  StopStreams();
  if (deviceMonitor_) deviceMonitor_->Stop();
  StopRenderViews(false);
  // Last: frames may still be paced by it until the displays end.
  StopNetworkClockSync();
}

void zeBHRender::SetupRenderLoop() {
  renderClock_ = std::make_unique<zeRenderClockNetworkSync>();
  renderClock_->SetTimeSource(compositor_.get());
  compositor_->SetRenderClock(renderClock_.get());
  SetupInternalRenderLoop();
}

void zeBHRender::SetupInternalRenderLoop() {
  if (outputFinder_->GetNumHardDevices() < 1) {
    zeMessage(kMessageTypeWarning, "Failed to setup render loop due to no output devices");
    return;
  }
  displayCount_ = 0;
  for (int i = 0; i < outputFinder_->GetNumHardDevices() && displayCount_ < kMaxDisplays; ++i) {
    zeBaseOutput* output = outputFinder_->GetHardDevice(i);
    if (!output || output->GetOutputType() != zeTexObjRenderer::kKindDisplay) continue;
    auto* display = static_cast<zeDVIOutput*>(output);
    display->SetRenderer(compositor_.get());
    display->Bind(compositor_->GfxDevice(), compositor_.get(), displayCount_);
    display->SetOutputSize(display->Width(), display->Height());
    display->Create(mainContext_);
    displays_[displayCount_++] = display;
  }
  for (int i = 0; i < displayCount_; ++i) {
    if (displays_[i]->IsPrimary()) {
      mainOutput_ = displays_[i];
      break;
    }
  }
  if (!mainOutput_) {
    zeMessage(kMessageTypeWarning, "Failed to find main output");
    return;
  }
  mainOutput_->SetRenderClock(renderClock_.get());
  mainOutput_->SetMainOutput(true);
  mainOutput_->AddChild(mainOutput_);
  mainOutput_->Start();
}

void zeBHRender::ApplyDefaultGeometry() {
  _displayProps display{};
  display.width = 1920;
  display.height = 1080;
  compositor_->SetDisplays(1, &display);
  _screenProps screen{};
  screen.rect.right = screen.workspaceRect.right = 1920;
  screen.rect.bottom = screen.workspaceRect.bottom = 1080;
  compositor_->SetScreens(1, &screen, 1);
  for (int layer = 0; layer < kDefaultLayers; ++layer) {
    _targetProps target;
    target.srcRect.right = target.rect.right = target.srcSize[0] = 1920;
    target.srcRect.bottom = target.rect.bottom = target.srcSize[1] = 1080;
    compositor_->SetLayerTargets(layer, {target});
  }
}

void zeBHRender::RenderCallback(double) {
  if (renderAPI_ == kRenderAPIOpenGL && mainContext_) MakeContextCurrent(mainContext_);
  compositor_->RunFrame(frameNumber_);
  ++frameNumber_;
}

void zeBHRender::RenderProcess() {
  while (renderThreadRunning_.load()) {
    if (renderClock_) renderClock_->WaitNextFrame();
    if (!renderThreadRunning_.load()) break;
    RenderCallback(0.0);
  }
}

void zeBHRender::SetupSDIRenderLoop() {
  if (renderThread_) return;
  renderThreadRunning_ = true;
  renderThread_ = std::make_unique<zeThread>(51, this, [](void* self) { static_cast<zeBHRender*>(self)->RenderProcess(); },
                                             "renderThread");
}

void zeBHRender::StopRenderThread() {
  if (!renderThread_) return;
  renderThreadRunning_ = false;
  renderThread_->WaitForExit(20000);
  renderThread_.reset();
}

void zeBHRender::StartOfFrameHousekeeping() {
  framesStarted_.fetch_add(1);
  RemoveUnusedPersistentMedia(false);
  DeleteRetiredViews(false);
  DeleteRetiredStreams(false);
  for (int slot : liveInputs_.TakeRemovals()) RemoveVideoInputActual(slot);
}

void zeBHRender::Stop() {
  if (compositor_) compositor_->Stop();
}

void zeBHRender::Restart() {
  if (compositor_) compositor_->Restart();
}

void zeBHRender::Terminate() {
  std::lock_guard end(endLock_);
  Stop();
  FreeAudioDevices();
  if (mainAudioOut_) mainAudioOut_->Stop();
  if (inspectorAudioOut_) inspectorAudioOut_->Stop();
  {
    // Kept players go with the compositor's objects; each waits in the collector for its fills.
    std::lock_guard lock(persistentMediaLock_);
    for (zeMediaFillBasePlayer* player : persistentMedia_)
      if (compositor_) Collect(player);
    persistentMedia_.clear();
  }
  if (compositor_) {
    compositor_->Shutdown();
    // Frames may still run until the displays end: they must not reach the mixer that goes here.
    compositor_->SetMainAudio(nullptr);
  }
  DetachStreamsFromMixer();
  StopTimecodeMonitor();
  mainAudioOut_.reset();
  inspectorAudioOut_.reset();
}

void zeBHRender::Shutdown() {
  std::lock_guard end(endLock_);
  if (compositor_) compositor_->Shutdown();
  StopInputs();
  ndiFind_.reset();
  StopDisplays();
  {
    std::lock_guard lock(previewLock_);
    if (!previews_.empty()) {
      zeMessage(kMessageTypeError, "ZE_ASSERT virtual void zeBHRender::Shutdown(): m_Previews not empty: " +
                                       std::to_string(previews_.size()));
    }
  }
  deviceMonitor_.reset();
}

// The compositor's final stop is carried out by a frame, so the display threads end only after it.
void zeBHRender::StopDisplays() {
  for (int i = 0; i < displayCount_; ++i) {
    if (displays_[i]) displays_[i]->StopAndWait();
  }
}

void zeBHRender::ForLayerObjects(int layer, int slot, const std::function<void(zeTexObj*)>& visit) {
  if (compositor_) compositor_->VisitLayerObjects(layer, slot, visit);
}

bool zeBHRender::IsReady() { return compositor_ && compositor_->IsReady(); }
bool zeBHRender::IsRunning() { return compositor_ && compositor_->IsRunning(); }
bool zeBHRender::IsShutdown() { return compositor_ && compositor_->IsShutdown(); }
zeTexObjRenderer* zeBHRender::Renderer() { return compositor_.get(); }
int zeBHRender::GetMaxTextureSize() const { return compositor_ ? compositor_->GetMaxTextureSize() : 0; }

// There is no Direct3D 11 on this platform.
constexpr bool kDirect3D11Runs = false;

bool zeBHRender::GPUMeetsMinimumRequirements() { return kDirect3D11Runs; }

zeRenderAPIType zeBHRender::RenderAPIAfterFallback(zeRenderAPIType requested) {
  return requested == kRenderAPIDirect3D11 && !kDirect3D11Runs ? kRenderAPIOpenGL : requested;
}

bool zeBHRender::Created() const {
  if (compositor_ && compositor_->IsCreated()) return true;
  zeMessage(kMessageTypeError, "Called before render create -- resulting call will have no affect");
  return false;
}


