#include "tavcore/network/HttpClient.h"

#include <pthread.h>

#include <atomic>
#include <condition_variable>
#include <map>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <unordered_map>

#include "hub/BHIPCCore.h"
#include "tavcore/runtime/HostDoor.h"

namespace tav::HTTP {
namespace {

constexpr const char* kMethods[] = {"DELETE", "GET", nullptr, "POST", "PUT"};
constexpr const char* kContentTypes[] = {nullptr,      "application/octet-stream", "text/css",   "text/html",
                                         "image/jpeg", "text/javascript",          "application/json",
                                         "image/png",  "text/plain",               "text/xml"};

[[noreturn]] void Unsupported() { throw std::runtime_error("No supported type"); }

// The built-in scheduler: one thread that sleeps until the nearest deadline. It lives as long as
// the process, so a time-out armed at exit never meets a destroyed timer.
class TimerThread {
 public:
  static TimerThread& Get() {
    static TimerThread* timer = new TimerThread;
    return *timer;
  }

  std::function<void()> Arm(std::chrono::milliseconds delay, std::function<void()> fire) {
    std::lock_guard lock(lock_);
    uint64_t id = ++nextId_;
    auto when = std::chrono::steady_clock::now() + delay;
    actions_.emplace(id, std::move(fire));
    deadlines_.emplace(when, id);
    if (!started_) {
      started_ = true;
      std::thread([this] { Run(); }).detach();
    }
    wake_.notify_one();
    return [this, id] {
      std::lock_guard guard(lock_);
      actions_.erase(id);  // its deadline entry is skipped when it comes up
    };
  }

 private:
  void Run() {
    pthread_setname_np(pthread_self(), "http-timeouts");
    std::unique_lock lock(lock_);
    for (;;) {
      if (deadlines_.empty()) {
        wake_.wait(lock);
        continue;
      }
      auto [when, id] = *deadlines_.begin();
      if (std::chrono::steady_clock::now() < when) {
        wake_.wait_until(lock, when);
        continue;
      }
      deadlines_.erase(deadlines_.begin());
      auto it = actions_.find(id);
      if (it == actions_.end()) continue;
      std::function<void()> fire = std::move(it->second);
      actions_.erase(it);
      lock.unlock();
      fire();
      lock.lock();
    }
  }

