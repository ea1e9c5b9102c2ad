// The audio player's picture: the waveform captured by the decoder thread into a ring of 16 blocks
// of line-strip vertices, or the spectrum bars of the mixer input's analyser, drawn into the
// player's own render texture.
#include <algorithm>
#include <cmath>

#include "zeapi/afx/zeSpectrumAnalyzer.h"
#include "zeapi/gfx/device/zeGfxDevice.h"
#include "zeapi/gfx/device/zePrimitive.h"
#include "zeapi/gfx/device/zeRenderTexture.h"
#include "zeapi/gfx/shader/zeShader.h"
#include "zeapi/player/zeAudioPlayer.h"
#include "zeapi/texobj/zeTexObjTargets.h"

void zeAudioPlayer::SetupVisualization(int w, int h, float seconds) {
  if (w >= 1281 || h >= 1025) w = 1280, h = 1024;
  SetBaseSize(w, h);
  previewWidth = w;
  previewHeight = h;
  samplesPerPoint = seconds * 48000.0 / w;
  needsInit = 1;
  currentBlock.store(0);
  window = seconds;
  const int channels = std::min(GetAudioChannelCount(), static_cast<int>(kMaxChannels));
  for (int b = 0; b < kBlocks; ++b) {
    for (int c = 0; c < channels; ++c) {
      std::vector<float>& row = waveRows[b][c];
      row.assign(static_cast<size_t>(w + 1) * 4, 0.0f);
      for (int l = 0; l < w; ++l) {
        row[4 * l] = -1.0f + l * seconds / w;
        row[4 * l + 3] = 1.0f;
      }
    }
    blockStart[b] = 0.0;
    blockReady[b] = 1;
    blockWrites[b].fetch_add(1, std::memory_order_relaxed);
  }
  std::fill(std::begin(writeIndex), std::end(writeIndex), 0);
}

void zeAudioPlayer::CaptureWaveform(int offset, int stream, const SAMPLE_HEADER* block) {
  const int n = streamChannels[stream];
  const int C = GetAudioChannelCount();
  const int W = previewWidth;
  if (n <= 0 || W <= 0 || offset + n > kMaxChannels) return;
  const double t = block->time;
  if (std::fabs(t - lastEndTime) > 0.1) {
    const int b = currentBlock.load();
    for (int g = offset; g < offset + n; ++g) {
      std::vector<float>& row = waveRows[b][g];
      if (!row.empty())
        for (int l = writeIndex[g]; l < W; ++l) row[4 * l + 1] = 0.0f;
      writeIndex[g] = 0;
      blockWrites[b].fetch_add(1, std::memory_order_relaxed);
    }
    currentBlock.exchange(0);
    blockReady[0] = 1;
    pointCounter = 0;
    blockStart[0] = t;
  }
  const int frames = block->dwBytes / (n * 8);
  lastEndTime = t + frames / 48000.0;
  if (frames == 0) return;
  const int step = static_cast<int>(samplesPerPoint);
  for (int f = 0; f < frames; ++f) {
    for (int i = 0; i < n; ++i) latest[offset + i] = block->lpData[static_cast<size_t>(f) * n + i];
    if (++pointCounter < step) continue;
    for (int g = offset; g < offset + n; ++g) {
      const int b = currentBlock.load();
      std::vector<float>& row = waveRows[b][g];
      if (!row.empty()) {
        const float y = static_cast<float>(latest[g]) / C - static_cast<float>(C - 1 - 2 * g) / C;
        row[4 * writeIndex[g] + 1] = y;
        blockWrites[b].fetch_add(1, std::memory_order_relaxed);
      }
      if (++writeIndex[g] >= W) {
        writeIndex[g] = 0;
        if (g == offset + n - 1) {
          blockReady[b] = 1;
          int next = b + 1;
          if (next == kBlocks) next = 0;
          currentBlock.store(next);
          blockStart[next] = t + (f + 1) / 48000.0;
        }
      }
    }
    pointCounter = 0;
  }
}

int zeAudioPlayer::FindWaveformBlock(double time) const {
  for (int b = 0; b < kBlocks; ++b)
    if (blockStart[b] - 0.001 <= time && time <= blockStart[b] + window + 0.001) return b;
  return -1;
}

