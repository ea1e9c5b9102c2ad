// The effects and transitions the engine ships: every definition loads, every program it can be
// asked for passes the reference GLSL compiler after the engine's expansion and links, and what the
// dissolve and the blur draw equals ImageMagick's picture of the same operation.
#include <epoxy/gl.h>
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <regex>
#include <set>

#include "gl/GLFixture.h"
#include "support/Command.h"
#include "support/ScratchDir.h"
#include "zeapi/base/zeFile.h"
#include "zeapi/gfx/device/zeRenderTexture.h"
#include "zeapi/gfx/device/zeTexture.h"
#include "zeapi/gfx/fx/zeBHFX.h"
#include "zeapi/gfx/zeShaderIncludeHelper.h"

namespace {

using Image = std::vector<uint8_t>;  // RGBA, rows in upload order

std::vector<std::string> ShippedDefinitions() {
  return ze::ListFiles(ZE_GLSL_DIR, std::regex(R"(.*\.bh(fx|tx|gs)$)"));
}

std::string Expand(const std::string& program, const char* extension, const zeDefineList& defines) {
  zeShaderIncludeHelper helper;
  std::filesystem::path path = std::filesystem::path(ZE_GLSL_DIR) / program;
  path += extension;
  if (!helper.LoadSource(path, ZE_GLSL_DIR, std::nullopt, &defines, true)) return {};
  return helper.GetSource();
}

using ShippedEffects = GLTest;

TEST_F(ShippedEffects, EveryProgramOfEveryDefinitionCompilesAndLinks) {
  const std::vector<std::string> names = ShippedDefinitions();
  ASSERT_GE(names.size(), 4u);
  tavtest::ScratchDir dir;
  std::set<std::string> programs;
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    zeBHFX fx(nullptr);
    ASSERT_EQ(fx.Load(std::filesystem::path(ZE_GLSL_DIR) / name), 0);
    programs.insert(fx.definition->shaderFile);
    if (fx.definition->hasAB) programs.insert(fx.definition->shaderFile + "AB");
  }
  // One run of the reference compiler checks every expanded text; each program then links here.
  std::string files;
  for (const std::string& program : programs) {
    {
      for (int flags = 0; flags < 8; ++flags) {
        zeDefineList defines;
        if (flags & 1) defines.Add("PRE_MULT");
        if (flags & 2) defines.Add("USE_MASK");
        if (flags & 4) defines.Add("OPACITY_MASK");
        SCOPED_TRACE(testing::Message() << program << " defines " << flags);
        for (const char* stage : {".vert", ".frag"}) {
          const std::string source = Expand(program, stage, defines);
          ASSERT_FALSE(source.empty());
          files += " " + dir.Write(program + std::to_string(flags) + stage, source).string();
        }
        uint32_t linked = 0;
        EXPECT_EQ(device->LoadCachedShader(&linked, program, std::nullopt, &defines, true), 0);
        if (linked) glDeleteProgram(linked);
      }
    }
  }
  const auto check = tavtest::RunCommand("glslangValidator" + files + " 2>&1");
  EXPECT_EQ(check.exit_code, 0) << check.output;
  EXPECT_EQ(check.output.find("ERROR"), std::string::npos) << check.output;
}

// Pictures of the effect tests: smooth ramps with shapes, opaque.
Image Picture(int w, int h, int seed) {
  Image pixels(static_cast<size_t>(w) * h * 4);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      uint8_t* p = pixels.data() + (static_cast<size_t>(y) * w + x) * 4;
      const bool inside = (x - w / 2) * (x - w / 2) + (y - h / 2) * (y - h / 2) < (h / 3) * (h / 3);
      p[0] = static_cast<uint8_t>(seed ? 255 - x * 255 / (w - 1) : x * 255 / (w - 1));
      p[1] = static_cast<uint8_t>(inside ? 230 : y * 255 / (h - 1));
      p[2] = static_cast<uint8_t>(((x / 8 + y / 8 + seed) % 2) ? 210 : 30);
      p[3] = 255;
    }
  }
  return pixels;
}

class EffectRender : public GLTest {
 protected:
  static constexpr int kW = 96, kH = 64;

  zeTexture* Upload(Image& pixels) {
    textureDesc desc = Describe(kW, kH, texturePixelFormatRGBA, pixels.data(), textureAccessDefault);
    return device->CreateTexture(&desc, 0, "test", __LINE__);
  }

  // Effects and transitions take their window in 0..1 of the picture they read.
  std::unique_ptr<zeRenderTexture> Target() {
    renderTextureDesc record;
    record.desc = Describe(kW, kH, texturePixelFormatRGBA, nullptr, textureAccessRenderTarget);
    record.count = 2;
    std::unique_ptr<zeRenderTexture> target(zeRenderTexture::Alloc(device.get(), &record, "test", __LINE__));
    target->normalizedCoords = true;
    target->BuildQuad(kW, kH);
    return target;
  }

