// The compositor's channel: construction, Create, the start, readiness and stop machine, the order
// of each frame's steps over the three parts, its background thread and the frame statistics.
#include "zeapi/compositor/zeTexObjRenderer.h"

#include <algorithm>
#include <cstring>

#include "zeapi/base/zeMessage.h"
#include "zeapi/gfx/device/zeGfxDevice.h"
#include "zeapi/gfx/device/zeGfxObjectFactory.h"
#include "zeapi/gfx/device/zePrimitive.h"
#include "zeapi/gfx/device/zeRenderTexture.h"
#include "zeapi/gfx/device/zeTexture.h"
#include "zeapi/gfx/gl/zeGLContext.h"
#include "zeapi/output/zeBaseOutput.h"
#include "zeapi/output/zeOutputShader.h"
#include "zeapi/texobj/zeTexObj.h"

zeTexObjRenderer::zeTexObjRenderer(zeRenderAPIType api, bool blendGroupMode,
                                   std::function<void()> startOfFrameCallback, zeLiveInputs* liveInputs)
    : m_RenderAPI(api),
      m_StartOfFrameCallback(std::move(startOfFrameCallback)),
      m_GarbageCollector(std::make_unique<zeGfxObjectGarbageCollector>()),
      m_Mixer(zeMixer::Services{&m_RenderTime, [this] { return GetMaxLayersPerTargetSet(); },
                                [this](std::string_view fileName) { return LoadPrivateFX(fileName); },
                                [this](float width, float height, const zeCOLOR* colour, int32_t& outWidth,
                                       int32_t& outHeight) {
                                  return m_OutputSet.FindMatchingBackgroundEffectView(width, height, colour,
                                                                                      outWidth, outHeight);
                                },
                                [this](int display) { return m_OutputSet.OutputOf(display); }},
              blendGroupMode),
      m_Stage(zeStage::Services{this, &m_RenderTime, [this] { return device.get(); },
                                [this] { return m_ClearTexture; },
                                [this](zeGfxGarbageCollectable* object) { AddToGarbageCollector(object); },
                                [this](const std::vector<zeEffect>& records, std::optional<float> duration) {
                                  return MakeFXList(records, duration);
                                },
                                [this](const zeEffect& record, std::optional<float> duration) {
                                  return MakeFX(record, duration);
                                },
                                [this] { return m_MainAudio; }, [this] { return GetMaxTextureSize(); },
                                [this](double in, double out) {
                                  m_InPointMarker = in;
                                  m_OutPointMarker = out;
                                }},
              liveInputs) {
  m_StartTime = ze::GetTimeSeconds();
  m_SDIMixAudio = !blendGroupMode;
}

zeTexObjRenderer::~zeTexObjRenderer() {
  {
    std::lock_guard lock(m_StateLock);
    m_Running = false;
  }
  m_BackgroundKeepRunning = false;
  if (m_BackgroundThread) {
    m_BackgroundWakeEvent.Signal();
    m_BackgroundThread->WaitForExit(kThreadWaitMs);
    m_BackgroundThread.reset();
  }
  m_OutputSet.StopReadback();
  // Objects still waiting to be placed belong to this object; GPU objects go with the device's
  // context current.
  zeGLContextObj* context = nullptr;
  if (m_RenderAPI == kRenderAPIOpenGL && m_PassedContext) {
    context = CloneContext(m_PassedContext);
    MakeContextCurrent(context);
  }
  if (zeSourceChannelDriver* channels = m_SourceChannels.exchange(nullptr)) channels->CompositorClosing();
  ReleaseImageTargets();
  // The inspector's, the input preview's and the media file's objects too, when no shutdown stop
  // released them.
  m_Stage.ReleaseObjects(true);
  RemoveAllLivePreviews();
  for (zeBaseOutput* output : m_OutputSet.TakeOwnedPreviewOutputs()) AddToGarbageCollector(output);
  for (int pass = 0; pass < 100 && m_GarbageCollector->GetCount() > 0; ++pass) {
    m_GarbageCollector->ReleaseAllGfxResources();
    m_GarbageCollector->Collect();
  }
  m_GarbageCollector.reset();
  m_OutputSet.DetachAll();
  m_OutputSet.ReleaseReadbackBuffers();
  m_Mixer.ReleaseBackgroundEffectTextures();
  m_Mixer.SetClearTexture(nullptr);
  if (device && device->blankBackground == m_ClearTexture) device->blankBackground = nullptr;
  delete m_ClearTexture;
  m_ClearTexture = nullptr;
  m_Mixer.Release();
  m_Stage.ReleaseEffects();
  effects.clear();
  transitions.clear();
  backgroundEffects.clear();
  m_OutputFont.reset();  // its atlas goes back to the device
  m_OverlayMediumFont.reset();
  m_SidebarMeter.reset();
  m_LayerPreviewMeter.reset();
  m_LayerPreviewQuad.reset();
  for (ViewedObject* view : {&m_InspectorView, &m_InputPreviewView})
    view->meter.reset(), view->quad.primitive.reset();
  m_StripQuads.clear();
  for (LivePreview& slot : m_LivePreviews) slot.quad.primitive.reset();
  for (auto& frame : m_DisplayFrames) frame.reset();
  device.reset();
  if (context) {
    MakeContextCurrent(nullptr);
    DestroyContext(context);
  }
  if (m_DeviceContext) DestroyContext(m_DeviceContext);
}

