// The bound outputs: batches of hardware outputs with the target previews appended behind them,
// the restart of every output (with the schedulers of the kinds whose devices pace their frames), the GPU objects of outputs that went first, and the frame
// statistics of every output.
#include "zeapi/compositor/outputs/zeOutputSet.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "zeapi/base/zeMessage.h"
#include "zeapi/gfx/device/zePrimitive.h"
#include "zeapi/gfx/device/zeRenderTexture.h"
#include "zeapi/output/zeBaseOutput.h"

zeOutputSet::zeOutputSet() { ResetCounters(); }

zeOutputSet::~zeOutputSet() { StopReadback(); }

void zeOutputSet::BeginBinding(int count) {
  ResetMaxSize();
  std::lock_guard lock(m_OutputsLock);
  m_Count = m_HardwareCount = std::clamp(count, 0, kMaxOutputs);
  // Readers keep finding the outputs of the last table until the batch places theirs; a slot it
  // leaves unplaced is emptied at its end.
  m_Placed.fill(false);
}

void zeOutputSet::Bind(int slot, int display, zeBaseOutput* output, int modeIndex, const zeIOMode* ownMode,
                       ScreenAlphaKeyMode keyMode,
                       std::weak_ptr<const IDisplayDeviceProps> props, zeGfxDevice* device,
                       zeOutputStatistics* statistics) {
  if (!output || slot < 0 || slot >= kMaxOutputs) return;
  {
    std::lock_guard lock(output->GetLock());
    output->Bind(device, statistics, slot);
    // An output that takes a mode record of its own gets it; the others pick one of theirs.
    if (!ownMode || !output->SetPendingMode(*ownMode, true)) {
      if (modeIndex < 0 || modeIndex >= output->GetNumModes()) modeIndex = 0;
      output->SetMode(modeIndex);
    }
    GrowMaxSize(output->Width(), output->Height());
    output->SetOutputSize(output->Width(), output->Height());
    output->SetAlphaKeyMode(keyMode);
    output->SetDeviceProps(std::move(props));
  }
  // The render thread's restart reads the slots under this lock (it takes an output's lock inside it,
  // so it is not taken inside the output's).
  std::lock_guard lock(m_OutputsLock);
  m_OutputToDisplay[slot] = display;
  if (display >= 0 && display < kMaxOutputs) m_DisplayToOutput[display] = slot;
  m_Outputs[slot] = output;
  m_Placed[static_cast<size_t>(slot)] = true;
}

void zeOutputSet::EndBinding(int displayCount, zeGfxDevice* device, zeOutputStatistics* statistics,
                             const std::function<void()>& whileLocked) {
  m_OutputsLock.Lock();
  {
    std::lock_guard previews(m_PreviewLock);
    const int count = std::min(static_cast<int>(m_Previews.size()), kMaxOutputs - m_HardwareCount);
    m_Count = m_HardwareCount + std::max(count, 0);
    for (int i = m_HardwareCount; i < m_Count; ++i) {
      zeBaseOutput* output = m_Previews[i - m_HardwareCount].output;
      m_Outputs[i] = output;
      const int display = i - m_HardwareCount + displayCount;
      m_OutputToDisplay[i] = display;
      if (display >= 0 && display < kMaxOutputs) m_DisplayToOutput[display] = i;
      if (!output) continue;
      std::lock_guard lock(output->GetLock());
      output->Bind(device, statistics, i);
      output->SetOutputSize(output->Width(), output->Height());
    }
  }
  // No slot keeps an output from before (a preview since let go, deleted a few frames on): the
  // hardware slots the batch left unplaced and those the removed previews held are emptied.
  for (int i = 0; i < m_HardwareCount; ++i) {
    if (!m_Placed[static_cast<size_t>(i)]) m_Outputs[i].store(nullptr);
  }
  for (int i = std::max(m_Count.load(), 0); i < kMaxOutputs; ++i) m_Outputs[i].store(nullptr);
  if (whileLocked) whileLocked();
  m_OutputsLock.Unlock();
}

void zeOutputSet::OutputBound(zeBaseOutput* output) {
  std::lock_guard lock(m_BoundLock);
  if (std::find(m_Bound.begin(), m_Bound.end(), output) == m_Bound.end()) m_Bound.push_back(output);
}

