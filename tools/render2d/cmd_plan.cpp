// render2d plan: the render layers a slide element splits into, one line each.
#include <google/protobuf/util/json_util.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>

#include "Command.h"
#include "tavcore/render2d/BH2D.h"
#include "tavcore/render2d/elements/SlideElementRenderer.h"
#include "tavcore/text/fonts/AvailableFonts.h"
#include "tavcore/text/fonts/FontLibrary.h"

namespace render2d_tool {

void InitFonts() {
  // The installed fonts; the core adds its own fonts folder, the tool has none.
  bhtext::FontLibrary::Initialize<bhtext::AvailableFonts>("/nonexistent");
}

bool ReadJsonMessage(const std::string& path, google::protobuf::Message* message) {
  std::ifstream in(path);
  if (!in) {
    std::fprintf(stderr, "render2d: cannot read %s\n", path.c_str());
    return false;
  }
  std::stringstream text;
  text << in.rdbuf();
  const auto status = google::protobuf::util::JsonStringToMessage(text.str(), message);
  if (!status.ok()) {
    std::fprintf(stderr, "render2d: %s: %s\n", path.c_str(), std::string(status.message()).c_str());
    return false;
  }
  return true;
}

namespace {

const char* TypeName(const bh::data::RenderLayer& layer) {
  switch (layer.LayerType_case()) {
    case bh::data::RenderLayer::kComposite: return "composite";
    case bh::data::RenderLayer::kMedia: return "media";
    case bh::data::RenderLayer::kCutOut: return "cut_out";
    case bh::data::RenderLayer::kBackgroundEffect: return "background_effect";
    case bh::data::RenderLayer::kOutputScreen: return "output_screen";
    case bh::data::RenderLayer::kScrolling: return "scrolling";
    case bh::data::RenderLayer::kSlideImage: return "slide_image";
    default: return "none";
  }
}

int RunPlan(const Arguments& args) {
  if (args.positional.size() != 1) throw UsageError("one SlideElement JSON file");
  bh::data::SlideElement element;
  if (!ReadJsonMessage(args.positional[0], &element)) return 1;
  InitFonts();
  std::unique_ptr<bh2d::IBH2D> library(bh2d::Create(bh2d::CreateInfo{}));
  auto renderer = library->CreateSlideElementRenderer(element);
  auto* elements = dynamic_cast<bh2d::renderer::SlideElementRenderer*>(renderer.get());
  if (!elements) return 1;
  const auto& layers = elements->GetRenderLayers();
  const auto& records = elements->GetLayerRecords();
  for (size_t i = 0; i < layers.size(); ++i) {
    const auto& l = layers[i];
    const auto& b = l.bounds();
    std::printf("%zu %s flags %u bounds %g %g %g %g", i, TypeName(l), records[i].flags, b.origin().x(),
                b.origin().y(), b.size().width(), b.size().height());
    if (l.has_scrolling()) std::printf(" segment %d", l.scrolling().segment_size());
    if (l.build_index() || l.build_out()) std::printf(" build %d", l.build_index());
    if (l.build_out()) std::printf(" out %d", l.build_out_index());
    if (l.rotation() != 0) std::printf(" rotation %g", l.rotation());
    if (l.flip_mode() != 0) std::printf(" flip %d", int(l.flip_mode()));
    std::printf("\n");
  }
  return 0;
}

}  // namespace

RENDER2D_COMMAND(plan, "plan", "ELEMENT.json", RunPlan);

}  // namespace render2d_tool
