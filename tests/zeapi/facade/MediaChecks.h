#pragma once
// What the media tests of the facade hold pictures and facts against: ffprobe's entries, ffmpeg's
// frames, the PSNR between two RGBA pictures; and a running facade that goes while the clock steps.
#include <cmath>
#include <fstream>
#include <string>
#include <vector>

#include "FacadeFixture.h"
#include "support/Command.h"
#include "support/ScratchDir.h"

namespace mediatest {

// ffprobe's value of one entry ("stream=width") of the first stream of the kind ("v:0", "a:0").
inline std::string Probe(const std::string& file, const std::string& entry, const char* stream = "v:0") {
  std::string out = tavtest::RunCommand("ffprobe -v error -select_streams " + std::string(stream) +
                                        " -show_entries " + entry + " -of default=nw=1:nk=1 '" + file + "'")
                        .output;
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
  const size_t newline = out.find('\n');
  return newline == std::string::npos ? out : out.substr(0, newline);
}

// ffmpeg's RGBA frame at `time`, scaled to the size when given (in RGB, by area).
inline std::vector<uint8_t> FFmpegFrame(const std::string& file, double time, int width = 0, int height = 0) {
  tavtest::ScratchDir scratch;
  const std::string out = (scratch / "frame.rgba").string();
  const std::string scale =
      width > 0 ? " -vf format=rgba,scale=" + std::to_string(width) + ":" + std::to_string(height) + ":flags=area" : "";
  tavtest::RunCommand("ffmpeg -v error -y -nostdin -ss " + std::to_string(time) + " -i '" + file + "'" + scale +
                      " -frames:v 1 -f rawvideo -pix_fmt rgba '" + out + "'");
  std::ifstream in(out, std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Over the colour channels; 0 for pictures of different sizes.
inline double Psnr(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
  if (a.size() != b.size() || a.empty()) return 0.0;
  double sum = 0.0;
  size_t n = 0;
  for (size_t i = 0; i < a.size(); ++i) {
    if (i % 4 == 3) continue;
    const double d = static_cast<double>(a[i]) - b[i];
    sum += d * d;
    ++n;
  }
  return sum == 0.0 ? 99.0 : 10.0 * std::log10(255.0 * 255.0 / (sum / n));
}

// The box of the output's last shown picture (RGBA rows); empty while that picture is not of the size.
inline std::vector<uint8_t> ShownBox(zeDVIOutput* output, int outW, int outH, int x, int y, int w, int h) {
  int shownW = 0, shownH = 0;
  const std::vector<uint8_t> picture =
      output->GetWindow() ? output->GetWindow()->LastPicture(&shownW, &shownH) : std::vector<uint8_t>{};
  std::vector<uint8_t> box;
  if (shownW != outW || shownH != outH) return box;
  for (int row = y; row < y + h; ++row) {
    const auto first = picture.begin() + (static_cast<size_t>(row) * outW + x) * 4;
    box.insert(box.end(), first, first + static_cast<long>(w) * 4);
  }
  return box;
}

// A full-HD slide on layer 2 whose live video element shows the slot in the box; null when a step
// failed.
inline zeTexObj* SlideShowingSlot(zeBHRender& facade, int slot, int x, int y, int w, int h) {
  zeTexObj* slide = facade.CreateSlide(1920, 1080, static_cast<zeScaleMode>(1));
  if (slide == nullptr) return nullptr;
  zeSlideLiveVideoElement element;
  element.inputIndex = slot;
  element.x = x;
  element.y = y;
  element.width = w;
  element.height = h;
  if (facade.CreateSlideLiveVideoElement(slide, &element, {}, false) == nullptr ||
      facade.TriggerSlide(slide, 2, 0, {0, 0, 0, 1}, std::nullopt, 0.0) != 0) {
    facade.ReleaseObject(slide);
    return nullptr;
  }
  return slide;
}

// A running facade whose players may wait on the clock while it goes: it is taken down on a thread
// of its own while this one steps the clock.
class RunningFacadeTest : public FacadeTest {
 protected:
  void SetUp() override { StartRunning(); }
  void TearDown() override {
    if (facade) {
      StopCompositor();
      StopMainOutput();
      EXPECT_TRUE(OnCaller([&] {
        facade->Terminate();
        facade->Shutdown();
        facade.reset();
      }, 60000));
    }
    FacadeTest::TearDown();
  }
};

}  // namespace mediatest
