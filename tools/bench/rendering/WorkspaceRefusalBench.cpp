// What a workspace's trigger now does before its operation is ready: the screen configuration built and
// its sizes held against the device's largest texture (RenderEngineController::RefusesWorkspace), beside
// the parse of the same workspace from the host's bytes, which every trigger of one does.
#include <benchmark/benchmark.h>

#include <string>

#include "tavcore/rendering/ScreenConfiguration.h"
#include "tavworkspace.pb.h"

namespace {

// Eight audience screens of two outputs each, as a large show has them.
bh::data::TavimoWorkspace LargeWorkspace() {
  bh::data::TavimoWorkspace workspace;
  for (int s = 0; s < 8; ++s) {
    auto* screen = workspace.add_tav_screens();
    screen->set_name("Screen " + std::to_string(s));
    screen->set_screen_type(bh::data::TavimoScreen::SCREEN_TYPE_AUDIENCE);
    screen->mutable_uuid()->set_string("5b3e1d2c-6a4f-4e8b-9c7d-00000000040" + std::to_string(s));
    screen->set_background_color_enabled(true);
    for (int o = 0; o < 2; ++o) {
      auto* physical = screen->mutable_arrangement_single()->add_screens();
      physical->mutable_bounds()->mutable_size()->set_width(1920);
      physical->mutable_bounds()->mutable_size()->set_height(1080);
      physical->mutable_subscreen_unit_rect()->mutable_size()->set_width(1);
      physical->mutable_subscreen_unit_rect()->mutable_size()->set_height(1);
      auto* display = physical->mutable_output_display();
      display->set_render_id("output-" + std::to_string(s) + "-" + std::to_string(o));
      display->set_type(bh::data::OutputDisplay::TYPE_SCREEN);
      display->mutable_mode()->set_width(1920);
      display->mutable_mode()->set_height(1080);
    }
  }
  return workspace;
}

void BM_WorkspaceRefusal(benchmark::State& state) {
  const bh::data::TavimoWorkspace workspace = LargeWorkspace();
  for (auto _ : state) {
    const std::string refusal =
        rendering::DeviceSizeRefusal(rendering::BuildScreenConfiguration(workspace), 16384);
    benchmark::DoNotOptimize(refusal);
  }
}
BENCHMARK(BM_WorkspaceRefusal);

void BM_Reference_ParseWorkspace(benchmark::State& state) {
  const std::string bytes = LargeWorkspace().SerializeAsString();
  for (auto _ : state) {
    bh::data::TavimoWorkspace parsed;
    benchmark::DoNotOptimize(parsed.ParseFromString(bytes));
  }
}
BENCHMARK(BM_Reference_ParseWorkspace);

}  // namespace
