#pragma once
// Where the compositor's frames go: the outputs bound in slots (hardware outputs first, the target
// previews behind them), the readback rings of the outputs that need their pixels on the host with
// the thread that maps them, the schedulers of the output kinds whose devices pace their frames, and
// the frame statistics of every output.
#include <array>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "zeapi/base/zeCountingEvent.h"
#include "zeapi/base/zeCriticalSection.h"
#include "zeapi/base/zeThread.h"
#include "zeapi/compositor/types/zeCompositorTypes.h"
#include "zeapi/compositor/types/zeOutputBound.h"
#include "zeapi/compositor/types/zeTargetPreview.h"
#include "zeapi/gfx/fx/zeTargetTypes.h"
#include "zeapi/output/zeDeviceScheduler.h"
#include "zeapi/output/zeOutputTypes.h"
#include "zeapi/public/zeCOLOR.h"

class zeAudioOut;
class zeBaseOutput;
class zeGfxDevice;
class zeTexture;
struct zeGLContextObj;

class zeOutputSet {
 public:
  static constexpr int kMaxOutputs = zecomp::kMaxOutputs;
  static constexpr int kStatRows = 32;
  static constexpr int kStatSamples = 120;
  static constexpr int kThreadWaitMs = 20000;
  static constexpr int kReadbackWaitMs = 250;
  static constexpr int kDefaultSize = 2048;
  static constexpr double kDefaultFrameRate = 59.94;

  zeOutputSet();
  ~zeOutputSet();
  zeOutputSet(const zeOutputSet&) = delete;
  zeOutputSet& operator=(const zeOutputSet&) = delete;

  // Binding: a batch of hardware outputs, then the previews appended behind them. `whileLocked`
  // runs with the outputs lock held, before it is let go.
  void BeginBinding(int count);
  void Bind(int slot, int display, zeBaseOutput* output, int modeIndex, const zeIOMode* ownMode,
            ScreenAlphaKeyMode keyMode, std::weak_ptr<const IDisplayDeviceProps> props, zeGfxDevice* device,
            zeOutputStatistics* statistics);
  void EndBinding(int displayCount, zeGfxDevice* device, zeOutputStatistics* statistics,
                  const std::function<void()>& whileLocked);
  void OutputBound(zeBaseOutput* output);
  void OutputReleased(zeBaseOutput* output, zeOutputGfx gfx);
  // GPU objects of outputs gone first, deleted on the render thread.
  void DeleteOrphanRings();
  // At the compositor's end: every output still bound gives its GPU objects back.
  void DetachAll();

  // An output read here outside the outputs lock stays alive only on the render thread, which deletes
  // the outputs it lets go itself; another thread uses an output under the lock (WithOutputOfID).
  zeBaseOutput* Output(int slot) const { return slot >= 0 && slot < m_Count ? m_Outputs[slot].load() : nullptr; }
  // The slot's output whether counted or not (the frame's own slots).
  zeBaseOutput* SlotOutput(int slot) const {
    return slot >= 0 && slot < kMaxOutputs ? m_Outputs[slot].load() : nullptr;
  }
  // The first counted output of that UUID, looked up under the outputs lock; the caller keeps it alive.
  zeBaseOutput* OutputWithID(const char* id, int* slot) const;
  // Runs `use` on the first counted output of that UUID and its slot with the outputs lock held: an
  // output leaves the table under that lock before it is deleted, so it lives for the call. False
  // when none matches. `use` must not wait for the render thread (its restart takes the lock).
  bool WithOutputOfID(const char* id, const std::function<void(zeBaseOutput&, int)>& use) const;
  // Takes `output` out of every slot under the outputs lock, waiting for a reader inside it: called
  // before the output is deleted.
  void Forget(const zeBaseOutput* output);
  int Count() const { return m_Count.load(); }
  bool IsHardwareSlot(int slot) const { return slot < m_HardwareCount; }
  // The slot (at most `bound`) that `output` is bound in; -1 when none.
  int SlotOf(const zeBaseOutput* output, int bound) const;
  int DisplayOf(int slot) const { return slot >= 0 && slot < kMaxOutputs ? m_OutputToDisplay[slot] : -1; }
  int OutputOf(int display) const {
    return display >= 0 && display < kMaxOutputs ? m_DisplayToOutput[display] : -1;
  }
  int MaxWidth() const { return m_MaxWidth; }
  int MaxHeight() const { return m_MaxHeight; }
  void GrowMaxSize(int width, int height);
  void ResetMaxSize() { m_MaxWidth = m_MaxHeight = kDefaultSize; }
  void InitQueue();
  // Visits the counted outputs under the outputs lock.
  void ForEach(const std::function<void(zeBaseOutput*)>& visit);

