// probe <file> --json, decode-frame and audio-dump: what opening a media file learned, one decoded
// frame through the player's worker threads, and the player's 48 kHz audio of stream 0.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "CliCommand.h"
#include "CliGL.h"
#include "CliJson.h"
#include "CliPicture.h"
#include "zeapi/base/zeBufferQueue.h"
#include "zeapi/gfx/device/zeTexture.h"
#include "zeapi/player/zeAudioPlayer.h"
#include "zeapi/player/zeManualAudioClient.h"
#include "zeapi/player/zeMediaPlayer.h"

namespace {

// What the media player's open answers for a file without a video stream: such a file is a sound
// file, and takes the audio player's road, as the engine opens one.
constexpr int kNoVideoStream = -4;

std::string Number(double value) {
  char text[40];
  std::snprintf(text, sizeof text, "%.6f", value);
  return text;
}

int ProbeAudio(zeGfxDevice* device, const std::string& path) {
  auto player = std::make_unique<zeAudioPlayer>(device, nullptr);
  const int result = player->Open(path);
  std::string out = "{\"result\":" + std::to_string(result);
  if (result == 0)
    out += ",\"audioOnly\":true,\"still\":0,\"duration\":" + Number(player->GetDuration()) +
           ",\"width\":0,\"height\":0,\"frameRate\":" + Number(0.0) + ",\"codec\":" + JsonString(player->GetCodecName()) +
           ",\"audioStreams\":" + std::to_string(player->StreamCount()) +
           ",\"audioChannels\":" + std::to_string(player->GetAudioChannelCount());
  out += "}";
  std::printf("%s\n", out.c_str());
  return result == 0 ? 0 : 1;
}

}  // namespace

// Called by the probe command when it is given a file.
int ProbeMedia(const std::string& path, const std::string& glslDir) {
  CliGL gl(glslDir);
  ze::ScopedManualAudioClients clients;
  auto player = std::make_unique<zeMediaPlayer>(gl.device());
  const int result = player->Open(path);
  if (result == kNoVideoStream) return ProbeAudio(gl.device(), path);
  std::string out = "{\"result\":" + std::to_string(result);
  if (result == 0) {
    out += ",\"still\":" + std::to_string(player->stillImageKind) +
           ",\"duration\":" + Number(player->IsStillImage() ? 0.0 : player->GetDuration()) +
           ",\"width\":" + std::to_string(player->videoWidth) + ",\"height\":" + std::to_string(player->videoHeight) +
           ",\"frameRate\":" + Number(player->frameRate) + ",\"codec\":" + JsonString(player->GetCodecName()) +
           ",\"audioStreams\":" + std::to_string(player->audioStreamCount) +
           ",\"audioChannels\":" + std::to_string(player->GetAudioChannelCount()) +
           ",\"rotation\":" + std::to_string(player->GetRotation()) +
           ",\"singleFrame\":" + (player->singleFrame ? "true" : "false") +
           ",\"fastPath\":" + (player->fastPath ? "true" : "false") +
           ",\"inPoint\":" + Number(player->inPoint.load()) + ",\"outPoint\":" + Number(player->outPoint.load()) +
           ",\"timecode\":" + JsonString(player->timecode);
  }
  out += "}";
  std::printf("%s\n", out.c_str());
  return result == 0 ? 0 : 1;
}

