// zeapi-cli still: JPEG planes (scaled, every subsampling, grey, CMYK), HEIF and embedded profiles
// decoded as the engine does and converted on the GPU, against djpeg, ImageMagick and the source
// pictures.
#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "support/Command.h"
#include "support/ScratchDir.h"

namespace {

std::string Still(const std::string& args) { return tavtest::RunChecked(std::string(ZEAPI_CLI_PATH) + " still " + args); }

// PSNR over RGB and the mean absolute difference of each pair of pictures, as PIL reads them.
std::vector<std::pair<double, double>> StillCompare(const tavtest::ScratchDir& dir,
                                               const std::vector<std::pair<std::string, std::string>>& pairs) {
  std::string args;
  for (const auto& [a, b] : pairs) args += " " + a + " " + b;
  const std::string script = dir.Write("compare.py",
                                       "import sys, math\n"
                                       "from PIL import Image\n"
                                       "a = sys.argv[1:]\n"
                                       "for i in range(0, len(a), 2):\n"
                                       "    x = Image.open(a[i]).convert('RGB')\n"
                                       "    y = Image.open(a[i + 1]).convert('RGB')\n"
                                       "    if x.size != y.size:\n"
                                       "        print(0, 255); continue\n"
                                       "    p, q = x.tobytes(), y.tobytes()\n"
                                       "    d = [abs(s - t) for s, t in zip(p, q)]\n"
                                       "    mse = sum(v * v for v in d) / len(d)\n"
                                       "    print(1000 if mse == 0 else 10 * math.log10(65025 / mse), sum(d) / len(d))\n")
                                 .string();
  std::istringstream out(tavtest::RunChecked("/usr/bin/python3 " + script + args));
  std::vector<std::pair<double, double>> results(pairs.size());
  for (auto& r : results) out >> r.first >> r.second;
  return results;
}

TEST(Still, JpegPlanesMatchDjpeg) {
  tavtest::ScratchDir dir;
  auto path = [&](const std::string& name) { return (dir / name).string(); };
  tavtest::RunChecked("convert -size 4000x3000 gradient:navy-orange -sampling-factor 2x2 -quality 92 " + path("big.jpg"));
  const std::string big = Still(path("big.jpg") + " --out " + path("big.png") + " --max 1920x1080");
  EXPECT_NE(big.find("size 4000x3000 decoded 1000x750 kind 5 planes 3"), std::string::npos) << big;
  tavtest::RunChecked("djpeg -scale 2/8 -outfile " + path("big.ppm") + " " + path("big.jpg"));
  std::vector<std::pair<std::string, std::string>> pairs{{path("big.png"), path("big.ppm")}};
  for (const char* sampling : {"2x1", "1x1", "gray"}) {
    const std::string name = std::string("s") + sampling;
    const std::string options = std::string(sampling) == "gray" ? "-colorspace Gray" : std::string("-sampling-factor ") + sampling;
    tavtest::RunChecked("convert -size 322x198 plasma:fractal -seed 3 " + options + " -quality 90 " + path(name + ".jpg"));
    const std::string out = Still(path(name + ".jpg") + " --out " + path(name + ".png"));
    EXPECT_NE(out.find(std::string(sampling) == "gray" ? "kind 3 planes 1" : "kind 5 planes 3"), std::string::npos)
        << out;
    tavtest::RunChecked("djpeg -outfile " + path(name + ".ppm") + " " + path(name + ".jpg"));
    pairs.emplace_back(path(name + ".png"), path(name + ".ppm"));
  }
  const auto results = StillCompare(dir, pairs);
  for (size_t i = 0; i < results.size(); ++i) EXPECT_GE(results[i].first, 40.0) << pairs[i].first;
}

TEST(Still, CmykJpegShowsItsSrgbRendering) {
  tavtest::ScratchDir dir;
  auto path = [&](const std::string& name) { return (dir / name).string(); };
  tavtest::RunChecked("convert -size 200x120 gradient:yellow-purple -colorspace CMYK -quality 95 " + path("cmyk.jpg"));
  const std::string out = Still(path("cmyk.jpg") + " --out " + path("cmyk.png"));
  EXPECT_NE(out.find("kind 1 planes 1"), std::string::npos) << out;
  tavtest::RunChecked("convert " + path("cmyk.jpg") + " -colorspace sRGB " + path("reference.png"));
  const auto results = StillCompare(dir, {{path("cmyk.png"), path("reference.png")}});
  EXPECT_LE(results[0].second, 3.0);
}

TEST(Still, HeifEqualsItsSourcePicture) {
  tavtest::ScratchDir dir;
  auto path = [&](const std::string& name) { return (dir / name).string(); };
  tavtest::RunChecked("convert -size 256x144 gradient:teal-gold " + path("source.png"));
  tavtest::RunChecked("heif-enc -q 90 " + path("source.png") + " -o " + path("picture.heic"));
  const std::string out = Still(path("picture.heic") + " --out " + path("picture.png"));
  EXPECT_NE(out.find("size 256x144 decoded 256x144 kind 1 planes 1"), std::string::npos) << out;
  const auto results = StillCompare(dir, {{path("picture.png"), path("source.png")}});
  EXPECT_GE(results[0].first, 30.0);
}

TEST(Still, EmbeddedProfilesReachTheUpload) {
  tavtest::ScratchDir dir;
  const char* source = TAV_SOURCE_DIR;  // the build's own, so the binary runs alone as under ctest
  tavtest::RunChecked("/usr/bin/python3 " + std::string(source) + "/tests/zeapi/gfx/image_fixtures.py " + dir.path().string());
  for (auto [name, expected] : {std::pair{"p3", 2}, {"adobe", 3}, {"ziv", 5}, {"p3blank", 0}, {"srgb", 0}}) {
    // PNG profiles are the image file tests' (no GPU needed); here the JPEG's APP2 markers.
    const std::string file = (dir / (std::string(name) + ".jpg")).string();
    const std::string out = Still(file + " --out " + (dir / "out.png").string());
    EXPECT_NE(out.find("colorProfile " + std::to_string(expected)), std::string::npos) << file << "\n" << out;
  }
}

}  // namespace
