// Debug dumps of fans: each fan drawn flat into a 1920 x 1080 texture, written as a TGA file. Only
// for looking at the geometry; nothing in a frame calls them.
#include <algorithm>

#include "zeapi/compositor/mixer/zeMixer.h"
#include "zeapi/gfx/device/zeGfxDevice.h"
#include "zeapi/gfx/device/zePrimitive.h"
#include "zeapi/gfx/device/zeRenderTexture.h"
#include "zeapi/gfx/device/zeTexture.h"

void zeMixer::CreateDumpBuf() {
  if (m_DumpTexture || !m_Device) return;
  renderTextureDesc record;
  record.desc.width = kDumpWidth;
  record.desc.height = kDumpHeight;
  record.desc.pitch = kDumpWidth * 4;
  record.desc.size = record.desc.pitch * kDumpHeight;
  record.desc.uploadFormat = record.desc.format = texturePixelFormatRGBA;
  record.desc.access = textureAccessRenderTarget;
  record.count = 1;
  m_DumpTexture.reset(zeRenderTexture::Alloc(m_Device, &record, "zeTexObjRenderer::DumpTexture", __LINE__));
}

bool zeMixer::StartDump() {
  CreateDumpBuf();
  if (!m_DumpTexture) return false;
  const float black[4] = {0, 0, 0, 1};
  return m_DumpTexture->BeginTargetIndex(0, black, true, 0, "Dump");
}

void zeMixer::DumpFan(const targetFan* fan, const zeCOLOR* colour) {
  if (!fan || !colour || !m_Device) return;
  const int n = std::min(fan->numPoints, static_cast<int>(targetFan::kMaxPoints));
  if (n < 3) return;
  // With the device's y sign the written file shows the display the right way up.
  const float ySign = m_Device->GetYAxisSign();
  float vertices[targetFan::kMaxPoints * 7];
  for (int k = 0; k < n; ++k) {
    const ze_vertex_ptt& p = fan->points[k % 2 == 0 ? k / 2 : n - 1 - k / 2];
    float* v = &vertices[k * 7];
    v[0] = static_cast<float>(p.x), v[1] = static_cast<float>(p.y) * ySign, v[2] = 0.0f;
    v[3] = colour->r, v[4] = colour->g, v[5] = colour->b, v[6] = colour->a;
  }
  if (!m_DumpPrimitive) m_DumpPrimitive = zePrimitive::Alloc(kPrimitiveTriangleStrip, m_Device, __FILE__, __LINE__);
  if (!m_DumpPrimitive) return;
  m_DumpPrimitive->Create("basicPC", zePrimitive::kVertexPosColor, vertices, n, 1, nullptr);
  m_Device->DrawPrimitive(m_DumpPrimitive);
}

void zeMixer::DumpFans(const targetFanList* list, const zeCOLOR* colour) {
  if (!list) return;
  for (const targetFan& fan : list->fans) DumpFan(&fan, colour);
}

int zeMixer::DumpFans(const char* fileName, const targetFanList* list) {
  if (!StartDump()) return -1;
  const zeCOLOR white{1, 1, 1, 1};
  DumpFans(list, &white);
  return CloseDump(fileName);
}

int zeMixer::CloseDump(const char* fileName) {
  if (!m_DumpTexture) return -1;
  m_DumpTexture->EndTarget(true);
  zeTexture* texture = m_DumpTexture->GetTexture(0);
  if (!texture || !fileName) return -1;
  if (!texture->ReadLock()) return -1;
  const int result = texture->SaveTGA(fileName);
  texture->ReadUnlock();
  return result;
}
