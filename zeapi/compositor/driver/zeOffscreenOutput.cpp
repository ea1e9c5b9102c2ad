#include "zeapi/compositor/driver/zeOffscreenOutput.h"

#include "zeapi/gfx/device/zeTexture.h"

zeOffscreenOutput::zeOffscreenOutput(int width, int height, int32_t type, const char* uuid) {
  outputType_ = type;
  SetUUID(uuid);
  AddMode(width, height, 60.0f, kFieldProgressive);
}

void zeOffscreenOutput::FinishRender(int target, double time) {
  zeBaseOutput::FinishRender(target, time);
  if (target != 0) return;
  ++finished_;
  // Nobody takes frames from this ring: drained here, it never fills and the next frame is drawn.
  // The newest frame stays for the readback that follows a frame (it takes it from the ring).
  lock_.Lock([&] {
    int index = 0;
    while (count_.load() > 1) TakeFrame(&index);
  });
}

std::vector<uint8_t> zeOffscreenOutput::PictureRGBA(int* width, int* height) {
  *width = *height = 0;
  zeTexture* texture = GetLastFinishedTexture();
  if (!texture) return {};
  const int w = texture->desc.width, h = texture->desc.height;
  const uint8_t* bgra = texture->ReadLock();
  if (!bgra) return {};
  std::vector<uint8_t> rgba(static_cast<size_t>(w) * h * 4);
  for (size_t i = 0; i < rgba.size(); i += 4) {
    rgba[i] = bgra[i + 2], rgba[i + 1] = bgra[i + 1], rgba[i + 2] = bgra[i], rgba[i + 3] = bgra[i + 3];
  }
  texture->ReadUnlock();
  *width = w, *height = h;
  return rgba;
}