  std::mutex lock_;
  std::condition_variable wake_;
  std::multimap<std::chrono::steady_clock::time_point, uint64_t> deadlines_;
  std::unordered_map<uint64_t, std::function<void()>> actions_;
  uint64_t nextId_ = 0;
  bool started_ = false;
};

std::mutex g_scheduler_lock;
// Never destroyed: a thread still at work as the process exits (a destruction's, a late stop's, an
// engine's) may reach it.
TimeoutScheduler& g_scheduler = *new TimeoutScheduler;

std::function<void()> ArmTimeout(std::chrono::milliseconds delay, std::function<void()> fire) {
  TimeoutScheduler scheduler;
  {
    std::lock_guard lock(g_scheduler_lock);
    scheduler = g_scheduler;
  }
  if (scheduler) return scheduler(delay, std::move(fire));
  return TimerThread::Get().Arm(delay, std::move(fire));
}

}  // namespace

Request::Request(uint32_t method, const std::string& host, const std::string& path, uint32_t content_type,
                 std::string body, bool keep_alive)
    : method(method), host(host), path(path), content_type(content_type), body(std::move(body)),
      keep_alive(keep_alive) {}

std::string Request::Serialize() const {
  if (method >= std::size(kMethods) || !kMethods[method]) Unsupported();
  std::string out;
  out.append(kMethods[method]).append(" ").append(path).append(" HTTP/1.1\r\n");
  out.append("User-Agent: BHTav\r\n");
  out.append("Host: ").append(host).append("\r\n");
  const bool sends_body = content_type != 0 && !body.empty();
  if (sends_body) {
    if (content_type >= std::size(kContentTypes)) Unsupported();
    out.append("Content-Type: ").append(kContentTypes[content_type]).append("\r\n");
    out.append("Content-Length: ").append(std::to_string(body.size())).append("\r\n");
  } else {
    out.append("Content-Length: 0\r\n");
  }
  out.append("Accept-Charset: utf-8\r\n");
  out.append("Accept-Encoding: identity\r\n");
  out.append(keep_alive ? "Connection: keep-alive\r\n" : "Connection: close\r\n");
  for (const Header& h : headers) out.append(h.name).append(": ").append(h.value).append("\r\n");
  out.append("\r\n");
  if (sends_body) out.append(body);
  return out;
}

Response::Response(int status) : status(status), complete(status != 0) {
  http_parser_init(&parser_, HTTP_RESPONSE);
  parser_.data = this;
  settings_.on_header_field = &OnHeaderField;
  settings_.on_header_value = &OnHeaderValue;
  settings_.on_headers_complete = &OnHeadersComplete;
  settings_.on_body = &OnBody;
  settings_.on_message_complete = &OnMessageComplete;
}

Response::Response(int status, uint32_t content_type, std::string body) : Response(status) {
  this->content_type = content_type;
  this->body = std::move(body);
}

bool Response::Feed(const char* data, size_t length) {
  return http_parser_execute(&parser_, &settings_, data, length) == length;
}

int Response::OnHeaderField(http_parser* parser, const char* at, size_t length) {
  auto* self = static_cast<Response*>(parser->data);
  if (self->lastWasValue_) self->pending_header_name.clear();
  self->pending_header_name.append(at, length);
  self->lastWasValue_ = false;
  return 0;
}

int Response::OnHeaderValue(http_parser* parser, const char* at, size_t length) {
  auto* self = static_cast<Response*>(parser->data);
  if (self->lastWasValue_ && !self->headers.empty()) {
    self->headers.back().value.append(at, length);
  } else {
    self->headers.push_back({std::move(self->pending_header_name), std::string(at, length)});
    self->pending_header_name.clear();
  }
  self->lastWasValue_ = true;
  return 0;
}

// The status is the status line's number: reason phrases vary between servers and carry no meaning.
int Response::OnHeadersComplete(http_parser* parser) {
  static_cast<Response*>(parser->data)->status = static_cast<int>(parser->status_code);
  return 0;
}

int Response::OnBody(http_parser* parser, const char* at, size_t length) {
  static_cast<Response*>(parser->data)->body.append(at, length);
  return 0;
}

int Response::OnMessageComplete(http_parser* parser) {
  auto* self = static_cast<Response*>(parser->data);
  // An interim answer ("100 Continue") only says the real one follows on the same connection.
  if (parser->status_code / 100 == 1) {
    self->status = 0;
    self->headers.clear();
    self->body.clear();
    self->lastWasValue_ = false;
    return 0;
  }
  self->complete = true;
  return 0;
}

std::unique_ptr<Response> MakeNotFoundResponse() { return std::make_unique<Response>(404); }

void SetTimeoutScheduler(TimeoutScheduler scheduler) {
  std::lock_guard lock(g_scheduler_lock);
  g_scheduler = std::move(scheduler);
}

// Who may call the caller's functions, and when the connection may go. The first of the receive
// path and the time-out to claim `done` decides the outcome. The connection is freed when both
// holds are released: the sender's (SendRequest returning) and the outcome's (after the call), so
// neither the TCP thread nor the timer frees it under SendRequest.
struct Connection::Outcome {
  std::atomic<bool> done{false};
  std::atomic<int> holds{2};
  std::mutex lock;
  std::function<void()> cancel_timeout;
};

Connection::Connection(std::unique_ptr<Request> request, ResponseFunction on_response, FailureFunction on_failure)
    : request_(std::move(request)), response_(std::make_unique<Response>(0)), onResponse_(std::move(on_response)),
      onFailure_(std::move(on_failure)), door_(BoundHostDoor()), outcome_(std::make_shared<Outcome>()) {}

Connection::~Connection() {
  // First, while every member is alive: waits for a delivery in progress and ends all others.
  endpoint_.reset();
}

void Connection::Finish() {
  std::function<void()> cancel;
  {
    std::lock_guard lock(outcome_->lock);
    cancel = std::move(outcome_->cancel_timeout);
  }
  if (cancel) cancel();
  const HostDoorBinding binding(door_);
  if (response_->IsComplete()) {
    onResponse_(*request_, *response_);
  } else {
    onFailure_(*request_);
  }
  Release();
}

void Connection::Release() {
  if (outcome_->holds.fetch_sub(1, std::memory_order_acq_rel) == 1) delete this;
}

bool SendRequest(Connection* connection, const char* host, int port, std::chrono::milliseconds timeout) {
  // Before connecting: a request that cannot be written leaves nothing open behind the exception.
  const std::string text = connection->request_->Serialize();
  void* endpoint = tcp_connect_endpoint(host, port, &OnReceive, connection);
  if (!endpoint) return false;
  connection->endpoint_ = std::shared_ptr<void>(endpoint, [](void* e) { tcp_close_endpoint(e); });
  tcp_write_data(endpoint, text.data(), static_cast<int32_t>(text.size()), 0);
  if (timeout.count() > 0) {
    std::shared_ptr<Connection::Outcome> outcome = connection->outcome_;
    std::function<void()> cancel = ArmTimeout(timeout, [outcome, connection, endpoint] {
      if (outcome->done.exchange(true)) return;
      tcp_close_endpoint(endpoint);  // no delivery is running or will run: the connection is ours
      connection->Finish();
    });
    std::unique_lock lock(outcome->lock);
    if (!outcome->done.load()) {
      outcome->cancel_timeout = std::move(cancel);
    } else {
      lock.unlock();
      cancel();
    }
  }
  connection->Release();
  return true;
}

uint64_t OnReceive(void* user, const char* data, uint64_t length, uint32_t /*index*/) {
  auto* connection = static_cast<Connection*>(user);
  if (connection->outcome_->done.load()) return length;  // decided; the connection closes shortly
  if (length > 0) {
    connection->response_->Feed(data, length);
    if (!connection->response_->IsComplete()) return length;
  }
  if (connection->outcome_->done.exchange(true)) return length;
  connection->Finish();
  return length;
}

}  // namespace tav::HTTP
