// Readback of the outputs that need their frames on the host: the render thread copies each
// finished picture into one of four buffers of the output, the readback thread maps the buffers
// published at the end of a frame, hands the pixels on and returns the buffers. A backlog of
// readbacks makes the outputs that skip frames skip two.
#include "zeapi/base/zeMessage.h"
#include "zeapi/compositor/outputs/zeOutputSet.h"
#include "zeapi/gfx/device/zeGfxDevice.h"
#include "zeapi/gfx/device/zeTexture.h"
#include "zeapi/gfx/gl/zeGLContext.h"
#include "zeapi/output/zeBaseOutput.h"

namespace {

zeTexture* MakeReadbackBuffer(zeGfxDevice* device, zeBaseOutput* output) {
  textureDesc desc;
  desc.width = output->IsYUV2() ? output->Width() / 2 : output->Width();
  desc.height = output->Height();
  if (desc.width < 1 || desc.height < 1) return nullptr;
  desc.pitch = desc.width * 4;
  desc.size = desc.pitch * desc.height;
  desc.format = desc.uploadFormat = texturePixelFormatRGBA;
  desc.access = textureAccessRenderTarget;
  desc.canCache = 0;
  return device->CreateTexture(&desc, 0, __FILE__, __LINE__);
}

}  // namespace

void zeOutputSet::TagFrames(int frameNumber) {
  for (int i = 0; i < m_Count && i < kMaxOutputs; ++i) {
    // Both fields of an interlaced frame carry the tag of its even frame.
    zeBaseOutput* output = m_Outputs[i].load();
    if (output && (!output->IsInterlaced() || frameNumber % 2 == 0)) m_FrameTag[i] = frameNumber;
  }
}

void zeOutputSet::QueueReadback(int i, zeGfxDevice* device, long frameCounter) {
  zeBaseOutput* output = i >= 0 && i < kMaxOutputs ? m_Outputs[i].load() : nullptr;
  // A slot emptied since the frame looked (an output let go) has nothing to read back.
  if (!device || !output || !output->NeedsReadback(frameCounter)) return;
  m_ReadbackRequested = true;
  ReadbackRing& ring = m_Rings[i];
  if (!ring.buffers[0]) {
    for (zeTexture*& buffer : ring.buffers) {
      buffer = MakeReadbackBuffer(device, output);
      if (!buffer) return;
      ring.free[ring.freeWrite] = buffer;
      ring.freeWrite = (ring.freeWrite + 1) % 4;
      ++ring.freeCount;
    }
  }
  {
    std::lock_guard lock(ring.lock);
    while (ring.returnedCount > 0) {
      ring.free[ring.freeWrite] = ring.returned[--ring.returnedCount];
      ring.freeWrite = (ring.freeWrite + 1) % 4;
      ++ring.freeCount;
    }
  }
  if (ring.freeCount < 1) {
    zeMessage(kMessageTypeDebug, "didn't have an input buffer %d", i);
    return;
  }
  zeTexture* buffer = ring.free[ring.freeRead];
  ring.freeRead = (ring.freeRead + 1) % 4;
  --ring.freeCount;
  buffer->targetTag = static_cast<int32_t>(m_FrameTag[i]);
  // The readback thread leaves its mapping in place until the buffer comes round again.
  buffer->ReadUnlock();
  output->ReadbackRender(buffer);
  buffer->StartReadback(output->ReadbackPixelFormat(), true);
  ring.filled[ring.filledWrite] = buffer;
  ring.filledWrite = (ring.filledWrite + 1) % 4;
  ++m_InFlight[i];
}

void zeOutputSet::PublishReadbacks() {
  if (!m_ReadbackRequested) return;
  for (int i = 0; i < kMaxOutputs; ++i) m_InFlightPublished[i].store(m_InFlight[i].load());
  m_Event.Signal();
}

