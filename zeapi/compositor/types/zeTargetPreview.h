#pragma once
// A target preview: an output showing one target (type 4: a background effect view). The output
// set keeps the list; the mixer places their display slots from it.
#include <cstdint>
#include <string>

#include "zeapi/gfx/fx/zeTargetTypes.h"
#include "zeapi/public/zeCOLOR.h"
#include "zeapi/public/zeScreenRecords.h"

class zeBaseOutput;

struct zeTargetPreview {
  int32_t handle = 0;
  int32_t type = 0;
  zeCOLOR colour;
  zeBaseOutput* output = nullptr;
  _targetProps target;
  _displayProps display;
  std::string name;  // the screen's name: render views with a target are found by it
  // The output is the compositor's: collected once the preview is removed.
  bool ownsOutput = false;
};