void zeAudioPlayer::DrawVisualization() {
  const int mode = audioPlayerMode;
  if (!device || mode == 0 || mode > 2) return;
  const int W = previewWidth;
  const int channels = std::min(GetAudioChannelCount(), static_cast<int>(kMaxChannels));
  if (mode == 1) {
    if (!spectrumShader) {
      spectrumShader = zeShader::Alloc(device, "Sources\\afx\\zeAudioPlayer", 1284);
      if (spectrumShader) spectrumShader->Load("Spectrum", 1, false, zePrimitive::kVertexPosTex, nullptr);
      float quad[16] = {1, -1, 0, 1, 1, 1, 0, 1, -1, -1, 0, 1, -1, 1, 0, 1};
      spectrumPrimitive = zePrimitive::Alloc(kPrimitiveTriangleStrip, device, "Verts for Audio preview", 1309);
      if (spectrumPrimitive) spectrumPrimitive->Create("", zePrimitive::kVertexFloat4, quad, 4, 1, nullptr);
    }
    if (!analyzer || !spectrumShader || !spectrumPrimitive) return;
    const float* levels = analyzer->Levels();
    const float* peaks = analyzer->Peaks();
    for (int i = 0; i < kBands; ++i) {
      spectrumConstants[i][0] = levels[i];
      spectrumConstants[i][1] = peaks[i];
    }
    device->SetBlendMode(0);
    spectrumShader->Bind();
    spectrumShader->SetVars(spectrumConstants, sizeof spectrumConstants);
    spectrumPrimitive->Draw();
    return;
  }
  if (!graphShader) {
    for (int b = 0; b < kBlocks; ++b) {
      for (int c = 0; c < channels; ++c) {
        if (waveRows[b][c].empty()) continue;
        wavePrimitives[b][c] = zePrimitive::Alloc(kPrimitiveLineStrip, device, "Verts for Audio preview", 1322);
        if (wavePrimitives[b][c])
          wavePrimitives[b][c]->Create("", zePrimitive::kVertexFloat4, waveRows[b][c].data(), W, 1, nullptr);
      }
    }
    graphShader = zeShader::Alloc(device, "Sources\\afx\\zeAudioPlayer", 1328);
    if (graphShader) graphShader->Load("audioGraph", 1, true, zePrimitive::kVertexFloat4, nullptr);
  }
  if (!graphShader) return;
  const double t = ClientTime();
  int b = FindWaveformBlock(t);
  if (b < 0) return;
  int drawn = 0;
  double d = t - blockStart[b];
  bool last = false;
  device->SetBlendMode(0);
  for (int pass = 0; pass < 2; ++pass) {
    const int off = static_cast<int>(d * 48000.0 / samplesPerPoint + 0.5);
    const float shift[4] = {2.0f * (drawn - off) / W, 0.0f, 0.0f, 0.0f};
    graphShader->Bind();
    graphShader->SetVars(shift, sizeof shift);
    // A row goes up again only once the capture has written into its block since.
    const int written = blockWrites[b].load();
    // Only the points that land inside the picture are drawn (and one beyond, to meet the next).
    const int first = std::clamp(off, 0, W - 1);
    const int count = std::min(W - first, W - drawn + 1);
    for (int c = 0; c < channels; ++c) {
      zePrimitive* primitive = wavePrimitives[b][c];
      if (!primitive) continue;
      if (uploadedWrites[b][c] != written) {
        primitive->UpdateVertexData(waveRows[b][c].data(), W * 16);
        uploadedWrites[b][c] = written;
      }
      if (count > 1) primitive->DrawInstance(first, count);
    }
    blockReady[b] = 0;
    drawn += W - off;
    if (drawn >= W || last) break;
    const double next = 2.0 * drawn / (W - 1) + t;
    b = (b + 1) % kBlocks;
    if (std::fabs(next - blockStart[b]) > 0.1) {
      b = FindWaveformBlock(next);
      if (b < 0) {
        b = 0;
        last = true;
      }
      d = next - blockStart[b];
    } else {
      d = 0.0;
    }
  }
}

void zeAudioPlayer::RenderForTargets(double time, long frame, bool clear, bool passOnly) {
  if (!internalBuffer && device && previewWidth > 0 && previewHeight > 0) {
    renderTextureDesc record = zeTexObjTargetRecord(previewWidth, previewHeight, 1, false);
    internalBuffer = zeRenderTexture::Alloc(device, &record, "zeAudioPlayer::InternalBuffer", 1260);
  }
  if (internalBuffer) {
    static const float kClear[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    if (internalBuffer->BeginTargetIndex(0, kClear, clear, 0, "zeAudioPlayer::InternalBuffer")) {
      internalBuffer->SetViewport(0, 0, previewWidth, previewHeight);
      DrawVisualization();
      internalBuffer->EndTarget(false);
    }
    baseTexture = currentTexture = internalBuffer->GetTexture(0);
  }
  zeBasePlayer::RenderForTargets(time, frame, clear, passOnly);
}

void zeAudioPlayer::ReleaseVisualization() {
  for (auto& row : wavePrimitives)
    for (zePrimitive*& primitive : row) {
      delete primitive;
      primitive = nullptr;
    }
  delete spectrumPrimitive;
  spectrumPrimitive = nullptr;
  delete spectrumShader;
  spectrumShader = nullptr;
  delete graphShader;
  graphShader = nullptr;
  delete internalBuffer;
  internalBuffer = nullptr;
  baseTexture = currentTexture = nullptr;
}

void zeAudioPlayer::ReleaseGfxResources() {
  ReleaseVisualization();
  zeBasePlayer::ReleaseGfxResources();
}
