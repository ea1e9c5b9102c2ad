#pragma once
// The output that shows composed frames full-screen on one monitor, on a virtual window of the
// display platform: its display thread follows a small state machine, the main output drives the
// engine's frames and paces the other display outputs, and the window's events (pointer, close
// button, cursor timer, focus) are handled by pure rules below.
#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/display/Display.h"
#include "zeapi/base/zeThread.h"
#include "zeapi/output/zeBaseOutput.h"
#include "zeapi/output/zeHostFrameSink.h"

struct zeGLContextObj;
struct zeGLWindow;

// The display thread's states.
enum zeDisplayState : int32_t {
  kDisplayPaused = 0,
  kDisplayStartRequested = 1,
  kDisplayRunning = 2,
  kDisplayStopRequested = 3,
  kDisplayEnded = 4,
};

// What the output window does with its events.
struct zeCloseButton {
  int x = 0, y = 0, width = 32, height = 32;  // from the bottom-left corner
  bool enabled = false;
  bool pointerInside = false;
  bool timerRunning = false;
};

// A click at (x, y) in window coordinates (from the top) of a window of height h hits the button.
bool CloseButtonHit(const zeCloseButton& button, int x, int y, int windowHeight);

class zeDVIOutput : public zeBaseOutput {
 public:
  static constexpr int kCloseButtonTimerId = 1001;
  static constexpr int64_t kCloseButtonTimerNs = 2'000'000'000;
  static constexpr int kStartTimeoutMs = 10000;
  static constexpr int kVerticalBlankWaitMs = 160;
  static constexpr int kPausedSleepMs = 16;
  static constexpr const char* kOverlayImage = "Identification Overlay.png";

  zeDVIOutput();
  ~zeDVIOutput() override;

  virtual void Create(void* sharedContext);
  virtual void CreateRenderView(void* sharedContext, const zeRenderPreviewOptions& options);
  virtual bool DidStartSuccessfully();

  void Start() override;
  void Stop() override;
  // Stop, then wait for the display thread to end: nothing draws with the renderer afterwards.
  void StopAndWait();
  // After a stop: waits for the output's thread to end, unless it is `except` (a thread that cannot end
  // meanwhile); true when it has ended, or there is none.
  bool WaitForThreadEnd(std::thread::id except, int milliseconds);
  void Pause() override;
  void ShowSystemWindow() override;
  void HideSystemWindow() override;
  void ShowIdentificationOverlay() override;
  void HideIdentificationOverlay() override;

  void SetRenderer(zeDisplayRenderer* renderer);
  void SetMainOutput(bool main) { mainOutput_ = main ? 1 : 0; }
  bool IsMainOutput() const { return mainOutput_ != 0; }
  void AddChild(zeBaseOutput* child);
  void ClearChildren();
  // A copy taken under the children's lock: the display thread presents them while the core's
  // thread places outputs.
  std::vector<zeBaseOutput*> Children();
  void EnableCloseButton(int enable, float x, float y, float w, float h);
  std::pair<int, int> GetOrigin() { return {windowX_, windowY_}; }
  std::pair<int, int> GetSize();
  zeDisplayState GetDisplayState() const { return static_cast<zeDisplayState>(state_.load()); }
  int GetFrameNumber() const { return frameNumber_.load(); }
  // The monitor this output shows (its interface path is the output's UUID).
  std::string MonitorPath() { return GetUUID(); }
  tavplatform::display::Window* GetWindow() { return window_.get(); }
  tavplatform::display::Window* GetOverlayWindow() { return overlay_.get(); }
  bool IsTopmost() const { return topmost_ != 0; }

  // The output window's event rules (run on the display thread).
  void HandleWindowEvent(const tavplatform::display::Event& event);

  // The identification overlay as RGBA rows from the top: dimmed, a red frame of 10 px per
  // 96 dpi, the overlay image and the output's name.
  static std::vector<uint8_t> DrawIdentificationOverlay(int width, int height, int dpi, const std::string& name,
                                                        const std::string& imagePath);
  static int OverlayFrameWidth(int dpi) { return static_cast<int>(10.0 * dpi / 96.0); }

