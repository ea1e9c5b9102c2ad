#include <epoxy/gl.h>

#include <algorithm>
#include <atomic>
#include <filesystem>

#include "platform/clock/Clock.h"
#include "zeapi/base/zeMessage.h"
#include "zeapi/gfx/device/zeGfxDevice.h"
#include "zeapi/gfx/device/zePrimitive.h"
#include "zeapi/gfx/gl/zeGLContext.h"
#include "zeapi/gfx/image/zeCanvasSize.h"
#include "zeapi/output/zeDVIOutput.h"
#include "zeapi/output/zeHostFrameSink.h"

namespace {
std::atomic<int> g_outputCounter{0};
}  // namespace

zeDVIOutputGL::zeDVIOutputGL() = default;

zeDVIOutputGL::~zeDVIOutputGL() {
  SetState(kDisplayStopRequested);
  if (thread_) thread_->WaitForExit(20000);
  thread_.reset();
}

void zeDVIOutputGL::Create(void* sharedContext) {
  renderView_ = false;
  sharedContext_ = static_cast<zeGLContextObj*>(sharedContext);
  const int number = g_outputCounter++;
  thread_ = std::make_unique<zeThread>(
      100, this, [this](void*) { DisplayProcess(); }, GetName() + " (Output " + std::to_string(number) + ")");
}

bool zeDVIOutputGL::DidStartSuccessfully() {
  if (startedOk_) return true;
  if (!thread_) return false;
  if (started_.Wait(kStartTimeoutMs) != 0) return false;
  started_.Signal();  // later callers see the start too
  startedOk_ = context_ != nullptr;
  return startedOk_;
}

void zeDVIOutputGL::CreateRenderView(void* sharedContext, const zeRenderPreviewOptions& options) {
  if (options.parentView == nullptr) ZE_ASSERT(false, "parentView is null");
  sharedContext_ = static_cast<zeGLContextObj*>(sharedContext);
  renderView_ = true;
  SetTakesNewestFrame(true);
  const std::string name = to_string(options.location);
  // The host's record is read here, on the host's thread inside its call, and kept: later the record itself
  // is the host's to change or free (what it points to is not). Its size is the view's; without one (or of
  // no size), the view has the output's.
  auto* sink = static_cast<zeHostFrameSink*>(options.parentView);
  const bool sized = sink != nullptr && sink->width > 0 && sink->height > 0;
  const int width = sized ? sink->width : 0, height = sized ? sink->height : 0;
  // A window the device cannot draw into as one texture is refused before anything of its size is made:
  // a host's uninitialised size would have the view's window and picture take gigabytes.
  const std::string refusal =
      ze::CanvasRefusal(width, height, device_ != nullptr ? device_->GetMaxTextureSize() : 0);
  if (!refusal.empty()) {
    zeMessage(kMessageTypeError, "The render view for '%s' is refused: %s.", name.c_str(), refusal.c_str());
    return;  // no thread: the view did not start
  }
  {
    std::lock_guard lock(hostLock_);
    hostSink_ = sink != nullptr ? *sink : zeHostFrameSink{};
    hostLive_ = sink != nullptr;
    hostOwed_ = sink != nullptr && sink->frameWritten != nullptr;
    // Made on the host's thread: the view's frames go through that host's door only.
    hostDoor_ = zeHostPass::CurrentDoor();
    sinkWidth_ = width;
    sinkHeight_ = height;
  }
  zeRenderClockSource::SetName(name);
  thread_ = std::make_unique<zeThread>(50, this, [this](void*) { DisplayProcess(); }, name);
}

