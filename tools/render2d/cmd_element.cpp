// render2d element: a slide element's composite layers drawn at their bounds on a transparent
// slide, as the engine would lay their textures.
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <memory>

#include "Command.h"
#include "bh2d.pb.h"
#include "tavcore/render2d/BH2D.h"
#include "tavcore/render2d/raster/PngEncoder.h"
#include "tavcore/render2d/raster/Surface.h"

namespace render2d_tool {

bool ReadJsonMessage(const std::string& path, google::protobuf::Message* message);
void InitFonts();

namespace {

// One element's composite layers on a slide of the given size.
bool DrawElement(bh2d::IBH2D& library, const std::string& file, int width, int height, const std::string& out) {
  bh::data::SlideElement element;
  if (!ReadJsonMessage(file, &element)) return false;
  auto renderer = library.CreateSlideElementRenderer(element);
  auto slide = bh2d::raster::Surface::Make(width, height);
  if (!renderer || !slide) return false;
  const auto layers = renderer->GetRenderLayers();
  for (uint32_t i = 0; i < layers.size(); ++i) {
    if (!layers[i].has_composite()) continue;
    const auto& b = layers[i].bounds();
    const int w = int(std::ceil(b.size().width())), h = int(std::ceil(b.size().height()));
    if (w < 1 || h < 1 || !renderer->ExternalInit(w, h, i)) continue;
    if (auto picture = renderer->GetRasterImage(i))
      slide->getCanvas().drawImage(picture, float(b.origin().x()), float(b.origin().y()),
                                   bh2d::raster::Sampling::Nearest);
    renderer->ExternalReleaseResources(i);
  }
  if (!bh2d::raster::WritePng(slide->pixels(), out)) {
    std::fprintf(stderr, "render2d element: cannot write %s\n", out.c_str());
    return false;
  }
  return true;
}

int RunElement(const Arguments& args) {
  if (args.positional.empty()) throw UsageError("a SlideElement JSON file");
  int width = 0, height = 0;
  if (std::sscanf(args.Require("--size").c_str(), "%dx%d", &width, &height) != 2 || width < 1 || height < 1)
    throw UsageError("--size is WIDTHxHEIGHT");
  const std::string out = args.Require("-o");
  InitFonts();
  std::unique_ptr<bh2d::IBH2D> library(bh2d::Create(bh2d::CreateInfo{}));
  // Several files draw into a folder, each as NAME.ours.png.
  const bool many = args.positional.size() > 1;
  for (const std::string& file : args.positional) {
    const std::string target =
        many ? (std::filesystem::path(out) / (std::filesystem::path(file).stem().string() + ".ours.png")).string()
             : out;
    if (!DrawElement(*library, file, width, height, target)) return 1;
  }
  return 0;
}

}  // namespace

RENDER2D_COMMAND(element, "element", "ELEMENT.json... --size WxH -o OUT.png (a folder for several)", RunElement);

}  // namespace render2d_tool
