// Readback of the outputs that need their frames on the CPU: the render thread copies each finished
// picture into one of four buffers of the output, the readback thread maps the buffers published at
// the end of a frame, hands the pixels on and returns the buffers. A backlog of readbacks makes SDI
// outputs skip two frames.
#include "zeapi/base/zeMessage.h"
#include "zeapi/compositor/zeTexObjRenderer.h"
#include "zeapi/gfx/device/zeGfxDevice.h"
#include "zeapi/gfx/device/zeTexture.h"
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

void zeTexObjRenderer::QueueReadback(int i) {
  zeBaseOutput* output = m_Outputs[i];
  if (!device || !output->NeedsReadback(m_OutputFrameCounter)) return;
  m_ReadbackRequested = true;
  ReadbackRing& ring = m_Readback[i];
  if (!ring.buffers[0]) {
    for (zeTexture*& buffer : ring.buffers) {
      buffer = MakeReadbackBuffer(device.get(), output);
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
  buffer->StartReadback(texturePixelFormatRGBA, true);
  ring.filled[ring.filledWrite] = buffer;
  ring.filledWrite = (ring.filledWrite + 1) % 4;
  ++m_InFlight[i];
}

bool zeTexObjRenderer::DoReadback() {
  if (m_OutputCount == 0) return false;
  bool worked = false;
  for (int i = 0; i < m_OutputCount && i < kMaxOutputs; ++i) {
    std::lock_guard lock(m_OutputsLock);
    if (m_InFlightPublished[i].load() <= 0) continue;
    ReadbackRing& ring = m_Readback[i];
    zeTexture* buffer = ring.filled[ring.filledRead];
    ring.filledRead = (ring.filledRead + 1) % 4;
    --m_InFlightPublished[i];
    --m_InFlight[i];
    if (!buffer) continue;
    zeBaseOutput* output = m_Outputs[i];
    if (uint8_t* pixels = buffer->ReadLock(); pixels && output) {
      if (output->TakesHostFrames()) {
        output->PublishFrame(pixels, buffer);
        CalcFPS(i + 1);
      }
    }
    {
      std::lock_guard returned(ring.lock);
      if (ring.returnedCount < 4) ring.returned[ring.returnedCount++] = buffer;
    }
    worked = true;
  }
  return worked;
}

void zeTexObjRenderer::CheckSDIBacklog() {
  if (m_FrameNumber % 10 != 0) return;
  for (int i = 0; i < m_OutputCount && i < kMaxOutputs; ++i) {
    if (m_InFlightPublished[i].load() < 2) {
      m_SDIBypass = 0;
      continue;
    }
    if (m_BacklogCounter++ >= 120) {
      m_SDIBypass = 1;
      m_BacklogCounter = 0;
    }
    break;
  }
}

void zeTexObjRenderer::ReleaseReadbackBuffers() {
  for (ReadbackRing& ring : m_Readback) {
    for (zeTexture*& buffer : ring.buffers) {
      if (buffer) buffer->ReadUnlock();
      delete buffer;
      buffer = nullptr;
    }
    std::lock_guard lock(ring.lock);
    ring.freeRead = ring.freeWrite = ring.freeCount = ring.filledRead = ring.filledWrite = ring.returnedCount = 0;
  }
}