zeErrorCode zeTexObjRenderer::Create(int numLayers, zeGLContextObj* context,
                                     const std::filesystem::path& path, int width, int height,
                                     int textureCacheMB, bool preMultiply) {
  m_PassedContext = context;
  installPath = path;
  m_Width = width, m_Height = height;
  m_Mixer.SetCanvasSize(width, height);
  m_Stage.RequestLayerCount(numLayers);
  m_StateChangePending = true;
  const zeGfxDeviceType type = ze::convert::RenderAPI(m_RenderAPI);
  zeGfxObjectFactory* factory = zeGfxObjectFactory::GetFactory(type);
  if (type == kGfxDeviceOpenGL) {
    m_DeviceContext = context ? CloneContext(context) : nullptr;
    MakeContextCurrent(m_DeviceContext);
    m_BackgroundGPUWork = false;
  }
  if (factory) {
    device.reset(factory->CreateDevice(installPath, static_cast<uint16_t>(std::max(width, 0)),
                                       static_cast<uint16_t>(std::max(height, 0)), m_DeviceContext));
  }
  if (!device || !device->IsValid()) return kErrorInvalidGfxDevice;
  device->alphaDefinesFlag = preMultiply;
  device->SetTextureCacheSizeMB(textureCacheMB);
  LoadAllFX();
  LoadAllTX();
  m_Mixer.SetDevice(device.get());
  m_Created = true;
  m_RestartOutputsRequested = true;
  if (type == kGfxDeviceOpenGL) MakeContextCurrent(nullptr);
  m_StateChangePending = true;
  return kErrorNone;
}

void zeTexObjRenderer::Restart() {
  m_FrameCounter = 0;
  m_OutputSet.PrepareRun();
  {
    std::lock_guard lock(m_StateLock);
    m_Running = true;
    m_Ready = false;
  }
  m_RestartOutputsRequested = true;
  m_StateChangePending = true;
  if (!m_BackgroundThread) {
    m_BackgroundKeepRunning = true;
    ++m_BackgroundThreadsStarted;
    m_BackgroundThread = std::make_unique<zeThread>(
        30, this, [](void* self) { static_cast<zeTexObjRenderer*>(self)->BackgroundProcess(); },
        "renderHelper:Main");
  }
}

bool zeTexObjRenderer::IsReady() {
  std::lock_guard lock(m_StateLock);
  return m_Ready;
}

bool zeTexObjRenderer::IsRunning() {
  std::lock_guard lock(m_StateLock);
  return m_Ready && m_Running;
}

bool zeTexObjRenderer::IsShutdown() {
  std::lock_guard lock(m_StateLock);
  return m_IsShutdown;
}

void zeTexObjRenderer::StopRequest(bool shutdown) {
  {
    std::lock_guard lock(m_StateLock);
    if (!m_Running) return;
  }
  {
    std::lock_guard lock(*m_RenderLock);
    // A stop carried out after an earlier request gave up must not answer this one.
    m_StopDoneEvent.Reset();
    m_StopRequested = true;
    m_StopIsShutdown = shutdown;
  }
  if (m_StopDoneEvent.Wait(kStopWaitMs) != 0) zeMessage(kMessageTypeError, "Renderer failed to stop");
}

