#include "tavcore/mediaservice/Application.h"

#include "tavcore/mediaservice/MediaLog.h"
#include "tavcore/mediaservice/SocketName.h"
#include "tavcore/mediaservice/Timing.h"
#include "application.pb.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace media::application {
namespace {

namespace asio = boost::asio;
constexpr std::string_view kAddressTarget = "media::transport::address";
const version::Version kAskedVersion{1, 0, 0};

struct Started {
  std::shared_ptr<service::Service> service;
  std::function<void()> stopTranslator;
};

asio::awaitable<void> pause(std::chrono::nanoseconds duration) {
  asio::steady_timer timer(co_await asio::this_coro::executor, duration);
  co_await timer.async_wait(asio::as_tuple(asio::use_awaitable));
}

// The busy-socket retry of transport::openSocket, waiting on a timer so the runtime worker stays free.
asio::awaitable<std::variant<transport::UniqueFd, pipe::IoError>> openSocketAsync(const std::string& path) {
  const auto giveUp = std::chrono::steady_clock::now() + transport::busyRetryWindow();
  for (;;) {
    auto opened = transport::connectOnce(path);
    auto* error = std::get_if<pipe::IoError>(&opened);
    if (!error || error->osError != EAGAIN || std::chrono::steady_clock::now() >= giveUp) co_return opened;
    co_await pause(transport::busyRetryPause());
  }
}

asio::awaitable<std::variant<Started, client::Error>> startMediaService(service::Runtime& runtime,
                                                                        CreationOption options) {
  using client::Error;
  std::string base = options.socket_case() == CreationOption::kPipe ? options.pipe() : "bh_mm";
  std::uint32_t remaining = options.timeout_case() == CreationOption::kSeconds ? options.seconds() : 0;
  auto path = transport::address::socketName(base);
  if (auto* error = std::get_if<pipe::IoError>(&path)) {
    co_return Error{Error::Transport{{transport::Error::Pipe{std::move(*error)}}}};
  }
  transport::UniqueFd fd;
  for (;;) {
    auto opened = co_await openSocketAsync(std::get<std::string>(path));
    if (auto* socket = std::get_if<transport::UniqueFd>(&opened)) {
      fd = std::move(*socket);
      break;
    }
    auto& error = std::get<pipe::IoError>(opened);
    if (remaining == 0) co_return Error{Error::Transport{{transport::Error::Io{std::move(error)}}}};
    MEDIA_LOG(Error, kAddressTarget, "Failed attempt to connect to media-manager",
              {"remaining", static_cast<std::int64_t>(remaining)}, {"error", error.display()});
    using namespace std::chrono_literals;
    co_await pause(timing::scaled(1s));
    --remaining;
  }
  auto shaken = transport::handshake(fd.get(), kAskedVersion);
  if (auto* error = std::get_if<version::Error>(&shaken)) {
    co_return Error{Error::Transport{{transport::Error::Handshake{std::move(*error)}}}};
  }
  auto theirs = std::get<version::Version>(shaken);
  MEDIA_LOG(Info, kAddressTarget, "Successful handshake with media-manager.", {"got_version", theirs.display()},
            {"asked_version", kAskedVersion.display()});

  auto [address, threads] = transport::spawnActors(base, kAskedVersion, transport::Connection{std::move(fd), theirs});
  runtime.adopt(std::move(threads.transport), nullptr);
  runtime.adopt(std::move(threads.client), threads.halt);
  auto client = std::make_shared<client::ClientAddress>(std::move(address));

  helper::workspace::RequestEnvelope start;
  start.mutable_start()->set_show_directory(options.show_directory());
  if (options.has_product_info()) *start.mutable_start()->mutable_product_info() = options.product_info();
  // A manager that took the connection but never answers the start must not hold the host's start.
  using namespace std::chrono_literals;
  auto answer = service::startAnswer(co_await client->request(std::move(start), 10s), false);
  if (auto* error = std::get_if<Error>(&answer)) co_return std::move(*error);
  auto built = cache::Cache::fromReferences(std::get<helper::workspace::StartResponse>(answer).media_references());
  if (auto* error = std::get_if<Error>(&built)) co_return std::move(*error);
  auto cache = std::get<std::shared_ptr<cache::Cache>>(std::move(built));

  auto settings = std::make_shared<service::Settings>();
  settings->options = std::move(options);
  Started started;
  auto notifications = service::spawnTranslator(runtime, client, cache, settings, started.stopTranslator);
  started.service = std::make_shared<service::Service>(runtime, std::move(settings), std::move(notifications),
                                                       std::move(client), std::move(cache));
  co_return started;
}

using Signal = asio::experimental::concurrent_channel<void(boost::system::error_code)>;

}  // namespace

