#pragma once
// The forced unwind that ends a thread (cancellation, pthread_exit, or a host ending the thread inside
// one of its callbacks, as a finalising Python interpreter does) must pass every catch (...): swallowing
// it aborts the process. It is caught as `abi::__forced_unwind` and rethrown; it carries no exception
// object, so the undefined-behaviour sanitizer takes that clause for a reference bound to null, and the
// functions that hold one are marked with this.
#include <cxxabi.h>

#define TAV_LETS_FORCED_UNWIND_THROUGH __attribute__((no_sanitize("null")))
