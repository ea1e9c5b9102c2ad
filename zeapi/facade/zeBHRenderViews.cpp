// Render views (the host's live pictures of the engine), their previews and the sidebar target, the
// statistics the outputs show over their pictures, and the outputs the compositor draws a target
// into for a slide element or a background effect.
#include <algorithm>

#include "zeapi/base/zeMessage.h"
#include "zeapi/facade/zeBHRender.h"
#include "zeapi/facade/zeFacadeCompositor.h"
#include "zeapi/facade/zeRetired.h"
#include "zeapi/output/zeDVIOutput.h"
#include "zeapi/output/zeWindowedOutput.h"
#include "zeapi/slide/zeTexObjGroup.h"
#include "zeapi/slide/zeTexObjTarget.h"

namespace {

constexpr int kViewWidth = 720, kViewHeight = 405;
constexpr const char* kCreateSignature =
    "virtual void *zeBHRender::CreateRenderView(const zeRenderPreviewOptions &)";
constexpr const char* kSidebarPreviewId = "SidebarPreview";
// A view's thread ends within a frame once stopped; the exit's stops have a deadline of their own, so that a
// thread that does not end is left, with no warning said to a host that is going.
constexpr int kExitThreadWaitMs = 10000;

}  // namespace

zeBaseOutput* zeBHRender::MakeRenderViewOutput(const zeRenderPreviewOptions& options) {
  const bool windowed = options.location == kPreviewWindowedOutput;
  int width = kViewWidth, height = kViewHeight;
  if (windowed) {
    if (renderAPI_ == kRenderAPIOpenGL) {
      zeMessage(kMessageTypeError,
                std::string("ZE_ASSERT ") + kCreateSignature + ": Windowed Output not supported with OpenGL");
    }
    width = static_cast<int>(options.target.srcSize[0]);
    height = static_cast<int>(options.target.srcSize[1]);
    // A window of no size shows nothing and has no aspect to keep.
    if (width < 1 || height < 1) {
      zeMessage(kMessageTypeError,
                std::string("ZE_ASSERT ") + kCreateSignature + ": windowed output target has no size");
      return nullptr;
    }
  }
  zeDVIOutput* output = nullptr;
  if (windowed) {
    auto* window = new zeWindowedOutput();
    // The user closing the window ends the view as DestroyRenderView would, after telling the host.
    window->SetClosedHandler([this, window, closed = options.closeButtonClicked] {
      void* handle = window->GetWindow();
      if (closed) closed(handle);
      DestroyRenderView(handle);
    });
    output = window;
  } else {
    output = new zeDVIOutputGL();
  }
  output->SetRenderer(compositor_.get());
  output->Bind(compositor_->GfxDevice(), compositor_.get(), 0);
  output->AddMode(width, height, 60.0f, kFieldProgressive);
  output->SetMode(0);
  output->SetOutputSize(width, height);
  output->CreateRenderView(mainContext_, options);
  if (!output->DidStartSuccessfully()) {
    zeMessage(kMessageTypeError, std::string("ZE_ASSERT ") + kCreateSignature + ": the view did not start");
    delete output;
    return nullptr;
  }
  output->Start();
  output->ShowSystemWindow();
  return output;
}

void* zeBHRender::CreateRenderView(zeRenderPreviewOptions const& options) {
  if (!Created()) return nullptr;
  zeBaseOutput* output = MakeRenderViewOutput(options);
  if (!output) return nullptr;
  auto* display = static_cast<zeDVIOutput*>(output);
  RenderView view{output, display->GetWindow(), 0, 0, options.location};
  switch (options.location) {
    case kPreviewLeadingSidebar: {
      const zeTarget sidebar = [this] {
        std::lock_guard lock(previewLock_);
        return sidebarTarget_;
      }();
      view.preview = compositor_->CreateTargetPreview(zefacade::ToTargetProps(sidebar), output, 1);
      break;
    }
    case kPreviewWindowedOutput:
      view.preview = compositor_->CreateTargetPreview(zefacade::ToTargetProps(options.target), output, 5,
                                                      nullptr, options.name.c_str());
      if (view.preview == 0) {
        zeMessage(kMessageTypeError,
                  std::string("ZE_ASSERT ") + kCreateSignature + ": no room for the windowed output");
        delete output;  // stops its window and draw threads and waits for them
        return nullptr;
      }
      break;
    default:
      break;
  }
  std::lock_guard lock(previewLock_);
  if (options.location == kPreviewInspector) compositor_->SetCueInspectorOutput(output);
  if (options.location == kPreviewVideoInputPreferenceTab)
    compositor_->SetLiveVideoInputPreviewOutput(output);
  previews_.push_back(view);
  return view.window;
}

