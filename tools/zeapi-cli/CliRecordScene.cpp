#include "CliRecordScene.h"

#include <chrono>
#include <cmath>
#include <memory>
#include <stdexcept>
#include <thread>
#include <vector>

#include "CliAudioFeed.h"
#include "CliCommand.h"
#include "CliGL.h"
#include "platform/clock/Clock.h"
#include "zeapi/afx/zeAudioOut.h"
#include "zeapi/afx/zeAudioOutDevice.h"
#include "zeapi/compositor/driver/zeFrameDriver.h"
#include "zeapi/compositor/driver/zeOffscreenOutput.h"
#include "zeapi/compositor/driver/zeSnapScene.h"
#include "zeapi/compositor/zeTexObjRenderer.h"

namespace {

// Real-time bound on waiting for the encoder: it only ever waits on the codec.
template <typename Done>
void AwaitEncoder(Done done, const char* what) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) throw std::runtime_error(what);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

_targetProps Whole(const zeSnapScene& scene, float opacity) {
  _targetProps whole;
  whole.rect = {0, 0, static_cast<float>(scene.width), static_cast<float>(scene.height)};
  whole.srcRect = {0, 0, 100, 100};
  whole.srcSize[0] = whole.srcSize[1] = 100;
  whole.pivot[0] = whole.rect.right / 2;
  whole.pivot[1] = whole.rect.bottom / 2;
  whole.opacity = opacity;
  return whole;
}

// The beep of each second, in the client's own samples: a client is silent for the mixer pass that
// sees it start and mixes its first sample into the pass after, and the record output's capture
// takes every mixed sample from the first pass on.
double FlashBeep(long clientFrame, double rate) {
  const long framesPerSecond = std::lround(rate);
  const long mixed = clientFrame + zeAudioOut::kPassFrames;
  const long frame = static_cast<long>(mixed * rate / 48000.0);
  const long flash = frame / framesPerSecond * framesPerSecond;
  const long onset = static_cast<long>(std::ceil(flash * 48000.0 / rate));
  if (mixed < onset || mixed >= onset + 48000 / 20) return 0.0;
  return 0.4 * std::sin(2.0 * M_PI * 1000.0 * (mixed - onset) / 48000.0);
}

}  // namespace

int RecordComposedScene(const CliRecordScene& job) {
  zeSnapScene scene;
  try {
    scene = zeSnapScene::Load(job.sceneFile);
  } catch (const zeSnapSceneError& error) {
    throw CliUsageError(error.what());
  }
  const double rate = job.props.frameRate;
  const int flashLayer = static_cast<int>(scene.layers.size());
  if (job.flashBeep) {
    zeSnapScene::Layer white;
    white.bgra = {255, 255, 255, 255};
    white.width = white.height = 1;
    white.rect = Whole(scene, 0.0f).rect;
    white.opacity = 0.0f;
    scene.layers.push_back(white);
  }
  tavplatform::clock::ScopedManualClock clock;
  CliGL gl(job.glslDir);
  auto renderer = std::make_unique<zeTexObjRenderer>(kRenderAPIOpenGL, scene.blendGroups, nullptr);
  if (renderer->Create(1, gl.context(), job.glslDir, scene.width, scene.height, 0, true) != kErrorNone)
    throw std::runtime_error("the compositor could not be made");
  MakeContextCurrent(gl.context());
  std::vector<std::unique_ptr<zeOffscreenOutput>> displays;
  std::vector<zeBaseOutput*> bound;
  for (const zeSnapScene::Display& d : scene.displays) {
    displays.push_back(std::make_unique<zeOffscreenOutput>(d.width, d.height));
    bound.push_back(displays.back().get());
  }

  zeAudioOut mixer;
  mixer.Init("asio:{none}", 48000, 16);
  zeOutputStreamProps props = job.props;
  // Mix channels 1 and 2 to the recording's left and right.
  props.audioRouting[0] = _audioChannelRouting(1, {0});
  props.audioRouting[1] = _audioChannelRouting(1, {1});
  auto output = std::make_unique<zeRecordOutput>();
  output->AddMode(props.width, props.height, static_cast<float>(rate), kFieldProgressive);
  output->SetMode(0);
  if (output->SetupEncoder(props, &mixer) != 0) throw std::runtime_error("the encoder does not open");
  CliAudioFeed tone(mixer, 2, 800, "tone", [&job, rate](long frame, int) {
    return job.flashBeep ? FlashBeep(frame, rate) : 0.25 * std::sin(2.0 * M_PI * 1000.0 * frame / 48000.0);
  });
  tone.Client().ResetChannelMap();
  tone.Client().SetLevel(1.0);
  tone.Client().Start();
  mixer.StartWithoutThread();

  zeSteppedFrameDriver driver(*renderer, &*clock, rate);
  driver.Frame();
  if (!scene.Apply(*renderer, bound)) throw std::runtime_error("the scene's pictures were not readied");
  const int preview = renderer->CreateTargetPreview(Whole(scene, 1.0f), output.get(), 3);
  if (preview == 0) throw std::runtime_error("the record output was not bound");
  output->SetStatusCallback(job.status, nullptr, 0);
  output->StartStream();

  zeAudioOutDevice& capture = *output->CaptureDevice();
  const int samplesPerFrame = static_cast<int>(std::ceil(48000.0 / rate));
  // A frame cycle that draws no record frame (the preview is bound on the first) is not counted.
  for (long cycles = 0; output->VideoFrames() < job.frames; ++cycles) {
    if (cycles > job.frames + 10) throw std::runtime_error("the record output stopped taking frames");
    while (capture.GetAvailable() < samplesPerFrame) {
      tone.Feed();
      mixer.RunPass();
      tone.Consumed();
    }
    // Manual clock: the next frame is composed only when the encoder has room for it.
    AwaitEncoder([&] { return output->FrameQueue().GetCount() < 15; }, "the encoder stopped taking frames");
    // Targets set before a frame starts take effect in it; a cycle that records nothing flashes again.
    if (job.flashBeep) {
      const bool flash = output->VideoFrames() % std::lround(rate) == 0;
      renderer->SetLayerTargets(flashLayer, {Whole(scene, flash ? 1.0f : 0.0f)});
    }
    driver.Frame();
  }
  AwaitEncoder([&] { return output->WaitingFrames() == 0; }, "the encoder did not finish");

  renderer->RemoveTargetPreview(preview);
  driver.Frame();
  // The output's planes are textures of the compositor's device: they go while it lives.
  MakeContextCurrent(gl.context());
  output.reset();
  tone.Release();
  mixer.Shutdown();
  driver.Stop(true);
  MakeContextCurrent(gl.context());
  for (auto& display : displays) {
    display->ReleaseResources();
    display->FlushDiscardRenderTextureList();
  }
  renderer.reset();
  return 0;
}
