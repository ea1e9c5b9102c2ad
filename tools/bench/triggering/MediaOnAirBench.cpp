// A media cue's activation until the host's sidebar preview first shows the clip, on the stage of
// the slide cue's benchmark: a background video made by ffmpeg (white, 1280 x 720, 30 fps, with a
// 1 kHz tone), prerolled, activated, then cleared again; 100 cues, p50 and p95 of activation to the
// ACTIVATED notice and to the first frame showing the clip. The slide cue's benchmark in the same
// run is the reference (goal: the media cue's p50 within 1.25 times the slide cue's).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include <unistd.h>

#include "OnAirStage.h"
#include "action.pb.h"
#include "graphicsData.pb.h"
#include "tavCore.pb.h"

namespace on_air_bench {

// The clip, made once in a folder of its own and removed with it.
class WhiteClip {
 public:
  WhiteClip() {
    folder_ = std::filesystem::temp_directory_path() / ("media-on-air-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder_);
    path_ = (folder_ / "white.mp4").string();
    const std::string make = "ffmpeg -v error -y -nostdin -f lavfi -i color=c=white:s=1280x720:r=30:d=3 -f lavfi "
                             "-i sine=frequency=1000:sample_rate=48000:duration=3 -ac 2 -c:v libx264 -preset "
                             "ultrafast -pix_fmt yuv420p -c:a aac -shortest '" + path_ + "'";
    if (std::system(make.c_str()) != 0) throw std::runtime_error("ffmpeg did not make the clip");
  }
  ~WhiteClip() {
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
  }
  const std::string& Path() const { return path_; }

 private:
  std::filesystem::path folder_;
  std::string path_;
};

bh::data::Action BackgroundVideoAction(const std::string& path) {
  bh::data::Action action;
  action.set_isenabled(true);
  action.set_type(bh::data::Action::ACTION_TYPE_MEDIA);
  action.mutable_uuid()->set_string("6d3c0f7e-1b2a-4c5d-8e9f-0000000000a1");
  auto* media = action.mutable_media();
  media->set_layer_type(bh::data::Action::LAYER_TYPE_BACKGROUND);
  *media->mutable_element() = test::VideoOfFile("6d3c0f7e-1b2a-4c5d-8e9f-0000000000a2", path, 0.0, 3.0);
  return action;
}

void BM_MediaCueActivationToPreviewFrame(benchmark::State& state) {
  WhiteClip clip;
  Stage stage;
  const bh::data::TavAudienceLook look = test::BackgroundMediaLook();
  stage.render->SetAudienceLook(&look);
  std::vector<double> toActive, toFrame;
  uint64_t next = 100;
  for (auto _ : state) {
    for (int cue = 0; cue < 100; ++cue) {
      triggering::PrerollCue request;
      request.handle = ++next;
      request.cue.mutable_uuid()->set_string("6d3c0f7e-1b2a-4c5d-8e9f-0000000000a0");
      *request.cue.add_actions() = BackgroundVideoAction(clip.Path());
      const auto [active, shown] = stage.OnAirAndOff(std::move(request), 0xFFFFFF, 1, next);
      toActive.push_back(active);
      toFrame.push_back(shown);
    }
  }
  const std::vector<double> periods = stage.frames.Periods(60);
  bench::ReportActivation(state, toActive, toFrame, periods.empty() ? 0.0 : bench::Percentile(periods, 0.5));
}
BENCHMARK(BM_MediaCueActivationToPreviewFrame)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace on_air_bench
