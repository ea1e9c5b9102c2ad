#pragma once
// The workspace's screens as the engine lays them out: the small conversions of one output screen
// into engine pieces, and the builders that turn each physical screen of an arrangement into an
// output record, a display record and a layout. The pieces are the engine's fields in its order;
// the controller copies them into the engine's records when it hands them over.
#include <google/protobuf/repeated_ptr_field.h>

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "tavcore/TavCoreTypes.h"
#include "zeapi/public/zeCOLOR.h"
#include "zeapi/public/zeOutputRecords.h"

namespace bh::data {
class Color;
class CornerValues;
class Graphics_Rect;
class OutputDisplay;
class Screen;
class Screen_ColorAdjustment;
class TavimoScreen;
class UUID;
}  // namespace bh::data

namespace rendering {

struct CornerPin {
  bool enabled = false;
  float corners[8] = {};  // x, y of top left, top right, bottom left, bottom right
};

struct ColorAdjustment {
  bool active = false;
  float red = 0, green = 0, blue = 0;
  float straightFill = 0;
  float blackLevel = 0;
  float gamma = 0, brightness = 0, contrast = 0;
};

struct EdgeBlendSide {
  bool active = false;
  int32_t curve = 0;
  float radius = 0, intensity = 0, gamma = 0;
};

struct EdgeBlend {
  bool enabled = false;
  float blackLevel = 0;
  EdgeBlendSide sides[4];  // left, right, top, bottom
};

void ColorFromProto(zeCOLOR* out, const bh::data::Color& color);
void CornerPinFromProto(CornerPin* out, bool enabled, const bh::data::CornerValues& corners, float width,
                        float height);
void ColorAdjustmentFromProto(ColorAdjustment* out, bool colorEnabled, const bh::data::Screen_ColorAdjustment& adjustment,
                              bool keyOutput, bool straightFill);
void EdgeBlendFromProto(EdgeBlend* out, const bh::data::Screen& screen, const bh::data::TavimoScreen& workspaceScreen);
int32_t EdgeBlendModeFromProto(int mode);
int32_t AlphaKeyModeFromProto(int mode, bool keyed);
std::shared_ptr<IDisplayDeviceProps> DisplayDevicePropsFromProto(const bh::data::OutputDisplay& display,
                                                                 bool alphaEnabled);
int32_t OutputTypeFromProto(int type);

// One output display the screens are shown on.
struct OutputRecord {
  std::string name;
  std::string renderId;
  int32_t type = 0;
  int32_t width = 0, height = 0;
  double refreshRate = 0.0;
  bool interlaced = false;
  bool available = false;  // as the engine's output said when the workspace was applied
};

struct DisplayRecord {
  float rect[4] = {};
  int32_t modeIndex = 0;
  int32_t width = 0, height = 0;
  std::string renderId;  // at most 255 bytes
  std::shared_ptr<IDisplayDeviceProps> deviceProps;
};

// Which part of the canvas one physical screen shows, where on its output and how corrected.
struct ScreenLayout {
  std::string renderId;  // at most 255 bytes
  int32_t alphaKeyMode = 0;
  float outputRect[4] = {};  // in output pixels, y from the bottom edge
  float size[2] = {};
  zeCOLOR color{};
  zeCOLOR background{};
  CornerPin cornerPin;
  ColorAdjustment colorAdjustment;
  EdgeBlend edgeBlend;
  bool hasEdgeBlend = false;
  std::string name;  // at most 63 bytes
  float canvasRect[4] = {};
  std::string screenId;  // at most 255 bytes
};

// The records of one screen configuration being built.
struct ScreenLayouts {
  static constexpr int32_t kMaxOutputs = 32;
  // The engine takes at most 63 layouts in one call and ignores a call with more.
  static constexpr int32_t kMaxLayouts = 63;

  std::vector<OutputRecord> outputs;  // beside each its display record
  std::vector<DisplayRecord> displays;
  std::vector<ScreenLayout> layouts;
  uint32_t audienceOutputs = 0;  // bit n: output record n
  uint32_t stageOutputs = 0;
};

enum class Arrangement { Single, Combined, EdgeBlend };

// The physical screens of a workspace screen's arrangement; null without one.
const google::protobuf::RepeatedPtrField<bh::data::Screen>* PhysicalScreens(const bh::data::TavimoScreen& screen,
                                                                            Arrangement* arrangement = nullptr);

// One workspace screen's share of a configuration being built.
struct ScreenBuild {
  const bh::data::TavimoScreen* screen = nullptr;
  TavUUID uuid{};  // the name the engine knows the screen by (ScreenName)
  std::vector<int32_t> outputs;  // output record of each layout added
  double firstWidth = 0, firstHeight = 0;
  bool stage = false;
  float offset = 0;  // where this screen's part of the canvas begins
};

// The name a workspace screen goes by on the engine: its UUID; for an identifier that does not parse, one
// made from its text and how many screens before it in the workspace sent the same text (`repeat`), so
// that two such screens stay apart (nil for both, a later workspace's colour for the second went to the
// first) and a later workspace that sends the same text finds the same screen. A made name is a version 8
// UUID, which no UUID a host makes (version 4) equals.
TavUUID ScreenName(const bh::data::UUID& identifier, int32_t repeat);

// Adds one physical screen; a second call with keyPass set adds its alpha key output.
void AddArrangementScreen(Arrangement arrangement, const bh::data::Screen& screen,
                          const bh::data::OutputDisplay& display, const bh::data::Graphics_Rect& unitRect,
                          bool alphaDevice, bool keyPass, ScreenBuild* build, ScreenLayouts* layouts);

// Every physical screen of a workspace screen, with the alpha key pass where it has one.
void AddWorkspaceScreen(ScreenBuild* build, ScreenLayouts* layouts);

}  // namespace rendering