void zeTexObjRenderer::StopActual(bool shutdown) {
  {
    std::lock_guard lock(m_StateLock);
    m_IsShutdown = shutdown;
  }
  m_OutputSet.StopReadback();
  m_OutputSet.StopDevices(SDIAudio());
  if (shutdown) {
    std::lock_guard lock(m_Stage.ObjectsLock());
    m_Stage.ReleaseObjects(false);
    if (!m_BackgroundGPUWork) {
      while (m_GarbageCollector->GetCount() > 0) {
        m_GarbageCollector->ReleaseAllGfxResources();
        m_GarbageCollector->Collect();
      }
    }
  }
  m_BackgroundKeepRunning = false;
  if (m_BackgroundThread) {
    m_BackgroundWakeEvent.Signal();
    m_BackgroundThread->WaitForExit(kThreadWaitMs);
    m_BackgroundThread.reset();
  }
  // Outputs without a window of their own leave DestroyWindow empty.
  for (int slot = 0; slot < m_OutputSet.Count() && slot < kMaxOutputs; ++slot) {
    zeBaseOutput* output = m_OutputSet.SlotOutput(slot);
    if (output && shutdown) output->DestroyWindow();
  }
  {
    // Not running before the stop is announced: a waiter that wakes on it and asks at once must not
    // hear that the engine still runs.
    std::lock_guard lock(m_StateLock);
    m_Running = false;
    m_Ready = false;
  }
  m_StopRequested = false;
  m_StopDoneEvent.Signal();
}

bool zeTexObjRenderer::BeginStateChange() {
  // The workspace's changes ask through the mixer.
  const bool workspace = m_Mixer.TakeStateChangeRequest();
  bool expected = true;
  if (!m_StateChangePending.compare_exchange_strong(expected, false) && !workspace) return false;
  if (m_RenderInitPending) RenderInit();
  if (m_RestartOutputsRequested.exchange(false)) RestartOutputsActual();
  return true;
}

void zeTexObjRenderer::FinishStateChange(bool due) {
  // A blend mode the take brought regroups the layers in the frame that draws it.
  if (m_Mixer.TakeStateChangeRequest()) due = true;
  if (due && m_Mixer.IsDirty()) UpdateWorkspace();
}

void zeTexObjRenderer::RenderInit() {
  if (device && !m_ClearTexture) {
    textureDesc desc;
    desc.width = desc.height = 64;
    desc.pitch = 64 * 4;
    desc.size = desc.pitch * 64;
    desc.uploadFormat = desc.format = texturePixelFormatRGBA;
    m_ClearTexture = device->CreateTexture(&desc, 0, __FILE__, __LINE__);
    if (m_ClearTexture) {
      if (uint8_t* pixels = m_ClearTexture->WriteLock(true)) {
        std::memset(pixels, 0, static_cast<size_t>(desc.size));
        m_ClearTexture->WriteUnlock(false);
      }
    }
    m_Mixer.SetClearTexture(m_ClearTexture);
    device->blankBackground = m_ClearTexture;
  }
  if (device) m_OutputFont = device->LoadFont("Lucida Grande16", "misc.ark");
  m_FrameWorkValue = 0;
  m_RenderInitPending = false;
  std::lock_guard lock(m_StateLock);
  m_Ready = true;
}

void zeTexObjRenderer::StartOfFrame(int frame, int /*flags*/) {
  if (m_StartOfFrameCallback) m_StartOfFrameCallback();
  // The render time is still the last frame's.
  m_Stage.ApplyCurrentGroup(m_RenderTime + zeStage::kDueAhead);
  m_OutputSet.BeginFrame();
  m_FrameNumber = frame;
  m_FrameWorkValue = frame;
  // The render time is still the last frame's: a clear belongs between the two frames.
  m_Stage.ProcessClearRequests(m_RenderTime);
  RunDeferred();
  // A new layer count and the previews first, so that the state change of this same frame builds
  // their geometry.
  LayerUpdate();
  m_Mixer.ApplyQueuedTargets();
  m_Stage.SetTargetsChanged(m_Mixer.ChangedTargetLayers());
  ManageTargetPreviews();
  // The first frame's blank texture exists before any object is placed (each is handed it).
  const bool stateChange = BeginStateChange();
  m_Stage.ProcessMediaEvents();
  m_Stage.PlaceDueObjects(m_RenderTime);
  // The frame's one take: the objects as placed, the layer state the command table set since the
  // last take (after this frame's target lists, which set a layer's opacity too), and the targets of
  // the objects placed since. Everything drawn in this frame reads it.
  HandFrameToMixer();
  // The workspace update builds the targets of the value just taken.
  FinishStateChange(stateChange);
  if (!m_BackgroundGPUWork) {
    // OpenGL objects die on the thread whose context made them.
    CollectGarbage();
  }
  m_OutputSet.CheckBacklog(m_FrameNumber);
  ++m_FrameNumber;
}

