#pragma once
// Marks an entry point of libTavCore.so. The library's version script admits the same names.
#define TAV_EXPORT __attribute__((visibility("default")))
