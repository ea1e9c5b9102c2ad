// Transition and effect pictures for the host's thumbnails on a running facade, held against
// ImageMagick drawing the same operation on the same pictures.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "InstalledTransitions.h"
#include "MediaChecks.h"
#include "support/Command.h"
#include "support/ScratchDir.h"

namespace {

constexpr const char* kImagesDissolve = "AB29D07B-E9E2-4E0A-93BD-AD3EA58120FA";
constexpr const char* kImagesCut = "48F59F31-10EB-4F0D-9010-C14D614E8235";
constexpr const char* kImagesGaussianBlur = "42D00A6D-09A8-410B-A484-D3260246E064";

std::vector<uint8_t> ReadImageBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// ImageMagick's picture of `args` as BGRA bytes, top row first.
std::vector<uint8_t> MagickPicture(const tavtest::ScratchDir& scratch, const std::string& args) {
  const std::string out = (scratch / "magick.bgra").string();
  const auto run = tavtest::RunCommand("convert " + args + " -alpha set -depth 8 'bgra:" + out + "' 2>&1");
  EXPECT_EQ(run.exit_code, 0) << run.output;
  return ReadImageBytes(out);
}

int MaxLevelDifference(const std::vector<uint8_t>& a, const uint8_t* b) {
  int worst = 0;
  for (size_t i = 0; i < a.size(); ++i) worst = std::max(worst, std::abs(static_cast<int>(a[i]) - b[i]));
  return worst;
}

class FacadeImages : public mediatest::RunningFacadeTest {
 protected:
  void SetUp() override {
    RunningFacadeTest::SetUp();
    // Two pictures that differ across and down, so that a turned or mirrored result shows.
    from = (scratch / "from.png").string();
    to = (scratch / "to.png").string();
    ASSERT_EQ(tavtest::RunCommand("convert -size " + Size() + " gradient:'#ff2000-#0030c0' -rotate 0 " +
                                  "\\( -size " + Size() + " gradient:'#000000-#ffffff' -rotate 90 \\) " +
                                  "-compose blend -define compose:args=50 -composite '" + from + "'")
                  .exit_code,
              0);
    ASSERT_EQ(tavtest::RunCommand("convert -size " + Size() + " radial-gradient:'#20f040-#400080' " +
                                  "-draw 'fill #ffff00 rectangle 4,2 20,10' '" + to + "'")
                  .exit_code,
              0);
    fromPixels = MagickPicture(scratch, "'" + from + "'");
    toPixels = MagickPicture(scratch, "'" + to + "'");
    ASSERT_EQ(fromPixels.size(), static_cast<size_t>(kW * kH * 4));
    ASSERT_EQ(toPixels.size(), fromPixels.size());
  }
  void ExpectResourceShownAsMagick(const char* name, const std::string& file, int width, int height);
  static std::string Size() { return std::to_string(kW) + "x" + std::to_string(kH); }

  // The frames of a transition request, asked for on a caller thread while the clock steps.
  uint8_t* Frames(const char* uuid, float duration, int frames, int outWidth = kW, int outHeight = kH,
                  int width = kW, int height = kH, std::vector<zeFXVarType> variables = {}) {
    zeTransitionFrameRequestInfo request;
    zeTransition transition;
    transition.renderId = uuid;
    transition.duration = duration;
    transition.variables = std::move(variables);
    request.transition = transition;
    request.source = fromPixels.data();
    request.destination = toPixels.data();
    request.imageWidth = width;
    request.imageHeight = height;
    request.width = outWidth;
    request.height = outHeight;
    request.count = frames;
    void* result = nullptr;
    EXPECT_TRUE(OnCaller([&] { result = facade->ImagesForTransition(request); }, callLimitMs));
    return static_cast<uint8_t*>(result);
  }

  int Effects(const std::vector<zeEffect>& effects, const uint8_t* input, int width, int height, uint8_t* output,
              int outWidth, int outHeight) {
    thumbnailUpdateRequestInfo request;
    request.input = input;
    request.inputWidth = width;
    request.inputHeight = height;
    request.output = output;
    request.outputWidth = outWidth;
    request.outputHeight = outHeight;
    request.effects = effects;
    int result = 99;
    EXPECT_TRUE(OnCaller([&] { result = facade->ApplyEffectsToImage(&request); }, callLimitMs));
    return result;
  }