void zeOutputSet::OutputReleased(zeBaseOutput* output, zeOutputGfx gfx) {
  std::lock_guard lock(m_BoundLock);
  std::erase(m_Bound, output);
  if (gfx.empty()) return;
  m_OrphanGfx.push_back(std::move(gfx));
  m_HasOrphanRings.store(true);
}

void zeOutputSet::DeleteOrphanRings() {
  if (!m_HasOrphanRings.exchange(false)) return;
  std::vector<zeOutputGfx> orphans;
  {
    std::lock_guard lock(m_BoundLock);
    orphans.swap(m_OrphanGfx);
  }
  for (zeOutputGfx& gfx : orphans) DeleteOutputGfx(gfx);
}

void zeOutputSet::DetachAll() {
  // Outputs may outlive the compositor; their rings may not outlive the device that made them.
  std::vector<zeBaseOutput*> bound;
  {
    std::lock_guard lock(m_BoundLock);
    bound.swap(m_Bound);
  }
  for (zeBaseOutput* output : bound) {
    zeOutputGfx gfx = output->Detach();
    DeleteOutputGfx(gfx);
  }
  m_HasOrphanRings.store(true);
  DeleteOrphanRings();
}

void zeOutputSet::DeleteOutputGfx(zeOutputGfx& gfx) {
  for (zeRenderTexture* ring : gfx.rings) delete ring;
  gfx.rings.clear();
  delete std::exchange(gfx.readbackStrip, nullptr);
}

zeBaseOutput* zeOutputSet::OutputWithID(const char* id, int* slot) const {
  zeBaseOutput* found = nullptr;
  WithOutputOfID(id, [&](zeBaseOutput& output, int i) {
    found = &output;
    if (slot) *slot = i;
  });
  return found;
}

bool zeOutputSet::WithOutputOfID(const char* id, const std::function<void(zeBaseOutput&, int)>& use) const {
  if (!id) return false;
  // Binding replaces the slots under this lock, and an output is taken out of them under it before
  // it goes: each output asked for its UUID, and the one used, is alive until it is let go.
  std::lock_guard lock(m_OutputsLock);
  for (int i = 0; i < m_Count && i < kMaxOutputs; ++i) {
    zeBaseOutput* output = m_Outputs[i].load();
    if (!output || output->GetUUID() != id) continue;
    if (use) use(*output, i);
    return true;
  }
  return false;
}

void zeOutputSet::Forget(const zeBaseOutput* output) {
  if (!output) return;
  std::lock_guard lock(m_OutputsLock);
  for (auto& slot : m_Outputs) {
    if (slot.load() == output) slot.store(nullptr);
  }
}

int zeOutputSet::SlotOf(const zeBaseOutput* output, int bound) const {
  for (int i = 0; i < bound && i < kMaxOutputs && output; ++i) {
    if (m_Outputs[i] == output) return i;
  }
  return -1;
}

void zeOutputSet::GrowMaxSize(int width, int height) {
  m_MaxWidth = std::max(m_MaxWidth, width);
  m_MaxHeight = std::max(m_MaxHeight, height);
}

void zeOutputSet::InitQueue() { std::fill(std::begin(m_Queue), std::end(m_Queue), 0); }

void zeOutputSet::ForEach(const std::function<void(zeBaseOutput*)>& visit) {
  std::lock_guard lock(m_OutputsLock);
  for (int i = 0; i < m_Count && i < kMaxOutputs; ++i) {
    if (zeBaseOutput* output = m_Outputs[i].load()) visit(output);
  }
}

