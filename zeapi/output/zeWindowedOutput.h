#pragma once
// An output shown in an ordinary movable, resizable window of the display platform (the operator's
// windowed preview): a window thread runs the window's events, a draw thread draws the newest frame
// letterboxed or pillarboxed to the output's aspect and presents it.
#include <atomic>
#include <functional>

#include "zeapi/output/zeDVIOutput.h"
#include "zeapi/output/zeWindowedLayout.h"

class zeWindowedOutput : public zeDVIOutput {
 public:
  static constexpr int kResizeWaitMs = 1000;
  static constexpr int kWakeWaitMs = 10000;

  zeWindowedOutput();
  ~zeWindowedOutput() override;

  void CreateRenderView(void* sharedContext, const zeRenderPreviewOptions& options) override;
  bool DidStartSuccessfully() override;
  void Start() override;
  void Pause() override;
  void Stop() override;
  void Resize(int width, int height) override;
  void UpdateWindowVisibility() override {}
  void SetName(std::string_view name) override;

  // Keys that are not Alt+F4 go on to the host's window.
  // Run on the window thread when the user closes the window; set before CreateRenderView.
  void SetClosedHandler(std::function<void()> closed) { closed_ = std::move(closed); }
  void SetHostKeySink(std::function<void(const tavplatform::display::Event&)> sink) { hostKeys_ = std::move(sink); }
  zeWindowedLayout::Viewport CurrentViewport() { return sizeLock_.Lock([this] { return viewport_; }); }
  uint64_t DrawnFrames() const { return drawn_.load(); }

 private:
  void WindowProcess();
  void DrawProcess();
  void DrawFrame();
  void OnWindowEvent(const tavplatform::display::Event& event);
  void CloseByUser();

  zeGLContextObj* sharedContext_ = nullptr;
  zeGLContextObj* context_ = nullptr;
  std::unique_ptr<zeGLWindow> glWindow_;
  std::unique_ptr<zeThread> windowThread_;
  zeCountingEvent wake_;
  zeCountingEvent resizeDone_;
  std::atomic<bool> resizePending_{false};
  zeWindowedLayout::Viewport viewport_;
  zeWindowedLayout::Viewport pendingViewport_;
  std::function<void(const tavplatform::display::Event&)> hostKeys_;
  std::function<void()> closed_;
  std::atomic<uint64_t> drawn_{0};
};
