#pragma once
// What an output writes over its picture when the operator identifies displays or screens: the
// lines, where they go and at what scale. Text goes through a small font face so the layout is
// independent of the glyphs.
#include <string>
#include <vector>

#include "zeapi/public/zeCOLOR.h"

class zeFont;

class zeOverlayFont {
 public:
  virtual ~zeOverlayFont() = default;
  // Unscaled width and line height in pixels.
  virtual float Width(const std::string& text) const = 0;
  virtual float LineHeight() const = 0;
  // Pen at (x, y) pixels from the top left; units are clip units per pixel of the target.
  virtual void Draw(float x, float y, float unitsX, float unitsY, const zeCOLOR& colour, const std::string& text,
                    float scale) = 0;
};

// A device font seen through the face above.
class zeOverlayDeviceFont : public zeOverlayFont {
 public:
  explicit zeOverlayDeviceFont(zeFont* font) : m_Font(font) {}
  float Width(const std::string& text) const override;
  float LineHeight() const override;
  void Draw(float x, float y, float unitsX, float unitsY, const zeCOLOR& colour, const std::string& text,
            float scale) override;

 private:
  zeFont* m_Font;
};

// The label of the output kind's row in `zeBaseOutput::KindTraits` (the one the statistics name the
// device by), empty for the kinds that have none.
const char* zeOutputKindPrefix(int outputType);

struct zeDisplayIdentity {
  std::string kindPrefix, outputName, adapter;
  int width = 0, height = 0;  // the output's mode
  bool interlaced = false;
  double frameRate = 0.0;  // frames per second; an interlaced mode shows fields
  float displayWidth = 0, displayHeight = 0;
  float referenceWidth = 1920, referenceHeight = 1080;  // the size the device was made for
};

// Name, adapter, size, aspect ratio and rate, one a line.
std::vector<std::string> zeDisplayIdentityLines(const zeDisplayIdentity& identity);
// The lines centred on the display, each with a shadow one pixel down and right first.
void zeDrawDisplayIdentity(zeOverlayFont& font, const zeDisplayIdentity& identity);

struct zeScreenIdentity {
  std::string screenName, kindPrefix, outputName;
  float x = 0, y = 0, width = 0, height = 0;  // the screen on its display, pixels from the top left
  zeCOLOR colour{1, 1, 1, 1};
};

// The screen's name, output, size and aspect centred in the screen: shrunk to three quarters of its
// width when wider, and in the small font (the kind with the screen's name) below 0.6.
void zeDrawScreenIdentity(zeOverlayFont& medium, zeOverlayFont& small, const zeScreenIdentity& screen,
                          const zeDisplayIdentity& display);