void zeDVIOutputGL::DisplayProcess() {
  if (renderView_) {
    RenderViewProcess();
    return;
  }
  const zeIOMode* mode = GetMode(0);
  const int width = mode != nullptr ? mode->width : Width();
  const int height = mode != nullptr ? mode->height : Height();
  sizeLock_.Lock([&] {
    windowWidth_ = width;
    windowHeight_ = height;
  });
  const int index = GetOutputIndex();
  window_ = std::make_unique<tavplatform::display::Window>("zeDVIOutputGL" + std::to_string(index));
  window_->Move(windowX_, windowY_);
  window_->Size(width, height);
  window_->Pump([](const tavplatform::display::Event&) {});  // our own size event
  overlay_ = std::make_unique<tavplatform::display::Window>("zeDVIOutputGL_Overlay" + std::to_string(index));
  overlay_->Move(windowX_, windowY_);
  overlay_->Size(width, height);
  const auto monitor = tavplatform::display::Platform::Instance().FindMonitor(MonitorPath());
  const std::string image =
      device_ != nullptr ? (device_->installPath / kOverlayImage).string() : std::string(kOverlayImage);
  const std::vector<uint8_t> overlay =
      DrawIdentificationOverlay(width, height, monitor ? monitor->dpi : 96, GetName(), image);
  overlay_->Present(overlay.data(), width, height);

  glWindow_ = std::make_unique<zeGLWindow>();
  glWindow_->width = width;
  glWindow_->height = height;
  tavplatform::display::Window* window = window_.get();
  glWindow_->sink = [window](const uint8_t* rgba, int w, int h) { window->Present(rgba, w, h); };
  context_ = CreateWindowContext(glWindow_.get(), sharedContext_);
  if (context_ == nullptr) {
    zeMessage(kMessageTypeWarning, "Couldn't create output window for monitor '%s'.", GetName().c_str());
    window_.reset();
    started_.Signal();
    return;
  }
  EnableCloseButton(1, 10, 10, 50, 50);
  if (IsVisible()) window_->Show();
  BeginThreadDrawing();

  RunStateMachine(
      [this] {
        MakeContextCurrent(context_);
        Display();
      },
      [this] {
        if (closeButton_.timerRunning && tavplatform::clock::NowNs() >= nextTimerNs_) {
          tavplatform::display::Event timer;
          timer.type = tavplatform::display::EventType::Timer;
          timer.timerId = kCloseButtonTimerId;
          window_->Post(timer);
          nextTimerNs_ += kCloseButtonTimerNs;
        }
        window_->Pump([this](const tavplatform::display::Event& event) { HandleWindowEvent(event); });
      });

  EndThreadDrawing();
}

void zeDVIOutputGL::RenderViewProcess() {
  window_ = std::make_unique<tavplatform::display::Window>(GetName());
  // The host's window's size as the view was made; without one, the output's size.
  int width = Width(), height = Height();
  {
    std::lock_guard lock(hostLock_);
    if (sinkWidth_ > 0 && sinkHeight_ > 0) {
      width = sinkWidth_;
      height = sinkHeight_;
    }
  }
  window_->Size(std::max(1, width), std::max(1, height));
  window_->Pump([](const tavplatform::display::Event&) {});  // our own size event
  sizeLock_.Lock([&] {
    windowWidth_ = width;
    windowHeight_ = height;
  });
  glWindow_ = std::make_unique<zeGLWindow>();
  glWindow_->width = std::max(1, width);
  glWindow_->height = std::max(1, height);
  tavplatform::display::Window* window = window_.get();
  glWindow_->sink = [this, window](const uint8_t* rgba, int w, int h) {
    window->Present(rgba, w, h);
    // Once the host's door is closed its buffer may be freed: neither its pixels nor its callback.
    const zeHostPass pass(hostDoor_);
    if (!pass) return;
    zeHostFrameSink told;
    {
      // The pixels are written under the lock, so that a stop that took it knows none is being written and
      // none will be; the host's callback is not called under it, as it may stop this view, or wait for a
      // thread that stops it. A stop that finds the callback under way leaves the host's last word to it.
      std::lock_guard lock(hostLock_);
      if (!hostLive_ || !zeWriteHostPixels(&hostSink_, rgba, w, h, w, h)) return;
      told = hostSink_;
      if (!told.frameWritten) return;
      hostTelling_ = true;
    }
    told.frameWritten(told.user, &told);
    bool last = false;
    {
      // Taken once more as the callback has returned: a stop that comes later finds no callback under way
      // and tells the host itself; one that came meanwhile is told here, after the callback.
      const std::lock_guard ended(hostLock_);
      hostTelling_ = false;
      last = !hostLive_ && hostOwed_;
      hostOwed_ = hostOwed_ && !last;
    }
    // Through the door once more, as the callback's sequel: a destruction that closed the door while the
    // callback ran and waits for it hears the last word before it goes on; a host let go (its door closed
    // and no longer waited on: a destruction asked for inside a callback, or one whose wait gave up) hears
    // no more of the view.
    if (!last) return;
    const zeHostPass again(hostDoor_, zeHostPass::Sequel{});
    if (again) told.frameWritten(told.user, nullptr);
  };
  context_ = CreateWindowContext(glWindow_.get(), sharedContext_);
  if (context_ == nullptr) {
    zeMessage(kMessageTypeInfo, "Couldn't create preview window for preview location '%s'.", GetName().c_str());
    started_.Signal();
    return;
  }
  BeginThreadDrawing();
  RunStateMachine(
      [this] {
        MakeContextCurrent(context_);
        Display();
      },
      [this] {
        // A render view follows its window: drawing while shown, paused while hidden. Only from
        // those two states: a stop asked for meanwhile is never overwritten.
        int32_t state = state_.load();
        if (state == kDisplayPaused || state == kDisplayRunning) {
          state_.compare_exchange_strong(state, window_->IsVisible() ? kDisplayRunning : kDisplayPaused);
        }
        window_->Pump([this](const tavplatform::display::Event& event) { HandleWindowEvent(event); });
      });
  EndThreadDrawing();
}