zeOutputSet::RestartResult zeOutputSet::Restart(bool groupSync, zeAudioOut* audio) {
  RestartResult result;
  std::lock_guard lock(m_OutputsLock);
  for (KindScheduler& each : m_Schedulers) each.restarting.clear();
  for (int slot = 0; slot < m_Count; ++slot) {
    zeBaseOutput* output = m_Outputs[slot];
    if (output && output->RestartsOnModeChange()) output->Stop();
    KindScheduler* kind = SchedulerOf(output, true);
    if (!kind) continue;
    kind->scheduler->Stop(slot, output, audio);
    kind->restarting.emplace_back(slot, output);
  }
  for (KindScheduler& each : m_Schedulers) each.scheduler->PlanStart(each.restarting, groupSync);
  if (m_FirstStart) {
    InitQueue();
    m_FirstStart = false;
  }
  for (int slot = 0; slot < m_Count; ++slot) {
    zeBaseOutput* output = m_Outputs[slot];
    if (!output) continue;
    output->Start();
    if (KindScheduler* kind = SchedulerOf(output, false)) kind->scheduler->Start(slot, output, audio);
    if (output->SetsModeOnStart()) {
      output->SetMode(output->GetCurrentModeIndex());
      {
        std::lock_guard stats(m_StatsLock);
        m_FrameRate = kDefaultFrameRate;
      }
      result.retimed = true;
    }
    result.readback = result.readback || output->NeedsHostReadback();
  }
  return result;
}

void zeOutputSet::AwaitDeviceStarts() {
  std::vector<zeDeviceScheduler*> schedulers;
  {
    std::lock_guard lock(m_OutputsLock);
    for (KindScheduler& each : m_Schedulers) schedulers.push_back(each.scheduler.get());
  }
  // Made once and kept for the set's life: safe to use outside the lock.
  for (zeDeviceScheduler* scheduler : schedulers) scheduler->AwaitStart();
}

zeOutputSet::KindScheduler* zeOutputSet::SchedulerOf(const zeBaseOutput* output, bool make) {
  const zeDeviceSchedulerKind* kind = output ? output->SchedulerKind() : nullptr;
  if (!kind) return nullptr;
  for (KindScheduler& each : m_Schedulers) {
    if (each.kind == kind) return &each;
  }
  if (!make || !kind->make) return nullptr;
  KindScheduler made;
  made.kind = kind;
  made.scheduler = kind->make([this](int row) { CalcFPS(row); });
  if (!made.scheduler) return nullptr;
  m_Schedulers.push_back(std::move(made));
  return &m_Schedulers.back();
}

zeDeviceScheduler* zeOutputSet::Scheduler(const zeDeviceSchedulerKind& kind) {
  std::lock_guard lock(m_OutputsLock);
  for (KindScheduler& each : m_Schedulers) {
    if (each.kind == &kind) return each.scheduler.get();
  }
  return nullptr;
}

void zeOutputSet::StopDevices(zeAudioOut* audio) {
  std::lock_guard lock(m_OutputsLock);
  for (int slot = 0; slot < m_Count && slot < kMaxOutputs; ++slot) {
    zeBaseOutput* output = m_Outputs[slot].load();
    if (KindScheduler* kind = SchedulerOf(output, false)) kind->scheduler->Stop(slot, output, audio);
  }
}

void zeOutputSet::PrepareRun() {
  {
    std::lock_guard lock(m_StatsLock);
    m_FrameRate = kDefaultFrameRate;
  }
  m_FirstStart = true;
}

double zeOutputSet::FrameRate() {
  std::lock_guard lock(m_StatsLock);
  return m_FrameRate;
}

double zeOutputSet::RowRate(int row) {
  std::lock_guard lock(m_StatsLock);
  return row >= 0 && row < kStatRows ? m_Stats[row].rate : 0.0;
}

void zeOutputSet::CalcFPS(int row) {
  if (row < 0 || row >= kStatRows) return;
  std::lock_guard lock(m_StatsLock);
  FrameStats& s = m_Stats[row];
  const double now = ze::GetTimeSeconds();
  const double interval = now - s.lastTime;
  s.lastTime = now;
  s.sum = s.sum - s.ring[s.index] + interval;
  s.ring[s.index] = interval;
  s.index = (s.index + 1) % kStatSamples;
  s.rate = 1.0 / (s.sum / kStatSamples);
  if (row == 0) m_FrameRate = 0.95 * m_FrameRate + 0.05 * s.rate;
}

void zeOutputSet::ResetCounters() {
  std::lock_guard lock(m_StatsLock);
  const double now = ze::GetTimeSeconds();
  for (FrameStats& s : m_Stats) {
    s.lastTime = now;
    s.index = 0;
    std::fill(std::begin(s.ring), std::end(s.ring), 1.0 / 60.0);
    s.sum = 2.0;
  }
}
