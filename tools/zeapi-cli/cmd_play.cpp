// play: a media file played on the manual clock, each rendered frame selected and converted on the
// GPU as the compositor would; writes the last converted picture.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "CliCommand.h"
#include "CliGL.h"
#include "CliPicture.h"
#include "zeapi/base/zeBufferQueue.h"
#include "zeapi/player/zeManualAudioClient.h"
#include "zeapi/player/zeMediaPlayer.h"
#include "zeapi/public/zeRect.h"

namespace {

// The decoder runs on its own threads: the tool waits (bounded) until the frame the clock reaches
// is queued, so the picture does not depend on how fast the machine decodes.
void WaitForFrames(zeMediaPlayer& player) {
  for (int waited = 0; waited < 3000; ++waited) {
    zeBufferQueue* queue = player.FrameQueue(player.currentSet.load());
    // A huge canvas's queue holds one frame.
    const int ahead = queue ? std::min(2, queue->GetCapacity() - queue->GetReserve()) : 0;
    // A frame that failed ends no wait: the decoder goes on to the frames after it, and a render that
    // did not wait for them showed a frame behind the one due, as fast as the machine decoded.
    if (!queue || queue->GetCount() >= ahead || player.VideoStateEnded(player.currentSet.load()) ||
        player.DemuxState() >= 99)
      return;
    // A picture FFmpeg decodes has its one frame only: once queued, or once shown, no other comes.
    if (player.singleFrame && (queue->GetCount() >= 1 || player.conversionCount > 0)) return;
    if (queue->GetCount() >= 1 && player.endReached) return;
    // Past the end of the data (an MP4's last frame, the end of a file cut short) nothing more is
    // queued: the frames still there are all the clock can reach.
    if (player.VideoDataEnded()) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

int Play(CliArgs& args) {
  const std::string glslDir = args.GlslDir();
  const double seek = args.DoubleOption("--seek").value_or(-1);
  const float rate = static_cast<float>(args.DoubleOption("--rate").value_or(1));
  const int frames = args.IntOption("--frames").value_or(1);
  const float outputRate = static_cast<float>(args.DoubleOption("--output-rate").value_or(60));
  const std::string outPath = args.Option("--out").value_or("");
  // A slow device: each conversion takes this much longer (what the bounds of a huge canvas hold to).
  const int convertMs = args.IntOption("--convert-ms").value_or(0);
  // A slow machine: each decoded frame takes this much longer.
  const int decodeMs = args.IntOption("--decode-ms").value_or(0);
  zeRect<float> crop;
  const auto cropText = args.Option("--crop");
  if (cropText && (std::sscanf(cropText->c_str(), "%f,%f,%f,%f", &crop.left, &crop.top, &crop.right, &crop.bottom) != 4 ||
                   crop.right <= crop.left || crop.bottom <= crop.top))
    throw CliUsageError("a crop is x0,y0,x1,y1: " + *cropText);
  const auto positional = args.Positional(1, 1);
  if (frames < 1 || outputRate <= 0.0f) throw CliUsageError("--frames and --output-rate are positive");
  if (convertMs < 0 || decodeMs < 0) throw CliUsageError("--convert-ms and --decode-ms are not negative");
  CliGL gl(glslDir);
  ze::ScopedManualAudioClients clients;
  auto player = std::make_unique<zeMediaPlayer>(gl.device());
  player->seekWaitMs = 60000;  // an exact seek waits for its frame, as decode-frame does
  zeRendererProps output;
  output.frameRate = outputRate;
  player->SetRendererProps(&output);
  if (convertMs > 0)
    player->afterConvertDraw = [convertMs] {
      std::this_thread::sleep_for(std::chrono::milliseconds(convertMs));
    };
  if (decodeMs > 0)
    player->afterFrameDecoded = [decodeMs] {
      std::this_thread::sleep_for(std::chrono::milliseconds(decodeMs));
    };
  if (const int result = player->Open(positional[0]); result != 0) {
    const std::string& why = player->OpenRefusal();
    std::fprintf(stderr, "play: opening failed with %d%s%s\n", result, why.empty() ? "" : ": ", why.c_str());
    return 1;
  }
  player->SetInitialRotation(player->GetRotation());
  if (cropText) player->SetSrcRect(&crop);
  zeManualAudioClient* client = clients.last.load();
  player->SetPlayRate(rate);
  double clock = 0.0;
  if (seek >= 0.0) {
    player->forceSeek = true;
    const int sought = player->Seek(seek, true);
    player->forceSeek = false;
    clock = player->GetPosition();
    // A time past the file's end (as far as the player read its length), or one the seek found no
    // frame of: the frame the player stands at is another time's.
    if (sought != 0) {
      std::fprintf(stderr, "play: the seek to %.6f did not reach it (the player stands at %.6f of %.6f s)\n",
                   seek, clock, player->GetDuration());
      return 1;
    }
  }
  if (client) client->clock = clock;
  player->Play();
  const double step = player->GetPlayRate() / outputRate;
  double time = 0.0;
  // The media times the renders are due at: the seek's target, and the clock at each render. A frame
  // the player passed over on its way (one before a seek's target, or between two renders) was not
  // asked for.
  std::vector<double> due;
  if (seek >= 0.0) due.push_back(seek);
  for (int i = 0; i < frames; ++i) {
    due.push_back(clock);
    if (client) {
      client->clock = clock;
      for (int s = 0; s < player->audioStreamCount; ++s) client->Drain(s, [](const double*, int, double) {});
    }
    if (!player->IsStillImage()) WaitForFrames(*player);
    player->RenderSetup(time, i);
    player->PreRender(time, i);
    player->UpdatePlayback();
    clock += step;
    time += 1.0 / outputRate;
  }
  std::fprintf(stderr, "{\"position\":%.6f,\"fadeLevel\":%.4f,\"conversions\":%d,\"width\":%d,\"height\":%d}\n",
               player->GetPosition(), player->fadeLevel.load(), player->conversionCount, player->outputWidth,
               player->outputHeight);
  // Media that gave no frame (a seek into a frame cut short, a damaged frame) has only the empty
  // picture the player starts with: that is no picture of the file.
  if (!player->OutputTexture() || (!player->IsStillImage() && player->conversionCount == 0)) {
    std::fprintf(stderr, "play: no frame was converted\n");
    return 1;
  }
  // A frame due at a render that did not decode: the picture shown there is another frame's, which the
  // player goes on showing; the play did not show the file.
  for (const double at : due) {
    double failed = 0.0;
    if (player->FrameFailedAt(at, &failed)) {
      std::fprintf(stderr, "play: the frame at %.6f did not decode (it was due at the render at %.6f)\n",
                   failed, at);
      return 1;
    }
  }
  if (!outPath.empty()) WriteTexturePng(player->OutputTexture(), outPath);
  return 0;
}

}  // namespace

ZE_CLI_COMMAND(
    play, "play",
    "<file> [--seek t] [--rate r] [--output-rate hz] [--crop x0,y0,x1,y1] [--convert-ms ms] [--decode-ms ms] "
    "--frames n "
    "[--out PNG]",
    "plays on the manual clock, each frame converted on the GPU; writes the last converted frame", Play);
