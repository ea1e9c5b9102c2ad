// Target previews: outputs showing one target, created and changed from any thread and moved in
// and out of the set by the render thread at the start of a frame.
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "zeapi/base/zeMessage.h"
#include "zeapi/compositor/outputs/zeOutputSet.h"
#include "zeapi/output/zeBaseOutput.h"

int zeOutputSet::CreatePreview(const _targetProps& target, zeBaseOutput* output, int type, const zeCOLOR* colour,
                               const char* name, int displayCount, bool ownsOutput) {
  std::lock_guard lock(m_PreviewLock);
  const int inUse = displayCount + static_cast<int>(m_Previews.size() + m_AddedPreviews.size());
  if (inUse >= 31) return 0;
  zeTargetPreview preview;
  preview.handle = ++m_PreviewNumber;
  preview.type = type;
  preview.output = output;
  preview.target = target;
  if (colour) preview.colour = *colour;
  if (name) preview.name = name;
  preview.ownsOutput = ownsOutput && output;
  std::snprintf(preview.display.name, sizeof(preview.display.name), "targetPreview%d", preview.handle);
  if (output) {
    preview.display.width = output->Width();
    preview.display.height = output->Height();
  }
  m_AddedPreviews.push_back(preview);
  return preview.handle;
}

void zeOutputSet::RemovePreview(int handle) {
  std::lock_guard lock(m_PreviewLock);
  m_RemovedPreviews.push_back(handle);
}

bool zeOutputSet::HasPreviewWork() {
  std::lock_guard lock(m_PreviewLock);
  return !m_RemovedPreviews.empty() || !m_AddedPreviews.empty() || !m_PreviewChanges.empty();
}

void zeOutputSet::RemoveBackgroundEffectViews() {
  std::lock_guard lock(m_PreviewLock);
  for (zeTargetPreview& p : m_Previews) {
    if (p.type != 4) continue;
    p.type = -1;
    m_RemovedPreviews.push_back(p.handle);
  }
}

std::vector<zeBaseOutput*> zeOutputSet::TakeOwnedPreviewOutputs() {
  std::lock_guard lock(m_PreviewLock);
  std::vector<zeBaseOutput*> owned;
  for (auto* list : {&m_Previews, &m_AddedPreviews}) {
    for (zeTargetPreview& p : *list) {
      if (p.ownsOutput && p.output) owned.push_back(p.output);
      p.ownsOutput = false;
    }
  }
  return owned;
}

std::vector<zeBaseOutput*> zeOutputSet::ApplyPreviewWork() {
  // Outputs stop and start after the lock is let go: a stop or start may call the host back (a
  // stream's status), and the host may hold its own lock while it adds a preview here.
  std::vector<zeBaseOutput*> stopping, starting;
  std::unique_lock lock(m_PreviewLock);
  std::vector<zeBaseOutput*> released;
  for (int handle : m_RemovedPreviews) {
    for (const auto* list : {&m_Previews, &m_AddedPreviews}) {
      for (const zeTargetPreview& p : *list) {
        if (p.handle != handle || !p.output) continue;
        if (list == &m_Previews) stopping.push_back(p.output);
        if (p.ownsOutput) released.push_back(p.output);
      }
    }
  }
  for (int handle : m_RemovedPreviews) {
    std::erase_if(m_Previews, [&](const zeTargetPreview& p) { return p.handle == handle; });
    std::erase_if(m_AddedPreviews, [&](const zeTargetPreview& p) { return p.handle == handle; });
  }
  m_RemovedPreviews.clear();
  for (const PreviewChange& change : m_PreviewChanges) {
    for (zeTargetPreview& p : m_Previews) {
      if (change.handle != 0) {
        if (p.handle == change.handle) MoveTarget(p, change.target);
        continue;
      }
      if (p.type != change.type || (change.type == 5 && p.name != change.name)) continue;
      ApplyPreviewChange(p, change);
      if (p.output) p.output->Resize(p.display.width, p.display.height);
      if (change.type == 1) break;
    }
  }
  m_PreviewChanges.clear();
  for (zeTargetPreview& p : m_AddedPreviews) {
    if (m_Previews.size() >= static_cast<size_t>(kMaxOutputs)) break;
    m_Previews.push_back(p);
    // A change taken while the preview was pending set its size but reached no ring.
    if (p.output) p.output->Resize(p.display.width, p.display.height);
    if (p.output) starting.push_back(p.output);
  }
  m_AddedPreviews.clear();
  lock.unlock();
  for (zeBaseOutput* output : stopping) output->Stop();
  for (zeBaseOutput* output : starting) output->Start();
  return released;
}

