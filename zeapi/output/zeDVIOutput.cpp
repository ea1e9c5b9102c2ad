#include "zeapi/output/zeDVIOutput.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <mutex>

#include "platform/clock/Clock.h"
#include "zeapi/base/zeMessage.h"

namespace {
// The overlay of every output is painted under one lock: the drawing library's font state is shared.
std::mutex g_overlayLock;
}  // namespace

bool CloseButtonHit(const zeCloseButton& button, int x, int y, int windowHeight) {
  const int fromBottom = windowHeight - y;
  return button.x <= x && x <= button.x + button.width && button.y < fromBottom &&
         fromBottom <= button.y + button.height;
}

zeDVIOutput::zeDVIOutput() {
  outputType_ = kOutputTypeDisplay;
  started_.SetName("zeDVIOutput started");
}

zeDVIOutput::~zeDVIOutput() { SetState(kDisplayStopRequested); }

void zeDVIOutput::Create(void*) {}
void zeDVIOutput::CreateRenderView(void*, const zeRenderPreviewOptions&) {}
bool zeDVIOutput::DidStartSuccessfully() { return true; }

void zeDVIOutput::Start() {
  if (!DidStartSuccessfully()) return;
  zeBaseOutput::Start();
  SetState(kDisplayStartRequested);
}

void zeDVIOutput::Pause() {
  if (DidStartSuccessfully()) SetState(kDisplayPaused);
}

void zeDVIOutput::Stop() {
  if (!DidStartSuccessfully()) return;
  zeBaseOutput::Stop();
  SetState(kDisplayStopRequested);
}

void zeDVIOutput::StopAndWait() {
  Stop();
  if (thread_) thread_->WaitForExit(20000);
  thread_.reset();
}

bool zeDVIOutput::WaitForThreadEnd(std::thread::id except, int milliseconds) {
  if (!thread_ || thread_->Id() == except) return !thread_;
  return thread_->WaitForExit(milliseconds) == 0;
}

void zeDVIOutput::ShowSystemWindow() {
  if (!DidStartSuccessfully() || !window_) return;
  window_->Show();
  topmost_ = 1;
}

void zeDVIOutput::HideSystemWindow() {
  if (DidStartSuccessfully() && window_) window_->Hide();
}

void zeDVIOutput::ShowIdentificationOverlay() {
  if (overlay_) overlay_->Show();
}

void zeDVIOutput::HideIdentificationOverlay() {
  if (overlay_) overlay_->Hide();
}

void zeDVIOutput::SetRenderer(zeDisplayRenderer* renderer) {
  windowLock_.Lock([&] { renderer_ = renderer; });
}

void zeDVIOutput::AddChild(zeBaseOutput* child) {
  std::lock_guard lock(childrenLock_);
  if (children_.size() < 32) children_.push_back(child);
}

void zeDVIOutput::ClearChildren() {
  std::lock_guard lock(childrenLock_);
  children_.clear();
}

std::vector<zeBaseOutput*> zeDVIOutput::Children() {
  std::lock_guard lock(childrenLock_);
  return children_;
}

std::pair<int, int> zeDVIOutput::GetSize() {
  return sizeLock_.Lock([this] { return std::pair<int, int>(windowWidth_, windowHeight_); });
}

void zeDVIOutput::EnableCloseButton(int enable, float x, float y, float w, float h) {
  closeButton_.x = static_cast<int>(x);
  closeButton_.y = static_cast<int>(y);
  closeButton_.width = static_cast<int>(w);
  closeButton_.height = static_cast<int>(h);
  closeButton_.enabled = enable != 0;
  closeButton_.timerRunning = closeButton_.enabled;
  if (closeButton_.timerRunning) nextTimerNs_ = tavplatform::clock::NowNs() + kCloseButtonTimerNs;
}

void zeDVIOutput::HandleWindowEvent(const tavplatform::display::Event& event) {
  using tavplatform::display::EventType;
  switch (event.type) {
    case EventType::Timer:
      if (event.timerId == kCloseButtonTimerId && closeButton_.enabled) {
        closeButton_.pointerInside = false;
        if (window_) window_->SetCursorVisible(false);
      }
      break;
    case EventType::Mouse:
      if (event.button == 0) {
        closeButton_.pointerInside = true;
        if (window_) window_->SetCursorVisible(closeButton_.enabled);
      } else if (event.button == 1 && closeButton_.enabled && closeButton_.pointerInside) {
        const int height = GetSize().second;
        if (CloseButtonHit(closeButton_, event.x, event.y, height)) {
          zeDisplayRenderer* renderer = windowLock_.Lock([this] { return renderer_; });
          if (renderer != nullptr) renderer->CloseButtonClicked(this);
        }
      }
      break;
    case EventType::Size:
      sizeLock_.Lock([&] {
        windowWidth_ = event.x;
        windowHeight_ = event.y;
      });
      break;
    default:
      break;  // the output window never keeps the keyboard focus, nor acts on keys
  }
}

