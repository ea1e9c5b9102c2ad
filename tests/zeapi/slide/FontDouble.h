#pragma once
// A font that keeps the text lines drawn with it (not their shadows) and has a set line height.
#include <string>
#include <vector>

#include "zeapi/gfx/font/zeFont.h"

class FontDouble : public zeFont {
 public:
  explicit FontDouble(int lineHeight) : zeFont(nullptr) { SetField(136, lineHeight); }
  int Draw(float x, float y, float, float, const float colour[4], const char* text, float) override {
    if (colour[0] > 0.5f) lines.push_back({x, y, text});  // the shadow is black
    return 0;
  }
  struct Line {
    float x, y;
    std::string text;
  };
  std::vector<Line> lines;
};
