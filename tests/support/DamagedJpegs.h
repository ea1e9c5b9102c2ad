#pragma once
// JPEG files damaged the ways files reach a show cut short or written wrong: each made from a picture
// ImageMagick draws, encoded by cjpeg (or ImageMagick for inks), then cut inside one of its scans, or
// whole with a scan naming a component its frame lacks. Where the cut lies decides what libjpeg makes
// of it: in a scan's data it warns of the file's end and fills the rest; in a later scan's header its
// error follows that warning, and the decode ends there; in the first scan's header, or at a scan of
// no component, its error comes before anything is decoded, and the file is refused.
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
  int into;    // bytes into that scan: 3 in its header's length, 6 in its header, 20 in its data
  bool shown;  // false where nothing of the picture decodes and the file is refused
  int renamed = 0;  // where not 0, the file is whole and the scan's first component is named this instead
};

inline constexpr JpegDamage kJpegDamages[] = {
    {"sequential 4:2:0 cut in its scan header's length", "ppm:- | cjpeg -sample 2x2", 1, 3, false},
    {"sequential 4:2:0 cut in its scan's header", "ppm:- | cjpeg -sample 2x2", 1, 6, false},
    {"sequential 4:2:0 with a scan of a component the frame lacks", "ppm:- | cjpeg -sample 2x2", 1, 0, false,
     9},
    {"progressive 4:2:0 cut in its first scan's header", "ppm:- | cjpeg -progressive -sample 2x2", 1, 6,
     false},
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

// `whole` as `damage` leaves it (its first bytes, or renamed); empty where the file has no such scan.
inline std::string CutJpeg(const JpegDamage& damage, const std::string& whole) {
  size_t cut = whole.size() / 2;
  size_t at = 0;
  for (int scan = 0; scan < damage.scan; ++scan) {
    at = whole.find("\xFF\xDA", scan == 0 ? 0 : at + 1);
    if (at == std::string::npos) return "";
    cut = at + static_cast<size_t>(damage.into);
  }
  if (damage.renamed == 0) return whole.substr(0, cut);
  // After the marker, the header's length and its count of components.
  std::string renamed = whole;
  if (at + 5 >= renamed.size()) return "";
  renamed[at + 5] = static_cast<char>(damage.renamed);
  return renamed;
}

}  // namespace tavtest