void zeDVIOutput::RunStateMachine(const std::function<void()>& step, const std::function<void()>& beforeStep) {
  while (state_.load() != kDisplayEnded) {
    if (beforeStep) beforeStep();
    switch (state_.load()) {
      case kDisplayPaused:
        tavplatform::clock::SleepForNs(int64_t{kPausedSleepMs} * 1'000'000);
        break;
      case kDisplayStartRequested: {
        // Only from the start request: a stop asked for meanwhile wins.
        int32_t requested = kDisplayStartRequested;
        if (state_.compare_exchange_strong(requested, kDisplayRunning)) step();
        break;
      }
      case kDisplayRunning:
        step();
        break;
      default:
        SetState(kDisplayEnded);
        break;
    }
  }
}

std::vector<uint8_t> zeDVIOutput::DrawIdentificationOverlay(int width, int height, int dpi, const std::string& name,
                                                            const std::string& imagePath) {
  std::lock_guard<std::mutex> guard(g_overlayLock);
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
  cairo_t* cr = cairo_create(surface);
  const double scale = dpi > 0 ? dpi / 96.0 : 1.0;
  cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
  cairo_set_source_rgba(cr, 0, 0, 0, 0x7f / 255.0);
  cairo_paint(cr);
  cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
  // The frame lies along the inside of the rectangle.
  const double frame = 10.0 * scale;
  cairo_set_source_rgba(cr, 242 / 255.0, 12 / 255.0, 50 / 255.0, 1.0);
  cairo_set_line_width(cr, frame);
  cairo_rectangle(cr, frame / 2, frame / 2, width - frame, height - frame);
  cairo_stroke(cr);
  if (cairo_surface_t* image = cairo_image_surface_create_from_png(imagePath.c_str());
      cairo_surface_status(image) == CAIRO_STATUS_SUCCESS && cairo_image_surface_get_height(image) > 0) {
    const double imageScale = 0.4 * height / cairo_image_surface_get_height(image);
    const double w = cairo_image_surface_get_width(image) * imageScale, h = 0.4 * height;
    cairo_save(cr);
    cairo_translate(cr, (width - w) / 2, 0.35 * (height - h));
    cairo_scale(cr, imageScale, imageScale);
    cairo_set_source_surface(cr, image, 0, 0);
    cairo_pattern_set_extend(cairo_get_source(cr), CAIRO_EXTEND_PAD);
    cairo_paint(cr);
    cairo_restore(cr);
    cairo_surface_destroy(image);
  } else {
    cairo_surface_destroy(image);
  }
  cairo_select_font_face(cr, "sans-serif", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
  cairo_set_font_size(cr, 0.07 * height);
  cairo_text_extents_t extents;
  cairo_text_extents(cr, name.c_str(), &extents);
  cairo_set_source_rgba(cr, 1, 1, 1, 1);
  const double boxTop = 0.65 * height, boxHeight = 0.07 * height;
  cairo_move_to(cr, (width - extents.width) / 2 - extents.x_bearing,
                boxTop + (boxHeight - extents.height) / 2 - extents.y_bearing);
  cairo_show_text(cr, name.c_str());
  cairo_surface_flush(surface);
  // Cairo's premultiplied native-endian ARGB to straight RGBA.
  std::vector<uint8_t> rgba(static_cast<size_t>(width) * height * 4);
  const uint8_t* data = cairo_image_surface_get_data(surface);
  const int stride = cairo_image_surface_get_stride(surface);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      uint32_t pixel;
      std::memcpy(&pixel, data + y * stride + x * 4, 4);
      const uint8_t a = pixel >> 24;
      uint8_t* out = &rgba[(static_cast<size_t>(y) * width + x) * 4];
      auto unpremultiply = [a](uint32_t c) { return static_cast<uint8_t>(a ? std::min<uint32_t>(255, (c * 255 + a / 2) / a) : 0); };
      out[0] = unpremultiply((pixel >> 16) & 0xff);
      out[1] = unpremultiply((pixel >> 8) & 0xff);
      out[2] = unpremultiply(pixel & 0xff);
      out[3] = a;
    }
  }
  cairo_destroy(cr);
  cairo_surface_destroy(surface);
  return rgba;
}