bool zeOutputSet::ReadbackPass() {
  if (m_Count == 0) return false;
  bool worked = false;
  for (int i = 0; i < m_Count && i < kMaxOutputs; ++i) {
    std::lock_guard lock(m_OutputsLock);
    if (m_InFlightPublished[i].load() <= 0) continue;
    ReadbackRing& ring = m_Rings[i];
    zeTexture* buffer = ring.filled[ring.filledRead];
    ring.filledRead = (ring.filledRead + 1) % 4;
    --m_InFlightPublished[i];
    --m_InFlight[i];
    if (!buffer) continue;
    zeBaseOutput* output = m_Outputs[i].load();
    bool kept = false;
    if (uint8_t* pixels = buffer->ReadLock(); pixels && output) {
      if (output->SchedulerKind()) {
        if (KindScheduler* kind = SchedulerOf(output, false)) {
          kind->scheduler->Schedule(i, pixels, static_cast<size_t>(buffer->desc.size));
        }
      } else if (output->TakesHostFrames()) {
        // Counted first: the output may give the buffer back before PublishFrame returns.
        ring.holder.store(output);
        ring.held.fetch_add(1);
        kept = output->PublishFrame(pixels, buffer, &ring);
        if (!kept) ring.held.fetch_sub(1);
        CalcFPS(i + 1);
      }
    }
    if (!kept) {
      std::lock_guard returned(ring.lock);
      if (ring.returnedCount < 4) ring.returned[ring.returnedCount++] = buffer;
    }
    worked = true;
  }
  if (worked) {
    std::lock_guard lock(m_OutputsLock);
    for (KindScheduler& each : m_Schedulers) each.scheduler->AfterReadback();
  }
  return worked;
}

void zeOutputSet::StartReadback(zeGLContextObj* context, std::function<bool()> pass) {
  if (m_Thread) return;
  m_PassedContext = context;
  m_Pass = std::move(pass);
  m_KeepRunning = true;
  ++m_ThreadsStarted;
  m_Thread = std::make_unique<zeThread>(
      71, this, [](void* self) { static_cast<zeOutputSet*>(self)->ReadbackProcess(); }, "readbackThread:Main");
}

void zeOutputSet::StopReadback() {
  m_KeepRunning = false;
  if (!m_Thread) return;
  m_Event.Signal();
  m_Thread->WaitForExit(kThreadWaitMs);
  m_Thread.reset();
}

void zeOutputSet::ReadbackProcess() {
  if (m_PassedContext) {
    if (m_Context) {
      ZE_ASSERT(false, "m_ReadbackContext not null");
    } else {
      m_Context = CloneContext(m_PassedContext);
    }
    MakeContextCurrent(m_Context);
  }
  // The flag is set by StartReadback: setting it here could undo a stop that came first.
  bool worked = m_Pass();
  while (worked || m_KeepRunning) {
    m_Event.Wait(kReadbackWaitMs);
    worked = m_Pass();
  }
  if (m_Context) {
    MakeContextCurrent(nullptr);
    DestroyContext(m_Context.exchange(nullptr));
  }
}

void zeOutputSet::CheckBacklog(int frameNumber) {
  if (frameNumber % 10 != 0) return;
  for (int i = 0; i < m_Count && i < kMaxOutputs; ++i) {
    if (m_InFlightPublished[i].load() < 2) {
      m_Bypass = 0;
      continue;
    }
    if (m_BacklogCounter++ >= 120) {
      m_Bypass = 1;
      m_BacklogCounter = 0;
    }
    break;
  }
}

void zeOutputSet::ReadbackRing::GiveBack(zeTexture* buffer) {
  {
    std::lock_guard hold(lock);
    if (returnedCount < 4) returned[returnedCount++] = buffer;
  }
  held.fetch_sub(1);
}

void zeOutputSet::ReleaseReadbackBuffers() {
  for (ReadbackRing& ring : m_Rings) {
    if (zeBaseOutput* holder = ring.holder.load(); holder && ring.held.load() > 0) holder->ReturnReadbacks();
    ring.holder.store(nullptr);
    for (zeTexture*& buffer : ring.buffers) {
      if (buffer) buffer->ReadUnlock();
      delete buffer;
      buffer = nullptr;
    }
    std::lock_guard lock(ring.lock);
    ring.freeRead = ring.freeWrite = ring.freeCount = ring.filledRead = ring.filledWrite = ring.returnedCount = 0;
  }
}
