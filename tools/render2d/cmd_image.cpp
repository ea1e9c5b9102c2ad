// render2d image: a still picture placed in a frame as a media fill places it.
#include <google/protobuf/util/json_util.h>

#include <cstdio>
#include <memory>

#include "Command.h"
#include "graphicsData.pb.h"
#include "tavcore/render2d/BH2D.h"
#include "tavcore/render2d/images/Image.h"
#include "tavcore/render2d/raster/PngEncoder.h"
#include "tavcore/render2d/raster/Surface.h"

namespace render2d_tool {
namespace {

int RunImage(const Arguments& args) {
  if (args.positional.size() != 1) throw UsageError("one picture file");
  int width = 0, height = 0;
  if (std::sscanf(args.Require("--frame").c_str(), "%dx%d", &width, &height) != 2 || width < 1 || height < 1)
    throw UsageError("--frame is WIDTHxHEIGHT");
  bh::data::Media_DrawingProperties drawing;
  if (auto it = args.options.find("--drawing"); it != args.options.end()) {
    const auto status = google::protobuf::util::JsonStringToMessage(it->second, &drawing);
    if (!status.ok()) throw UsageError("--drawing: " + std::string(status.message()));
  }
  const std::string out = args.Require("-o");

  std::unique_ptr<bh2d::IBH2D> library(bh2d::Create(bh2d::CreateInfo{}));
  auto* internal = static_cast<bh2d::IBH2DInternal*>(library.get());
  auto image = bh2d::Image::Load(args.positional[0], internal);
  if (!image) {
    std::fprintf(stderr, "render2d image: cannot read %s\n", args.positional[0].c_str());
    return 1;
  }
  auto surface = bh2d::raster::Surface::Make(width, height);
  if (!surface) throw UsageError("frame too large");
  image->DrawInFrame(surface->getCanvas(), bh2d::raster::Rect::MakeWH(float(width), float(height)), drawing);
  if (!bh2d::raster::WritePng(surface->pixels(), out)) {
    std::fprintf(stderr, "render2d image: cannot write %s\n", out.c_str());
    return 1;
  }
  return 0;
}

}  // namespace

RENDER2D_COMMAND(image, "image", "FILE --frame WxH [--drawing JSON] -o OUT.png", RunImage);

}  // namespace render2d_tool