  static constexpr int kW = 64, kH = 48;
  // How long a call may take before the test calls it hung.
  int callLimitMs = 30000;
  tavtest::ScratchDir scratch;
  std::string from, to;
  std::vector<uint8_t> fromPixels, toPixels;
};

// Frame i of N is the blend at i / N, top row first; a cut shows the new picture from its first
// frame.
TEST_F(FacadeImages, TransitionFramesAreImageMagicksBlends) {
  constexpr int kFrames = 4;
  uint8_t* frames = Frames(kImagesDissolve, 2.0f, kFrames);
  ASSERT_NE(frames, nullptr);
  const size_t frameSize = static_cast<size_t>(kW) * kH * 4;
  for (int i = 0; i < kFrames; ++i) {
    SCOPED_TRACE(i);
    const double p = static_cast<double>(i) / kFrames;
    const auto want = MagickPicture(scratch, "'" + from + "' '" + to + "' -fx 'u*" + std::to_string(1.0 - p) + "+v*" +
                                          std::to_string(p) + "'");
    ASSERT_EQ(want.size(), frameSize);
    EXPECT_LE(MaxLevelDifference(want, frames + frameSize * i), 2);
  }
  facade->FreeImageBuffer(frames);

  uint8_t* cut = Frames(kImagesCut, 0.0f, 2);
  ASSERT_NE(cut, nullptr);
  for (int i = 0; i < 2; ++i) EXPECT_LE(MaxLevelDifference(toPixels, cut + frameSize * i), 1) << i;
  facade->FreeImageBuffer(cut);
}

// Refused requests answer at once and draw nothing; a request of the size before reuses its
// target, another size makes a new one.
TEST_F(FacadeImages, TransitionRequestsRefusedAndTargetsReused) {
  std::vector<uint8_t> big(static_cast<size_t>(1025) * 4 * 4, 0x80);
  const struct {
    const char* name;
    int width, height, outWidth, outHeight, frames;
    bool drawn;
  } cases[] = {
      {"largest", 4, 4, 1024, 2, 1, true},
      {"frame width 1025", 4, 4, 1025, 2, 1, false},
      {"image width 1025", 1025, 4, 8, 8, 1, false},
      {"frame height 0", 4, 4, 8, 0, 1, false},
      {"negative width", 4, 4, -8, 8, 1, false},
      {"no frames", 4, 4, 8, 8, 0, false},
      {"negative frames", 4, 4, 8, 8, -3, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    zeTransitionFrameRequestInfo request;
    request.source = request.destination = big.data();
    request.imageWidth = c.width;
    request.imageHeight = c.height;
    request.width = c.outWidth;
    request.height = c.outHeight;
    request.count = c.frames;
    const int before = facade->Renderer()->ImageTargetsMade();
    void* frames = nullptr;
    if (c.drawn) {
      ASSERT_TRUE(OnCaller([&] { frames = facade->ImagesForTransition(request); }));
      EXPECT_NE(frames, nullptr);
    } else {
      // Answered without a frame of the compositor.
      frames = facade->ImagesForTransition(request);
      EXPECT_EQ(frames, nullptr);
      EXPECT_EQ(facade->Renderer()->ImageTargetsMade(), before);
    }
    facade->FreeImageBuffer(frames);
  }
  zeTransitionFrameRequestInfo missing;
  missing.source = big.data();
  missing.imageWidth = missing.imageHeight = missing.width = missing.height = missing.count = 2;
  EXPECT_EQ(facade->ImagesForTransition(missing), nullptr);

  const int made = facade->Renderer()->ImageTargetsMade();
  for (int size : {16, 16, 24}) facade->FreeImageBuffer(Frames(kImagesDissolve, 1.0f, 1, size, size));
  EXPECT_EQ(facade->Renderer()->ImageTargetsMade(), made + 2);
}

// The effect list drawn over one picture, against ImageMagick's Gaussian of the same deviation and
// reach (the edge pixels repeated); no effects gives the picture itself, top row first.
TEST_F(FacadeImages, EffectImagesAgainstImageMagick) {
  std::vector<uint8_t> out(fromPixels.size());
  EXPECT_EQ(Effects({}, fromPixels.data(), kW, kH, out.data(), kW, kH), 0);
  EXPECT_LE(MaxLevelDifference(fromPixels, out.data()), 1);

  zeEffect blur;
  for (const zeEffect& effect : facade->GetAvailableEffects())
    if (effect.renderId == kImagesGaussianBlur) blur = effect;
  ASSERT_EQ(blur.renderId, kImagesGaussianBlur);
  ASSERT_FALSE(blur.variables.empty());
  blur.variables[0].value[0] = 3.0f;
  std::fill(out.begin(), out.end(), 0);
  ASSERT_EQ(Effects({blur}, toPixels.data(), kW, kH, out.data(), kW, kH), 0);
  const auto want = MagickPicture(scratch, "'" + to + "' -virtual-pixel edge -morphology Convolve Gaussian:12x3");
  EXPECT_GE(mediatest::Psnr(want, out), 40.0);
}

TEST_F(FacadeImages, EffectRequestsRefused) {
  std::vector<uint8_t> in(static_cast<size_t>(2000) * 4, 0x40), out(static_cast<size_t>(1025) * 4 * 4, 0x11);
  const struct {
    const char* name;
    bool input, output;
    int width, height, outWidth, outHeight, result;
  } cases[] = {
      {"input width 2000", true, true, 2000, 1, 4, 4, -2},
      {"input width 1025", true, true, 1025, 1, 4, 4, -2},
      {"negative input height", true, true, 4, -1, 4, 4, -2},
      {"output height 1025", true, true, 4, 1, 4, 1025, -3},
      {"output width 0", true, true, 4, 1, 0, 4, -3},
      {"no input", false, true, 4, 1, 4, 4, -1},
      {"no output", true, false, 4, 1, 4, 4, -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    thumbnailUpdateRequestInfo request;
    request.input = c.input ? in.data() : nullptr;
    request.output = c.output ? out.data() : nullptr;
    request.inputWidth = c.width;
    request.inputHeight = c.height;
    request.outputWidth = c.outWidth;
    request.outputHeight = c.outHeight;
    EXPECT_EQ(facade->ApplyEffectsToImage(&request), c.result);
    EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](uint8_t b) { return b == 0x11; }));
  }
}

}  // namespace

