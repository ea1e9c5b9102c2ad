#include "TestOutput.h"

#include "zeapi/public/zeCOLOR.h"
#include "zeapi/gfx/device/zePrimitive.h"
#include "zeapi/output/zeBaseOutput.h"

namespace {

class PreviewOutput : public zeBaseOutput {
 public:
  PreviewOutput() { outputType_ = kOutputTypeNone; }
};

}  // namespace

namespace testoutput {

zeBaseOutput* Make(zeGfxDevice* device, int width, int height) {
  auto* output = new PreviewOutput;
  output->AddMode(width, height, 60.0f, kFieldProgressive);
  output->SetMode(0);
  output->Bind(device, nullptr, 0);
  output->SetOutputSize(width, height);
  output->SetWaitForFrame(false);
  return output;
}

void Publish(zeBaseOutput* output, float r, float g, float b, float a) {
  output->StartRender(0, zeCOLOR{r, g, b, a}, true, 1, "target preview");
  output->FinishRender(0, 0.0);
}

void Destroy(zeBaseOutput* output) {
  output->ReleaseResources();
  output->FlushDiscardRenderTextureList();
  delete output->GetStrip();
  delete output;
}

}  // namespace testoutput
