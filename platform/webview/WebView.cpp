#include "platform/webview/WebView.h"

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <filesystem>

namespace tavplatform::webview {
namespace {

constexpr char kDataPng[] = "data:image/png;base64,";

// The page's pixels at the view's size as unpremultiplied RGBA rows; empty when the address is not
// a picture this runtime shows.
std::vector<uint8_t> LoadPage(const std::string& address, int32_t width, int32_t height) {
  if (width <= 0 || height <= 0) return {};
  GdkPixbuf* pixbuf = nullptr;
  GError* error = nullptr;
  if (address.rfind("file://", 0) == 0) {
    gchar* path = g_filename_from_uri(address.c_str(), nullptr, nullptr);
    if (path) pixbuf = gdk_pixbuf_new_from_file_at_scale(path, width, height, FALSE, &error);
    g_free(path);
  } else if (address.rfind(kDataPng, 0) == 0) {
    gsize size = 0;
    guchar* bytes = g_base64_decode(address.c_str() + sizeof kDataPng - 1, &size);
    GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("png", nullptr);
    if (loader && bytes) {
      gdk_pixbuf_loader_set_size(loader, width, height);
      const bool ok = gdk_pixbuf_loader_write(loader, bytes, size, &error);
      if (error) g_clear_error(&error);
      if (gdk_pixbuf_loader_close(loader, &error) && ok) {
        pixbuf = gdk_pixbuf_loader_get_pixbuf(loader);
        if (pixbuf) g_object_ref(pixbuf);
      }
    }
    if (loader) g_object_unref(loader);
    g_free(bytes);
  }
  if (error) g_error_free(error);
  if (!pixbuf) return {};
  GdkPixbuf* rgba = gdk_pixbuf_add_alpha(pixbuf, FALSE, 0, 0, 0);
  g_object_unref(pixbuf);
  if (!rgba) return {};
  std::vector<uint8_t> out;
  if (gdk_pixbuf_get_width(rgba) == width && gdk_pixbuf_get_height(rgba) == height) {
    out.resize(static_cast<size_t>(width) * height * 4);
    const int stride = gdk_pixbuf_get_rowstride(rgba);
    const guchar* pixels = gdk_pixbuf_read_pixels(rgba);
    for (int32_t y = 0; y < height; ++y)
      std::copy(pixels + static_cast<size_t>(y) * stride, pixels + static_cast<size_t>(y) * stride + width * 4,
                out.begin() + static_cast<ptrdiff_t>(y) * width * 4);
  }
  g_object_unref(rgba);
  return out;
}

std::string EncodePng(std::vector<uint8_t>& rgba, int32_t width, int32_t height) {
  GdkPixbuf* pixbuf =
      gdk_pixbuf_new_from_data(rgba.data(), GDK_COLORSPACE_RGB, TRUE, 8, width, height, width * 4, nullptr, nullptr);
  if (!pixbuf) return {};
  gchar* buffer = nullptr;
  gsize size = 0;
  GError* error = nullptr;
  std::string png;
  if (gdk_pixbuf_save_to_buffer(pixbuf, &buffer, &size, "png", &error, nullptr)) png.assign(buffer, size);
  if (error) g_error_free(error);
  g_free(buffer);
  g_object_unref(pixbuf);
  return png;
}

}  // namespace

Runtime& Runtime::Get() {
  static Runtime runtime;
  return runtime;
}

void Runtime::Fail(Step step, Result result) {
  std::lock_guard lock(mutex_);
  failures_[step] = result;
}

Result Runtime::FailureOf(Step step) {
  std::lock_guard lock(mutex_);
  auto it = failures_.find(step);
  return it == failures_.end() ? kOk : it->second;
}

void Runtime::HoldCaptures(bool hold) {
  std::vector<std::pair<Dispatcher, std::function<void()>>> release;
  {
    std::lock_guard lock(mutex_);
    hold_ = hold;
    if (!hold) release.swap(held_);
  }
  for (auto& [dispatch, deliver] : release) dispatch(std::move(deliver));
}

size_t Runtime::HeldCaptures() {
  std::lock_guard lock(mutex_);
  return held_.size();
}

std::vector<Cookie> Runtime::Cookies(const std::string& userDataFolder) {
  std::lock_guard lock(mutex_);
  auto it = cookies_.find(userDataFolder);
  return it == cookies_.end() ? std::vector<Cookie>{} : it->second;
}

void Runtime::StoreCookie(const std::string& userDataFolder, const Cookie& cookie) {
  std::lock_guard lock(mutex_);
  auto& jar = cookies_[userDataFolder];
  for (Cookie& c : jar)
    if (c.name == cookie.name && c.domain == cookie.domain && c.path == cookie.path) {
      c = cookie;
      return;
    }
  jar.push_back(cookie);
}

uint64_t Runtime::Captures() {
  std::lock_guard lock(mutex_);
  return captures_;
}

void Runtime::Reset() {
  std::lock_guard lock(mutex_);
  failures_.clear();
  hold_ = false;
  held_.clear();
  cookies_.clear();
  captures_ = 0;
}

void Runtime::Capture(const Dispatcher& dispatch, std::function<void()> deliver) {
  {
    std::lock_guard lock(mutex_);
    ++captures_;
    if (hold_) {
      held_.emplace_back(dispatch, std::move(deliver));
      return;
    }
  }
  dispatch(std::move(deliver));
}

Result CreateEnvironment(const std::string& userDataFolder, Dispatcher dispatcher,
                         std::function<void(Result, std::shared_ptr<Environment>)> handler) {
  if (Result r = Runtime::Get().FailureOf(Runtime::Step::Environment)) return r;
  if (!dispatcher || !handler) return kInvalidArgument;
  std::error_code ec;
  std::filesystem::create_directories(userDataFolder, ec);
  if (ec) return kFail;
  std::shared_ptr<Environment> environment(new Environment(userDataFolder, dispatcher));
  dispatcher([environment, handler = std::move(handler)] {
    const Result r = Runtime::Get().FailureOf(Runtime::Step::EnvironmentCompletion);
    handler(r, r ? nullptr : environment);
  });
  return kOk;
}

Result Environment::CreateController(ControllerHandler handler) {
  if (Result r = Runtime::Get().FailureOf(Runtime::Step::Controller)) return r;
  if (!handler) return kInvalidArgument;
  std::shared_ptr<Controller> controller(new Controller(shared_from_this()));
  dispatcher_([controller, handler = std::move(handler)] {
    const Result r = Runtime::Get().FailureOf(Runtime::Step::ControllerCompletion);
    handler(r, r ? nullptr : controller);
  });
  return kOk;
}

Result Controller::PutBounds(int32_t left, int32_t top, int32_t right, int32_t bottom) {
  if (Result r = Runtime::Get().FailureOf(Runtime::Step::Bounds)) return r;
  if (right < left || bottom < top) return kInvalidArgument;
  std::lock_guard lock(mutex_);
  width_ = right - left;
  height_ = bottom - top;
  return kOk;
}

Result Controller::GetWebView(std::shared_ptr<WebView>* out) {
  if (Result r = Runtime::Get().FailureOf(Runtime::Step::WebView)) return r;
  std::lock_guard lock(mutex_);
  if (!webView_) webView_.reset(new WebView(environment_, weak_from_this()));
  *out = webView_;
  return kOk;
}

Result Controller::PutDefaultBackgroundColor(Colour colour) {
  std::lock_guard lock(mutex_);
  background_ = colour;
  return kOk;
}

int32_t Controller::Width() {
  std::lock_guard lock(mutex_);
  return width_;
}

int32_t Controller::Height() {
  std::lock_guard lock(mutex_);
  return height_;
}

Colour Controller::Background() {
  std::lock_guard lock(mutex_);
  return background_;
}

int64_t WebView::AddNavigationCompleted(NavigationHandler handler) {
  std::lock_guard lock(mutex_);
  const int64_t token = nextToken_++;
  handlers_[token] = std::move(handler);
  return token;
}

void WebView::RemoveNavigationCompleted(int64_t token) {
  std::lock_guard lock(mutex_);
  handlers_.erase(token);
}

Result WebView::Navigate(const std::string& address) {
  if (Result r = Runtime::Get().FailureOf(Runtime::Step::Navigate)) return r;
  auto controller = controller_.lock();
  if (!controller) return kFail;
  std::vector<uint8_t> page = LoadPage(address, controller->Width(), controller->Height());
  const bool success = !page.empty();
  if (success) {
    std::lock_guard lock(mutex_);
    page_.assign(page.begin(), page.end());
  }
  std::weak_ptr<WebView> self = weak_from_this();
  environment_->Dispatch()([self, success] {
    auto view = self.lock();
    if (!view) return;
    std::vector<NavigationHandler> handlers;
    {
      std::lock_guard lock(view->mutex_);
      for (auto& [token, handler] : view->handlers_) handlers.push_back(handler);
    }
    for (auto& handler : handlers) handler(success);
  });
  return kOk;
}

Result WebView::CapturePreview(CaptureHandler handler) {
  if (Result r = Runtime::Get().FailureOf(Runtime::Step::Capture)) return r;
  auto controller = controller_.lock();
  if (!controller || !handler) return kInvalidArgument;
  const int32_t width = controller->Width(), height = controller->Height();
  if (width <= 0 || height <= 0) return kFail;
  const Colour bg = controller->Background();
  std::vector<uint8_t> rgba(static_cast<size_t>(width) * height * 4);
  std::string page;
  {
    std::lock_guard lock(mutex_);
    page = page_;
  }
  // The page over the view's background, unpremultiplied.
  const float ba = bg.a / 255.0f;
  for (size_t i = 0; i < rgba.size(); i += 4) {
    const float pa = page.size() == rgba.size() ? static_cast<uint8_t>(page[i + 3]) / 255.0f : 0.0f;
    const float oa = pa + ba * (1 - pa);
    const uint8_t bc[3] = {bg.r, bg.g, bg.b};
    for (int c = 0; c < 3; ++c) {
      const float pc = page.size() == rgba.size() ? static_cast<uint8_t>(page[i + c]) : 0.0f;
      rgba[i + c] = oa > 0 ? static_cast<uint8_t>((pc * pa + bc[c] * ba * (1 - pa)) / oa + 0.5f) : 0;
    }
    rgba[i + 3] = static_cast<uint8_t>(oa * 255 + 0.5f);
  }
  std::string png = EncodePng(rgba, width, height);
  Runtime::Get().Capture(environment_->Dispatch(), [handler = std::move(handler), png = std::move(png)]() mutable {
    const Result r = Runtime::Get().FailureOf(Runtime::Step::CaptureCompletion);
    handler(r, r ? std::string() : std::move(png));
  });
  return kOk;
}

Result WebView::AddOrUpdateCookie(const Cookie& cookie) {
  if (cookie.name.empty()) return kInvalidArgument;
  Runtime::Get().StoreCookie(environment_->Folder(), cookie);
  return kOk;
}

}  // namespace tavplatform::webview
