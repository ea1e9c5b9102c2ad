#pragma once
// What the preview tests share: pictures with detail everywhere, a compositor with outputs whose
// frames a test reads, and ImageMagick's composition of the same pictures to compare with.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "support/Command.h"
#include "support/ScratchDir.h"
#include "CompositorFixture.h"
#include "zeapi/compositor/driver/zeFrameDriver.h"
#include "zeapi/compositor/driver/zeOffscreenOutput.h"
#include "zeapi/compositor/driver/zeSnapScene.h"
#include "zeapi/output/zeBaseOutput.h"

namespace previewpics {

// BGRA rows from the top: a gradient in two channels and a level of its own (`tint`) in the third.
inline std::vector<uint8_t> TintedGradient(int w, int h, uint8_t tint) {
  std::vector<uint8_t> bgra(static_cast<size_t>(w) * h * 4);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      uint8_t* p = &bgra[(static_cast<size_t>(y) * w + x) * 4];
      p[0] = static_cast<uint8_t>(x * 255 / std::max(w - 1, 1)), p[1] = static_cast<uint8_t>(y * 255 / std::max(h - 1, 1));
      p[2] = tint, p[3] = 255;
    }
  }
  return bgra;
}

}  // namespace previewpics

// A compositor showing `layers` on one 1920 x 1080 display, and preview outputs on its device, whose
// latest frames a test reads (nobody else takes them).
class PreviewOutputsTest : public CompositorTest {
 protected:
  void TearDown() override {
    if (renderer) LetGoOfOutputs();
    MakeContextCurrent(context->get());
    main.ReleaseResources(), main.FlushDiscardRenderTextureList();
    for (auto& output : outputs) output->ReleaseResources(), output->FlushDiscardRenderTextureList();
    renderer.reset();
    outputs.clear();
    CompositorTest::TearDown();
  }
  // Empties the compositor's slots of the test's outputs: before the outputs go.
  virtual void LetGoOfOutputs() = 0;
  void StartWith(const std::vector<zeSnapScene::Layer>& layers) {
    Make();
    driver = std::make_unique<zeSteppedFrameDriver>(*renderer, &*clock);
    driver->Frame();
    zeSnapScene scene;
    scene.layers = layers;
    scene.displays.push_back({"D0", 1920, 1080, {{{0, 0, 1920, 1080}, {0, 0, 1920, 1080}, 0.0}}});
    ASSERT_TRUE(scene.Apply(*renderer, {&main}));
  }
  // One white layer over the whole workspace.
  static zeSnapScene::Layer White() {
    zeSnapScene::Layer layer;
    layer.width = layer.height = 4;
    layer.bgra.assign(4 * 4 * 4, 255);
    layer.rect = {0, 0, 1920, 1080};
    return layer;
  }
  template <typename Output>
  Output* Bound(int width, int height) {
    auto output = std::make_unique<Output>(width, height, kOutputTypeRecord, "preview");
    output->Bind(renderer->GfxDevice(), nullptr, 0);
    output->SetOutputSize(width, height);
    Output* raw = output.get();
    outputs.push_back(std::move(output));
    return raw;
  }
  zeOffscreenOutput main{1920, 1080};
  std::vector<std::unique_ptr<zeBaseOutput>> outputs;
  std::unique_ptr<zeSteppedFrameDriver> driver;
};

namespace previewpics {

// A picture placed by ImageMagick: resized to fit a box (centred in it, black around) whose top left
// corner is at (x, y).
struct Placed {
  const std::vector<uint8_t>* bgra;
  int width, height;
  int x, y, boxWidth, boxHeight;
};

// ImageMagick's composition of the pictures on a black canvas, as RGBA rows from the top; empty
// (with a test failure) when convert fails.
inline std::vector<uint8_t> MagickComposite(int canvasWidth, int canvasHeight, const std::vector<Placed>& pictures) {
  tavtest::ScratchDir scratch;
  std::string command = "convert -size " + std::to_string(canvasWidth) + "x" + std::to_string(canvasHeight) +
                        " xc:black -gravity northwest";
  for (size_t i = 0; i < pictures.size(); ++i) {
    const Placed& p = pictures[i];
    const std::string in = (scratch / ("in" + std::to_string(i) + ".bgra")).string();
    FILE* file = std::fopen(in.c_str(), "wb");
    if (!file) {
      ADD_FAILURE() << in;
      return {};
    }
    std::fwrite(p.bgra->data(), 1, p.bgra->size(), file);
    std::fclose(file);
    const std::string box = std::to_string(p.boxWidth) + "x" + std::to_string(p.boxHeight);
    command += " \\( -size " + std::to_string(p.width) + "x" + std::to_string(p.height) + " -depth 8 bgra:" + in +
               " -filter Triangle -resize " + box + " -background black -gravity center -extent " + box +
               " \\) -gravity northwest -geometry +" + std::to_string(p.x) + "+" + std::to_string(p.y) + " -composite";
  }
  const std::string out = (scratch / "out.rgba").string();
  command += " -alpha off -depth 8 rgba:" + out + " 2>&1";
  const tavtest::CommandResult made = tavtest::RunCommand(command);
  if (made.exit_code != 0) {
    ADD_FAILURE() << made.output;
    return {};
  }
  std::vector<uint8_t> reference(static_cast<size_t>(canvasWidth) * canvasHeight * 4);
  FILE* file = std::fopen(out.c_str(), "rb");
  if (!file || std::fread(reference.data(), 1, reference.size(), file) != reference.size()) ADD_FAILURE() << out;
  if (file) std::fclose(file);
  return reference;
}

// The share of pixels whose colour channels are all within `levels` of the reference's.
inline double NearShare(const std::vector<uint8_t>& ours, const std::vector<uint8_t>& reference, int levels = 8) {
  if (ours.size() != reference.size() || ours.empty()) return 0.0;
  long near = 0;
  for (size_t k = 0; k < reference.size(); k += 4) {
    bool same = true;
    for (int ch = 0; ch < 3; ++ch) same = same && std::abs(ours[k + ch] - reference[k + ch]) <= levels;
    near += same;
  }
  return static_cast<double>(near) / static_cast<double>(reference.size() / 4);
}

}  // namespace previewpics