void zeDVIOutputGL::Stop() {
  LetGoOfHost(true);
  zeDVIOutput::Stop();
}

void zeDVIOutputGL::LetGoOfHost(bool lastWord) {
  zeHostFrameSink told;
  {
    // No wait for a frame callback in progress on the view's thread, whatever thread stops: it may be waiting
    // for this one (a host's UI thread, a lock the host holds, another view's callback stopping that view).
    // The thread ends, and the view can go, once the callback has returned; the host's last word comes then,
    // from that thread, or here when none is under way.
    std::lock_guard lock(hostLock_);
    hostLive_ = false;
    hostOwed_ = hostOwed_ && lastWord;
    if (!hostOwed_ || hostTelling_) return;
    hostOwed_ = false;
    told = hostSink_;
  }
  const zeHostPass pass(hostDoor_);
  if (pass) told.frameWritten(told.user, nullptr);
}

std::vector<uint8_t> zeDVIOutputGL::PresentedPicture(int* width, int* height) {
  *width = *height = 0;
  if (!renderView_ || !DidStartSuccessfully() || !window_) return {};
  return window_->LastPicture(width, height);
}

void zeDVIOutputGL::WritePreview(void* target, const std::vector<uint8_t>& picture, int pictureWidth,
                                 int pictureHeight, int width, int height) {
  if (picture.empty()) return;
  const zeHostPass pass(zeHostPass::CurrentDoor());
  if (pass) {
    zeWriteHostFrame(static_cast<const zeHostFrameSink*>(target), picture.data(), pictureWidth, pictureHeight,
                     width, height);
  }
}

// Copies what the view presented last: no drawing, so the window lock (held by the view while it
// waits for a frame) is not needed, and the host's thread never waits for the engine's frames.
void zeDVIOutputGL::RenderPreview(void* target, int width, int height) {
  int w = 0, h = 0;
  const std::vector<uint8_t> picture = PresentedPicture(&w, &h);
  WritePreview(target, picture, w, h, width, height);
}

void zeDVIOutputGL::BeginThreadDrawing() {
  MakeContextCurrent(context_);
  glDisable(GL_DEPTH_TEST);
  glDisable(GL_CULL_FACE);
  glDisable(GL_SCISSOR_TEST);
  started_.Signal();
}

void zeDVIOutputGL::EndThreadDrawing() {
  // The strip's and the close button's vertex arrays belong to this thread's context.
  delete strip_;
  strip_ = nullptr;
  delete closeButtonDrawable_;
  closeButtonDrawable_ = nullptr;
  MakeContextCurrent(nullptr);
  DestroyContext(context_);
}

