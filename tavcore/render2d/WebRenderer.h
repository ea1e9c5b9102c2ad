#pragma once
// Live web pages in slide elements: one off-screen web view per element on the library's web host
// thread, its page captured as PNG right after each completed navigation and then every 500 ms,
// and the latest picture handed to the drawing code as a shader. All web view work and every
// completion run on the host thread; the render thread only creates, loads, closes and reads the
// picture.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "tavcore/render2d/BH2D.h"
#include "tavcore/render2d/raster/Shader.h"

namespace bh::data {
class Media_WebContentTypeProperties;
class WebFillTokenAndCookies_Cookie;
}  // namespace bh::data

namespace bh2d::renderer {

class WebRenderer {
 public:
  struct Data;
  struct StaticData;
  using Cookie = bh::data::WebFillTokenAndCookies_Cookie;

  static constexpr int64_t kSnapshotPeriodMs = 500;
  // The host window's messages.
  enum Message : uint32_t {
    kCreateView = 1025,
    kCloseView = 1026,
    kTakeSnapshot = 1027,
    kNavigate = 1028,
    kTimer = 0x0113,
    kQuit = 0x0010,
  };

  // Starts the host thread of the library and waits until its window exists; at library creation.
  static bool Initialize(IBH2DInternal* library);
  // Ends the host thread and waits for it; first thing when the library goes.
  static void Shutdown(IBH2DInternal* library);
  // Waits until the host thread has nothing queued (tests: completions chain through its queue).
  static void WaitIdle(IBH2DInternal* library);

  explicit WebRenderer(IBH2DInternal* library);
  // A view still open is closed on the host thread, without waiting.
  ~WebRenderer();
  WebRenderer(const WebRenderer&) = delete;
  WebRenderer& operator=(const WebRenderer&) = delete;

  // Makes the web view at that size and waits for the outcome; a second call gives the first result.
  bool Create(int32_t width, int32_t height);
  // The page and its cookies; navigates now when the view exists, else once it is made.
  void Load(const bh::data::Media_WebContentTypeProperties& properties, const std::vector<Cookie>& cookies);
  // Removes the web view and its data folder; waits until no capture is in flight.
  void Close();
  // The latest picture, decal outside, nearest sampling; null for a matrix that cannot be inverted.
  std::shared_ptr<raster::Shader> MakeShader(const raster::Matrix& local);

  // The view's browser data folder (empty before the view is made).
  std::string UserDataFolder() const;

 private:
  std::shared_ptr<Data> data_;
};

}  // namespace bh2d::renderer
