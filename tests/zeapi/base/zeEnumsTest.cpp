#include <gtest/gtest.h>

#include <sstream>

#include "LogCapture.h"
#include "zeapi/base/zeEnums.h"
#include "zeapi/base/zeStrings.h"

namespace {

TEST(zeEnums, NamesAndStreams) {
  EXPECT_EQ(to_string(kEncoderZivRes422LT), "ZivRes 422LT");
  EXPECT_EQ(to_string(kEncoderNotch), "Notch");
  EXPECT_EQ(to_string(kErrorInvalidGfxDevice), "Invalid gfx device");
  EXPECT_EQ(to_string(static_cast<zeErrorCode>(9)), "No Error");
  EXPECT_EQ(to_string(kOutputWindowed), "WindowedOutput");
  EXPECT_EQ(to_string(kFieldSegmentedFrame), "Segmented Frame");
  EXPECT_EQ(to_string(kPixelYUVA), "YUVA");
  std::ostringstream out;
  out << kEncoderH265Software << "|" << kPreviewWindowedOutput << "|" << kErrorOpenGLContext;
  EXPECT_EQ(out.str(), "H.265 (Software)|Windowed Output Preview|Failed to create OpenGL context");
  EXPECT_TRUE(ze::IsInterlaced(kFieldSegmentedFrame));
  EXPECT_FALSE(ze::IsInterlaced(static_cast<zeIOFieldDominance>(3)));
}

TEST(zeIOMode, Descriptions) {
  struct Case {
    int width, height;
    float rate;
    int dominance;
    const char* expected;
  };
  const Case cases[] = {
      {1920, 1080, 29.97f, 2, "1080i29.97"},   {720, 576, 25.0f, 1, "625i25 PAL"},
      {720, 480, 25.0f, 0, "720x480p25"},      {2048, 1080, 24.0f, 0, "2Kp24 DCI"},
      {640, 480, 59.94f, 4, "640x480i59.94"},  {1280, 720, 59.94f, 0, "720p59.94"},
      {720, 480, 29.97f, 1, "525i29.97 NTSC"}, {2048, 1556, 24.0f, 0, "2Kp24"},
      {2048, 1556, 30.0f, 0, "2048x1556p30"},  {3840, 2160, 60.0f, 0, "4Kp60"},
      {1024, 768, 60.0f, 0, "1024x768p60"},    {720, 480, 23.976f, 0, "525p23.98 NTSC"},
  };
  for (const Case& c : cases) {
    zeIOMode mode;
    mode.width = c.width;
    mode.height = c.height;
    mode.frameRate = c.rate;
    mode.fieldDominance = static_cast<zeIOFieldDominance>(c.dominance);
    EXPECT_EQ(mode.Description(), c.expected);
  }
  zeIOMode named;
  named.name = "Mine";
  named.EnsureName();
  EXPECT_EQ(named.name, "Mine");
  zeIOMode rate;
  rate.frameRate = 59.94f;
  rate.fieldDominance = kFieldLowerFirst;
  EXPECT_FLOAT_EQ(rate.GetFrameRate(), 29.97f);
  rate.fieldDominance = kFieldProgressive;
  EXPECT_FLOAT_EQ(rate.GetFrameRate(), 59.94f);
}

TEST(zeConvert, RenderAPI) {
  LogCapture log;
  EXPECT_EQ(ze::convert::RenderAPI(kRenderAPIDirect3D11), kGfxDeviceDirect3D11);
  EXPECT_EQ(ze::convert::RenderAPI(kRenderAPINone), kGfxDeviceBase);
  EXPECT_TRUE(log.Lines().empty());
  EXPECT_EQ(ze::convert::RenderAPI(static_cast<zeRenderAPIType>(5)), kGfxDeviceBase);
  EXPECT_EQ(log.Count(3, "RenderAPI(zeRenderAPIType): Unhandled zeRenderAPIType: 5"), 1u);
}

TEST(zeStrings, WideConversionRoundTripsAndReplacesInvalid) {
  const std::string text = "A\xF0\x9F\x8E\xB9 \xC3\xA9";  // A, a musical keyboard, blank, e acute
  const std::u16string wide = ze::ToWide(text);
  EXPECT_EQ(wide, (std::u16string{u'A', 0xD83C, 0xDFB9, u' ', 0x00E9}));
  EXPECT_EQ(ze::ToUTF8(wide), text);
  EXPECT_EQ(ze::ToWide(std::string("a\xFF"
                                   "b")),
            u"a\uFFFDb");
  EXPECT_TRUE(ze::ToWide(std::string()).empty());

  // Surrogates at the edges of their ranges: an unpaired one of either half becomes U+FFFD, the
  // units just outside the ranges are ordinary characters.
  const struct {
    std::u16string wide;
    std::string utf8;
  } toUtf8[] = {
      {{0xD7FF, u'x'}, "\xED\x9F\xBFx"},
      {{0xD800, u'x'}, "\xEF\xBF\xBDx"},
      {{0xDBFF, u'x'}, "\xEF\xBF\xBDx"},
      {{0xDC00, u'x'}, "\xEF\xBF\xBDx"},
      {{u'x', 0xDFFF}, "x\xEF\xBF\xBD"},
      {{0xE000, u'x'}, "\xEE\x80\x80x"},
      {{0xD800, 0xDC00}, "\xF0\x90\x80\x80"},
      {{0xDBFF, 0xDFFF}, "\xF4\x8F\xBF\xBF"},
      {{0xD800, 0xDBFF}, "\xEF\xBF\xBD\xEF\xBF\xBD"},  // two high halves
      {{0xD800, 0xE000}, "\xEF\xBF\xBD\xEE\x80\x80"},
      {{0xDC00, 0xD800}, "\xEF\xBF\xBD\xEF\xBF\xBD"},  // a pair the wrong way round
      {{0x007F, 0x0080, 0x07FF, 0x0800, 0xFFFF}, "\x7F\xC2\x80\xDF\xBF\xE0\xA0\x80\xEF\xBF\xBF"},
  };
  for (const auto& c : toUtf8) {
    EXPECT_EQ(ze::ToUTF8(c.wide), c.utf8) << std::hex << static_cast<int>(c.wide[0]) << " "
                                          << static_cast<int>(c.wide[1]);
  }

  const struct {
    std::string utf8;
    std::u16string wide;
  } toWide[] = {
      {"\xED\x9F\xBF", {0xD7FF}},
      {"\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},  // a surrogate written as UTF-8
      {"\xED\xBF\xBF", u"\uFFFD\uFFFD\uFFFD"},
      {"\xEE\x80\x80", {0xE000}},
      {"\xF0\x90\x80\x80", {0xD800, 0xDC00}},
      {"\xF4\x8F\xBF\xBF", {0xDBFF, 0xDFFF}},
      {"\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"},  // one past U+10FFFF
      {"\xEF\xBF\xBF", {0xFFFF}},
      {"\xC2\x80", {0x0080}},
      {"\xC1\xBF", u"\uFFFD\uFFFD"},  // an overlong U+007F
  };
  for (const auto& c : toWide) EXPECT_EQ(ze::ToWide(c.utf8), c.wide) << c.utf8;
}

TEST(zeStrings, ParseFilePathRefusesInvalidText) {
  LogCapture log;
  EXPECT_EQ(ze::ParseFilePath(std::string("misc.ark")), std::filesystem::path("misc.ark"));
  EXPECT_FALSE(ze::ParseFilePath(std::string("bad\xC3")).has_value());
  EXPECT_EQ(log.Count(3, "Unable to parse file path: "), 1u);
}

TEST(zeStrings, ComparisonsAndAffixes) {
  EXPECT_TRUE(ze::EqualsNoCase("Misc.ARK", "misc.ark"));
  EXPECT_FALSE(ze::EqualsNoCase("misc.ark", "misc.ark "));
  const std::string subject = "renderHelper";
  EXPECT_TRUE(ze::StartsWith(subject, ""));
  EXPECT_FALSE(ze::StartsWith(subject, std::string()));
  EXPECT_FALSE(ze::StartsWith(std::string(), ""));
  EXPECT_TRUE(ze::StartsWith("renderHelper", ""));
  EXPECT_FALSE(ze::StartsWith(static_cast<const char*>(nullptr), "a"));
  EXPECT_TRUE(ze::StartsWith("renderHelper", std::string("render")));
  EXPECT_FALSE(ze::StartsWith("ren", "render"));
  EXPECT_TRUE(ze::EndsWith(subject, "Helper"));
  EXPECT_FALSE(ze::EndsWith(subject, std::string()));
  EXPECT_TRUE(ze::EndsWith("a.bhfx", ".bhfx"));
  EXPECT_FALSE(ze::EndsWith("a.bhfx", static_cast<const char*>(nullptr)));
}

TEST(zeStrings, MakeUniqueName) {
  using V = std::vector<std::string>;
  EXPECT_EQ(ze::MakeUniqueName("Cam", V{"Cam", "cam 3", "Cam 2"}, true, 0), "Cam 4");
  EXPECT_EQ(ze::MakeUniqueName("Cam", V{"Other"}, true, 0), "Cam");
  EXPECT_EQ(ze::MakeUniqueName("Cam", V{"Cam"}, true, 0), "Cam 1");
  EXPECT_EQ(ze::MakeUniqueName("Cam", V{}, false, 0), "Cam 1");
  EXPECT_EQ(ze::MakeUniqueName("Cam", V{}, false, 7), "Cam 8");
  EXPECT_EQ(ze::MakeUniqueName("Cam", V{"Cams 9"}, true, 0), "Cam 10");
  EXPECT_EQ(ze::MakeUniqueName("Cam", V{"Cam 99999999999"}, true, 0), "Cam");
}

}  // namespace