zeBaseOutput* zeBHRender::LatestView(zePreviewLocation location) const {
  const auto latest = std::find_if(previews_.rbegin(), previews_.rend(),
                                   [location](const RenderView& view) { return view.location == location; });
  return latest != previews_.rend() ? latest->output : nullptr;
}

int zeBHRender::DestroyRenderView(void* window) {
  std::vector<RenderView> removed;
  {
    std::lock_guard lock(previewLock_);
    const zeBaseOutput* inspector = LatestView(kPreviewInspector);
    const zeBaseOutput* input = LatestView(kPreviewVideoInputPreferenceTab);
    for (auto it = previews_.begin(); it != previews_.end();) {
      if (it->window != window) {
        ++it;
        continue;
      }
      removed.push_back(*it);
      it = previews_.erase(it);
    }
    // RenderPreview takes this lock too: once it is released nothing reaches the removed views, and
    // each location's preview is its latest view still alive. The compositor draws the inspector's and
    // the input preview's objects into their views itself: it moves to that view (or lets go) before
    // the removed one stops.
    if (compositor_ && LatestView(kPreviewInspector) != inspector) {
      compositor_->SetCueInspectorOutput(LatestView(kPreviewInspector));
    }
    if (compositor_ && LatestView(kPreviewVideoInputPreferenceTab) != input) {
      compositor_->SetLiveVideoInputPreviewOutput(LatestView(kPreviewVideoInputPreferenceTab));
    }
  }
  // With the lock released, though a stop waits for no frame callback in progress on the view's thread (which
  // may ask for a preview, destroy a view, or wait for this thread): the view is deleted once its thread has
  // ended, after that callback.
  for (RenderView& view : removed) {
    if (view.preview != 0 && compositor_) compositor_->RemoveTargetPreview(view.preview);
    view.output->Stop();
    view.retiredAt = framesStarted_.load();
    std::lock_guard retired(retiredLock_);
    retiredViews_.push_back(view);
    retiredCount_.store(retiredViews_.size());
  }
  return removed.empty() ? -1 : 0;
}

void zeBHRender::StopRenderViews(bool retire) {
  std::vector<RenderView> views;
  {
    std::lock_guard lock(previewLock_);
    if (retire) {
      views.swap(previews_);
    } else {
      views = previews_;
    }
  }
  for (RenderView& view : views) {
    // At the process's exit the host is going: its views stop without a last word to it.
    if (auto* gl = dynamic_cast<zeDVIOutputGL*>(view.output); gl != nullptr && !retire) gl->LetGoOfHost(false);
    view.output->Stop();
  }
  if (!retire) {
    // A view's thread ends its context, and EGL's state for the thread, as it stops: left to end beside
    // the exit, that would run beside the GL libraries' exit-time destructors, which free the same state
    // (twice freed) and take the driver down under the thread's last calls. The thread the process exits
    // on (a host's frame callback that called exit) does not end meanwhile.
    for (RenderView& view : views)
      if (auto* gl = dynamic_cast<zeDVIOutputGL*>(view.output))
        gl->WaitForThreadEnd(zeBHRender::ExitingThread(), kExitThreadWaitMs);
    return;
  }
  std::lock_guard retired(retiredLock_);
  retiredViews_.insert(retiredViews_.end(), views.begin(), views.end());
  retiredCount_.store(retiredViews_.size());
}

void zeBHRender::DeleteRetiredViews(bool all) {
  if (retiredCount_.load() == 0) return;
  const int64_t now = framesStarted_.load();
  // A view's thread that has ended is joined at once; one still waiting for a frame is left for
  // a later frame, which this thread has to make.
  const std::vector<RenderView> doomed =
      zefacade::TakeRetired(retiredLock_, retiredViews_, retiredCount_, [&](const RenderView& view) {
        return !all && (now < view.retiredAt + zefacade::kRetireFrames ||
                        static_cast<zeDVIOutput*>(view.output)->GetDisplayState() != kDisplayEnded);
      });
  // Outside the lock: deleting joins the view's threads, and a closing window calls back in.
  for (const RenderView& view : doomed) {
    if (!all) view.output->ReleaseResources();
    // A view rebound out of the table may still sit in it (a destruction's views, or frames that
    // never rebound): it leaves under the outputs lock, after any reader there is done with it.
    if (compositor_) compositor_->ForgetOutput(view.output);
    delete view.output;
  }
}

size_t zeBHRender::RetiredRenderViews() const { return retiredCount_.load(); }

void zeBHRender::UpdateWindowedOutput(std::string const& identifier, zeTarget const& target) {
  if (Created()) compositor_->SetTargetPreview(identifier, zefacade::ToTargetProps(target), 5, identifier);
}

