#include "zeapi/slide/zePreviewProgram.h"

#include <memory>

#include "zeapi/output/zeOutputShader.h"
#include "zeapi/texobj/zeTexObj.h"

void zeUsePreviewProgram(zeTexObj& object) {
  std::shared_ptr<zeOutputShader> shader(zeOutputShader::Alloc(object.device));
  object.previewShader = shader.get();
  object.bindPreviewProgram = [shader] { return shader && shader->UseProgram(zeOutputShader::kDownsample, 0); };
}
