// The frame: one function runs its steps over the parts. The frame start takes the stage's value
// once; the mixer draws its objects into their targets and then composes each bound output's
// display from the target fans; the output set reads back what needs pixels.
#include <algorithm>
#include <cstring>
#include <vector>

#include "zeapi/base/zeMessage.h"
#include "zeapi/compositor/zeTexObjRenderer.h"
#include "zeapi/gfx/device/zeGfxDevice.h"
#include "zeapi/output/zeBaseOutput.h"
#include "zeapi/texobj/zeTexObj.h"

void zeTexObjRenderer::RunFrame(int frame, const std::function<void()>& beforeEnd) {
  StartOfFrame(frame, 0);
  BaseRender(0);
  RenderAllOutputs();
  if (beforeEnd) beforeEnd();
  EndOfFrame(frame);
}

void zeTexObjRenderer::HandFrameToMixer() {
  m_Stage.TakeFrame(m_SpareFrame);
  m_Mixer.SetFrame(m_SpareFrame);
}

int zeTexObjRenderer::CreateTargetTextures(double t) {
  // Masks and identified targets given since the last frame are built (or let go) here.
  m_Mixer.UpdateMarks();
  const long c = m_OutputFrameCounter;
  // Thumbnail requests of the host's threads are drawn here, where all drawing happens; their
  // objects and the live previews are no stage's, and their own locks guard them.
  ProcessFXImage();
  ProcessTransitionImages();
  if (device) device->SetBlendMode(1);
  // The live previews are stepped like the layers' objects but drawn only into their grid.
  RenderLivePreviews(t, c);
  // The mixer draws the objects of the value the frame start took into their targets; the
  // background effect views are composed from layers 0 and 1 before the layers above read them.
  m_Mixer.DrawTargets(t, c, m_SourceChannels.load(), [this, t, c](int layer) {
    if (layer == 1) RenderBackgroundEffects(t, c);
  });
  m_Stage.RenderSpecialSnapshots(t);
  if (device) device->SetBlendMode(0);
  return 0;
}

void zeTexObjRenderer::RenderAllOutputs() {
  m_OutputSet.DeleteOrphanRings();
  for (int i = 0; i < m_OutputSet.Count(); ++i) RenderOutput(i);
}

void zeTexObjRenderer::RenderOutput(int i) {
  {
    std::lock_guard lock(m_StateLock);
    if (!m_Ready || !m_Running) return;
  }
  if (i < 0 || i >= kMaxOutputs) return;
  zeBaseOutput* output = m_OutputSet.SlotOutput(i);
  if (!output) return;
  if (IsBackgroundEffectViewOutput(output)) return;
  if (m_OutputSet.IsBypassed() && output->SkipsFramesWhileBacklogged()) {
    zeMessage(kMessageTypeDebug, "Bypassing render for SDI %d", i);
    return;
  }
  if (!output->ShouldRender(m_OutputFrameCounter, m_RenderTime)) return;
  std::lock_guard lock(*m_RenderLock);
  RenderForDisplay(i, m_OutputSet.DisplayOf(i));
  m_OutputSet.QueueReadback(i, device.get(), m_OutputFrameCounter);
}

bool zeTexObjRenderer::IsBackgroundEffectViewOutput(const zeBaseOutput* output) {
  // Background effect views are drawn by the target pass that blurs them, never as an output.
  return m_OutputSet.IsBackgroundEffectView(output);
}

int zeTexObjRenderer::RenderForDisplay(int i, int d) {
  // Every output draws the value the frame start took: only this thread changes the layers.
  // Read again under the render lock: an output let go meanwhile has left its slot empty.
  zeBaseOutput* output = m_OutputSet.SlotOutput(i);
  if (!output) return 0;
  return m_Mixer.RenderDisplay(i, d, output, m_OutputFrameCounter, [this, i, d] { DrawOverlays(i, d); });
}

void zeTexObjRenderer::RenderBackgroundEffects(double t, long c) {
  if (!device || device->backgroundEffectObjects <= 0) return;
  std::lock_guard render(*m_RenderLock);
  struct View {
    int index;
    zeBaseOutput* output;
    zeCOLOR colour;
  };
  std::vector<View> views;
  int previews = 0;
  m_OutputSet.VisitPreviews([&](std::vector<TargetPreview>& list) {
    previews = static_cast<int>(list.size());
    for (int v = 0; v < previews && v < kMaxOutputs; ++v) {
      const TargetPreview& p = list[static_cast<size_t>(v)];
      if (p.type == 4) views.push_back({v, p.output, p.colour});
    }
  });
  const int places = previews + m_Mixer.DisplayCount();
  const int bound = std::min({places, kMaxOutputs, m_OutputSet.Count()});
  for (const View& view : views) {
    const int j = m_OutputSet.SlotOf(view.output, bound);
    // Said once for each slot looked at.
    if (places > kMaxOutputs && view.output) {
      for (int i = 0; i < (j < 0 ? bound : j + 1); ++i)
        zeMessage(kMessageTypeWarning, "Display count: %d", places);
    }
    // Not bound (yet): no index to set up or draw for, so the view waits for a frame that finds it.
    if (j < 0) continue;
    m_Mixer.RenderBackgroundView(view.index, j, m_OutputSet.DisplayOf(j), view.output, view.colour, t, c);
  }
  // An object whose view was never matched (only real displays look one up) keeps index 0, which
  // may name another kind of preview: every index that is not a view shows the first view.
  if (views.empty()) return;
  const auto first = device->backgroundTextures[static_cast<size_t>(views.front().index)];
  for (int v = 0, next = 0; v < std::min(previews, static_cast<int>(device->backgroundTextures.size()));
       ++v) {
    if (next < static_cast<int>(views.size()) && views[static_cast<size_t>(next)].index == v) {
      ++next;
      continue;
    }
    device->backgroundTextures[static_cast<size_t>(v)] = first;
  }
}

void zeTexObjRenderer::AddBorders(bool packed422, long width, long height, void* pixels) {
  if (height < 1 || width < 1 || !pixels) return;
  auto* bytes = static_cast<uint8_t*>(pixels);
  const size_t size = packed422 ? 2 : 4;
  const size_t row = static_cast<size_t>(width) * size;
  for (long y = 0; y < height; ++y) {
    uint8_t* first = bytes + static_cast<size_t>(y) * row;
    uint8_t* last = first + row - size;
    if (packed422) {
      first[0] = 0x80, first[1] = 0xFF;
      last[0] = 0xFF, last[1] = 0xFF;
    } else {
      std::memset(first, 0xFF, 4);
      std::memset(last, 0xFF, 4);
    }
  }
}
