// The input conversion shader: which programs an upload description chooses, the symbols that
// specialise them, and the field a de-interlacing program shows.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "../../base/LogCapture.h"
#include "GLFixture.h"
#include "zeapi/gfx/device/zeRenderTexture.h"
#include "zeapi/gfx/device/zeTexture.h"
#include "zeapi/gfx/gl/zeInputShaderGL.h"
#include "zeapi/gfx/shader/zeInputConversion.h"

namespace {

std::vector<std::string> Symbols(const zeDefineList& list) {
  return std::vector<std::string>(list.defines, list.defines + list.count);
}

uploadProps Props(int kind, int code) {
  uploadProps props;
  props.formatKind = kind;
  props.formatCode = code;
  return props;
}

using Names = std::vector<std::string>;

TEST(InputShaderDefines, EachConditionAddsItsSymbolsInOrder) {
  struct Case {
    const char* what;
    uploadProps props;
    bool odd, forceAlpha, fade, mask;
    int layout;
    Names expected;
  };
  uploadProps alphaPremultiplied = Props(7, 11);
  alphaPremultiplied.hasAlpha = true;
  alphaPremultiplied.alphaType = 1;
  uploadProps alphaIgnored = alphaPremultiplied;
  alphaIgnored.alphaType = 2;
  uploadProps alphaStraight = alphaPremultiplied;
  alphaStraight.alphaType = 0;
  uploadProps adobe = Props(1, 6);
  adobe.colorProfile = 3;
  uploadProps everything = Props(8, 11);
  everything.fullRange = true;
  everything.colorProfile = 5;
  uploadProps unknownProfile = Props(5, 11);
  unknownProfile.colorProfile = 6;
  // A stream's own matrix comes apart from its range; the primaries' profile is another symbol.
  uploadProps bt2020Full = Props(5, 11);
  bt2020Full.fullRange = true;
  bt2020Full.yuvMatrix = zeYuvMatrixBT2020;
  bt2020Full.colorProfile = 4;
  uploadProps bt601Limited = Props(5, 11);
  bt601Limited.yuvMatrix = zeYuvMatrixBT601;
  uploadProps unknownMatrix = Props(5, 11);
  unknownMatrix.yuvMatrix = 4;
  const Case cases[] = {
      {"plain BGRA", Props(1, 0), false, false, false, false, 0, {"PRE_MULT", "HAS_ALPHA", "BGRA"}},
      {"forced alpha", Props(5, 11), false, true, false, false, 11, {"PRE_MULT", "FORCE_ALPHA"}},
      {"premultiplied alpha", alphaPremultiplied, false, false, false, false, 11,
       {"PRE_MULT", "HAS_ALPHA", "LIMIT_RGB"}},
      {"ignored alpha", alphaIgnored, false, false, false, false, 11, {"PRE_MULT", "HAS_ALPHA", "FORCE_ALPHA"}},
      {"straight alpha", alphaStraight, false, false, false, false, 11, {"PRE_MULT", "HAS_ALPHA", "MULTIPLY_ALPHA"}},
      {"Adobe RGB on RGBX", adobe, false, false, false, false, 6,
       {"PRE_MULT", "HAS_ALPHA", "USE_COLOR_PROFILE", "AdobeRGB1998", "RGBA", "FORCE_ALPHA"}},
      {"every flag", everything, true, true, true, true, 14,
       {"PRE_MULT", "USE_END_COLOR", "USE_MASK", "IS_ODD", "FORCE_ALPHA", "FULL_RANGE", "STACKED",
        "USE_COLOR_PROFILE", "ZIV_PHOTO_RGB"}},
      {"profile out of range", unknownProfile, false, true, false, false, 11, {"PRE_MULT", "FORCE_ALPHA"}},
      {"full-range BT.2020", bt2020Full, false, true, false, false, 11,
       {"PRE_MULT", "FORCE_ALPHA", "FULL_RANGE", "MATRIX_BT2020", "USE_COLOR_PROFILE", "BT2020"}},
      {"limited-range BT.601", bt601Limited, false, true, false, false, 11, {"PRE_MULT", "FORCE_ALPHA", "MATRIX_BT601"}},
      {"matrix out of range", unknownMatrix, false, true, false, false, 11, {"PRE_MULT", "FORCE_ALPHA"}},
  };
  for (const Case& c : cases) {
    zeInputShader shader(nullptr);
    shader.useMask = c.mask;
    shader.BuildDefines(c.odd, c.forceAlpha, c.layout, c.fade, &c.props);
    EXPECT_EQ(Symbols(shader.defines), c.expected) << c.what;
  }
}

TEST(InputShaderDefines, PixelLayoutSymbols) {
  const std::vector<std::pair<int, Names>> layouts = {
      {0, {"BGRA"}},  {1, {"ARGB"}}, {2, {"RGBA"}}, {3, {"ABGR"}}, {4, {"BGRA", "FORCE_ALPHA"}},
      {5, {"ARGB", "FORCE_ALPHA"}},  {6, {"RGBA", "FORCE_ALPHA"}},  {7, {"ABGR", "FORCE_ALPHA"}},
      {8, {"YUYV"}},  {9, {"UYVY"}}, {10, {"AYUV"}}, {11, {}},        {12, {"IS_10BIT"}},
      {13, {"IS_12BIT"}}, {14, {}},  {15, {"YUVA"}}, {16, {}},        {-1, {}},
  };
  for (const auto& [layout, symbols] : layouts) {
    zeInputShader shader(nullptr);
    const uploadProps props = Props(1, layout);
    shader.BuildDefines(false, true, layout, false, &props);
    Names expected{"PRE_MULT", "FORCE_ALPHA"};
    expected.insert(expected.end(), symbols.begin(), symbols.end());
    EXPECT_EQ(Symbols(shader.defines), expected) << layout;
  }
}

TEST(InputShaderDefines, ExactPixelsReadFullSizePlanesUnfiltered) {
  struct Case {
    float chromaX, chromaY;
    bool exact;
    Names extra;
  };
  const Case cases[] = {
      {0.5f, 0.5f, false, {}},
      {0.5f, 0.5f, true, {"PIXEL_EXACT"}},
      {1.0f, 0.5f, true, {"PIXEL_EXACT"}},
      {1.0f, 1.0f, true, {"PIXEL_EXACT", "CHROMA_EXACT"}},
      {1.0f, 1.0f, false, {}},
  };
  for (const Case& c : cases) {
    zeInputShader shader(nullptr);
    shader.pixelExact = c.exact;
    uploadProps props = Props(5, 11);
    props.fullRange = true;
    props.chromaWidthScale = c.chromaX;
    props.chromaHeightScale = c.chromaY;
    shader.BuildDefines(false, true, 11, false, &props);
    Names expected{"PRE_MULT", "FORCE_ALPHA", "FULL_RANGE"};
    expected.insert(expected.end(), c.extra.begin(), c.extra.end());
    EXPECT_EQ(Symbols(shader.defines), expected) << c.chromaX << "x" << c.chromaY << " exact " << c.exact;
  }
}

// Records the programs Create asks for instead of building them.
class RecordingInputShader : public zeInputShader {
 public:
  RecordingInputShader() : zeInputShader(nullptr) {}
  int LoadShader(const std::string& name, bool odd, bool forceAlpha, int layout, bool fade,
                 const uploadProps* props) override {
    BuildDefines(odd, forceAlpha, layout, fade, props);
    loads.push_back(name + (odd ? "/odd" : "") + (forceAlpha ? " force" : ""));
    return result;
  }
  std::vector<std::string> loads;
  int result = 0;
};

TEST(InputShaderCreate, ChoosesProgramsByUploadKind) {
  struct Case {
    int kind;
    bool deinterlace, hasAlpha;
    Names loads;
  };
  const Case cases[] = {
      {1, false, false, {"RGBAIn"}},
      {2, true, false, {"DeinterlaceRGB", "DeinterlaceRGB/odd"}},
      {3, true, false, {"YIn force"}},
      {4, false, false, {"YUV2RGB709"}},
      {14, true, false, {"DeinterlaceYUV2", "DeinterlaceYUV2/odd"}},
      {5, true, false, {"DeInterlaceYUVPlanar force", "DeInterlaceYUVPlanar/odd force"}},
      {6, true, false, {"YUVBiPlanarIn force"}},
      {6, false, true, {"YUVBiPlanarIn"}},
      {7, false, true, {"YUVPlanarIn"}},
      {8, true, false, {"YUV420Stacked force"}},
      {15, true, true, {"YUV2RGB709"}},
  };
  for (const Case& c : cases) {
    RecordingInputShader shader;
    uploadProps props = Props(c.kind, 2);
    props.hasAlpha = c.hasAlpha;
    EXPECT_EQ(shader.Create(&props, c.deinterlace, 0, zeCOLOR{}, false), 0);
    EXPECT_EQ(shader.loads, c.loads) << c.kind;
  }
  // Kind 8 lays out nothing of its own; a failed pair adds up.
  RecordingInputShader stacked;
  uploadProps props = Props(8, 2);
  stacked.Create(&props, false, 1, zeCOLOR{}, false);
  EXPECT_EQ(Symbols(stacked.defines), (Names{"PRE_MULT", "USE_END_COLOR", "FORCE_ALPHA", "STACKED"}));
  RecordingInputShader failing;
  failing.result = -1;
  props = Props(5, 11);
  EXPECT_EQ(failing.Create(&props, true, 0, zeCOLOR{}, false), -2);
}

TEST(InputShaderCreate, UnknownKindsAssertAndLoadNothing) {
  for (int kind : {0, 9, 12, 13, 16}) {
    LogCapture log;
    RecordingInputShader shader;
    const uploadProps props = Props(kind, 0);
    EXPECT_EQ(shader.Create(&props, false, 0, zeCOLOR{}, false), 0);
    EXPECT_TRUE(shader.loads.empty());
    EXPECT_EQ(log.Count(kMessageTypeError,
                        "ZE_ASSERT int zeInputShader::Create(const uploadProps *, bool, int, const zeCOLOR, bool): "
                        "We have no idea what shader to use: " +
                            std::to_string(kind)),
              1u)
        << kind;
  }
}

class GLInputShaderTest : public GLTest {
 protected:
  // The first pixel of an 8 x 8 picture of black even rows and white odd rows, converted.
  uint8_t ConvertFields(int kind, int code, int32_t format, int field) {
    const int bytes = BytesPerPixel(format);
    std::vector<uint8_t> pixels(8 * 8 * bytes, 0);
    for (int y = 1; y < 8; y += 2) std::fill_n(pixels.begin() + y * 8 * bytes, 8 * bytes, 255);
    textureDesc desc = Describe(8, 8, format, pixels.data());
    desc.canCache = 0;
    std::unique_ptr<zeTexture> plane(device->CreateTexture(&desc, 0, "test", 1));
    zeTexture* planes[3] = {plane.get(), plane.get(), plane.get()};
    uploadProps props = Props(kind, code);
    props.fullRange = true;
    std::unique_ptr<zeInputShader> shader(zeInputShader::Alloc(device.get()));
    EXPECT_EQ(shader->Create(&props, true, 0, zeCOLOR{}, false), 0);
    renderTextureDesc record;
    record.desc = Describe(8, 8, texturePixelFormatRGBA, nullptr, textureAccessRenderTarget);
    std::unique_ptr<zeRenderTexture> target(zeRenderTexture::Alloc(device.get(), &record, "test", 1));
    zeInputConversion conversion(device.get());
    EXPECT_TRUE(conversion.Draw(shader.get(), planes, kind == 5 ? 3 : 1, nullptr, target.get(), 0, field, 0));
    const uint8_t* bgra = target->GetTexture(0)->ReadLock();
    const uint8_t green = bgra ? bgra[1] : 0;
    target->GetTexture(0)->ReadUnlock();
    return green;
  }

