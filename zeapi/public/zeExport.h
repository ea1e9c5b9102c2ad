#pragma once
// Marks a function, record or class of libzeAPI.so's public face. The library's version script
// admits names beginning with "ze" and the records' names beginning with an underscore.
#define ZE_EXPORT __attribute__((visibility("default")))
