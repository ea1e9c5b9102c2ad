// snapshot and snappy-info: a media file as the thumbnail renderer sees it, through zeSnappy (its
// picture at a time, and its metadata as JSON).
#include <cstdio>
#include <stdexcept>
#include <string>

#include "CliCommand.h"
#include "CliGL.h"
#include "CliJson.h"
#include "CliPicture.h"
#include "zeapi/player/zeSnappy.h"

namespace {

double ParseNumber(const std::string& text, const char* what) {
  try {
    size_t used = 0;
    const double value = std::stod(text, &used);
    if (used == text.size()) return value;
  } catch (const std::exception&) {
  }
  throw CliUsageError(std::string(what) + " is a number: " + text);
}

// "top,bottom,left,right" in pixels of the delivered picture.
zeINSETSf ParseInsets(const std::string& text) {
  float values[4];
  size_t at = 0;
  for (int i = 0; i < 4; ++i) {
    const size_t comma = text.find(',', at);
    if ((i < 3) != (comma != std::string::npos))
      throw CliUsageError("insets are top,bottom,left,right: " + text);
    values[i] = static_cast<float>(ParseNumber(text.substr(at, comma - at), "an inset"));
    at = comma + 1;
  }
  return zeINSETSf{values[0], values[1], values[2], values[3]};
}

int Snapshot(CliArgs& args) {
  const std::string glslDir = args.GlslDir();
  const std::string out = args.Option("--out").value_or("");
  if (out.empty()) throw CliUsageError("--out names the PNG");
  const double time = ParseNumber(args.Option("--time").value_or("-1"), "--time");
  // How long the render may take; the thumbnail renderer's own wait unless told.
  const double waitMs =
      ParseNumber(args.Option("--wait-ms").value_or(std::to_string(zeTexObj::kSnapshotWaitMs)), "--wait-ms");
  const std::optional<std::string> size = args.Option("--size"), turn = args.Option("--rotation"),
                                   flip = args.Option("--flip"), insets = args.Option("--insets");
  const std::string path = args.Positional(1, 1)[0];
  zeTexObj::SnapshotConfiguration config;
  if (size) ParseSize(*size, &config.width, &config.height);
  if (flip) config.flipMode = static_cast<zeFlipMode>(ParseNumber(*flip, "--flip"));
  if (config.flipMode < 0 || config.flipMode > 3) throw CliUsageError("--flip is 0 to 3");
  if (insets) {
    config.insets = ParseInsets(*insets);
    config.useInsets = true;
  }
  config.time = time;
  // A PNG holds straight colour; the thumbnail renderer asks for it the same way.
  config.divideAlpha = true;

  CliGL gl(glslDir);
  zeSnappy snappy(gl.device());
  if (!snappy.Open(path))
    throw std::runtime_error(path + " does not open" + (snappy.openRefusal.empty() ? "" : ": " + snappy.openRefusal));
  // Upright unless told otherwise: the renderer asks for the file's own turn.
  config.rotation = turn ? ParseNumber(*turn, "--rotation") : snappy.rotation;
  const int degrees = static_cast<int>(config.rotation);
  if (degrees != 0 && degrees != 90 && degrees != 180 && degrees != 270)
    throw CliUsageError("--rotation is 0, 90, 180 or 270");
  if (!size) {
    const bool sideways = degrees == 90 || degrees == 270;
    config.width = sideways ? snappy.mediaHeight : snappy.mediaWidth;
    config.height = sideways ? snappy.mediaWidth : snappy.mediaHeight;
  }
  snappy.TriggerIn(0);
  snappy.PrepareSnapshot(config, zeTexObj::kSnapshotRequested);
  snappy.RenderSetup(time < 0 ? 0.0 : time, 0);
  snappy.PreRender(time, 0);
  const auto* pixels = static_cast<const uint8_t*>(snappy.GetSnapshot(static_cast<int64_t>(waitMs)));
  if (!pixels) throw std::runtime_error("no picture of " + path);
  WritePng(out, pixels, config.width, config.height, PngRows::kStraightRGBA);
  std::printf("%s %dx%d\n", out.c_str(), config.width, config.height);
  return 0;
}

std::string Number(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.9g", value);
  return text;
}

// The video open's answers, then the audio open's (each only when that open succeeds): what the
// renderer copies into its media records.
int Info(CliArgs& args) {
  const std::string glslDir = args.GlslDir();
  const std::string path = args.Positional(1, 1)[0];
  CliGL gl(glslDir);
  std::string json;
  zeSnappy video(gl.device());
  if (video.Open(path)) {
    json += "\"kind\":" + std::to_string(video.mediaKind) + ",\"codec\":" + JsonString(video.codecName) +
            ",\"width\":" + std::to_string(video.mediaWidth) +
            ",\"height\":" + std::to_string(video.mediaHeight) + ",\"frameRate\":" + Number(video.frameRate) +
            ",\"duration\":" + Number(video.GetDuration()) +
            ",\"rotation\":" + std::to_string(video.rotation) +
            ",\"alpha\":" + (video.HasAlpha() ? "true" : "false") +
            ",\"channels\":" + std::to_string(video.GetAudioChannelCount());
  }
  zeSnappy audio(gl.device());
  if (audio.OpenAudio(path)) {
    if (!json.empty()) json += ",";
    json += "\"audioCodec\":" + JsonString(audio.codecName) +
            ",\"audioDuration\":" + Number(audio.GetDuration()) +
            ",\"audioChannels\":" + std::to_string(audio.GetAudioChannelCount()) +
            ",\"artist\":" + JsonString(audio.artist) + ",\"title\":" + JsonString(audio.title);
  }
  if (json.empty()) {
    std::fprintf(stderr, "%s opens neither as a picture nor as audio\n", path.c_str());
    return 1;
  }
  std::printf("{%s}\n", json.c_str());
  return 0;
}

}  // namespace

ZE_CLI_COMMAND(
    snapshot, "snapshot",
    "<file> [--time t] [--size WxH] [--rotation deg] [--flip f] [--insets top,bottom,left,right] [--wait-ms "
    "ms] "
    "--out PNG",
    "the file's picture at a time as thumbnails take it (time -1: a frame near 5 s; upright by default)",
    Snapshot);
ZE_CLI_COMMAND(snappy_info, "snappy-info", "<file>",
               "prints (JSON) what the thumbnail renderer learns of a media file: picture and audio metadata",
               Info);