void zeBHRender::SetSidebarPreviewTarget(zeTarget const& target) {
  bool shown = false;
  {
    std::lock_guard lock(previewLock_);
    sidebarTarget_ = target;
    shown = LatestView(kPreviewLeadingSidebar) != nullptr;
  }
  if (shown && compositor_) {
    compositor_->SetTargetPreview(kSidebarPreviewId, zefacade::ToTargetProps(target), 1, kSidebarPreviewId);
  }
}

void zeBHRender::SetSidebarPreviewLayer(int layer) {
  if (compositor_) compositor_->SetSidebarLayerPreviewIndex(layer);
}

void zeBHRender::RenderPreview(zePreviewLocation location, void* buffer, int width, int height) const {
  if (location != kPreviewVideoInputPreferenceTab && location != kPreviewInspector &&
      location != kPreviewLeadingSidebar) {
    return;
  }
  std::vector<uint8_t> picture;
  int w = 0, h = 0;
  {
    std::lock_guard lock(previewLock_);
    auto* view = dynamic_cast<zeDVIOutputGL*>(LatestView(location));
    if (view == nullptr) return;
    picture = view->PresentedPicture(&w, &h);
  }
  // Written with the lock released: the host's callback of the preview may call any view export.
  zeDVIOutputGL::WritePreview(buffer, picture, w, h, width, height);
}

void zeBHRender::SetMainPreviewOutput(zeBaseOutput* output) {
  if (!output) zeMessage(kMessageTypeDebug, "Set main output preview to nil");
}

void zeBHRender::ShowStats(int show) {
  if (compositor_) compositor_->EnableStats(show != 0);
}

void zeBHRender::SetAdvancedStatsMask(unsigned mask) {
  if (compositor_) compositor_->SetAdvancedStatsMask(mask);
}

namespace {

// An output only the compositor draws into (as a target preview), of one size.
zeBaseOutput* MakeTargetOutput(zeTexObjRenderer& compositor, int width, int height) {
  auto* output = new zeBaseOutput();
  output->Bind(compositor.GfxDevice(), &compositor, 0);
  output->AddMode(width, height, 60.0f, kFieldProgressive);
  output->SetMode(0);
  output->SetOutputSize(width, height);
  return output;
}

}  // namespace

zeTexObj* zeBHRender::CreateSlideTargetPreviewElement(zeTexObj* slideHandle, zeSlideElement const* element,
                                                      zeTarget const* target) {
  if (!element || !target || !Created()) return nullptr;
  zeTexObjGroup* slide = ResolveSlide(slideHandle);
  if (!slide) return nullptr;
  const int width = static_cast<int>(target->srcRect[2]), height = static_cast<int>(target->srcRect[3]);
  // A target of no size has nothing to show.
  if (width < 1 || height < 1) return nullptr;
  auto* object = new zeTexObjTarget(Device());
  object->SetOwner(compositor_.get());
  StyleElement(object, *element);
  zeBaseOutput* output = MakeTargetOutput(*compositor_, width, height);
  // Read by this device only.
  output->SetIsShared(false);
  const int handle = compositor_->CreateTargetPreview(zefacade::ToTargetProps(*target), output, 2, nullptr, nullptr, true);
  if (handle == 0) {
    delete output;
    delete object;
    return nullptr;
  }
  object->CreateForTarget(handle, output, static_cast<int>(element->x), static_cast<int>(element->y),
                          static_cast<int>(element->width), static_cast<int>(element->height), element->rotation,
                          width, height);
  FinishElement(slide, object, *element);
  return object;
}

void zeBHRender::CreateBackgroundEffectView(zeTarget const* target) {
  if (!target || !Created()) return;
  const zeCOLOR colour{target->backgroundColor[0], target->backgroundColor[1], target->backgroundColor[2],
                       target->backgroundColor[3]};
  int32_t matchedWidth = 0, matchedHeight = 0;
  if (compositor_->FindMatchingBackgroundEffectView(target->srcSize[0], target->srcSize[1], &colour, matchedWidth,
                                                    matchedHeight) >= 0) {
    return;
  }
  const int width = static_cast<int>(target->rect[2]), height = static_cast<int>(target->rect[3]);
  if (width < 1 || height < 1) return;
  zeBaseOutput* output = MakeTargetOutput(*compositor_, width, height);
  output->SetName("Background Effect Output");
  if (compositor_->CreateTargetPreview(zefacade::ToTargetProps(*target), output, 4, &colour, nullptr, true) == 0) {
    delete output;
    return;
  }
  compositor_->SetBackgroundOutput(output);
}

void zeBHRender::RemoveBackgroundEffectViews() {
  if (compositor_) compositor_->RemoveBackgroundEffectViews();
}
