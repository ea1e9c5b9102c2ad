#include "tavcore/host/ChordTranspose.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <vector>

#include "tavcore/host/HostCallbacks.h"
#include "tavcore/text/chords/ChordTransposer.h"

namespace tav {
namespace {

void ReportToHost(const std::string& text) { ReportHandledException(text); }

std::atomic<HandledExceptionSink> g_sink{&ReportToHost};

bool Within(const char* p, const char* start, uint32_t size) { return p >= start && p <= start + size; }

}  // namespace

HandledExceptionSink SetSafeCopyReportSink(HandledExceptionSink sink) {
  return g_sink.exchange(sink ? sink : &ReportToHost);
}

int SafeCopyString(char* destination, const char* source, uint32_t size) {
  if (size == 0) {
    g_sink.load()("Tried to copy a zero-length string.");
    return 0;
  }
  if (Within(source, destination, size) || Within(destination, source, size))
    g_sink.load()("Tried to copy potentially overlapping strings.");
  size_t length = std::strlen(source);
  size_t copied = std::min<size_t>(length, size - 1);
  std::memmove(destination, source, copied);
  destination[copied] = '\0';
  return copied < length ? 80 : 0;
}

}  // namespace tav

extern "C" TAV_EXPORT void tavChordTranspose(uint32_t fromKey, uint32_t fromScale, uint32_t toKey,
                                             uint32_t toScale, int32_t notation, const char* text,
                                             char* output, uint32_t outputSize, int32_t* rangeReport) {
  if (!text || !output) return;
  // An index past the key enumeration names A.
  const bhtext::MusicNote a{5, 0};
  bhtext::ChordKey from = bhtext::ChordKeyFromMusicKey(fromKey, fromScale, a);
  bhtext::ChordKey to = bhtext::ChordKeyFromMusicKey(toKey, toScale, a);
  if (notation < 1 || notation > 3) notation = bhtext::kNotationChords;
  std::vector<bhtext::ChordTextRange> ranges;
  std::string result = bhtext::ChordTransposer(from, to, notation, text, rangeReport ? &ranges : nullptr);
  if (rangeReport) {
    int count = static_cast<int>(std::min<size_t>(ranges.size(), 4));
    rangeReport[0] = count;
    for (int i = 0; i < count; ++i) {
      rangeReport[1 + 2 * i] = ranges[i].start;
      rangeReport[2 + 2 * i] = ranges[i].end;
    }
  }
  tav::SafeCopyString(output, result.c_str(), outputSize);
}
