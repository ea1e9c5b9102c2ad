#pragma once
// A ticker of one segment filling its element from the start, not moving; direction 0 is left,
// 2 up.
#include "zeapi/slide/zeTexObjMS.h"

inline zeTickerProperties StandingStrip(int length, int thickness, int direction = 0) {
  zeTickerProperties props;
  props.direction = direction;
  props.segmentLengths = {length};
  props.crossSize = thickness;
  props.repeatDistance = 0.0;
  props.startPosition = 0.0;
  props.scrollRate = 0.0;
  return props;
}
