#pragma once
// Serials of GPU pictures and vertex data.
#include <cstdint>

// A number no texture or primitive has had before in this process: a draw whose inputs carry the
// serials of the previous draw reads what that draw read.
uint64_t zeNextContentSerial();
