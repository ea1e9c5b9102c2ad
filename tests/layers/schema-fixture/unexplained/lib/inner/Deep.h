#pragma once
#include "slide.pb.h"

struct Deep {
  bh::data::Slide slide_;
};
