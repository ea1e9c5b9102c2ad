// zeapi-cli render: texture objects fitted, filled, anchored, flipped and placed in a custom rectangle,
// drawn by the engine and compared with ImageMagick's resize, extent, flip and composite of the same
// picture (numpy reads both).
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "support/Command.h"
#include "support/ScratchDir.h"

namespace {

// A smooth, opaque 1920 x 1080 picture: resampling filters agree on it.
void WritePicture(const tavtest::ScratchDir& dir) {
  const std::string script = dir.Write("picture.py",
                                       "import numpy as np\n"
                                       "from PIL import Image\n"
                                       "y, x = np.mgrid[0:1080, 0:1920].astype(np.float64)\n"
                                       "r = 128 + 100 * np.sin(x / 260.0)\n"
                                       "g = 128 + 100 * np.cos(y / 170.0)\n"
                                       "b = 40 + 170 * (x + 2 * y) / (1920 + 2160)\n"
                                       "a = np.full_like(x, 255)\n"
                                       "p = np.dstack([r, g, b, a]).round().clip(0, 255).astype(np.uint8)\n"
                                       "Image.fromarray(p, 'RGBA').save('" + (dir / "wide.png").string() + "')\n")
                                 .string();
  tavtest::RunChecked("/usr/bin/python3 " + script);
}

// Mean and largest absolute difference over all channels of each pair of PNGs.
std::vector<std::pair<double, int>> Compare(const tavtest::ScratchDir& dir,
                                            const std::vector<std::pair<std::string, std::string>>& pairs) {
  std::string args;
  for (const auto& [a, b] : pairs) args += " " + a + " " + b;
  const std::string script = dir.Write("compare.py",
                                       "import sys\n"
                                       "import numpy as np\n"
                                       "from PIL import Image\n"
                                       "a = sys.argv[1:]\n"
                                       "for i in range(0, len(a), 2):\n"
                                       "    x = np.asarray(Image.open(a[i]).convert('RGBA'), dtype=np.int32)\n"
                                       "    y = np.asarray(Image.open(a[i + 1]).convert('RGBA'), dtype=np.int32)\n"
                                       "    if x.shape != y.shape:\n"
                                       "        print(255, 255); continue\n"
                                       "    d = np.abs(x - y)\n"
                                       "    print(d.mean(), d.max())\n")
                                 .string();
  std::istringstream out(tavtest::RunChecked("/usr/bin/python3 " + script + args));
  std::vector<std::pair<double, int>> results(pairs.size());
  for (auto& r : results) out >> r.first >> r.second;
  return results;
}

struct RenderCase {
  std::string name;
  std::string object;  // the scene's object members besides the image
  std::string magick;  // ImageMagick's steps from the picture to the expected frame
};

const char* kGravity[9] = {"NorthWest", "North", "NorthEast", "West", "Center", "East", "SouthWest", "South",
                           "SouthEast"};

TEST(Render, PlacementMatchesImageMagick) {
  tavtest::ScratchDir dir;
  WritePicture(dir);
  std::vector<RenderCase> cases;
  for (int anchor = 0; anchor < 9; ++anchor) {
    const std::string g = kGravity[anchor], a = std::to_string(anchor);
    // The fitted quad is 607.5 rows high. Anchored at the bottom its upper edge runs through the centres
    // of row 472, which the rasteriser leaves out: 607 rows there, 608 elsewhere.
    const std::string fitted = anchor >= 6 ? "1080x607!" : "1080x1080";
    cases.push_back({"fit" + a, "\"scale\": 0, \"anchor\": " + a,
                     "-resize " + fitted + " -background none -gravity " + g + " -extent 1080x1080"});
    cases.push_back({"fill" + a, "\"scale\": 1, \"anchor\": " + a,
                     "-resize 1080x1080^ -background none -gravity " + g + " -extent 1080x1080"});
  }
  const char* flips[4] = {"", "-flip", "-flop", "-flip -flop"};
  for (int flip = 1; flip <= 3; ++flip) {
    const std::string f = std::to_string(flip);
    cases.push_back({"fitflip" + f, "\"scale\": 0, \"anchor\": 4, \"flip\": " + f,
                     "-resize 1080x1080 -background none -gravity Center -extent 1080x1080 " +
                         std::string(flips[flip])});
    cases.push_back({"fillflip" + f, "\"scale\": 1, \"anchor\": 5, \"flip\": " + f,
                     "-resize 1080x1080^ -background none -gravity East -extent 1080x1080 " +
                         std::string(flips[flip])});
  }
  // A custom rectangle reaching past the box's right and top edges is clipped to the box.
  cases.push_back({"custom", "\"scale\": 2, \"custom\": [600, -200, 960, 540]",
                   "-resize 960x540! -background none -gravity NorthWest -extent 1080x1080-600+200"});
  std::vector<std::pair<std::string, std::string>> pairs;
  std::string scenes, magick = "convert " + (dir / "wide.png").string();
  for (const RenderCase& c : cases) {
    const std::string scene = "{\"canvas\": [1080, 1080], \"time\": 5, \"out\": \"" + c.name +
                              ".png\", \"objects\": [{\"image\": \"wide.png\", " + c.object + "}]}";
    scenes += " " + dir.Write(c.name + ".json", scene).string();
    magick += " \\( +clone " + c.magick + " -write " + (dir / (c.name + "-im.png")).string() + " +delete \\)";
    pairs.push_back({(dir / (c.name + ".png")).string(), (dir / (c.name + "-im.png")).string()});
  }
  tavtest::RunChecked(magick + " null:");
  tavtest::RunChecked(std::string(ZEAPI_CLI_PATH) + " render" + scenes);
  const auto results = Compare(dir, pairs);
  for (size_t i = 0; i < cases.size(); ++i) {
    EXPECT_LT(results[i].first, 0.5) << cases[i].name;
    EXPECT_LE(results[i].second, 2) << cases[i].name;
  }
}

TEST(Render, DissolveHalfwayOverAnotherPicture) {
  tavtest::ScratchDir dir;
  tavtest::RunChecked("convert -size 320x180 gradient:red-blue PNG32:" + (dir / "a.png").string());
  tavtest::RunChecked("convert -size 320x180 gradient:yellow-black PNG32:" + (dir / "b.png").string());
  const std::string scene = dir.Write("dissolve.json",
                                      "{\"canvas\": [320, 180], \"time\": 2.5, \"out\": \"mix.png\", \"objects\": ["
                                      "{\"image\": \"a.png\"},"
                                      "{\"image\": \"b.png\", \"in\": {\"transition\": \"dissolve\", "
                                      "\"duration\": 1, \"start\": 2}}]}")
                                .string();
  tavtest::RunChecked(std::string(ZEAPI_CLI_PATH) + " render " + scene);
  tavtest::RunChecked("convert " + (dir / "a.png").string() + " " + (dir / "b.png").string() + " -evaluate-sequence mean " +
        (dir / "mean.png").string());
  const auto results = Compare(dir, {{(dir / "mix.png").string(), (dir / "mean.png").string()}});
  EXPECT_LE(results[0].second, 1);
}

TEST(Render, BadScenesAreRefused) {
  tavtest::ScratchDir dir;
  for (const char* text : {"[]", "{\"canvas\": [0, 10], \"out\": \"x.png\"}", "{\"canvas\": [10, 10]}",
                           "{\"canvas\": [10, 10], \"out\": \"x.png\", \"objects\": [{\"box\": [0, 0, 1, 1]}]}"}) {
    const std::string scene = dir.Write("bad.json", text).string();
    const auto result = tavtest::RunCommand(std::string(ZEAPI_CLI_PATH) + " render " + scene + " 2>&1");
    EXPECT_NE(result.exit_code, 0) << text;
  }
}

}  // namespace