  // The restart of every output. Whether the compositor's frame rate starts over and whether the
  // readback thread is needed come back.
  struct RestartResult {
    bool retimed = false;
    bool readback = false;
  };
  // False when there is no first output to start.
  bool HasFirstOutput() {
    std::lock_guard lock(m_OutputsLock);
    return m_Outputs[0].load() != nullptr;
  }
  // `groupSync`: the devices that can start together do; `audio` is the mix's sound for those that
  // carry it.
  RestartResult Restart(bool groupSync = false, zeAudioOut* audio = nullptr);
  // After a restart, outside the outputs lock: the schedulers wait until their devices can start.
  void AwaitDeviceStarts();
  // The scheduled devices stop (a stop or shut-down of the compositor).
  void StopDevices(zeAudioOut* audio);
  // The scheduler of a kind, once a restart made it; null before.
  zeDeviceScheduler* Scheduler(const zeDeviceSchedulerKind& kind);
  // Ready for a new run of the compositor: the frame rate and the first start begin again.
  void PrepareRun();

  // Target previews.
  int CreatePreview(const _targetProps& target, zeBaseOutput* output, int type, const zeCOLOR* colour,
                    const char* name, int displayCount, bool ownsOutput = false);
  void RemovePreview(int handle);
  // Every active background effect view (type 4) is marked gone (type -1) and queued for removal.
  void RemoveBackgroundEffectViews();
  // The outputs the set owns of every preview, active or waiting, taken out of them (at the end).
  std::vector<zeBaseOutput*> TakeOwnedPreviewOutputs();
  void ChangePreview(const _targetProps& target, int type, const std::string& name);
  // The preview of that handle shows a new part of the workspace; its display keeps its size.
  void MovePreview(int handle, const _targetProps& target);
  bool HasPreviewWork();
  // Moves the waiting previews in and out (the render thread's); the outputs the set owned of
  // those removed, for the collector once they are unbound.
  std::vector<zeBaseOutput*> ApplyPreviewWork();
  std::vector<zeTargetPreview> Previews();
  // Runs `visit` on the active previews under their lock.
  void VisitPreviews(const std::function<void(std::vector<zeTargetPreview>&)>& visit);
  bool IsBackgroundEffectView(const zeBaseOutput* output);
  int FindMatchingBackgroundEffectView(float width, float height, const zeCOLOR* colour, int32_t& outWidth,
                                       int32_t& outHeight);

  // Readback: the render thread queues a finished picture of slot i, the end of the frame
  // publishes the queued ones, the readback thread maps them.
  void BeginFrame() { m_ReadbackRequested = false; }
  void TagFrames(int frameNumber);
  void QueueReadback(int i, zeGfxDevice* device, long frameCounter);
  void PublishReadbacks();
  // One pass of the readback thread; true when it did work.
  bool ReadbackPass();
  // `pass` is what the thread runs; `context` the one it clones (null: none).
  void StartReadback(zeGLContextObj* context, std::function<bool()> pass);
  void StopReadback();
  void ReleaseReadbackBuffers();
  // The backlog seen every tenth frame decides whether outputs that skip frames do so.
  void CheckBacklog(int frameNumber);
  void EndFrame(int frameNumber) {
    if (frameNumber % 2 == 0) m_Bypass = 0;
  }
  bool IsBypassed() const { return m_Bypass != 0; }
  int32_t ReadbacksInFlight(int slot) const {
    return slot >= 0 && slot < kMaxOutputs ? m_InFlight[slot].load() : 0;
  }
  bool HasReadbackThread() const { return m_Thread != nullptr; }
  zeGLContextObj* ReadbackContext() const { return m_Context.load(); }
  int ReadbackThreadsStarted() const { return m_ThreadsStarted.load(); }

  // Frame statistics: row 0 the compositor's frames, row i + 1 output i's.
  double FrameRate();
  double RowRate(int row);
  void CalcFPS(int row);
  void ResetCounters();

  // Visits the bound outputs under the outputs lock.
  void ForOutputs(const std::function<void(zeBaseOutput*)>& visit) {
    std::lock_guard lock(m_OutputsLock);
    for (int i = 0; i < m_Count && i < kMaxOutputs; ++i) {
      if (zeBaseOutput* output = m_Outputs[i].load()) visit(output);
    }
  }

