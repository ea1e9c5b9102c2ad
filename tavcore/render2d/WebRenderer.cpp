#include "tavcore/render2d/WebRenderer.h"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <uuid/uuid.h>

#include <condition_variable>
#include <deque>
#include <filesystem>
#include <functional>
#include <future>
#include <mutex>
#include <optional>
#include <set>
#include <thread>

#include "graphicsData.pb.h"
#include "platform/clock/Clock.h"
#include "platform/webview/WebView.h"
#include "tavCore.pb.h"
#include "tavcore/render2d/raster/Pixels.h"
#include "tavcore/runtime/HostDoor.h"

namespace bh2d::renderer {

namespace webview = tavplatform::webview;
namespace clk = tavplatform::clock;

struct WebRenderer::Data {
  IBH2DInternal* library = nullptr;

  // Written by the render thread, read by the host thread.
  std::mutex mutex;
  bh::data::Media_WebContentTypeProperties properties;
  std::vector<Cookie> cookies;
  int32_t width = 0;
  int32_t height = 0;
  std::string folder;

  // The host thread's own.
  std::shared_ptr<webview::Controller> controller;
  std::shared_ptr<webview::WebView> webView;
  int64_t navigationToken = 0;

  std::mutex snapshotMutex;
  raster::PixelBuffer snapshot;

  std::atomic<bool> captureInFlight{false};
  std::atomic<bool> navigationCompleted{false};
  std::atomic<bool> navigationSucceeded{false};
  std::mutex flightMutex;
  std::condition_variable flightDone;

  std::promise<bool> created;
  std::shared_future<bool> createdResult = created.get_future().share();
  bool createAsked = false;
  bool settled = false;  // host thread: `created` has its value

  void Settle(bool value) {
    if (settled) return;
    settled = true;
    created.set_value(value);
  }
  void EndCapture() {
    {
      std::lock_guard lock(flightMutex);
      captureInFlight = false;
    }
    flightDone.notify_all();
  }
  ~Data() {
    if (!folder.empty()) {
      std::error_code ec;
      std::filesystem::remove_all(folder, ec);
    }
  }
};

// The library's web host thread: a message loop with the host window's table and a 500 ms timer on
// the engine clock.
struct WebRenderer::StaticData {
  struct Queued {
    uint32_t message = 0;
    std::shared_ptr<Data> data;  // held while queued; the handlers run only while it lives
    std::function<void()> work;  // completions of the web views
    std::promise<void>* done = nullptr;
  };

  std::mutex mutex;  // Initialize, Shutdown and `views`
  std::thread thread;
  std::atomic<bool> window{false};
  std::vector<std::weak_ptr<Data>> views;
  // Views whose creation has not settled yet (host thread only): a host that ends settles them false.
  std::vector<std::weak_ptr<Data>> creating;

  std::mutex queueMutex;
  std::condition_variable queueChanged;
  std::deque<Queued> queue;
  std::thread::id hostId;

  // False, with nothing queued, once the loop has ended: the window check and the queue share a lock,
  // so nothing is queued behind the loop's last look. Notified under that lock too: once the loop has the
  // item it may quit and the instance destroy this record, while a poster past the lock is still to notify.
  bool Post(Queued item) {
    std::lock_guard lock(queueMutex);
    if (!window.load()) return false;
    queue.push_back(std::move(item));
    queueChanged.notify_all();
    return true;
  }
  // Waits for the handler; false when no host thread takes messages.
  bool Send(uint32_t message, std::shared_ptr<Data> data, std::function<void()> work = {}) {
    if (!window.load()) return false;
    if (std::this_thread::get_id() == hostId) {
      Handle({message, std::move(data), std::move(work), nullptr});
      return true;
    }
    std::promise<void> done;
    auto finished = done.get_future();
    if (!Post({message, std::move(data), std::move(work), &done})) return false;
    finished.wait();
    return true;
  }
  webview::Dispatcher Dispatcher() {
    return [this](std::function<void()> work) { Post({0, nullptr, std::move(work), nullptr}); };
  }

  void Run(IBH2DInternal* library, std::promise<bool>* started);
  void Handle(const Queued& item);
  void OnTimer();

