#pragma once
// The host's chord transposition entry and the bounded string copy that hands text to host buffers.
#include <cstdint>
#include <string>

#include "tavcore/TavCoreExport.h"

namespace tav {

// Copies `source` into `destination` of `size` bytes, always NUL-terminated; returns 0 when the
// whole text fitted and 80 when it was cut. A zero size writes nothing; both cases that look like
// misuse (zero size, overlapping buffers) are reported to the host as handled exceptions.
int SafeCopyString(char* destination, const char* source, uint32_t size);

// Where SafeCopyString's reports go; tests swap it. Defaults to the host's handled-exception path.
using HandledExceptionSink = void (*)(const std::string& text);
HandledExceptionSink SetSafeCopyReportSink(HandledExceptionSink sink);

}  // namespace tav

extern "C" {
// Transposes one chord text between keys (music key enumeration values, scale 1 minor) and writes
// it in `notation` into `output` (`outputSize` bytes, NUL-terminated, cut when too small). When
// `rangeReport` is not null it receives the count of marked ranges (at most 4) and then up to four
// (start, end) byte offset pairs; slots past the count are left as they were.
TAV_EXPORT void tavChordTranspose(uint32_t fromKey, uint32_t fromScale, uint32_t toKey, uint32_t toScale,
                                  int32_t notation, const char* text, char* output, uint32_t outputSize,
                                  int32_t* rangeReport);
}
