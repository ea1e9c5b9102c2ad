#pragma once
// A software output for target previews: the compositor's side (a frame rendered into the output's
// publish ring) played by the test. Kept apart from the texture objects' headers, whose records
// share a name with the outputs' ones.
class zeBaseOutput;
class zeGfxDevice;

namespace testoutput {

zeBaseOutput* Make(zeGfxDevice* device, int width, int height);
// Renders one frame of a plain colour into the output and publishes it.
void Publish(zeBaseOutput* output, float r, float g, float b, float a);
void Destroy(zeBaseOutput* output);

}  // namespace testoutput
