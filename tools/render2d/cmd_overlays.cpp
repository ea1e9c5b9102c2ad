// render2d overlay / layer-overlay: the identification overlays of a screen and of a layer.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <sstream>

#include "Command.h"
#include "bh2d.pb.h"
#include "tavcore/render2d/BH2D.h"
#include "tavcore/render2d/raster/PngEncoder.h"

namespace render2d_tool {
namespace {

int Draw(bh2d::IRenderer& renderer, int32_t width, int32_t height, const std::string& out) {
  if (!renderer.Init(bh2d::kRenderEngineSoftware, nullptr, nullptr, width, height, 0)) return 1;
  renderer.Render(0, 0, true, 0);
  auto image = renderer.GetRasterImage(0);
  renderer.ReleaseResources(0);
  if (!image || !bh2d::raster::WritePng(image->pixels(), out)) {
    std::fprintf(stderr, "render2d: cannot write %s\n", out.c_str());
    return 1;
  }
  return 0;
}

// An output is "X,Y,W,H,NAME,FPS".
int Overlay(const Arguments& args) {
  if (args.positional.size() < 2) throw UsageError("a screen size, its name and its outputs");
  const auto [w, h] = ParseSize(args.positional[0]);
  bh::data::IdentificationOverlay record;
  record.set_screen_name(args.positional[1]);
  for (size_t i = 2; i < args.positional.size(); ++i) {
    std::istringstream in(args.positional[i]);
    std::string field[6];
    for (auto& f : field)
      if (!std::getline(in, f, ',')) throw UsageError("an output is X,Y,W,H,NAME,FPS");
    auto* output = record.add_outputs();
    output->set_x(std::atoi(field[0].c_str()));
    output->set_y(std::atoi(field[1].c_str()));
    output->set_width(std::atoi(field[2].c_str()));
    output->set_height(std::atoi(field[3].c_str()));
    output->set_name(field[4]);
    output->set_frame_rate(std::atof(field[5].c_str()));
  }
  auto library = MakeLibrary(args, true);
  auto overlay = library->CreateIdentificationOverlay(record);
  return Draw(*overlay, w, h, args.Require("-o"));
}

int LayerOverlay(const Arguments& args) {
  if (args.positional.size() != 1) throw UsageError("a layer number");
  bh::data::LayerIdentificationOverlay record;
  record.set_layer(static_cast<bh::data::LayerIdentificationOverlay_Layer>(std::atoi(args.positional[0].c_str())));
  if (auto it = args.options.find("--name"); it != args.options.end()) record.set_layer_name(it->second);
  auto library = MakeLibrary(args, true);
  auto overlay = library->CreateLayerIdentificationOverlay(record);
  auto it = args.options.find("--size");
  const auto [w, h] = ParseSize(it != args.options.end() ? it->second : "1920x1080");
  return Draw(*overlay, w, h, args.Require("-o"));
}

}  // namespace

RENDER2D_COMMAND(overlay, "overlay", "WxH SCREEN-NAME [X,Y,W,H,NAME,FPS ...] [--fonts DIR] -o OUT.png", Overlay);
RENDER2D_COMMAND(layer_overlay, "layer-overlay", "LAYER [--name NAME] [--size WxH] [--fonts DIR] -o OUT.png",
                 LayerOverlay);

}  // namespace render2d_tool
