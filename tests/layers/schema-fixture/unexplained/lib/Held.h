#pragma once
#include "cue.pb.h"

struct Held {
  bh::data::Cue cue_;
};