  IBH2DInternal* library = nullptr;
};

namespace {

void Log(IBH2DInternal* library, const std::string& text) {
  library->GetLogCallbacks()->level2("%s", WithLogPrefix(text).c_str());
}

std::string Hex(webview::Result result) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08x", static_cast<uint32_t>(result));
  return text;
}

std::string NewFolder(IBH2DInternal* library) {
  const std::filesystem::path cache(library->GetWebCacheFolder());
  uuid_t id;
  uuid_generate_random(id);
  char text[37];
  uuid_unparse_lower(id, text);
  return (cache / text).string();
}

// A captured PNG as premultiplied pixels; null when it does not decode.
std::shared_ptr<raster::Image> DecodePng(const std::string& png) {
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("png", nullptr);
  if (!loader) return nullptr;
  std::shared_ptr<raster::Image> image;
  const bool written = gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(png.data()), png.size(), nullptr);
  if (gdk_pixbuf_loader_close(loader, nullptr) && written) {
    if (GdkPixbuf* pixbuf = gdk_pixbuf_loader_get_pixbuf(loader)) {
      if (GdkPixbuf* rgba = gdk_pixbuf_add_alpha(pixbuf, FALSE, 0, 0, 0)) {
        image = raster::Image::FromUnpremultiplied(gdk_pixbuf_read_pixels(rgba), gdk_pixbuf_get_width(rgba),
                                                   gdk_pixbuf_get_height(rgba),
                                                   static_cast<size_t>(gdk_pixbuf_get_rowstride(rgba)), true);
        g_object_unref(rgba);
      }
    }
  }
  g_object_unref(loader);
  return image;
}

void OnCaptureCompleted(const std::weak_ptr<WebRenderer::Data>& weak, webview::Result result, const std::string& png) {
  auto data = weak.lock();
  if (!data) return;
  if (result != webview::kOk) {
    Log(data->library, "Failed to capture CoreWebView2 preview image: " + Hex(result));
  } else if (auto picture = DecodePng(png)) {
    std::lock_guard lock(data->snapshotMutex);
    // A picture of another size is not scaled: the last one stays.
    const raster::PixelBuffer& from = picture->pixels();
    if (from.width == data->snapshot.width && from.height == data->snapshot.height)
      for (int32_t y = 0; y < from.height; ++y)
        std::copy_n(from.data.data() + y * from.stride, static_cast<size_t>(from.width) * 4,
                    data->snapshot.data.data() + y * data->snapshot.stride);
  }
  data->EndCapture();
}

void TakeSnapshot(const std::shared_ptr<WebRenderer::Data>& data) {
  if (!data->webView || data->captureInFlight || !data->navigationCompleted) return;
  if (!data->navigationSucceeded) return;  // a failed page keeps the last picture
  data->captureInFlight = true;
  std::weak_ptr<WebRenderer::Data> weak = data;
  const webview::Result r = data->webView->CapturePreview(
      [weak](webview::Result result, std::string png) { OnCaptureCompleted(weak, result, png); });
  if (r != webview::kOk) {
    Log(data->library, "Failed to capture CoreWebView2 preview image: " + Hex(r));
    data->EndCapture();
  }
}

void NavigateWebView(const std::shared_ptr<WebRenderer::Data>& data) {
  if (!data->webView) return;
  data->navigationCompleted = false;
  data->navigationSucceeded = false;
  bh::data::Media_WebContentTypeProperties properties;
  std::vector<WebRenderer::Cookie> cookies;
  {
    std::lock_guard lock(data->mutex);
    properties = data->properties;
    cookies = data->cookies;
  }
  for (const auto& c : cookies)
    data->webView->AddOrUpdateCookie({c.name(), c.value(), c.domain(), "/", static_cast<double>(c.expiry())});
  const std::string address =
      properties.has_url() && properties.url().has_absolute_string() ? properties.url().absolute_string() : "";
  if (webview::Result r = data->webView->Navigate(address))
    Log(data->library, "Failed to navigate to \"" + address + "\": " + Hex(r));
}

void CloseWebView(WebRenderer::StaticData& host, const std::shared_ptr<WebRenderer::Data>& data) {
  {
    std::lock_guard lock(host.mutex);
    std::erase_if(host.views, [&](const auto& w) { return w.expired() || w.lock() == data; });
  }
  if (data->webView) {
    data->webView->RemoveNavigationCompleted(data->navigationToken);
    data->webView.reset();
  }
  data->controller.reset();
  data->EndCapture();
  std::string folder;
  {
    std::lock_guard lock(data->mutex);
    folder.swap(data->folder);
  }
  if (!folder.empty()) {
    std::error_code ec;
    std::filesystem::remove_all(folder, ec);
  }
}