void zeTexObjRenderer::BaseRender(int /*flags*/) {
  if (m_RenderInitPending) RenderInit();
  if (m_RestartOutputsRequested.exchange(false)) RestartOutputsActual();
  if (!m_Created) return;
  {
    std::lock_guard lock(m_StateLock);
    if (!m_Ready || !m_Running) return;
  }
  std::lock_guard lock(*m_RenderLock);
  m_RenderTime = GetTime();
  CreateTargetTextures(m_RenderTime);
  RenderLayerStripPreview();
  RenderLayerPreview();
  RenderWorkspacePreview();
  RenderLiveInputPreviewGrid();
  m_Stage.UpdateInputAudio(m_RenderTime, m_OutputFrameCounter);
  m_OutputSet.TagFrames(m_FrameNumber);
}

void zeTexObjRenderer::EndOfFrame(int /*frame*/) {
  DrawPreviewObject(m_InspectorView, kSpecialCueInspector, true, "DrawCueInspector");
  DrawPreviewObject(m_InputPreviewView, kSpecialVideoInputPreview, false, "DrawVideoInputPreview");
  m_OutputSet.PublishReadbacks();
  // The objects drawn are the stage's again: cleanup may collect them.
  m_Mixer.EndFrame();
  {
    std::lock_guard lock(m_Stage.ObjectsLock());
    for (int layer = 0; layer < m_Stage.LayerCount(); ++layer) {
      m_Mixer.ResetTargets(layer);
      m_Stage.CleanupLayer(layer);
      m_Mixer.RemoveGoneTargets(layer);
    }
  }
  m_Stage.EventManager().ProcessTime(m_RenderTime, -1.0);
  std::lock_guard lock(*m_RenderLock);
  if (m_StopRequested) {
    StopActual(m_StopIsShutdown);
    m_StopRequested = false;
  }
  m_OutputSet.EndFrame(m_FrameNumber);
  m_Mixer.ClearTargetsChanged();
  m_Stage.SetTargetsChanged({});
  ++m_OutputFrameCounter;
}

void zeTexObjRenderer::LayerUpdate() {
  const std::optional<int> request = m_Stage.TakeLayerCountRequest();
  if (!request) return;
  std::lock_guard lock(m_Stage.ObjectsLock());
  // The count includes the spare top layer, which stays above every layer the caller asked for:
  // so each of those draws through target textures, the highest one included.
  const int old = m_Stage.LayerCount(), requested = *request;
  if (requested >= old) {
    for (int layer = std::max(old - 1, 0); layer < requested; ++layer) m_Mixer.ReleaseTargetsOnLayer(layer);
  } else if (requested < old - 1) {
    // The former top layer keeps its targets.
    for (int layer = requested; layer <= old - 2; ++layer) m_Mixer.ReleaseTargetsOnLayer(layer);
  }
  _targetProps top;
  top.srcRect = {0, 0, 100, 100};
  top.rect = {-1e12f, -1e12f, 2e12f, 2e12f};
  top.srcSize[0] = top.srcSize[1] = 100;
  m_Mixer.ReplaceLayerTargets(requested, {top});
  m_Stage.SetLayerCount(requested + 1, requested);
  m_Mixer.SetLayerCount(requested + 1);
  m_Mixer.MarkDirty();
}

int zeTexObjRenderer::GetMaxTextureSize() const { return device ? device->GetMaxTextureSize() : 0; }

int zeTexObjRenderer::GetMaxLayersPerTargetSet() const {
  // One blend program takes as many layers as the device has texture units.
  const int layers = device ? device->GetMaxTextureUnits() : 16;
  return layers < 2 ? 0 : layers - 1;
}

void zeTexObjRenderer::SetNumLayers(int n) {
  m_Stage.RequestLayerCount(n);
  m_StateChangePending = true;
}

void zeTexObjRenderer::SetTextureCacheSizeMB(int megabytes) {
  if (device) device->SetTextureCacheSizeMB(megabytes);
}

void zeTexObjRenderer::EmptyTextureCache() {
  if (device) device->EmptyTextureCache();
}

