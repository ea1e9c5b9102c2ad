#include "zeapi/gfx/shader/zeShader.h"

#include "zeapi/gfx/device/zeGfxDevice.h"
#include "zeapi/gfx/device/zeGfxObjectFactory.h"

zeShader* zeShader::Alloc(zeGfxDevice* device, const char* file, int line) {
  if (!device || !device->factory) return nullptr;
  zeShader* shader = device->factory->CreateShader(device);
  if (shader) device->AddTrackedObject(shader, kGfxObjectShader, file ? file : "", line);
  return shader;
}

int zeShader::CreateFromSource(const std::string&, const std::string&, int mode, bool, zePrimitive::VertexType) {
  blendMode = mode;
  return 0;
}

int zeShader::Load(const std::string&, int mode, bool, zePrimitive::VertexType, const zeDefineList*) {
  blendMode = mode;
  return 0;
}

zeShader::~zeShader() {
  if (device) device->RemoveTrackedObject(this);
}