void OnControllerCreated(WebRenderer::StaticData& host, const std::weak_ptr<WebRenderer::Data>& weak,
                         webview::Result result, std::shared_ptr<webview::Controller> controller) {
  auto data = weak.lock();
  if (!data) return;
  if (result != webview::kOk || !controller) {
    Log(data->library, "Failed to create CoreWebView2 controller: " + Hex(result ? result : webview::kFail));
    data->Settle(false);
    return;
  }
  data->controller = controller;
  int32_t width, height;
  {
    std::lock_guard lock(data->mutex);
    width = data->width;
    height = data->height;
  }
  if (webview::Result r = controller->PutBounds(0, 0, width, height)) {
    Log(data->library, "Failed to set CoreWebView2 controller bounds: " + Hex(r));
    data->Settle(false);
    return;
  }
  std::shared_ptr<webview::WebView> view;
  if (webview::Result r = controller->GetWebView(&view)) {
    Log(data->library, "Failed to get CoreWebView2: " + Hex(r));
    data->Settle(false);
    return;
  }
  data->webView = view;
  controller->PutDefaultBackgroundColor({0, 0, 0, 0});
  data->Settle(true);
  data->navigationToken = view->AddNavigationCompleted([&host, weak](bool success) {
    auto d = weak.lock();
    if (!d) return;
    d->navigationSucceeded = success;
    d->navigationCompleted = true;
    host.Post({WebRenderer::kTakeSnapshot, d, {}, nullptr});
  });
  {
    std::lock_guard lock(host.mutex);
    host.views.push_back(data);
  }
  NavigateWebView(data);
}

void CreateWebView(WebRenderer::StaticData& host, const std::shared_ptr<WebRenderer::Data>& data) {
  int32_t width, height;
  {
    std::lock_guard lock(data->mutex);
    width = data->width;
    height = data->height;
  }
  {
    std::lock_guard lock(data->snapshotMutex);
    if (!data->snapshot.Allocate(std::max(width, 1), std::max(height, 1))) {
      data->Settle(false);
      return;
    }
  }
  std::erase_if(host.creating, [](const auto& w) { return w.expired(); });
  host.creating.push_back(data);
  const std::string folder = NewFolder(data->library);
  {
    std::lock_guard lock(data->mutex);
    data->folder = folder;
  }
  std::weak_ptr<WebRenderer::Data> weak = data;
  const webview::Result r = webview::CreateEnvironment(
      folder, host.Dispatcher(),
      [&host, weak](webview::Result result, std::shared_ptr<webview::Environment> environment) {
        auto d = weak.lock();
        if (!d) return;
        if (result != webview::kOk || !environment) {
          Log(d->library, "Failed to create CoreWebView2 environment: " + Hex(result ? result : webview::kFail));
          d->Settle(false);
          return;
        }
        const webview::Result c = environment->CreateController(
            [&host, weak](webview::Result cr, std::shared_ptr<webview::Controller> controller) {
              OnControllerCreated(host, weak, cr, std::move(controller));
            });
        if (c != webview::kOk) {
          Log(d->library, "Failed to create CoreWebView2 controller: " + Hex(c));
          d->Settle(false);
        }
      });
  if (r != webview::kOk) {
    Log(data->library, "Failed to create CoreWebView2 environment: " + Hex(r));
    data->Settle(false);
  }
}

}  // namespace

void WebRenderer::StaticData::Handle(const Queued& item) {
  if (item.work) item.work();
  if (item.data) {
    switch (item.message) {
      case kCreateView: CreateWebView(*this, item.data); break;
      case kCloseView: CloseWebView(*this, item.data); break;
      case kTakeSnapshot: TakeSnapshot(item.data); break;
      case kNavigate: NavigateWebView(item.data); break;
      default: break;
    }
  }
  if (item.done) item.done->set_value();
}

void WebRenderer::StaticData::OnTimer() {
  std::vector<std::shared_ptr<Data>> live;
  {
    std::lock_guard lock(mutex);
    for (const auto& w : views)
      if (auto d = w.lock()) live.push_back(std::move(d));
  }
  for (const auto& d : live) TakeSnapshot(d);
}

void WebRenderer::StaticData::Run(IBH2DInternal* owner, std::promise<bool>* started) {
  pthread_setname_np(pthread_self(), "BH2D WebHost");
  library = owner;
  hostId = std::this_thread::get_id();
  {
    std::lock_guard lock(queueMutex);
    window = true;
  }
  started->set_value(true);
  int64_t nextTimer = clk::DeadlineAfterMs(kSnapshotPeriodMs);
  std::unique_lock lock(queueMutex);
  for (;;) {
    clk::WaitUntil(lock, queueChanged, nextTimer, [&] { return !queue.empty(); });
    // A due tick goes before the messages that came meanwhile, so a message posted after time moved
    // finds the tick's work done.
    if (clk::NowNs() >= nextTimer) {
      nextTimer += kSnapshotPeriodMs * 1'000'000;
      // After a long stall the timer does not catch up tick by tick.
      if (nextTimer <= clk::NowNs()) nextTimer = clk::DeadlineAfterMs(kSnapshotPeriodMs);
      lock.unlock();
      OnTimer();
      lock.lock();
      continue;
    }
    if (queue.empty()) continue;
    Queued item = std::move(queue.front());
    queue.pop_front();
    if (item.message == kQuit) {
      if (item.done) item.done->set_value();
      break;
    }
    lock.unlock();
    Handle(item);
    item = {};  // a record last held by a message goes here, on the host thread
    lock.lock();
  }
  // Messages left behind release their records here; waiting senders are let go.
  std::deque<Queued> left;
  left.swap(queue);
  window = false;
  lock.unlock();
  for (auto& item : left) {
    if (item.message == kCreateView && item.data) item.data->Settle(false);
    if (item.done) item.done->set_value();
  }
  left.clear();
  for (const auto& w : creating)
    if (auto d = w.lock()) d->Settle(false);
  creating.clear();
}