namespace {

// One frame: an exact seek (forced, so time 0 seeks too) and the frame the selection then shows.
bool WriteFrameAt(zeMediaPlayer& player, double time, const std::string& outPath, const std::string& pngPath) {
  player.forceSeek = true;
  player.Seek(time, true);
  if (player.UpdateShownFrame(false) != 0) {
    std::fprintf(stderr, "decode-frame: no frame at %f\n", time);
    return false;
  }
  // The picture the engine would show: the planes converted by the player's input shader.
  if (!pngPath.empty()) {
    player.PreRender(time, 0);
    WriteTexturePng(player.OutputTexture(), pngPath);
  }
  std::string bytes;
  std::string planes;
  double frameTime = 0.0;
  {
    std::lock_guard<zeCriticalSection> guard(player.ShownFrameLock());
    const videoFrameSlot* frame = player.ShownFrame();
    frameTime = frame->time;
    const uploadProps& format = player.GetUploadFormat();
    const int bytesPerSample = format.bytesPerSample;
    for (int i = 0; i < frame->buffer->planes; ++i) {
      const zeTexture* texture = frame->buffer->planeTextures[i];
      const double scaleX = i == 0 || i == 3 ? 1.0 : format.chromaWidthScale;
      const double scaleY = i == 0 || i == 3 ? 1.0 : format.chromaHeightScale;
      const int width = static_cast<int>(std::ceil(player.videoWidth * scaleX));
      const int height = static_cast<int>(std::ceil(player.videoHeight * scaleY));
      const int rowBytes = width * bytesPerSample;
      for (int y = 0; y < height; ++y)
        bytes.append(reinterpret_cast<const char*>(texture->desc.buffer) + static_cast<size_t>(y) * texture->desc.pitch,
                     static_cast<size_t>(rowBytes));
      planes += std::string(i ? "," : "") + "[" + std::to_string(width) + "," + std::to_string(height) + "," +
                std::to_string(texture->desc.pitch) + "]";
    }
  }
  std::fprintf(stderr, "{\"time\":%s,\"fastPath\":%s,\"planes\":[%s]}\n", Number(frameTime).c_str(),
               player.fastPath ? "true" : "false", planes.c_str());
  if (outPath.empty()) {
    std::fwrite(bytes.data(), 1, bytes.size(), stdout);
  } else {
    std::ofstream(outPath, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }
  return true;
}

// A player of the file whose clock its caller sets; null (after a message) when it does not open.
// With `sound`, a file without pictures opens in an audio player there instead.
std::unique_ptr<zeMediaPlayer> OpenPlayer(zeGfxDevice* device, const std::string& path, const char* command,
                                          std::unique_ptr<zeAudioPlayer>* sound = nullptr) {
  auto player = std::make_unique<zeMediaPlayer>(device);
  player->handToGPU = false;
  // The tool asks for exact frames: it waits for them however slowly the machine decodes.
  player->seekWaitMs = 60000;
  int result = player->Open(path);
  if (result == kNoVideoStream && sound) {
    player.reset();
    *sound = std::make_unique<zeAudioPlayer>(device, nullptr);
    if ((result = (*sound)->Open(path)) == 0) return nullptr;
    sound->reset();
  }
  if (result != 0) {
    const std::string why = player ? player->OpenRefusal() : std::string();
    std::fprintf(stderr, "%s: opening failed with %d%s%s\n", command, result, why.empty() ? "" : ": ", why.c_str());
    return nullptr;
  }
  return player;
}

int DecodeFrame(CliArgs& args) {
  const std::string glslDir = args.GlslDir();
  std::vector<std::string> times = args.Options("--time");
  if (times.empty()) times.push_back("0");
  const std::string outPath = args.Option("--out").value_or("");
  const std::string pngPath = args.Option("--png").value_or("");
  const auto positional = args.Positional(1, 1);
  CliGL gl(glslDir);
  ze::ScopedManualAudioClients clients;
  auto player = OpenPlayer(gl.device(), positional[0], "decode-frame");
  if (!player) return 1;
  if (player->IsStillImage()) {
    std::fprintf(stderr, "decode-frame: %s is a still image\n", positional[0].c_str());
    return 1;
  }
  player->SetInitialRotation(player->GetRotation());
  for (size_t i = 0; i < times.size(); ++i) {
    const auto numbered = [&](const std::string& path) {
      return path.empty() || times.size() == 1 ? path : path + "." + std::to_string(i);
    };
    if (!WriteFrameAt(*player, NumberOf(times[i], "--time"), numbered(outPath), numbered(pngPath))) return 1;
  }
  return 0;
}

// Plays the file as fast as the samples are taken: the clock follows the audio handed over, and the
// frames it passes are taken (and dropped) so the demuxer never waits on a full video queue.
int AudioDump(CliArgs& args) {
  const std::string glslDir = args.GlslDir();
  const std::string outPath = args.Option("--out").value_or("");
  const auto positional = args.Positional(1, 1);
  CliGL gl(glslDir);
  ze::ScopedManualAudioClients clients;
  std::unique_ptr<zeAudioPlayer> sound;
  auto player = OpenPlayer(gl.device(), positional[0], "audio-dump", &sound);
  if (!player && !sound) return 1;
  zeManualAudioClient* client = clients.last.load();
  if (!client || (player && player->audioStreamCount == 0)) {
    std::fprintf(stderr, "audio-dump: no audio\n");
    return 1;
  }
  std::FILE* out = outPath.empty() ? stdout : std::fopen(outPath.c_str(), "wb");
  if (!out) return 1;
  if (player)
    player->Play();
  else
    sound->Play();
  const int channels = client->SourceChannels(0);
  double clock = 0.0;
  int idle = 0;
  while (idle < 100) {
    const int taken = client->Drain(0, [&](const double* samples, int bytes, double) {
      std::fwrite(samples, 1, static_cast<size_t>(bytes), out);
      clock += bytes / (8.0 * channels * 48000.0);
    });
    client->clock = clock;
    if (player) player->UpdateShownFrame(false);
    if (taken == 0) {
      ++idle;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    } else {
      idle = 0;
    }
  }
  if (out != stdout) std::fclose(out);
  return 0;
}

}  // namespace

ZE_CLI_COMMAND(decode_frame, "decode-frame", "<file> [--time t]... [--out raw] [--png PNG]",
               "decodes the frame at t through the player's threads (exact seek); writes its planes' visible "
               "bytes (to raw.0, raw.1 ... for several times) and, with --png, the picture the player's GPU "
               "conversion makes of it",
               DecodeFrame);
ZE_CLI_COMMAND(audio_dump, "audio-dump", "<file> [--out raw]",
               "the player's audio of stream 0 as 48 kHz interleaved f64le (a file without pictures through the "
               "audio player)",
               AudioDump);
