#pragma once
// The results every export and every controller's start-up and shut-down give, by meaning.
#include "tavcore/TavCoreTypes.h"

namespace tav {

inline constexpr TavResult kOk = 0;
inline constexpr TavResult kAlreadyRegistered = 1;
inline constexpr TavResult kNotAsAsked = 2;
inline constexpr TavResult kInvalid = -1;
inline constexpr TavResult kAllocationFailed = -2;
inline constexpr TavResult kShuttingDown = -3;
inline constexpr TavResult kBadMessage = -4;
// The controller an export needs did not start (the render engine, mostly).
inline constexpr TavResult kNoEngine = -5;
// The render engine controller runs but holds no engine object to ask.
inline constexpr TavResult kNoEngineObject = -1000000000;
// An exception or a fault ended the call.
inline constexpr TavResult kFailed = -1000000000;

}  // namespace tav
