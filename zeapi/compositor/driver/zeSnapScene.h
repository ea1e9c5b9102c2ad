#pragma once
// A small scene for the compositor, read from JSON, so a test and `zeapi-cli snap` compose the same
// picture:
//
//   {"size": [1920, 1080], "frames": 3, "blendGroups": true,
//    "layers": [{"image": "picture.png"} or {"colour": [r, g, b, a]},
//               with "rect": [x, y, w, h], "rotation": degrees, "opacity": 0.5, "blend": mode],
//    "displays": [{"name": "D0", "size": [w, h],
//                  "screens": [{"workspace": [x, y, w, h], "rect": [x, y, w, h], "rotation": degrees,
//                               "background": [r, g, b, a], "corners": [8 numbers],
//                               "levels": [mode, red, green, blue, alpha, black, gamma],
//                               "edgeBlend": {"black": level, "left": [radius, intensity, curve, gamma],
//                                             and "right", "top", "bottom" alike}}]}]}
//
// Layers are listed bottom first; each picture is stretched over its rectangle (workspace pixels,
// y down). Without "displays" one display of "size" shows the whole workspace on one screen.
// Colours are 0 to 255; PNG paths are taken from the scene file's folder. Corners are x, y of top
// left, top right, bottom left, bottom right in pixels of the screen's rectangle.
#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "zeapi/output/zeOutputTypes.h"

class zeBaseOutput;
class zeTexObjRenderer;

class zeSnapSceneError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct zeSnapScene {
  struct Layer {
    std::vector<uint8_t> bgra;  // rows from the top
    int width = 0, height = 0;
    zeRect<float> rect;
    double rotation = 0.0;
    float opacity = 1.0f;
    int32_t blendMode = 0;
  };
  struct Screen {
    zeRect<float> workspace, rect;
    double rotation = 0.0;
    float background[4] = {0, 0, 0, 0};  // 0 to 1
    bool cornerPin = false;
    float corners[8] = {};
    float levels[7] = {0, 1, 1, 1, 1, 0, 1};
    bool edgeBlend = false;
    float blackLevel = 0.0f;
    float edges[4][4] = {};  // right, left, top, bottom: radius (0 off), intensity, curve, gamma
  };
  struct Display {
    std::string name;
    int width = 0, height = 0;
    std::vector<Screen> screens;
  };

  int width = 1920, height = 1080;
  int frames = 1;
  // Compose through blend groups (one program per region where layers meet) instead of layer by layer.
  bool blendGroups = false;
  std::vector<Layer> layers;
  std::vector<Display> displays;

  // Throws zeSnapSceneError on a malformed scene or an unreadable picture.
  static zeSnapScene Parse(const std::string& json, const std::filesystem::path& folder);
  static zeSnapScene Load(const std::filesystem::path& file);

  // Binds outputs[d] to display d, restarts the compositor and hands it the displays, screens,
  // layer targets and one still per layer; returns once the background thread has readied them
  // (false when it did not within `readyMs` of real time).
  bool Apply(zeTexObjRenderer& renderer, const std::vector<zeBaseOutput*>& outputs, int readyMs = 30000) const;
};