 protected:
  // An ended display stays ended: its thread is gone, and a late stop (the compositor drops a
  // removed preview a frame after the view was stopped) must not make it look alive again.
  void SetState(zeDisplayState state) {
    int32_t current = state_.load();
    while (current != kDisplayEnded && !state_.compare_exchange_weak(current, state)) {
    }
  }
  void RunStateMachine(const std::function<void()>& step, const std::function<void()>& beforeStep);

  zeCriticalSection windowLock_;
  zeCriticalSection sizeLock_;
  std::unique_ptr<zeThread> thread_;
  zeDisplayRenderer* renderer_ = nullptr;
  std::atomic<int32_t> state_{kDisplayPaused};
  std::unique_ptr<tavplatform::display::Window> window_;
  std::unique_ptr<tavplatform::display::Window> overlay_;
  zeCriticalSection childrenLock_;
  std::vector<zeBaseOutput*> children_;
  int32_t topmost_ = 0;
  int32_t windowWidth_ = 0;
  int32_t windowHeight_ = 0;
  bool renderView_ = false;
  std::atomic<int32_t> frameNumber_{0};
  zeCloseButton closeButton_;
  int64_t nextTimerNs_ = 0;
  zeCountingEvent started_;
  bool startedOk_ = false;
  int32_t mainOutput_ = 0;
};

// The OpenGL display output: its thread owns a window context whose presents go to the virtual
// window, swaps at the monitor's vertical blank, and as main output runs the engine's frames.
class zeDVIOutputGL : public zeDVIOutput {
 public:
  zeDVIOutputGL();
  ~zeDVIOutputGL() override;

  void Create(void* sharedContext) override;
  // A render view: drawn into a window of the host (here a virtual window the view owns, sized by
  // the host through size events); it pauses by itself while that window is hidden.
  void CreateRenderView(void* sharedContext, const zeRenderPreviewOptions& options) override;
  bool DidStartSuccessfully() override;
  // Also lets go of the host's window: once it returns, no pixels are written there and no frame callback
  // begins but the one of a frame written before; a callback in progress on the view's thread is not waited
  // for (whichever thread stops, the callback's own included): the thread ends once it has returned. The
  // host's last word (its callback with no record) follows that callback on the view's thread, or comes
  // inside the stop when none is under way.
  void Stop() override;
  // As a stop, without that last word when `lastWord` is false (the process's exit, whose host is going).
  void LetGoOfHost(bool lastWord);
  // Writes the view's last picture, scaled to width x height, into a zeHostFrameSink.
  void RenderPreview(void* target, int width, int height) override;
  // The picture the view presented last (RGBA rows from the top), empty before its first; and its
  // write into a zeHostFrameSink through the calling thread's door. Apart, so that an owner can copy
  // the picture under its own lock and call the host's callback with none held.
  std::vector<uint8_t> PresentedPicture(int* width, int* height);
  static void WritePreview(void* target, const std::vector<uint8_t>& picture, int pictureWidth,
                           int pictureHeight, int width, int height);
  // One step of the display thread.
  void Display();
  bool IsRenderView() const { return renderView_; }

 private:
  void DisplayProcess();
  void RenderViewProcess();
  // The GL state both thread kinds draw with, then started_; and its release on their own thread.
  void BeginThreadDrawing();
  void EndThreadDrawing();
  void DrawInternal(int width, int height);
  // While the pointer moves over the window: the button over the frame, in its rectangle.
  void DrawCloseButton(int width, int height);
  void Swap();

  zeGLContextObj* sharedContext_ = nullptr;
  zeGLContextObj* context_ = nullptr;
  std::unique_ptr<zeGLWindow> glWindow_;
  // Made by the renderer on first use; its vertex arrays belong to the display thread's context.
  zePrimitive* closeButtonDrawable_ = nullptr;
  // Held while a frame's pixels are written into the host's buffer, never across a call into the host: the
  // host's callback may call any export, a stop among them.
  std::mutex hostLock_;
  zeHostFrameSink hostSink_;  // a render view's host window, as the host's record was when the view was made
  bool hostLive_ = false;     // frames go to the host's window until the view stops
  bool hostTelling_ = false;  // a frame callback is under way on the view's thread
  bool hostOwed_ = false;     // the host's last word is still to come (a record with a callback, not yet told)
  void* hostDoor_ = nullptr;  // the door of the host that made the view
  // The host window's size, read on the host's thread as the view is made; 0 x 0: the output's.
  int32_t sinkWidth_ = 0, sinkHeight_ = 0;
};
