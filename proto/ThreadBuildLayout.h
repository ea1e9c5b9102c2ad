#pragma once
// Read first by every C++ file that uses the schema in a thread-sanitizer build. The system's
// libprotobuf is built without the sanitizer, but its map field header adds two members under it:
// code built with the sanitizer then places a map field's arena and repeated field where the
// library does not look for them, and the library's destruction of a map field on an arena reads
// a counter as a pointer. Hiding the sanitizer's macro while the header is first read keeps one
// layout on both sides.
// The standard library decides once, on its first header, whether it annotates its own atomics for
// the sanitizer: that header is read with the macro still set.
#include <cstddef>
#pragma push_macro("__SANITIZE_THREAD__")
#undef __SANITIZE_THREAD__
#include <google/protobuf/map_field.h>
#pragma pop_macro("__SANITIZE_THREAD__")