void zeTexObjRenderer::CollectGarbage() {
  // A snapshot waiting for the render thread holds back every release until it has its pixels.
  m_Stage.RunUnpinned([this] {
    m_GarbageCollector->ReleaseAllGfxResources();
    m_GarbageCollector->Collect();
  });
}

void zeTexObjRenderer::AddToGarbageCollector(zeGfxGarbageCollectable* object) {
  if (!object) return;
  m_GarbageCollector->Add(object);
  m_BackgroundWakeEvent.Signal();
}

int zeTexObjRenderer::AddToLayer(int layer, int slot, zeTexObj* object, int a, int b, int c) {
  for (int polls = 0; m_RenderInitPending; ++polls) {
    if (polls >= 625) return -1;
    m_RenderInitWait.Wait(16);
  }
  m_Stage.QueueObject({layer, slot, object, a, b, c});
  m_BackgroundWakeEvent.Signal();
  return 0;
}

void zeTexObjRenderer::QueueCommand(double dueTime, std::function<void()> run) {
  m_Stage.QueueCommand({dueTime, std::move(run), std::nullopt});
}

void zeTexObjRenderer::BackgroundProcess() {
  if (m_RenderAPI == kRenderAPIOpenGL && m_PassedContext) {
    if (!m_BackgroundContext) m_BackgroundContext = CloneContext(m_PassedContext);
    MakeContextCurrent(m_BackgroundContext);
  }
  while (m_BackgroundKeepRunning || (m_BackgroundGPUWork && m_GarbageCollector->GetCount() > 0)) {
    m_BackgroundWakeEvent.Wait(kBackgroundWaitMs);
    if (device) device->TrimTextureCache();
    m_Stage.MovePendingToReady(m_BackgroundGPUWork);
    m_Stage.ProcessCommands(m_RenderTime);
    if (m_BackgroundGPUWork) CollectGarbage();
    ++m_BackgroundPasses;
  }
  if (m_RenderAPI == kRenderAPIOpenGL && m_BackgroundContext) {
    MakeContextCurrent(nullptr);
    DestroyContext(m_BackgroundContext.exchange(nullptr));
  }
}

void zeTexObjRenderer::StartReadback() {
  m_OutputSet.StartReadback(m_RenderAPI == kRenderAPIOpenGL ? m_PassedContext : nullptr,
                            [this] { return DoReadback(); });
}

bool zeTexObjRenderer::DoReadback() { return m_OutputSet.ReadbackPass(); }

double zeTexObjRenderer::GetTime() const { return ze::GetTimeSeconds() - m_StartTime; }

double zeTexObjRenderer::GetFPS() { return m_OutputSet.FrameRate(); }

double zeTexObjRenderer::GetRowRate(int row) { return m_OutputSet.RowRate(row); }

void zeTexObjRenderer::CalcFPS(int row) { m_OutputSet.CalcFPS(row); }

void zeTexObjRenderer::ResetFPSCounters() { m_OutputSet.ResetCounters(); }

std::vector<zeBHFX*> zeTexObjRenderer::GetBackgroundFX() {
  std::vector<zeBHFX*> list;
  for (const auto& fx : backgroundEffects) list.push_back(fx.get());
  return list;
}

void zeTexObjRenderer::RunDeferred() {
  // The queue is taken whole: what other threads add meanwhile waits for the next frame (callers
  // that never pause cannot hold a frame start), and what these functions queue runs in this one.
  std::vector<std::function<void()>> batch;
  {
    std::lock_guard lock(m_DeferredLock);
    batch.swap(m_Deferred);
    m_DeferredRunner = std::this_thread::get_id();
  }
  struct RunnerReset {
    zeTexObjRenderer& renderer;
    ~RunnerReset() {
      std::lock_guard lock(renderer.m_DeferredLock);
      renderer.m_DeferredRunner = {};
      // Left by a function that threw: the next frame start runs it.
      for (auto& function : renderer.m_DeferredWithin) renderer.m_Deferred.push_back(std::move(function));
      renderer.m_DeferredWithin.clear();
    }
  } reset{*this};
  while (!batch.empty()) {
    for (std::function<void()>& function : batch) {
      std::lock_guard lock(m_Stage.ObjectsLock());
      function();
    }
    batch.clear();
    std::lock_guard lock(m_DeferredLock);
    batch.swap(m_DeferredWithin);
  }
}
