#pragma once
// A virtual web view runtime standing in for an embedded browser: environments (one user-data
// folder each, with their own cookies), controllers with bounds and a default background colour,
// web views that navigate and capture their page as PNG. Pages it can show: file:// PNG, JPEG and
// SVG files and data:image/png URLs, drawn at the view's size; any other address is a failed
// navigation. Every completion arrives later through the dispatcher the environment was made with
// (the host thread's message loop), never inside the call. Tests fail steps, hold captures and
// read cookies through Runtime.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace tavplatform::webview {

// 0 is success; failures are negative codes, as the host's result codes.
using Result = int32_t;
constexpr Result kOk = 0;
constexpr Result kFail = static_cast<Result>(0x80004005);
constexpr Result kInvalidArgument = static_cast<Result>(0x80070057);

// Runs work later on the host thread.
using Dispatcher = std::function<void(std::function<void()>)>;

struct Cookie {
  std::string name, value, domain, path;
  double expires = 0;  // seconds since 1970
  bool operator==(const Cookie&) const = default;
};

struct Colour {
  uint8_t a = 255, r = 255, g = 255, b = 255;
};

class WebView;
class Controller;
class Environment;

class WebView : public std::enable_shared_from_this<WebView> {
 public:
  using NavigationHandler = std::function<void(bool isSuccess)>;
  using CaptureHandler = std::function<void(Result result, std::string png)>;

  int64_t AddNavigationCompleted(NavigationHandler handler);
  void RemoveNavigationCompleted(int64_t token);
  Result Navigate(const std::string& address);
  Result CapturePreview(CaptureHandler handler);
  Result AddOrUpdateCookie(const Cookie& cookie);

 private:
  friend class Controller;
  WebView(std::shared_ptr<Environment> environment, std::weak_ptr<Controller> controller)
      : environment_(std::move(environment)), controller_(std::move(controller)) {}
  std::shared_ptr<Environment> environment_;
  std::weak_ptr<Controller> controller_;
  std::mutex mutex_;
  std::map<int64_t, NavigationHandler> handlers_;
  int64_t nextToken_ = 1;
  std::string page_;  // PNG of the page at the view's size; empty before a successful navigation
  bool pageTransparent_ = false;
};

class Controller : public std::enable_shared_from_this<Controller> {
 public:
  Result PutBounds(int32_t left, int32_t top, int32_t right, int32_t bottom);
  Result GetWebView(std::shared_ptr<WebView>* out);
  Result PutDefaultBackgroundColor(Colour colour);
  int32_t Width();
  int32_t Height();
  Colour Background();

 private:
  friend class Environment;
  explicit Controller(std::shared_ptr<Environment> environment) : environment_(std::move(environment)) {}
  std::shared_ptr<Environment> environment_;
  std::mutex mutex_;
  int32_t width_ = 0, height_ = 0;
  Colour background_;
  std::shared_ptr<WebView> webView_;
};

class Environment : public std::enable_shared_from_this<Environment> {
 public:
  using ControllerHandler = std::function<void(Result, std::shared_ptr<Controller>)>;
  Result CreateController(ControllerHandler handler);
  const std::string& Folder() const { return folder_; }
  const Dispatcher& Dispatch() const { return dispatcher_; }

 private:
  friend Result CreateEnvironment(const std::string&, Dispatcher,
                                  std::function<void(Result, std::shared_ptr<Environment>)>);
  Environment(std::string folder, Dispatcher dispatcher) : folder_(std::move(folder)), dispatcher_(std::move(dispatcher)) {}
  std::string folder_;
  Dispatcher dispatcher_;
};

// Makes an environment whose browser data lives in `userDataFolder` (created when missing).
Result CreateEnvironment(const std::string& userDataFolder, Dispatcher dispatcher,
                         std::function<void(Result, std::shared_ptr<Environment>)> handler);

// What tests steer and read.
class Runtime {
 public:
  enum class Step { Environment, EnvironmentCompletion, Controller, ControllerCompletion, Bounds, WebView, Navigate,
                    Capture, CaptureCompletion };
  static Runtime& Get();

  // Every later call of the step fails with `result` (kOk clears it).
  void Fail(Step step, Result result);
  Result FailureOf(Step step);
  // While held, capture completions wait; releasing delivers them in order.
  void HoldCaptures(bool hold);
  size_t HeldCaptures();
  // Cookies of the environment of a user-data folder.
  std::vector<Cookie> Cookies(const std::string& userDataFolder);
  void StoreCookie(const std::string& userDataFolder, const Cookie& cookie);
  // Counts of captures made, for tests that wait for one.
  uint64_t Captures();
  // Forgets failures, held captures and cookies.
  void Reset();

  // Used by the views.
  void Capture(const Dispatcher& dispatch, std::function<void()> deliver);

 private:
  std::mutex mutex_;
  std::map<Step, Result> failures_;
  bool hold_ = false;
  std::vector<std::pair<Dispatcher, std::function<void()>>> held_;
  std::map<std::string, std::vector<Cookie>> cookies_;
  uint64_t captures_ = 0;
};

}  // namespace tavplatform::webview