  // A 24 x 16 planar picture of uneven samples, chroma at the given divisors, converted to BGRA.
  std::vector<uint8_t> ConvertPlanar(int divX, int divY, bool exact) {
    const int w = 24, h = 16;
    const int sizes[3][2] = {{w, h}, {w / divX, h / divY}, {w / divX, h / divY}};
    std::unique_ptr<zeTexture> planes[3];
    zeTexture* raw[3];
    for (int i = 0; i < 3; ++i) {
      std::vector<uint8_t> samples(static_cast<size_t>(sizes[i][0]) * sizes[i][1]);
      for (size_t k = 0; k < samples.size(); ++k) samples[k] = static_cast<uint8_t>((k * 37 + i * 91) % 251);
      textureDesc desc = Describe(sizes[i][0], sizes[i][1], texturePixelFormatR8, samples.data());
      desc.canCache = 0;
      planes[i].reset(device->CreateTexture(&desc, 0, "test", 1));
      raw[i] = planes[i].get();
    }
    uploadProps props = Props(5, 11);
    props.fullRange = true;
    props.chromaWidthScale = 1.0f / divX;
    props.chromaHeightScale = 1.0f / divY;
    return Convert(props, raw, 3, w, h, exact);
  }

  // The planes drawn through the input shader into a w x h target, read back as BGRA.
  std::vector<uint8_t> Convert(const uploadProps& props, zeTexture* const* planes, int count, int w, int h,
                               bool exact) {
    std::unique_ptr<zeInputShader> shader(zeInputShader::Alloc(device.get()));
    shader->pixelExact = exact;
    EXPECT_EQ(shader->Create(&props, false, 0, zeCOLOR{}, false), 0);
    renderTextureDesc record;
    record.desc = Describe(w, h, texturePixelFormatRGBA, nullptr, textureAccessRenderTarget);
    std::unique_ptr<zeRenderTexture> target(zeRenderTexture::Alloc(device.get(), &record, "test", 1));
    zeInputConversion conversion(device.get());
    EXPECT_TRUE(conversion.Draw(shader.get(), planes, count, nullptr, target.get(), 0, 0, 0));
    const uint8_t* bgra = target->GetTexture(0)->ReadLock();
    std::vector<uint8_t> out;
    if (bgra) out.assign(bgra, bgra + static_cast<size_t>(w) * h * 4);
    target->GetTexture(0)->ReadUnlock();
    return out;
  }