namespace {

// Triggers the resource picture `name` on layer 3 and the host's image of ImageMagick's decode of
// `file` on layer 4: both snapshots agree. A name no archive or folder holds changes nothing first.
void FacadeImages::ExpectResourceShownAsMagick(const char* name, const std::string& file, int width,
                                               int height) {
  zeTexObj* const before = facade->Renderer()->Stage().GetLayerObject(3, 0);
  zeTexObj* const hostBefore = facade->Renderer()->Stage().GetLayerObject(4, 0);
  facade->TriggerResourceImage("No Such Picture.png", 3, 0, 0.0f);
  ASSERT_TRUE(RunFrames(3));
  EXPECT_EQ(facade->Renderer()->Stage().GetLayerObject(3, 0), before);

  facade->TriggerResourceImage(name, 3, 0, 0.0f);
  zeTexObj* shown = nullptr;
  ASSERT_TRUE(Eventually(
      [&] { return RunFrames(1) && (shown = facade->Renderer()->Stage().GetLayerObject(3, 0)) && shown != before; },
      20000));
  const auto want = MagickPicture(scratch, "'" + file + "'");
  ASSERT_EQ(shown->GetWidth(), width);
  ASSERT_EQ(shown->GetHeight(), height);
  _prerollImageProps props;
  props.pixels = want.data();
  props.width = width;
  props.height = height;
  zeTexObj* host = facade->AllocImagePlayer(&props);
  ASSERT_NE(host, nullptr);
  _triggerProps trigger;
  trigger.width = width;
  trigger.height = height;
  ASSERT_EQ(facade->TriggerObject(host, 4, 0, &trigger, std::nullopt, {}), 0);
  ASSERT_TRUE(Eventually(
      [&] {
        zeTexObj* now = facade->Renderer()->Stage().GetLayerObject(4, 0);
        return RunFrames(1) && now && now != hostBefore;
      },
      20000));
  std::vector<uint8_t> drawn(want.size()), reference(want.size());
  ASSERT_TRUE(OnCaller([&] { facade->Renderer()->GetSnapshot(3, drawn.data(), width, height); }));
  ASSERT_TRUE(OnCaller([&] { facade->Renderer()->GetSnapshot(4, reference.data(), width, height); }));
  ASSERT_GT(std::count_if(reference.begin(), reference.end(), [](uint8_t b) { return b != 0; }), 1000);
  EXPECT_LE(MaxLevelDifference(reference, drawn.data()), 1);
}

// A loose file of the resource folder, found when misc.ark lacks the name.
TEST_F(FacadeImages, ResourceImagesOnLayers) {
  const char* kName = "Identification Overlay.png";
  ExpectResourceShownAsMagick(kName, std::string(ZE_GLSL_DIR) + "/" + kName, 256, 160);
}

// The facade's resource folder is a scratch one: the shader folder's files linked in, and a
// misc.ark packed by the build's packer holding pictures ImageMagick drew, which no loose file of
// those names could stand in for.
class FacadeImagesFromArk : public FacadeImages {
 protected:
  void SetUp() override {
    const auto folder = arkScratch / "install";
    std::filesystem::create_directories(folder);
    LinkShadersInto(folder);
    std::string entries;
    for (const auto& p : kPacked) {
      const std::string file = (arkScratch / p.name).string();
      const auto run = tavtest::RunCommand(
          "convert -size 120x72 gradient:'#ff8000-#2040ff' -draw 'fill #00ff60 "
          "circle 30,20 40,28' -draw 'fill #ffffff80 rectangle 90,50 110,66' '" +
          p.kind + file + "' 2>&1");
      ASSERT_EQ(run.exit_code, 0) << run.output;
      ASSERT_FALSE(std::filesystem::exists(folder / p.name));
      entries += " '" + std::string(p.name) + "=" + file + "'";
    }
    const auto run = tavtest::RunCommand(std::string(ARK_PACK_PATH) + " '" + (folder / "misc.ark").string() +
                                         "'" + entries + " 2>&1");
    ASSERT_EQ(run.exit_code, 0) << run.output;
    installFolder = folder.string();
    FacadeImages::SetUp();
  }
  // 8-bit pictures with and without alpha (the engine's decoder takes no 16-bit ones).
  struct Packed {
    const char* name;
    std::string kind;
  };
  const Packed kPacked[2] = {{"Packed With Alpha.png", "PNG32:"}, {"Packed Opaque.png", "PNG24:"}};
  tavtest::ScratchDir arkScratch;
};

TEST_F(FacadeImagesFromArk, MiscArkPicturesOnLayers) {
  for (const auto& p : kPacked) {
    SCOPED_TRACE(p.name);
    ExpectResourceShownAsMagick(p.name, (arkScratch / p.name).string(), 120, 72);
  }
}

}  // namespace

