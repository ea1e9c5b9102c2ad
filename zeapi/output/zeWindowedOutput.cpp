#include "zeapi/output/zeWindowedOutput.h"

#include <epoxy/gl.h>

#include <utility>

#include "platform/clock/Clock.h"
#include "zeapi/base/zeEnums.h"
#include "zeapi/gfx/device/zePrimitive.h"
#include "zeapi/gfx/gl/zeGLContext.h"

zeWindowedOutput::zeWindowedOutput() { outputType_ = kOutputTypeWindowed; }

zeWindowedOutput::~zeWindowedOutput() {
  if (windowThread_) {
    Stop();
    windowThread_->WaitForExit(20000);
  }
}

void zeWindowedOutput::SetName(std::string_view name) {
  zeRenderClockSource::SetName(name);
  // The window takes the name as its title once it exists (the window thread sets it then).
}

void zeWindowedOutput::CreateRenderView(void* sharedContext, const zeRenderPreviewOptions& options) {
  SetName(options.name);
  sharedContext_ = static_cast<zeGLContextObj*>(sharedContext);
  windowThread_ = std::make_unique<zeThread>(
      50, this, [this](void*) { WindowProcess(); }, to_string(options.location) + " " + options.name);
}

bool zeWindowedOutput::DidStartSuccessfully() {
  if (startedOk_) return true;
  if (!windowThread_) return false;
  if (started_.Wait(kStartTimeoutMs) != 0) return false;
  started_.Signal();
  startedOk_ = context_ != nullptr;
  return startedOk_;
}

void zeWindowedOutput::Start() {
  if (!DidStartSuccessfully()) return;
  int32_t paused = kDisplayPaused;
  if (state_.compare_exchange_strong(paused, kDisplayRunning)) {
    wake_.Signal();
    zeBaseOutput::Start();
  }
}

void zeWindowedOutput::Pause() {
  if (!DidStartSuccessfully()) return;
  int32_t running = kDisplayRunning;
  if (state_.compare_exchange_strong(running, kDisplayPaused)) wake_.Signal();
}

void zeWindowedOutput::Stop() {
  if (!DidStartSuccessfully()) return;
  if (state_.exchange(kDisplayEnded) == kDisplayEnded) return;
  wake_.Signal();
  tavplatform::display::Event wakeUp;
  wakeUp.type = tavplatform::display::EventType::Timer;
  if (window_) window_->Post(wakeUp);
  zeBaseOutput::Stop();
}

void zeWindowedOutput::Resize(int width, int height) {
  const int oldWidth = Width(), oldHeight = Height();
  zeBaseOutput::Resize(width, height);
  if (!window_ || oldWidth == 0 || oldHeight == 0) return;
  // The client area scales by the output's factors around its centre.
  const tavplatform::display::Rect bounds = window_->Bounds();
  const int clientWidth = bounds.Width() * width / oldWidth, clientHeight = bounds.Height() * height / oldHeight;
  const int centreX = (bounds.left + bounds.right) / 2, centreY = (bounds.top + bounds.bottom) / 2;
  window_->Move(centreX - clientWidth / 2, centreY - clientHeight / 2);
  window_->Size(clientWidth, clientHeight);
}

void zeWindowedOutput::CloseByUser() {
  const bool open = state_.load() != kDisplayEnded;
  Stop();
  if (open && closed_) closed_();
}

void zeWindowedOutput::OnWindowEvent(const tavplatform::display::Event& event) {
  using tavplatform::display::EventType;
  if (event.type == EventType::Key) {
    if (zeWindowedLayout::ClosesWindow(event.key, event.alt)) {
      CloseByUser();
    } else if (hostKeys_) {
      hostKeys_(event);
    }
  } else if (event.type == EventType::Size) {
    const zeWindowedLayout::Viewport viewport = zeWindowedLayout::PictureViewport(event.x, event.y, 0, GetRenderAspect());
    sizeLock_.Lock([&] {
      pendingViewport_ = viewport;
      windowWidth_ = event.x;
      windowHeight_ = event.y;
    });
    resizePending_.store(true);
    wake_.Signal();
    // Not shown at the new size before a frame of that size went up; the draw thread may be paused.
    if (state_.load() == kDisplayRunning) resizeDone_.Wait(kResizeWaitMs);
  } else if (event.type == EventType::Destroy) {
    CloseByUser();
  }
}