  std::unique_ptr<zeBHFX> Load(const char* file) {
    std::unique_ptr<zeBHFX> fx(zeBHFX::Alloc(device.get(), "test", __LINE__));
    EXPECT_EQ(fx->Load(std::filesystem::path(ZE_GLSL_DIR) / file), 0);
    return fx;
  }

  // The buffer's pixels in the rows the inputs were uploaded in.
  static Image Read(zeTexture* texture) {
    const uint8_t* bgra = texture->ReadLock();
    Image rgba(static_cast<size_t>(kW) * kH * 4);
    for (size_t i = 0; i < rgba.size(); i += 4) {
      rgba[i] = bgra[i + 2], rgba[i + 1] = bgra[i + 1], rgba[i + 2] = bgra[i], rgba[i + 3] = bgra[i + 3];
    }
    texture->ReadUnlock();
    return rgba;
  }

  Image Magick(const std::string& arguments) {
    const std::string out = (dir / "magick.rgba").string();
    const auto result = tavtest::RunCommand("convert -size " + std::to_string(kW) + "x" + std::to_string(kH) +
                                            " -depth 8 " + arguments + " -depth 8 rgba:" + out + " 2>&1");
    EXPECT_EQ(result.exit_code, 0) << result.output;
    std::ifstream in(out, std::ios::binary);
    return Image(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

  std::string Raw(const char* name, const Image& pixels) {
    const auto path = dir.Write(name, std::string(pixels.begin(), pixels.end()));
    return "rgba:" + path.string();
  }

  tavtest::ScratchDir dir;
};

TEST_F(EffectRender, DissolveHalfwayIsTheMeanOfBothPictures) {
  Image incoming = Picture(kW, kH, 0), outgoing = Picture(kW, kH, 1);
  zeTexture* in = Upload(incoming);
  zeTexture* out = Upload(outgoing);
  auto target = Target();
  auto fx = Load("Dissolve.bhtx");
  ASSERT_EQ(fx->LoadShader(true, false, true, false), 0);
  fx->Enable();
  fx->SetTransitionState(0, 1.0f, 10.0f);
  fx->SetTime(0.0, 10.5);
  fx->HandleTransition();
  EXPECT_FLOAT_EQ(fx->transitionProgress, 0.5f);
  // Halfway, as a scene object hands the transition its factor.
  fx->SetTransitionVars(0, fx->transitionProgress, fx->transitionProgress, fx->transitionProgress, 1.0f, 1.0f);
  fx->UpdateVars();
  out->Bind(device.get(), 1, textureShaderPath3);
  const int written = fx->Render(kW, kH, in, target.get(), 0, 0);
  EXPECT_EQ(written, 0);
  const Image ours = Read(target->GetTexture(written));
  const Image theirs = Magick(Raw("in.rgba", incoming) + " " + Raw("out.rgba", outgoing) + " -evaluate-sequence mean");
  ASSERT_EQ(ours.size(), theirs.size());
  int worst = 0;
  for (size_t i = 0; i < ours.size(); ++i) worst = std::max(worst, std::abs(int(ours[i]) - int(theirs[i])));
  EXPECT_LE(worst, 1);
  delete in;
  delete out;
}

TEST_F(EffectRender, BlurMatchesImageMagick) {
  Image picture = Picture(kW, kH, 0);
  zeTexture* in = Upload(picture);
  auto target = Target();
  auto fx = Load("GaussianBlur.bhfx");
  for (float sigma : {1.5f, 3.0f}) {
    SCOPED_TRACE(sigma);
    fx->definition->variables[0].value[0] = sigma;
    ASSERT_EQ(fx->LoadShader(false, false, true, false), 0);
    fx->Enable();
    fx->UpdateVars();
    const int written = fx->Render(kW, kH, in, target.get(), 0, 0);
    EXPECT_EQ(written, 1) << "two passes end in the second buffer";
    const Image ours = Read(target->GetTexture(written));
    char blur[32];
    std::snprintf(blur, sizeof blur, "0x%g", sigma);
    const Image theirs = Magick(Raw("in.rgba", picture) + " -blur " + blur);
    ASSERT_EQ(ours.size(), theirs.size());
    double squares = 0;
    for (size_t i = 0; i < ours.size(); ++i) squares += std::pow(int(ours[i]) - int(theirs[i]), 2);
    const double psnr = 10.0 * std::log10(255.0 * 255.0 / std::max(squares / double(ours.size()), 1e-9));
    EXPECT_GE(psnr, 35.0);
  }
  delete in;
}

// An installed transition drawn alone by an object: its own part of the look, the new picture while
// it comes in (stage 0) and the old one while it goes out (stage 2), against numpy's drawing of the
// look with the other picture empty. Frames i of 4, premultiplied (as a layer draws them).
struct SingleForm {
  const char* file;
  const char* look;
  int direction;  // the index the definition's own direction stands for
};

std::ostream& operator<<(std::ostream& out, const SingleForm& row) { return out << row.file; }

class InstalledAlone : public EffectRender, public testing::WithParamInterface<SingleForm> {};

TEST_P(InstalledAlone, InAndOutAreTheirPartOfTheLook) {
  const SingleForm& row = GetParam();
  Image picture = Picture(kW, kH, 0);
  zeTexture* in = Upload(picture);
  auto target = Target();
  auto fx = Load(row.file);
  ASSERT_TRUE(fx->definition);
  ASSERT_EQ(fx->LoadShader(false, false, true, false), 0);
  // The numpy side reads BGRA.
  Image bgra = picture;
  for (size_t i = 0; i < bgra.size(); i += 4) std::swap(bgra[i], bgra[i + 2]);
  const std::string shown = dir.Write("picture.bgra", std::string(bgra.begin(), bgra.end())).string();
  const std::string empty = dir.Write("empty.bgra", std::string(bgra.size(), '\0')).string();
  const std::string drawn = (dir / "numpy.bgra").string();
  constexpr int kFrames = 4;
  for (const int stage : {0, 2}) {
    for (int i = 1; i < kFrames; ++i) {
      SCOPED_TRACE(testing::Message() << "stage " << stage << " frame " << i);
      const double linear = static_cast<double>(i) / kFrames;
      const double eased = 1.0 - (std::cos(3.14159265358979 * linear) * 0.5 + 0.5);
      fx->Enable();
      fx->SetTransitionVars(stage, static_cast<float>(eased), static_cast<float>(linear),
                            static_cast<float>(stage == 0 ? linear : 1.0 - linear), 1.0f, 1.0f);
      fx->UpdateVars();
      const int written = fx->Render(kW, kH, in, target.get(), 0, 0);
      Image ours = Read(target->GetTexture(written));
      for (size_t b = 0; b < ours.size(); b += 4) std::swap(ours[b], ours[b + 2]);
      const auto run = tavtest::RunCommand(
          "/usr/bin/python3 '" TRANSITION_LOOKS "' " + std::string(row.look) + " " + std::to_string(i) + " " +
          std::to_string(kFrames) + " " + std::to_string(row.direction) + " " + std::to_string(kW) + " " +
          std::to_string(kH) + " '" + (stage == 0 ? empty : shown) + "' '" + (stage == 0 ? shown : empty) + "' '" +
          drawn + "' premultiplied 2>&1");
      ASSERT_EQ(run.exit_code, 0) << run.output;
      std::ifstream file(drawn, std::ios::binary);
      const Image theirs((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
      ASSERT_EQ(ours.size(), theirs.size());
      int worst = 0;
      for (size_t b = 0; b < ours.size(); ++b) worst = std::max(worst, std::abs(int(ours[b]) - int(theirs[b])));
      EXPECT_LE(worst, 3);
    }
  }
  delete in;
}

const SingleForm kAlone[] = {
    {"Fade.bhtx", "fade", 0},
    {"FadeThroughBlack.bhtx", "fadeThroughBlack", 0},
    {"FadeThroughWhite.bhtx", "fadeThroughWhite", 0},
    {"ZoomIn.bhtx", "zoomIn", 0},
    {"ZoomOut.bhtx", "zoomOut", 0},
    {"Blinds.bhtx", "blinds", 0},
    {"VerticalBlinds.bhtx", "verticalBlinds", 0},
    {"Checkerboard.bhtx", "checkerboard", 0},
    {"Zoom.bhtx", "zoomFrom", 4},
    {"Circle.bhtx", "circle", 4},
    {"Push.bhtx", "push", 1},
    {"Wipe.bhtx", "wipe", 1},
    {"Cover.bhtx", "cover", 1},
    {"Reveal.bhtx", "reveal", 1},
    {"BarnDoors.bhtx", "barnDoors", 0},
    {"HorizontalBarnDoors.bhtx", "horizontalBarnDoors", 0},
    {"Diamond.bhtx", "diamond", 0},
    {"Box.bhtx", "box", 0},
    {"Clock.bhtx", "clock", 0},
    {"CircleClose.bhtx", "circleClose", 0},
    {"Pixelate.bhtx", "pixelate", 0},
    {"LumaDissolve.bhtx", "lumaDissolve", 0},
    {"Spin.bhtx", "spin", 0},
    {"Squeeze.bhtx", "squeeze", 0},
    {"VerticalSqueeze.bhtx", "verticalSqueeze", 0},
    {"Wedge.bhtx", "wedge", 0},
    {"RandomBars.bhtx", "randomBars", 0},
    {"Ripple.bhtx", "ripple", 0},
    {"Flip.bhtx", "flip", 0},
    {"VerticalFlip.bhtx", "verticalFlip", 0},
    {"DoorsOpen.bhtx", "doorsOpen", 0},
    {"Swirl.bhtx", "swirl", 0},
    {"DoorsClose.bhtx", "doorsClose", 0},
};

INSTANTIATE_TEST_SUITE_P(Installed, InstalledAlone, testing::ValuesIn(kAlone));

}  // namespace
