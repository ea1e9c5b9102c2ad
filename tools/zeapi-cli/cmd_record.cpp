// record: one target stream recorded headless. The record output is fed straight from a drawn
// texture (a PNG, a colour, or a one-frame white flash each second with a 50 ms 1 kHz beep at the
// same sample time), one frame at a time on a manual clock, so frame counts are exact; or, with
// --realtime, at the stream's own pace, for live destinations. SIGINT or SIGTERM ends the recording
// early, closing every destination as the end of --seconds would.
#include <csignal>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <thread>
#include <vector>

#include "CliCommand.h"
#include "CliGL.h"
#include "CliRecordScene.h"
#include "zeapi/afx/zeAudioOutDevice.h"
#include "zeapi/base/zeFile.h"
#include "zeapi/gfx/device/zeRenderTexture.h"
#include "zeapi/gfx/device/zeTexture.h"
#include "zeapi/gfx/gl/zeGfxDeviceGL.h"
#include "zeapi/record/zeRecordOutput.h"

namespace {

constexpr int kAudioRate = 48000;

volatile std::sig_atomic_t g_stopAsked = 0;
void AskStop(int) { g_stopAsked = 1; }

std::unique_ptr<zeTexture> SolidTexture(zeGfxDevice* device, uint32_t rgb, int width, int height) {
  std::vector<uint8_t> pixels(static_cast<size_t>(width) * height * 4);
  for (size_t i = 0; i < pixels.size(); i += 4) {
    pixels[i] = static_cast<uint8_t>(rgb >> 16);
    pixels[i + 1] = static_cast<uint8_t>(rgb >> 8);
    pixels[i + 2] = static_cast<uint8_t>(rgb);
    pixels[i + 3] = 255;
  }
  textureDesc desc;
  desc.width = width;
  desc.height = height;
  desc.pitch = width * 4;
  desc.size = desc.pitch * height;
  desc.uploadFormat = desc.format = texturePixelFormatRGBA;
  desc.access = 2;
  desc.buffer = pixels.data();
  desc.canCache = 0;
  return std::unique_ptr<zeTexture>(device->CreateTexture(&desc, 0, "record", 1));
}

std::unique_ptr<zeTexture> PngTexture(zeGfxDevice* device, const std::string& path) {
  zeFile file(path, std::ios::in | std::ios::binary);
  if (!file.IsOpen()) throw std::runtime_error("cannot open " + path);
  std::unique_ptr<zeTexture> texture(zeTexture::Alloc(device, __FILE__, __LINE__));
  if (texture->LoadImage(&file, 255) != 0) throw std::runtime_error(path + " does not decode");
  textureDesc desc = texture->desc;
  desc.canCache = 0;
  texture->Create(desc, 0);
  return texture;
}

void Draw(zeGfxDeviceGL* device, zeRenderTexture* target, zeTexture* picture) {
  const float clear[4] = {0, 0, 0, 1};
  if (!target->BeginTargetIndex(0, clear, true, 0, "record")) throw std::runtime_error("record buffer not drawable");
  uint32_t program = 0;
  if (device->LoadCachedShader(&program, "pixCopy", std::nullopt, nullptr, false) != 0)
    throw std::runtime_error("no copy shader");
  device->BindTexture(picture, 0, textureShaderPath3);
  picture->DrawFullScreen();
}

void PrintStatus(void const*, int32_t index, _streamStatus* s) {
  std::printf("{\"stream\":%d,\"elapsed\":%.6f,\"repeated\":%d,\"dropped\":%d,\"dropEvents\":%d,"
              "\"framesCaptured\":%d,\"state\":%d}\n",
              index, s->elapsed, s->repeated, s->dropped, s->dropEvents, s->framesCaptured, s->state);
  std::fflush(stdout);
}

int RunRecord(CliArgs& args) {
  const std::string glslDir = args.GlslDir();
  int width = 1280, height = 720;
  if (auto size = args.Option("--size")) {
    if (std::sscanf(size->c_str(), "%dx%d", &width, &height) != 2 || width <= 0 || height <= 0)
      throw CliUsageError("--size is WxH");
  }
  const double rate = args.DoubleOption("--rate").value_or(30);
  const double seconds = args.DoubleOption("--seconds").value_or(5);
  const int type = args.IntOption("--type").value_or(12);
  const int bitrate = args.IntOption("--bitrate").value_or(6000000);
  const std::optional<std::string> png = args.Option("--png");
  const uint32_t colour = args.HexOption("--colour").value_or(0x202020);
  const bool flashBeep = args.Flag("--flash-beep");
  const bool realtime = args.Flag("--realtime");
  const std::vector<std::string> destinations = args.Options("--dest");
  const std::optional<std::string> sceneFile = args.Option("--scene");
  args.Positional(0, 0);
  if (sceneFile && (png || realtime)) throw CliUsageError("--scene brings its own picture and clock");
  if (destinations.empty() || destinations.size() > 8) throw CliUsageError("one to eight --dest KIND:URL");
  if (rate <= 0 || seconds <= 0) throw CliUsageError("--rate and --seconds must be positive");

  zeOutputStreamProps props;
  props.encoderType = static_cast<zeEncoderType>(type);
  props.width = width;
  props.height = height;
  props.frameRate = rate;
  props.videoBitrate = bitrate;
  props.bufferSize = bitrate * 2;
  props.maxRate = bitrate + bitrate / 2;
  props.audioBitrate = 192'000;
  props.gopSize = static_cast<int32_t>(std::lround(rate * 2));
  props.destinationCount = static_cast<int32_t>(destinations.size());
  for (size_t i = 0; i < destinations.size(); ++i) {
    const auto colon = destinations[i].find(':');
    if (colon == std::string::npos) throw CliUsageError("--dest is KIND:URL[#NAME]");
    std::string url = destinations[i].substr(colon + 1), name;
    if (const auto hash = url.find('#'); hash != std::string::npos) {
      name = url.substr(hash + 1);
      url.resize(hash);
    }
    props.destinations[i].kind = WholeNumberOf(destinations[i].substr(0, colon), "--dest");
    std::snprintf(props.destinations[i].url, sizeof props.destinations[i].url, "%s", url.c_str());
    std::snprintf(props.destinations[i].name, sizeof props.destinations[i].name, "%s", name.c_str());
  }

  if (sceneFile) {
    CliRecordScene job;
    job.glslDir = glslDir;
    job.sceneFile = *sceneFile;
    job.props = props;
    job.frames = std::lround(seconds * rate);
    job.status = PrintStatus;
    job.flashBeep = flashBeep;
    return RecordComposedScene(job);
  }

  CliGL gl(glslDir, width, height);
  std::unique_ptr<zeTexture> still =
      png ? PngTexture(gl.device(), *png) : SolidTexture(gl.device(), flashBeep ? 0x000000 : colour, width, height);
  std::unique_ptr<zeTexture> white = SolidTexture(gl.device(), 0xFFFFFF, width, height);

  auto output = std::make_unique<zeRecordOutput>();
  output->AddMode(width, height, static_cast<float>(rate), kFieldProgressive);
  output->SetMode(0);
  output->Bind(gl.device(), nullptr, 0);
  if (output->SetupEncoder(props, nullptr) != 0) throw std::runtime_error("the encoder does not open");
  output->SetStatusCallback(PrintStatus, nullptr, 0);
  output->StartStream();
  zeAudioOutDevice& capture = *output->CaptureDevice();

  const long frames = std::lround(seconds * rate);
  const long framesPerSecond = std::lround(rate);
  int64_t samplesWritten = 0;
  std::signal(SIGINT, AskStop);
  std::signal(SIGTERM, AskStop);
  const auto start = std::chrono::steady_clock::now();
  for (long frame = 0; frame < frames && !g_stopAsked; ++frame) {
    if (realtime) {
      std::this_thread::sleep_until(start + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                                std::chrono::duration<double>(frame / rate)));
    }
    // The output renders only once its capture device holds this frame's audio.
    const int64_t needed = static_cast<int64_t>(std::floor((frame + 1) * kAudioRate / rate));
    while (samplesWritten < needed || !output->ShouldRender(frame, frame / rate)) {
      auto* pcm = static_cast<int16_t*>(capture.GetWriteBuffer());
      for (int s = 0; s < zeAudioOutDevice::kBlockFrames; ++s) {
        const int64_t n = samplesWritten + s;
        int16_t v = 0;
        if (flashBeep) {
          // The beep starts on the flash frame's first sample.
          const long second = static_cast<long>(n * rate / kAudioRate) / framesPerSecond;
          const int64_t onset = static_cast<int64_t>(std::ceil(second * framesPerSecond * kAudioRate / rate));
          if (n >= onset && n < onset + kAudioRate / 20)
            v = static_cast<int16_t>(12000 * std::sin(2 * M_PI * 1000.0 * (n - onset) / kAudioRate));
        }
        pcm[2 * s] = pcm[2 * s + 1] = v;
      }
      capture.CommitBlock();
      samplesWritten += zeAudioOutDevice::kBlockFrames;
    }
    // Manual clock: the next frame is made only when the encoder has room for it.
    while (output->FrameQueue().GetCount() >= 15) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    Draw(gl.device(), output->GetInternalBuffer(), flashBeep && frame % framesPerSecond == 0 ? white.get() : still.get());
    output->FinishRender(0, frame / rate);
  }
  while (output->WaitingFrames() > 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  output.reset();
  return 0;
}

}  // namespace

ZE_CLI_COMMAND(record, "record",
               "--dest KIND:URL[#NAME]... [--type N] [--size WxH] [--rate R] [--seconds S] [--bitrate B] "
               "[--png FILE | --colour RRGGBB | --flash-beep | --scene SCENE.json] [--realtime] [--glsl-dir DIR]",
               "records one target stream headless on a manual clock and prints its status records as JSON", RunRecord);