void zeWindowedOutput::WindowProcess() {
  window_ = std::make_unique<tavplatform::display::Window>(GetName());
  const auto monitors = tavplatform::display::Platform::Instance().Monitors();
  tavplatform::display::Rect screen{0, 0, 1920, 1080};
  for (const auto& monitor : monitors) {
    if (monitor.primary) screen = monitor.rect;
  }
  const zeWindowedLayout::Placement placement =
      zeWindowedLayout::InitialPlacement(Width(), Height(), screen.Width(), screen.Height(), {});
  window_->Move(placement.window.left, placement.window.top);
  window_->Size(placement.clientWidth, placement.clientHeight);
  sizeLock_.Lock([&] {
    windowWidth_ = placement.clientWidth;
    windowHeight_ = placement.clientHeight;
    viewport_ = pendingViewport_ =
        zeWindowedLayout::PictureViewport(placement.clientWidth, placement.clientHeight, 0, GetRenderAspect());
  });
  window_->Pump([](const tavplatform::display::Event&) {});  // our own placement
  glWindow_ = std::make_unique<zeGLWindow>();
  glWindow_->width = placement.clientWidth;
  glWindow_->height = placement.clientHeight;
  tavplatform::display::Window* window = window_.get();
  glWindow_->sink = [window](const uint8_t* rgba, int w, int h) { window->Present(rgba, w, h); };
  context_ = CreateWindowContext(glWindow_.get(), sharedContext_);
  window_->Show();
  thread_ = std::make_unique<zeThread>(
      50, this, [this](void*) { DrawProcess(); },
      to_string(kPreviewWindowedOutput) + " Draw " + GetName());
  started_.Signal();
  while (state_.load() != kDisplayEnded) {
    window_->WaitForEvent(tavplatform::clock::kNever);
    window_->Pump([this](const tavplatform::display::Event& event) { OnWindowEvent(event); });
  }
  if (thread_) thread_->WaitForExit(20000);
  thread_.reset();
  window_->Hide();
}

void zeWindowedOutput::DrawProcess() {
  if (context_ == nullptr) return;
  MakeContextCurrent(context_);
  while (state_.load() != kDisplayEnded) {
    if (state_.load() == kDisplayRunning) {
      DrawFrame();
    } else {
      wake_.Wait(kWakeWaitMs);
    }
  }
  delete strip_;
  strip_ = nullptr;
  MakeContextCurrent(nullptr);
  DestroyContext(context_);
  context_ = nullptr;
}

void zeWindowedOutput::DrawFrame() {
  const bool resized = resizePending_.exchange(false);
  if (resized) sizeLock_.Lock([this] { viewport_ = pendingViewport_; });
  const zeWindowedLayout::Viewport viewport = CurrentViewport();
  zeGLBindWindowFramebuffer(context_);
  glViewport(static_cast<GLint>(viewport.x), static_cast<GLint>(viewport.y), static_cast<GLsizei>(viewport.width),
             static_cast<GLsizei>(viewport.height));
  // Bound and unbound by the compositor's thread, which also makes and lets go of the ring under this lock.
  const auto [device, ringMade] =
      GetLock().Lock([this] { return std::pair<zeGfxDevice*, bool>(device_, internalBuffer_ != nullptr); });
  if (device != nullptr && Draw(device, viewport.x, viewport.y, viewport.width, viewport.height, zeCOLOR{0, 0, 0, 1})) {
    // Sync interval 1, except right after a resize.
    if (!resized) tavplatform::display::Platform::Instance().WaitForVerticalBlank(
        tavplatform::display::Platform::Instance().Monitors().front().interfacePath);
    zeGLPresent(context_);
    drawn_.fetch_add(1);
  } else if (!ringMade) {
    wake_.Wait(kDrawWaitMs);  // no ring yet: nothing to wait on in the take
  }
  if (resized) resizeDone_.Signal();
}
