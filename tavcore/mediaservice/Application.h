#pragma once

#include "tavcore/mediaservice/Service.h"

#include <atomic>

namespace application::proto {
class ApplicationError;
}  // namespace application::proto
namespace media {
class ApplicationStartParams;
}  // namespace media

// The application object behind the host's handle: the runtime, the media service when asked for, and
// the listeners waiting for its end, which are handed the runtime so that it lasts until they are done.
namespace media::application {

// Why an application-level call failed.
struct CallError {
  struct Runtime { std::string text; };
  struct Boundary { capi::Error error; };
  struct NoParams {};
  struct Decode { std::string text; };
  struct Failure { std::string text; };
  struct Media { client::Error error; };
  std::variant<Runtime, Boundary, NoParams, Decode, Failure, Media> kind;
  std::string display() const;
};

::application::proto::ApplicationError encodeError(const CallError& error);

class Application {
 public:
  explicit Application(std::unique_ptr<service::RuntimeOwner> runtime) : runtime_(std::move(runtime)) {}
  ~Application();

  void retain() { refs_.fetch_add(1, std::memory_order_relaxed); }
  void release() {
    if (refs_.fetch_sub(1, std::memory_order_acq_rel) == 1) delete this;
  }

  service::Runtime& runtime() { return runtime_->runtime(); }
  std::shared_ptr<service::Service> service() const { return service_; }

  std::shared_ptr<service::Service> service_;
  std::function<void()> stopTranslator_;

 private:
  std::atomic<int> refs_{1};
  std::mutex listenersMutex_;
  std::vector<std::function<void(std::shared_ptr<service::RuntimeOwner>)>> listeners_;
  std::unique_ptr<service::RuntimeOwner> runtime_;

  friend boost::asio::awaitable<void> shutdownTask(Application*, service::Callback);
};

// The start task: connects when the parameters ask for media, then answers the callback once.
boost::asio::awaitable<void> startTask(std::unique_ptr<service::RuntimeOwner> runtime,
                                       ::media::ApplicationStartParams params, service::Callback callback);
boost::asio::awaitable<void> shutdownTask(Application* application, service::Callback callback);

}  // namespace media::application
