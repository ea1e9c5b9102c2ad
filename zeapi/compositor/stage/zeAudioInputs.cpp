#include "zeapi/compositor/stage/zeAudioInputs.h"

#include <algorithm>
#include <utility>

#include "zeapi/slide/zeInputRenderer.h"

bool zeAudioInputs::Add(zeInputRenderer* renderer) {
  std::lock_guard lock(m_Lock);
  if (m_Entries.size() >= kMaxEntries) return false;
  m_Entries.emplace_back().renderer = renderer;
  return true;
}

void zeAudioInputs::Remove(zeInputRenderer* renderer) {
  if (renderer) renderer->SetAudioInput(nullptr);
  std::lock_guard lock(m_Lock);
  if (Entry* e = FindLocked(renderer)) m_Entries.erase(m_Entries.begin() + (e - m_Entries.data()));
}

void zeAudioInputs::DetachDevice(zeBaseInput* device) {
  if (!device) return;
  std::lock_guard lock(m_Lock);
  for (Entry& e : m_Entries) {
    if (e.renderer && e.renderer->GetAudioInput() == device) e.renderer->SetAudioInput(nullptr);
  }
}

const zeAudioInputs::Entry* zeAudioInputs::FindLocked(const zeInputRenderer* renderer) const {
  auto found = std::find_if(m_Entries.begin(), m_Entries.end(), [&](const Entry& e) { return e.renderer == renderer; });
  return found == m_Entries.end() ? nullptr : &*found;
}

zeAudioInputs::Entry* zeAudioInputs::FindLocked(const zeInputRenderer* renderer) {
  return const_cast<Entry*>(std::as_const(*this).FindLocked(renderer));
}

void zeAudioInputs::EnableAutoOff(zeInputRenderer* renderer, zeTexObj* source) {
  std::lock_guard lock(m_Lock);
  if (Entry* e = FindLocked(renderer)) {
    e->autoOnInputs.clear();
    e->pendingAutoOffSource = source;
  }
}

void zeAudioInputs::DisableAutoOff(zeInputRenderer* renderer) {
  std::lock_guard lock(m_Lock);
  if (Entry* e = FindLocked(renderer)) e->autoOffSource = e->pendingAutoOffSource = nullptr;
}

void zeAudioInputs::EnableAutoOn(zeInputRenderer* renderer, const int* videoInputs, int count) {
  std::lock_guard lock(m_Lock);
  Entry* e = FindLocked(renderer);
  if (!e) return;
  e->autoOffSource = e->pendingAutoOffSource = nullptr;
  e->autoOnInputs.assign(videoInputs, videoInputs + (videoInputs && count > 0 ? count : 0));
}

void zeAudioInputs::DisableAutoOn(zeInputRenderer* renderer) {
  std::lock_guard lock(m_Lock);
  if (Entry* e = FindLocked(renderer)) e->autoOnInputs.clear();
}

void zeAudioInputs::UpdateObject(zeInputRenderer* renderer, const _audioChannelInfo*, int, double, int mode, bool,
                                 double) {
  std::lock_guard lock(m_Lock);
  if (Entry* e = FindLocked(renderer)) e->mode = mode;
}

void zeAudioInputs::Forget(const zeTexObj* object) {
  if (!object) return;
  std::lock_guard lock(m_Lock);
  for (Entry& e : m_Entries) {
    if (e.autoOffSource == object) e.autoOffSource = nullptr;
    if (e.pendingAutoOffSource == object) e.pendingAutoOffSource = nullptr;
  }
}

size_t zeAudioInputs::Count() const {
  std::lock_guard lock(m_Lock);
  return m_Entries.size();
}

bool zeAudioInputs::Find(const zeInputRenderer* renderer, Entry* out) const {
  std::lock_guard lock(m_Lock);
  const Entry* e = FindLocked(renderer);
  if (e && out) *out = *e;
  return e != nullptr;
}
