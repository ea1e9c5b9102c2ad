#pragma once
// JPEG files damaged the ways files reach a show cut short: each made from a picture ImageMagick
// draws, encoded by cjpeg (or ImageMagick for inks), then cut inside one of its scans. Where the
// cut lies decides what libjpeg makes of it: in a scan's data it warns of the file's end and fills
// the rest; in a later scan's header its error follows that warning, and the decode ends there.
#include <fstream>
#include <iterator>
#include <string>

#include "support/Command.h"

namespace tavtest {

struct JpegDamage {
  const char* name;
  const char*
      encode;  // what follows "convert -size WxH SOURCE -depth 8 " to write the JPEG to standard output
  int scan;    // the start of scan (from 1) the file is cut in, or 0 to cut it half way
  int into;    // bytes into that scan: 6 lies inside its header, 20 in its data
  bool shown;  // false where nothing of the picture decodes and the file is refused
};

inline constexpr JpegDamage kJpegDamages[] = {
    {"sequential 4:2:0 cut in its scan's header", "ppm:- | cjpeg -sample 2x2", 1, 6, false},
    {"sequential 4:2:0 cut in its scan's data", "ppm:- | cjpeg -sample 2x2", 1, 20, true},
    {"progressive 4:2:0 cut half way", "ppm:- | cjpeg -progressive -sample 2x2", 0, 0, true},
    {"progressive 4:2:0 cut in its second scan's header", "ppm:- | cjpeg -progressive -sample 2x2", 2, 6,
     true},
    {"progressive RGB cut in its second scan's header", "ppm:- | cjpeg -progressive -rgb", 2, 6, true},
    {"progressive CMYK cut in its second scan's header", "-colorspace CMYK -interlace JPEG jpg:-", 2, 6,
     true},
};

// Writes the whole picture of `source` (an ImageMagick picture such as xc:white) at `size` to `path`
// as `damage` encodes it; its bytes, or empty where the tools failed.
inline std::string MakeJpeg(const JpegDamage& damage, const std::string& size, const std::string& source,
                            const std::string& path) {
  const CommandResult made = RunCommand("convert -size " + size + " " + source + " -depth 8 " +
                                        damage.encode + " > '" + path + "' 2>/dev/null");
  if (made.exit_code != 0) return "";
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The first bytes of `whole` as `damage` cuts it; empty where the file has no such scan.
inline std::string CutJpeg(const JpegDamage& damage, const std::string& whole) {
  size_t cut = whole.size() / 2;
  size_t at = 0;
  for (int scan = 0; scan < damage.scan; ++scan) {
    at = whole.find("\xFF\xDA", scan == 0 ? 0 : at + 1);
    if (at == std::string::npos) return "";
    cut = at + static_cast<size_t>(damage.into);
  }
  return whole.substr(0, cut);
}

}  // namespace tavtest