void zeDVIOutputGL::Swap() {
  // Swap interval 1: the picture goes up at the monitor's next vertical blank.
  tavplatform::display::Platform::Instance().WaitForVerticalBlank(MonitorPath());
  zeGLPresent(context_);
}

void zeDVIOutputGL::Display() {
  zeDisplayRenderer* renderer = windowLock_.Lock([this] { return renderer_; });
  if (renderer == nullptr) {
    // Nothing to draw until the compositor is set; do not spin meanwhile.
    tavplatform::clock::SleepForNs(int64_t{kPausedSleepMs} * 1'000'000);
    return;
  }
  windowLock_.Lock([&] {
    const auto [w, h] = GetSize();
    const bool visible = IsVisible();
    if (renderView_) {
      if (w == 0 || h == 0) return;
      zeGLBindWindowFramebuffer(context_);
      glViewport(0, 0, w, h);
      glEnable(GL_SCISSOR_TEST);
      glScissor(0, 0, w, h);
      glClearColor(0.3f, 0.3f, 0.3f, 1.0f);
      glClear(GL_COLOR_BUFFER_BIT);
      glDisable(GL_SCISSOR_TEST);
      // The draw waits for the compositor's next frame, which paces the view: its picture reaches the
      // host as soon as it is drawn, not at the next blank, when the compositor has made a newer one.
      // A view with no frame to draw (none made for it yet) waits for the blank instead of spinning.
      if (!DrawOnOwnDevice(0, 0, static_cast<float>(w), static_cast<float>(h))) {
        tavplatform::display::Platform::Instance().WaitForVerticalBlank(MonitorPath());
      }
      zeGLPresent(context_);
      return;
    }
    if (IsMainOutput()) {
      zeGLBindWindowFramebuffer(context_);
      if (zeRenderClock* clock = GetRenderClock()) {
        clock->SignalInternal();
        clock->WaitNextFrame();
      }
      // Our own picture goes up, and the other displays are woken, before the frame ends.
      renderer->RunFrame(frameNumber_.load(), [&, width = w, height = h] {
        MakeContextCurrent(context_);
        for (zeBaseOutput* child : Children()) {
          if (child == this) {
            if (visible) DrawInternal(width, height);
          } else if (child->GetOutputType() == kOutputTypeDisplay) {
            child->VerticalBlankEvent().Signal();
          }
        }
      });
      frameNumber_.fetch_add(1);
      if (visible) {
        Swap();
      } else {
        glFlush();
        tavplatform::display::Platform::Instance().WaitForVerticalBlank(MonitorPath());
      }
      return;
    }
    VerticalBlankEvent().Wait(kVerticalBlankWaitMs);
    if (visible) {
      DrawInternal(w, h);
      Swap();
    } else {
      glFlush();
    }
  });
}

void zeDVIOutputGL::DrawInternal(int width, int height) {
  zeGLBindWindowFramebuffer(context_);
  glClearColor(0, 0, 0, 0);
  glClear(GL_COLOR_BUFFER_BIT);
  glEnable(GL_SCISSOR_TEST);
  glScissor(0, 0, width, height);
  glClearColor(0, 0, 0, 1);
  glClear(GL_COLOR_BUFFER_BIT);
  glViewport(0, 0, width, height);
  glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_FALSE);
  zeBaseOutput::Draw(0, 0, static_cast<float>(width), static_cast<float>(height));
  glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
  glDisable(GL_SCISSOR_TEST);
  DrawCloseButton(width, height);
}

// The rectangle is measured from the bottom-left corner, as the viewport is.
void zeDVIOutputGL::DrawCloseButton(int width, int height) {
  if (!closeButton_.enabled || !closeButton_.pointerInside || renderer_ == nullptr || device_ == nullptr) return;
  if (closeButtonDrawable_ == nullptr) closeButtonDrawable_ = renderer_->CreateCloseButton(device_);
  if (closeButtonDrawable_ == nullptr) return;
  glViewport(closeButton_.x, closeButton_.y, closeButton_.width, closeButton_.height);
  device_->SetBlendMode(0);
  closeButtonDrawable_->Draw();
  glViewport(0, 0, width, height);
}
