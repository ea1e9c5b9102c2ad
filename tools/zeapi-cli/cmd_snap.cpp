// snap: composes a JSON scene (see zeapi/compositor/driver/zeSnapScene.h) with the compositor,
// frame by frame on the manual clock, into an offscreen output per display, and writes the last
// frame of one display as PNG.
#include <cstdio>
#include <memory>
#include <stdexcept>

#include "CliCommand.h"
#include "CliGL.h"
#include "CliPicture.h"
#include "platform/clock/Clock.h"
#include "zeapi/compositor/driver/zeFrameDriver.h"
#include "zeapi/compositor/driver/zeOffscreenOutput.h"
#include "zeapi/compositor/driver/zeSnapScene.h"
#include "zeapi/compositor/zeTexObjRenderer.h"

namespace {

int RunSnap(CliArgs& args) {
  const std::string glslDir = args.GlslDir();
  const std::string out = args.Option("--out").value_or("");
  if (out.empty()) throw CliUsageError("--out names the PNG");
  const int display = args.IntOption("--display").value_or(0);
  const std::optional<int> frameOption = args.IntOption("--frames");
  const std::string file = args.Positional(1, 1)[0];
  zeSnapScene scene;
  try {
    scene = zeSnapScene::Load(file);
  } catch (const zeSnapSceneError& error) {
    throw CliUsageError(error.what());
  }
  if (frameOption) scene.frames = *frameOption;
  if (scene.frames < 1) throw CliUsageError("--frames is at least 1");
  if (display < 0 || display >= static_cast<int>(scene.displays.size())) throw CliUsageError("no such display");

  tavplatform::clock::ScopedManualClock clock;
  CliGL gl(glslDir);
  auto renderer = std::make_unique<zeTexObjRenderer>(kRenderAPIOpenGL, scene.blendGroups, nullptr);
  if (renderer->Create(1, gl.context(), glslDir, scene.width, scene.height, 0, true) != kErrorNone)
    throw std::runtime_error("the compositor could not be made");
  MakeContextCurrent(gl.context());
  std::vector<std::unique_ptr<zeOffscreenOutput>> outputs;
  std::vector<zeBaseOutput*> bound;
  for (const zeSnapScene::Display& d : scene.displays) {
    outputs.push_back(std::make_unique<zeOffscreenOutput>(d.width, d.height));
    bound.push_back(outputs.back().get());
  }
  zeSteppedFrameDriver driver(*renderer, &*clock);
  driver.Frame();
  if (!scene.Apply(*renderer, bound)) throw std::runtime_error("the scene's pictures were not readied");
  driver.Frames(scene.frames);
  int w = 0, h = 0;
  const std::vector<uint8_t> rgba = outputs[static_cast<size_t>(display)]->PictureRGBA(&w, &h);
  if (rgba.empty()) throw std::runtime_error("no frame was composed");
  WritePng(out, rgba.data(), w, h, PngRows::kPremultipliedRGBA);
  driver.Stop(true);
  // The outputs' rings are textures of the compositor's device: they go while it lives.
  MakeContextCurrent(gl.context());
  for (auto& output : outputs) {
    output->ReleaseResources();
    output->FlushDiscardRenderTextureList();
  }
  renderer.reset();
  outputs.clear();
  std::printf("%s %dx%d frames %d\n", out.c_str(), w, h, scene.frames);
  return 0;
}

}  // namespace

ZE_CLI_COMMAND(snap, "snap", "<scene.json> --out PNG [--frames N] [--display D] [--glsl-dir DIR]",
               "composes a scene with the compositor on the manual clock and writes a display's last frame", RunSnap);
