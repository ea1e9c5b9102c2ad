#include "zeapi/public/zeTexObjRecords.h"

#include <cstring>

// Out of line so that TavCore, which only constructs these through the library, gets the same bytes.
_playbackBehaviorProps::_playbackBehaviorProps() { std::memset(static_cast<void*>(this), 0, sizeof(*this)); }

_endBehaviorProps::_endBehaviorProps() : mode(0), duration(1.0f), color{0.0f, 0.0f, 0.0f, 1.0f} {}

_triggerProps::_triggerProps()
    : x(0), y(0), width(0), height(0), slot(0), scaleMode(0), cropRect{}, positionAlignment(4), flipMode(0),
      reserved0{}, autoPlay(true), reserved1(-1), level(1.0f), volume(0.0f), grouped(0), triggerTime(0.0),
      delay(0.0), groupNumber(0), padding{}, reserved2{} {
  // Source channel i plays on output i, so an unrouted object keeps its channel layout.
  for (int i = 0; i < 64; ++i) {
    channels[i].outputCount = 1;
    channels[i].outputs[0] = i;
  }
}
