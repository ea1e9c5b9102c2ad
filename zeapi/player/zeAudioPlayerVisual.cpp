// The audio player's picture: the waveform captured by the decoder thread into a ring of 16 blocks
// of line-strip vertices, or the spectrum bars of the mixer input's analyser, drawn into the
// player's own render texture. The strips are not drawn as lines (a software rasteriser sets each
// of the thousands of segments up on the drawing thread): their samples go up as one texture, and
// one draw of a rectangle per channel and block, as high as its samples reach, finds the trace in
// each pixel.
#include <algorithm>
#include <cmath>

#include "zeapi/afx/zeSpectrumAnalyzer.h"
#include "zeapi/gfx/device/zeGfxDevice.h"
#include "zeapi/gfx/device/zePrimitive.h"
#include "zeapi/gfx/device/zeRenderTexture.h"
#include "zeapi/gfx/device/zeTexture.h"
#include "zeapi/gfx/shader/zeShader.h"
#include "zeapi/player/zeAudioPlayer.h"
#include "zeapi/texobj/zeTexObjTargets.h"

void zeAudioPlayer::SetupVisualization(int w, int h, float seconds) {
  std::lock_guard<zeCriticalSection> guard(waveLock);
  if (w >= 1281 || h >= 1025) w = 1280, h = 1024;
  SetBaseSize(w, h);
  previewWidth = w;
  previewHeight = h;
  samplesPerPoint = seconds * 48000.0 / w;
  needsInit = 1;
  currentBlock.store(0);
  window = seconds;
  waveChannels = std::min(GetAudioChannelCount(), static_cast<int>(kMaxChannels));
  waveVertices.assign(WaveRowStart(kBlocks, 0) * 4, 0.0f);
  for (int b = 0; b < kBlocks; ++b) {
    for (int c = 0; c < waveChannels; ++c) {
      float* row = WaveRow(b, c);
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
  std::lock_guard<zeCriticalSection> guard(waveLock);
  const int n = streamChannels[stream];
  const int C = GetAudioChannelCount();
  const int W = previewWidth;
  if (n <= 0 || W <= 0 || offset + n > kMaxChannels) return;
  const double t = block->time;
  if (std::fabs(t - lastEndTime) > 0.1) {
    const int b = currentBlock.load();
    for (int g = offset; g < offset + n; ++g) {
      if (float* row = WaveRow(b, g))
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
      if (float* row = WaveRow(b, g)) {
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
  std::lock_guard<zeCriticalSection> guard(waveLock);
  for (int b = 0; b < kBlocks; ++b)
    if (blockStart[b] - 0.001 <= time && time <= blockStart[b] + window + 0.001) return b;
  return -1;
}

bool zeAudioPlayer::UploadWaveform(const int* blocks, int count) {
  const int W = previewWidth, rows = kBlocks * waveChannels;
  if (W <= 0 || rows <= 0) return false;
  if (waveTexels.size() != static_cast<size_t>(W) * rows * 2) {
    // Set up again for another size: every block is converted again, into a texture of that size.
    waveTexels.assign(static_cast<size_t>(W) * rows * 2, 0x8000);
    std::fill(std::begin(uploadedWrites), std::end(uploadedWrites), -1);
    delete waveTexture;
    waveTexture = nullptr;
  }
  bool changed = false;
  for (int i = 0; i < count; ++i) {
    const int b = blocks[i];
    const int written = blockWrites[b].load();
    if (uploadedWrites[b] == written) continue;
    uploadedWrites[b] = written;
    changed = true;
    for (int c = 0; c < waveChannels; ++c) {
      const float* row = WaveRow(b, c);
      uint16_t* texels = waveTexels.data() + static_cast<size_t>(b * waveChannels + c) * W * 2;
      uint16_t low = 65535, high = 0;
      for (int l = 0; l < W; ++l) {
        // Rounded to nearest (the value is not negative).
        const auto y =
            static_cast<uint16_t>(std::clamp((row[4 * l + 1] + 1.0f) * 0.5f, 0.0f, 1.0f) * 65535.0f + 0.5f);
        // Texel l holds vertex l and texel l - 1 its next one: a pixel reads its column's span at once.
        texels[2 * l] = y;
        if (l > 0) texels[2 * l - 1] = y;
        low = std::min(low, y), high = std::max(high, y);
      }
      texels[2 * W - 1] = texels[2 * W - 2];
      waveExtent[b][c][0] = low / 65535.0f * 2.0f - 1.0f;
      waveExtent[b][c][1] = high / 65535.0f * 2.0f - 1.0f;
    }
  }
  textureDesc desc;
  desc.width = W, desc.height = rows, desc.pitch = W * 4, desc.size = desc.pitch * rows;
  desc.format = desc.uploadFormat = texturePixelFormatRG16;
  desc.buffer = reinterpret_cast<uint8_t*>(waveTexels.data());
  desc.canCache = 0;
  if (!waveTexture) {
    waveTexture = device->CreateTexture(&desc, 0, "zeAudioPlayer::Waveform", 1322);
  } else if (changed) {
    waveTexture->Update(desc, 0);
  }
  return waveTexture != nullptr;
}

void zeAudioPlayer::DrawVisualization() {
  const int mode = audioPlayerMode;
  if (!device || mode == 0 || mode > 2) return;
  const int W = previewWidth;
  if (mode == 1) {
    if (!spectrumShader) {
      spectrumShader = zeShader::Alloc(device, "Sources\\afx\\zeAudioPlayer", 1284);
      if (spectrumShader) spectrumShader->Load("Spectrum", 1, false, zePrimitive::kVertexPosTex, nullptr);
      float quad[16] = {1, -1, 0, 1, 1, 1, 0, 1, -1, -1, 0, 1, -1, 1, 0, 1};
      spectrumPrimitive =
          zePrimitive::Alloc(kPrimitiveTriangleStrip, device, "Verts for Audio preview", 1309);
      if (spectrumPrimitive) spectrumPrimitive->Create("", zePrimitive::kVertexFloat4, quad, 4, 1, nullptr);
    }
    if (!analyzer || !spectrumShader || !spectrumPrimitive) return;
    for (int i = 0; i < kBands; ++i) {
      spectrumConstants[i][0] = analyzer->Level(i);
      spectrumConstants[i][1] = analyzer->Peak(i);
    }
    device->SetBlendMode(0);
    spectrumShader->Bind();
    spectrumShader->SetVars(spectrumConstants, sizeof spectrumConstants);
    spectrumPrimitive->Draw();
    return;
  }
  if (!graphShader) {
    std::vector<float> none(static_cast<size_t>(kWaveQuadVertices) * 4, 0.0f);
    wavePrimitive = zePrimitive::Alloc(kPrimitiveTriangleList, device, "Verts for Audio preview", 1322);
    if (wavePrimitive)
      wavePrimitive->Create("", zePrimitive::kVertexFloat4, none.data(), kWaveQuadVertices, 1, nullptr);
    graphShader = zeShader::Alloc(device, "Sources\\afx\\zeAudioPlayer", 1328);
    if (graphShader) graphShader->Load("audioGraph", 1, true, zePrimitive::kVertexFloat4, nullptr);
  }
  const double t = ClientTime();
  // The decoder thread writes the rows and the set-up may size them again while they are drawn.
  std::lock_guard<zeCriticalSection> guard(waveLock);
  if (!graphShader || !wavePrimitive || waveChannels <= 0) return;
  int b = FindWaveformBlock(t);
  if (b < 0) return;
  // The (at most two) blocks that share the width: the columns each shows and the vertex at its
  // column 0, one draw for both, found per pixel by the shader.
  struct Span {
    float columnsUpTo, textureRow, vertexAtColumnZero;
  } spans[2] = {};
  int blocks[2] = {};
  int used = 0;
  int drawn = 0;
  double d = t - blockStart[b];
  bool last = false;
  for (int pass = 0; pass < 2; ++pass) {
    const int off = static_cast<int>(d * 48000.0 / samplesPerPoint + 0.5);
    blocks[used] = b;
    spans[used++] = {static_cast<float>(std::min(W, drawn + W - off)), static_cast<float>(b * waveChannels),
                     static_cast<float>(off - drawn)};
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
  if (!UploadWaveform(blocks, used)) return;
  // The shader finds the traces in each pixel; only the rectangles they can reach are drawn: per
  // block and channel the columns it shows and the heights its samples span, a pixel more each way.
  // Each rectangle's vertices carry its texture row and the vertex at its column 0 (their z and w),
  // so a pixel looks up nothing else.
  float quads[kWaveQuadVertices * 4];
  int vertices = 0;
  const float pixelHigh = 2.0f / static_cast<float>(previewHeight);
  for (int s = 0; s < used; ++s) {
    const float x0 = -1.0f + 2.0f * (s == 0 ? 0.0f : spans[0].columnsUpTo) / W;
    const float x1 = -1.0f + 2.0f * spans[s].columnsUpTo / W;
    if (x1 <= x0) continue;
    for (int c = 0; c < waveChannels; ++c) {
      const float bandLow = static_cast<float>(2 * c - waveChannels) / waveChannels;
      const float y0 = std::max(waveExtent[blocks[s]][c][0] - pixelHigh, bandLow);
      const float y1 = std::min(waveExtent[blocks[s]][c][1] + pixelHigh, bandLow + 2.0f / waveChannels);
      if (y1 <= y0) continue;
      const float corners[6][2] = {{x0, y0}, {x1, y0}, {x0, y1}, {x0, y1}, {x1, y0}, {x1, y1}};
      for (const auto& corner : corners) {
        float* v = quads + 4 * vertices++;
        v[0] = corner[0], v[1] = corner[1], v[2] = spans[s].textureRow + c,
        v[3] = spans[s].vertexAtColumnZero;
      }
    }
  }
  if (vertices == 0) return;
  wavePrimitive->UpdateVertexData(quads, vertices * 16);
  const float vars[4] = {static_cast<float>(W), static_cast<float>(previewHeight), 0.0f, 0.0f};
  device->SetBlendMode(0);
  graphShader->Bind();
  graphShader->SetVars(vars, sizeof vars);
  device->BindTexture(waveTexture, 0, textureShaderPath3);
  wavePrimitive->DrawInstance(0, vertices);
  device->UnbindTexture(waveTexture, 0);
}

void zeAudioPlayer::RenderForTargets(double time, long frame, bool clear, bool passOnly,
                                     zeTexObjDrawer& drawer) {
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
  zeBasePlayer::RenderForTargets(time, frame, clear, passOnly, drawer);
}

void zeAudioPlayer::ReleaseVisualization() {
  delete waveTexture;
  waveTexture = nullptr;
  delete wavePrimitive;
  wavePrimitive = nullptr;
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