namespace {

// With no frame to draw them, requests time out on the engine clock: null and -1, the caller's
// output never written, and nothing left waiting for a later frame.
TEST_F(FacadeImages, RequestsNoFrameServesTimeOut) {
  StopCompositor();
  callLimitMs = 120000;  // each call runs out the engine's own 20 s wait, slower on a loaded machine
  std::vector<uint8_t> out(fromPixels.size(), 0x5A);
  EXPECT_EQ(Effects({}, fromPixels.data(), kW, kH, out.data(), kW, kH), -1);
  EXPECT_EQ(Frames(kImagesDissolve, 1.0f, 2), nullptr);
  EXPECT_EQ(log.Count("Probable fatal error getting generating image transitions"), 1);
  EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](uint8_t b) { return b == 0x5A; }));
}

}  // namespace

namespace {

class InstalledTransitionFrames : public FacadeImages, public testing::WithParamInterface<InstalledTransition> {};

// Frame i of n through the engine (the request's two picture objects, the incoming one drawing the
// transition's A/B form over the outgoing one's) is numpy's drawing of the same look at i / n.
TEST_P(InstalledTransitionFrames, FrameIOfNIsTheLookDrawnByNumpy) {
  const InstalledTransition& row = GetParam();
  std::vector<zeFXVarType> variables;
  if (row.flag != 0) {
    zeFXVarType direction;
    direction.type = 3;
    direction.value[0] = row.flag;
    variables.push_back(direction);
  }
  // transition_looks.py times the frames of a 2 s transition.
  constexpr int kFrames = 4;
  uint8_t* frames = Frames(row.uuid, 2.0f, kFrames, kW, kH, kW, kH, variables);
  ASSERT_NE(frames, nullptr);
  const size_t frameSize = static_cast<size_t>(kW) * kH * 4;
  const std::string old = scratch.Write("old.bgra", std::string(fromPixels.begin(), fromPixels.end())).string();
  const std::string young = scratch.Write("new.bgra", std::string(toPixels.begin(), toPixels.end())).string();
  const std::string drawn = (scratch / "numpy.bgra").string();
  int changed = 0;
  for (int i = 0; i < kFrames; ++i) {
    SCOPED_TRACE(i);
    const auto run = tavtest::RunCommand("/usr/bin/python3 '" TRANSITION_LOOKS "' " + std::string(row.look) + " " +
                                         std::to_string(i) + " " + std::to_string(kFrames) + " " +
                                         std::to_string(row.index) + " " + std::to_string(kW) + " " + std::to_string(kH) +
                                         " '" + old + "' '" + young + "' '" + drawn + "' 2>&1");
    ASSERT_EQ(run.exit_code, 0) << run.output;
    const std::vector<uint8_t> want = ReadImageBytes(drawn);
    ASSERT_EQ(want.size(), frameSize);
    const uint8_t* frame = frames + frameSize * i;
    EXPECT_LE(MaxLevelDifference(want, frame), 3);
    if (i > 0 && MaxLevelDifference(fromPixels, frame) > 16 && MaxLevelDifference(toPixels, frame) > 16) ++changed;
  }
  EXPECT_GE(changed, 2) << "frames inside the transition show neither picture alone";
  facade->FreeImageBuffer(frames);
}

INSTANTIATE_TEST_SUITE_P(Installed, InstalledTransitionFrames, testing::ValuesIn(kInstalled));

}  // namespace