std::string CallError::display() const {
  struct {
    std::string operator()(const Runtime& e) const { return "Runtime error: " + e.text; }
    std::string operator()(const Boundary& e) const { return "BH Call error: " + e.error.display(); }
    std::string operator()(const NoParams&) const { return "No params were supplied where required"; }
    std::string operator()(const Decode& e) const { return "Can't decode data: " + e.text; }
    std::string operator()(const Failure& e) const { return e.text; }
    std::string operator()(const Media& e) const { return e.error.display(); }
  } visitor;
  return std::visit(visitor, kind);
}

::application::proto::ApplicationError encodeError(const CallError& error) {
  ::application::proto::ApplicationError message;
  if (auto* media = std::get_if<CallError::Media>(&error.kind)) {
    auto converted = makeResponse(media->error);
    message.set_kind(1);
    message.set_code(converted.code());
    message.set_description(converted.description());
    return message;
  }
  message.set_kind(0);
  message.set_code(static_cast<int>(error.kind.index()));
  message.set_description(error.display());
  return message;
}

Application::~Application() {
  service_.reset();
  // The translator's end lets the client and transport end by their queue rules.
  if (stopTranslator_) stopTranslator_();
  // A request still in flight holds the client's queue open: the actors are halted here, and answer
  // it (with a failure) before the shutdown's own answer goes out.
  if (runtime_) runtime_->runtime().haltActors();
  std::vector<std::function<void(std::shared_ptr<service::RuntimeOwner>)>> listeners;
  {
    std::lock_guard lock(listenersMutex_);
    listeners.swap(listeners_);
  }
  std::shared_ptr<service::RuntimeOwner> runtime(std::move(runtime_));
  for (auto& fire : listeners) fire(runtime);
}

asio::awaitable<void> startTask(std::unique_ptr<service::RuntimeOwner> runtime, ::media::ApplicationStartParams params,
                                service::Callback callback) {
  std::optional<CallError> failure;
  Started started;
  if (!params.has_application()) {
    failure = CallError{CallError::NoParams{}};
  } else if (params.has_media()) {
    auto outcome = co_await startMediaService(runtime->runtime(), params.media());
    if (auto* error = std::get_if<client::Error>(&outcome)) {
      failure = CallError{CallError::Media{std::move(*error)}};
    } else {
      started = std::get<Started>(std::move(outcome));
    }
  }
  if (failure) {
    auto encoded = encodeError(*failure);
    // The runtime ends with this task's state; the answer goes first.
    co_await callback.deliver(encoded);
    if (started.stopTranslator) started.stopTranslator();
    co_return;
  }
  auto* application = new Application(std::move(runtime));
  application->service_ = std::move(started.service);
  application->stopTranslator_ = std::move(started.stopTranslator);
  co_await callback.deliverRaw(reinterpret_cast<const std::uint8_t*>(application), 0);
  // A zero length means "no bytes": the handle itself is the data pointer.
  co_return;
}

asio::awaitable<void> shutdownTask(Application* application, service::Callback callback) {
  struct Ended {
    explicit Ended(asio::any_io_executor executor) : signal(executor, 1) {}
    Signal signal;
    std::shared_ptr<service::RuntimeOwner> runtime;  // set before the signal is sent
  };
  auto ended = std::make_shared<Ended>(co_await asio::this_coro::executor);
  {
    std::lock_guard lock(application->listenersMutex_);
    application->listeners_.push_back([ended](std::shared_ptr<service::RuntimeOwner> runtime) {
      ended->runtime = std::move(runtime);
      ended->signal.try_send(boost::system::error_code{});
    });
  }
  application->release();
  co_await ended->signal.async_receive(asio::as_tuple(asio::use_awaitable));
  // Held until the answer is out: the runtime's end, a second after its owner's, cannot drop it.
  auto runtime = std::move(ended->runtime);
  ::application::proto::ShutdownResult result;
  result.mutable_done();
  co_await callback.deliver(result);
}

}  // namespace media::application
