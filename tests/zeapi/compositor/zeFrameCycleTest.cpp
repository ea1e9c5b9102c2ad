// The frame cycle on a deterministic driver: an object handed to a layer is placed at the start of
// a frame, drawn into its target and composed into the bound output's picture.
#include <cstring>
#include <vector>

#include "CompositorFixture.h"
#include "GeometryFixtures.h"
#include "zeapi/gfx/device/zeGfxDevice.h"
#include "zeapi/gfx/device/zeTexture.h"
#include "zeapi/texobj/zeTexObj.h"

namespace {

class FrameCycleTest : public CompositorTest {
 protected:
  // One frame as the drivers run it, then the manual clock moves on by one 60 Hz period.
  void DriverFrame() {
    renderer->StartOfFrame(frame, 0);
    renderer->BaseRender(0);
    renderer->RenderAllOutputs();
    renderer->EndOfFrame(frame);
    ++frame;
    clock->Advance(16'666'667);
  }
  // A 640 x 360 display with one screen covering it, shown by `output`; two layers, layer 0 with one
  // target.
  void Scene(zeBaseOutput* output, zeRect<float> target) {
    renderer->SetOutputsBegin(1);
    renderer->SetOutput(0, 0, output, 0, nullptr, 0, 0, 0, 0, kAlphaKeyNone, {});
    renderer->SetOutputsEnd();
    renderer->Restart();
    const _displayProps display = geomtest::Display("D0", 640, 360);
    renderer->SetDisplays(1, &display);
    _screenProps screen;
    std::strcpy(screen.name, "D0");
    screen.rect = screen.workspaceRect = {0, 0, 640, 360};
    screen.pivot[0] = 320, screen.pivot[1] = 180;
    renderer->SetScreens(1, &screen, 1);
    renderer->SetNumLayers(2);
    _targetProps props;
    props.rect = target;
    props.pivot[0] = target.left + target.right / 2, props.pivot[1] = target.top + target.bottom / 2;
    props.srcRect = {0, 0, 100, 100};
    props.srcSize[0] = props.srcSize[1] = 100;
    renderer->SetLayerTargets(0, {props});
    DriverFrame();
  }
  // A still picture of one colour (BGRA word).
  zeTexObj* Still(uint32_t bgra, int w = 16, int h = 16) {
    auto* object = new zeTexObj(renderer->GfxDevice());
    std::vector<uint32_t> pixels(static_cast<size_t>(w) * h, bgra);
    object->Create(reinterpret_cast<const unsigned char*>(pixels.data()), 0, 0, w, h, 0.0f, w, h, 0);
    return object;
  }
  // The output's latest picture as BGRA bytes, rows top down.
  std::vector<uint8_t> Picture(zeBaseOutput& output, int& w, int& h) {
    zeTexture* texture = output.GetTexture(renderer->GfxDevice(), 0);
    if (!texture) return {};
    w = texture->desc.width, h = texture->desc.height;
    const uint8_t* bytes = texture->ReadLock();
    std::vector<uint8_t> out(bytes, bytes + texture->desc.size);
    texture->ReadUnlock();
    return out;
  }
};

// With two layers, an object for layer 0 is shown; one for a layer outside the range never is (the
// collector takes it).
TEST_F(FrameCycleTest, ATriggeredStillOnALayerAppearsInTheOutputsPicture) {
  const std::vector<int> colour{0x80, 0x40, 0x20, 0xFF}, clear{0, 0, 0, 0};  // BGRA bytes in and out
  for (int layer : {0, -1, 2}) {
    SCOPED_TRACE(layer);
    Make();
    TestOutput output(kOutputTypeDisplay, "A", 1);
    // Not symmetric in either direction, so a flipped picture shows.
    Scene(&output, {100, 40, 320, 180});
    zeTexObj* object = Still(0xFF204080u);
    object->TriggerIn(renderer->GetTime());
    ASSERT_EQ(renderer->AddToLayer(layer, 0, object), 0);
    ASSERT_TRUE(Eventually([&] { return renderer->ReadyObjectCount() == 1; }));
    std::vector<uint8_t> picture;
    int w = 0, h = 0;
    for (int i = 0; i < 120; ++i) {
      DriverFrame();
      picture = Picture(output, w, h);
    }
    EXPECT_EQ(renderer->ReadyObjectCount(), 0u);
    ASSERT_EQ(w, 640);
    ASSERT_EQ(h, 360);
    ASSERT_EQ(picture.size(), 640u * 360u * 4u);
    auto at = [&](int x, int y) {
      const uint8_t* p = &picture[(static_cast<size_t>(y) * 640 + x) * 4];
      return std::vector<int>{p[0], p[1], p[2], p[3]};
    };
    const bool shown = layer == 0;
    // Inside the target near each corner and in the middle; outside beside every edge.
    for (auto [x, y] : {std::pair{102, 42}, {417, 42}, {102, 217}, {417, 217}, {260, 130}})
      EXPECT_EQ(at(x, y), shown ? colour : clear) << x << "," << y;
    for (auto [x, y] : {std::pair{97, 130}, {423, 130}, {260, 37}, {260, 223}, {0, 0}, {639, 359}})
      EXPECT_EQ(at(x, y), clear) << x << "," << y;
    StopWithFrames(true);
    renderer.reset();
  }
}

}  // namespace
