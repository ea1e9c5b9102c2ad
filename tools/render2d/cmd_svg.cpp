// render2d svg: an SVG file rasterised at a scale, as the SVG image draws it on a slide.
#include <cstdio>
#include <cstdlib>

#include "Command.h"
#include "tavcore/render2d/images/SvgImage.h"
#include "tavcore/render2d/raster/PngEncoder.h"

namespace render2d_tool {
namespace {

int RunSvg(const Arguments& args) {
  if (args.positional.size() != 1) throw UsageError("one SVG file");
  float scale = 1;
  if (auto it = args.options.find("--scale"); it != args.options.end()) {
    char* end = nullptr;
    scale = std::strtof(it->second.c_str(), &end);
    if (!end || *end || !(scale > 0)) throw UsageError("--scale is a positive number");
  }
  const std::string out = args.Require("-o");
  bh2d::SvgImage image;
  if (!image.LoadFile(args.positional[0])) {
    std::fprintf(stderr, "render2d svg: cannot read %s\n", args.positional[0].c_str());
    return 1;
  }
  const auto picture = image.MakeScaledImage(nullptr, scale, nullptr);
  if (!picture) {
    std::fprintf(stderr, "render2d svg: %s has no size to draw at\n", args.positional[0].c_str());
    return 1;
  }
  if (!bh2d::raster::WritePng(picture->pixels(), out)) {
    std::fprintf(stderr, "render2d svg: cannot write %s\n", out.c_str());
    return 1;
  }
  return 0;
}

}  // namespace

RENDER2D_COMMAND(svg, "svg", "FILE.svg [--scale S] -o OUT.png", RunSvg);

}  // namespace render2d_tool