void zeOutputSet::MoveTarget(zeTargetPreview& preview, const _targetProps& target) {
  preview.target.rect = target.rect;
  preview.target.srcRect = target.srcRect;
}

void zeOutputSet::ApplyPreviewChange(zeTargetPreview& preview, const PreviewChange& change) {
  if (change.type == 1) preview.name = change.name;
  MoveTarget(preview, change.target);
  preview.display.width = static_cast<int32_t>(change.target.rect.right);
  preview.display.height = static_cast<int32_t>(change.target.rect.bottom);
}

void zeOutputSet::ChangePreview(const _targetProps& target, int type, const std::string& name) {
  std::lock_guard lock(m_PreviewLock);
  const PreviewChange change{target, type, name};
  const bool sidebarActive =
      std::any_of(m_Previews.begin(), m_Previews.end(), [](const zeTargetPreview& p) { return p.type == 1; });
  if (type == 5 || !sidebarActive) {
    for (zeTargetPreview& p : m_AddedPreviews) {
      if (p.type != type || (type == 5 && p.name != name)) continue;
      ApplyPreviewChange(p, change);
      if (type == 1) break;
    }
  }
  // Active previews are the render thread's: it applies the change at the next frame start.
  m_PreviewChanges.push_back(change);
}

void zeOutputSet::MovePreview(int handle, const _targetProps& target) {
  std::lock_guard lock(m_PreviewLock);
  for (zeTargetPreview& p : m_AddedPreviews)
    if (p.handle == handle) MoveTarget(p, target);
  PreviewChange change{target, 0, {}, handle};
  // Active previews are the render thread's: it applies the move at the next frame start.
  m_PreviewChanges.push_back(change);
}

std::vector<zeTargetPreview> zeOutputSet::Previews() {
  std::lock_guard lock(m_PreviewLock);
  return m_Previews;
}

void zeOutputSet::VisitPreviews(const std::function<void(std::vector<zeTargetPreview>&)>& visit) {
  std::lock_guard lock(m_PreviewLock);
  visit(m_Previews);
}

bool zeOutputSet::IsBackgroundEffectView(const zeBaseOutput* output) {
  std::lock_guard lock(m_PreviewLock);
  for (const zeTargetPreview& p : m_Previews) {
    // A view marked gone is not drawn as an output either while it waits for its removal.
    if (p.output == output && (p.type == 4 || p.type == -1)) return true;
  }
  return false;
}

int zeOutputSet::FindMatchingBackgroundEffectView(float width, float height, const zeCOLOR* colour,
                                                  int32_t& outWidth, int32_t& outHeight) {
  if (height == 0.0f || !colour) return -1;
  const double aspect = static_cast<double>(static_cast<int32_t>(width)) / static_cast<int32_t>(height);
  const double tolerance = 0.05 * aspect;
  std::lock_guard lock(m_PreviewLock);
  for (const auto* list : {&m_Previews, &m_AddedPreviews}) {
    for (size_t i = 0; i < list->size(); ++i) {
      const zeTargetPreview& p = (*list)[i];
      if (p.type != 4 || !p.output) continue;
      const int w = p.output->Width(), h = p.output->Height();
      if (h == 0) continue;
      if (std::fabs(static_cast<double>(w) / h - aspect) > tolerance) continue;
      if (p.colour.r != colour->r || p.colour.g != colour->g || p.colour.b != colour->b || p.colour.a != colour->a)
        continue;
      outWidth = w, outHeight = h;
      return static_cast<int>(i);
    }
  }
  return -1;
}