 private:
  struct ReadbackRing : zeReadbackOwner {
    // An output that kept a buffer past its hand-off gives it back here, from its own thread.
    void GiveBack(zeTexture* buffer) override;
    zeTexture* buffers[4] = {};
    zeTexture* free[4] = {};
    int32_t freeRead = 0, freeWrite = 0, freeCount = 0;
    zeTexture* filled[4] = {};
    int32_t filledWrite = 0, filledRead = 0;
    zeTexture* returned[4] = {};
    int32_t returnedCount = 0;
    zeCriticalSection lock;
    // Buffers an output holds now, and the output.
    std::atomic<int32_t> held{0};
    std::atomic<zeBaseOutput*> holder{nullptr};
  };
  struct FrameStats {
    double lastTime = 0.0;
    double rate = 60.0;
    int index = 0;
    double ring[kStatSamples] = {};
    double sum = 0.0;
  };
  struct PreviewChange {
    _targetProps target;
    int32_t type = 0;
    std::string name;
    int handle = 0;  // a move of that preview alone (MovePreview), whatever its type
  };
  static void ApplyPreviewChange(zeTargetPreview& preview, const PreviewChange& change);
  static void MoveTarget(zeTargetPreview& preview, const _targetProps& target);
  static void DeleteOutputGfx(zeOutputGfx& gfx);
  void ReadbackProcess();

  // Written under the outputs lock; the render thread reads its own slots without it. A slot past the
  // count holds nothing: an output let go is never found again through a stale slot.
  std::atomic<zeBaseOutput*> m_Outputs[kMaxOutputs] = {};
  // Written by hosts under the outputs lock; the frame's backlog check reads it without.
  std::atomic<int32_t> m_Count{0};
  int32_t m_HardwareCount = 0;
  // The hardware slots the current batch has placed (under the outputs lock).
  std::array<bool, kMaxOutputs> m_Placed{};
  int32_t m_OutputToDisplay[kMaxOutputs] = {};
  int32_t m_DisplayToOutput[kMaxOutputs] = {};
  int32_t m_MaxWidth = kDefaultSize, m_MaxHeight = kDefaultSize;
  int32_t m_Queue[kMaxOutputs] = {};
  bool m_FirstStart = true;
  mutable zeCriticalSection m_OutputsLock;
  // Every output bound to the compositor, and the GPU objects of those gone first: the
  // compositor's device's, deleted on the render thread or at the end with its context current.
  std::mutex m_BoundLock;
  std::vector<zeBaseOutput*> m_Bound;
  std::vector<zeOutputGfx> m_OrphanGfx;
  std::atomic<bool> m_HasOrphanRings{false};

  zeCriticalSection m_PreviewLock;
  std::vector<zeTargetPreview> m_Previews, m_AddedPreviews;
  std::vector<int32_t> m_RemovedPreviews;
  std::vector<PreviewChange> m_PreviewChanges;
  int32_t m_PreviewNumber = 0;

  // Readbacks of each output: four buffers circulating between the free ring (render thread), the
  // filled ring (readback thread) and the returned list (handed back under the ring's lock).
  ReadbackRing m_Rings[kMaxOutputs];
  std::atomic<int32_t> m_InFlight[kMaxOutputs] = {};
  std::atomic<int32_t> m_InFlightPublished[kMaxOutputs] = {};
  int64_t m_FrameTag[kMaxOutputs] = {};
  int32_t m_BacklogCounter = 0;
  int32_t m_Bypass = 0;
  bool m_ReadbackRequested = false;
  std::unique_ptr<zeThread> m_Thread;
  zeCountingEvent m_Event;
  std::atomic<bool> m_KeepRunning{false};
  zeGLContextObj* m_PassedContext = nullptr;
  std::atomic<zeGLContextObj*> m_Context{nullptr};
  std::atomic<int> m_ThreadsStarted{0};
  std::function<bool()> m_Pass;

  std::mutex m_StatsLock;
  FrameStats m_Stats[kStatRows];
  double m_FrameRate = kDefaultFrameRate;

  // Made on the render thread's restarts, read by the readback thread: both under the outputs lock.
  // Last: their devices stop before the statistics their completions count go.
  struct KindScheduler {
    const zeDeviceSchedulerKind* kind = nullptr;
    std::unique_ptr<zeDeviceScheduler> scheduler;
    zeDeviceScheduler::Slots restarting;
  };
  std::vector<KindScheduler> m_Schedulers;
  // The scheduler of the output's kind, made when `make` and there is none yet; null for an output
  // that names none. Under the outputs lock.
  KindScheduler* SchedulerOf(const zeBaseOutput* output, bool make);
};