bool WebRenderer::Initialize(IBH2DInternal* library) {
  StaticData& host = library->Context<StaticData>();
  std::lock_guard lock(host.mutex);
  if (host.thread.joinable()) return host.window.load();
  std::promise<bool> started;
  auto result = started.get_future();
  // The library's instance hears what its web views report, whichever thread starts the host thread.
  host.thread = std::thread(
      tav::BoundTo(library->GetHostDoor(), [&host, library, &started] { host.Run(library, &started); }));
  return result.get();
}

void WebRenderer::Shutdown(IBH2DInternal* library) {
  StaticData& host = library->Context<StaticData>();
  std::thread thread;
  {
    std::lock_guard lock(host.mutex);
    if (!host.thread.joinable()) return;
    host.Post({kQuit, nullptr, {}, nullptr});
    thread.swap(host.thread);
  }
  thread.join();
}

void WebRenderer::WaitIdle(IBH2DInternal* library) {
  StaticData& host = library->Context<StaticData>();
  for (int i = 0; i < 10000; ++i) {
    bool idle = false;
    if (!host.Send(0, nullptr, [&] {
          std::lock_guard lock(host.queueMutex);
          idle = host.queue.empty();
        }))
      return;
    if (idle) return;
  }
}

WebRenderer::WebRenderer(IBH2DInternal* library) : data_(std::make_shared<Data>()) { data_->library = library; }

WebRenderer::~WebRenderer() {
  StaticData& host = data_->library->Context<StaticData>();
  // The record goes on the host thread, after its view is closed there; completions that come later
  // find it gone.
  if (host.window.load()) host.Post({kCloseView, std::move(data_), {}, nullptr});
}

bool WebRenderer::Create(int32_t width, int32_t height) {
  StaticData& host = data_->library->Context<StaticData>();
  if (!host.window.load()) {
    ReportError(data_->library->GetLogCallbacks(), "WebRenderer::Initialize was not called at startup");
    return false;
  }
  bool again = false;
  {
    std::lock_guard lock(data_->mutex);
    again = data_->createAsked;
    if (!again) {
      data_->createAsked = true;
      data_->width = width;
      data_->height = height;
    }
  }
  if (again) return data_->createdResult.get();
  if (!host.Send(kCreateView, data_)) return false;
  // The outcome comes from completions on the host thread; a host that ends first settles it false.
  return data_->createdResult.get();
}

void WebRenderer::Load(const bh::data::Media_WebContentTypeProperties& properties, const std::vector<Cookie>& cookies) {
  StaticData& host = data_->library->Context<StaticData>();
  if (!host.window.load()) ReportError(data_->library->GetLogCallbacks(), "WebRenderer::Initialize was not called at startup");
  {
    std::lock_guard lock(data_->mutex);
    data_->properties = properties;
    if (&cookies != &data_->cookies) data_->cookies = cookies;
  }
  // The host thread checks for the view itself: one closed meanwhile is not navigated.
  if (host.window.load()) host.Post({kNavigate, data_, {}, nullptr});
}

void WebRenderer::Close() {
  StaticData& host = data_->library->Context<StaticData>();
  if (!host.window.load()) {
    ReportError(data_->library->GetLogCallbacks(), "WebRenderer::Initialize was not called at startup");
    return;
  }
  host.Send(kCloseView, data_);
  std::unique_lock lock(data_->flightMutex);
  data_->flightDone.wait(lock, [&] { return !data_->captureInFlight.load(); });
}

std::shared_ptr<raster::Shader> WebRenderer::MakeShader(const raster::Matrix& local) {
  raster::Matrix inverse;
  if (!local.invert(&inverse)) return nullptr;
  raster::PixelBuffer copy;
  {
    std::lock_guard lock(data_->snapshotMutex);
    if (data_->snapshot.data.empty()) return nullptr;
    copy = data_->snapshot;
  }
  return raster::MakeImageShader(raster::Image::Make(std::move(copy)), raster::TileMode::Decal, raster::TileMode::Decal,
                                 raster::Sampling::Nearest, local);
}

std::string WebRenderer::UserDataFolder() const {
  std::lock_guard lock(data_->mutex);
  return data_->folder;
}

}  // namespace bh2d::renderer