  // A packed 4:2:2 picture (YUYV or UYVY) of scattered samples, 11 texels a row, converted to BGRA as
  // a capture frame is; a row's first and last pixels have no neighbour texel on their side.
  std::vector<uint8_t> ConvertPacked(int code, bool exact) {
    const int texels = 11, w = texels * 2, h = 6;
    std::vector<uint8_t> bytes(static_cast<size_t>(texels) * 4 * h);
    for (size_t k = 0; k < bytes.size(); ++k)
      bytes[k] = static_cast<uint8_t>((k * 97 + (k >> 3) * 29) % 241 + 7);
    textureDesc desc = Describe(texels, h, texturePixelFormatRGBA, bytes.data());
    desc.canCache = 0;
    std::unique_ptr<zeTexture> plane(device->CreateTexture(&desc, 0, "test", 1));
    zeTexture* raw[1] = {plane.get()};
    uploadProps props = Props(kUploadKindPacked422, code);
    props.chromaWidthScale = 0.5f;
    return Convert(props, raw, 1, w, h, exact);
  }
};

TEST_F(GLInputShaderTest, ExactPixelsGiveTheFilteredPicture) {
  for (const auto& [divX, divY] : std::vector<std::pair<int, int>>{{2, 2}, {2, 1}, {1, 1}}) {
    const std::vector<uint8_t> filtered = ConvertPlanar(divX, divY, false);
    ASSERT_FALSE(filtered.empty());
    EXPECT_EQ(ConvertPlanar(divX, divY, true), filtered) << divX << "x" << divY;
  }
}

// Exact pixels read the packed chroma with two fetches where the filter reads four: the same
// picture, edges included, but for a rounding tie now and then (one step at most).
TEST_F(GLInputShaderTest, ExactPixelsGiveTheFilteredPackedPicture) {
  for (const int code : {kUploadYUYV, kUploadUYVY}) {
    const std::vector<uint8_t> filtered = ConvertPacked(code, false);
    const std::vector<uint8_t> exact = ConvertPacked(code, true);
    ASSERT_FALSE(filtered.empty());
    ASSERT_EQ(exact.size(), filtered.size());
    for (size_t i = 0; i < exact.size(); ++i) {
      EXPECT_LE(std::abs(exact[i] - filtered[i]), 1)
          << "code " << code << ", pixel " << i / 4 << ", byte " << i % 4;
    }
  }
}

TEST_F(GLInputShaderTest, TheOddFieldShowsTheOddRows) {
  // Planar luma only matters here: chroma planes of 255 and 255 are far from neutral, so an RGB
  // picture and a grey one are used for the de-interlacing pairs.
  EXPECT_EQ(ConvertFields(1, 6, texturePixelFormatRGBA, 0), 0);
  EXPECT_EQ(ConvertFields(1, 6, texturePixelFormatRGBA, 1), 255);
  auto* gl = static_cast<zeInputShaderGL*>(zeInputShader::Alloc(device.get()));
  std::unique_ptr<zeInputShader> owner(gl);
  uploadProps props = Props(5, 11);
  ASSERT_EQ(gl->Create(&props, true, 1, zeCOLOR{1, 0, 0, 1}, false), 0);
  EXPECT_NE(gl->slots[0].program, gl->slots[1].program);
  EXPECT_GE(gl->slots[1].endOpacityLocation, 0);
  EXPECT_EQ(Symbols(gl->defines).back(), "FORCE_ALPHA");
  ASSERT_EQ(gl->Create(&props, false, 0, zeCOLOR{}, false), 0);
  EXPECT_EQ(gl->slots[0].endOpacityLocation, -1);
}

}  // namespace
