#pragma once
// Transitions of the previous document version: a number and a few settings, turned into a public
// transition record that names a current definition.
#include <cstdint>
#include <string_view>
#include <vector>

#include "zeapi/public/zeFXTypes.h"
#include "zeapi/public/zeExport.h"

namespace Legacy {

class Transition {
 public:
  ZE_EXPORT zeTransition ToTransition() const;

  int32_t transitionType = 0;
  int32_t motionEnabled = 0;
  float transitionDuration = 0.0f;
  float motionDuration = 0.0f;  // carried; the conversion does not use it
  float motionSpeed = 0.0f;

 private:
  std::string_view TransitionID() const;
  float Duration() const;
  std::vector<zeFXVarType> Variables() const;
};

static_assert(sizeof(Transition) == 20);

}  // namespace Legacy
