#pragma once
// A small HTTP/1.1 client for local services, one TCP connection of the hub per request. The
// answer is parsed as it arrives on the hub's TCP thread; the caller hears the outcome once,
// through its response function (a whole response) or its failure function (the connection ended
// first, or the time-out passed), on the host door of the thread that made the request: those
// threads serve every instance of the process.
#include <http_parser.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace tav {
class HostDoor;
}

namespace tav::HTTP {

struct Header {
  std::string name;
  std::string value;
};

struct Request {
  // Method index: 0 DELETE, 1 GET, 3 POST, 4 PUT. Content type index: 0 none (no body is sent),
  // 1 octet-stream, 2 css, 3 html, 4 jpeg, 5 javascript, 6 json, 7 png, 8 plain text, 9 xml.
  uint32_t method = 1;
  std::string host;
  std::string path;
  std::vector<Header> headers;
  uint32_t content_type = 0;
  std::string body;
  bool keep_alive = true;

  Request() = default;
  Request(uint32_t method, const std::string& host, const std::string& path, uint32_t content_type, std::string body,
          bool keep_alive);
  // Throws std::runtime_error("No supported type") for a method or body content type we cannot name.
  std::string Serialize() const;
};

class Response {
 public:
  // Complete exactly when `status` is not 0 (a response built here rather than parsed).
  explicit Response(int status = 0);
  Response(int status, uint32_t content_type, std::string body);
  Response(const Response&) = delete;  // the parser points back at its response
  Response& operator=(const Response&) = delete;

  // True when the parser took every byte.
  bool Feed(const char* data, size_t length);
  bool IsComplete() const { return complete; }

  int status = 0;
  uint32_t content_type = 0;
  std::vector<Header> headers;
  std::string body;  // chunked bodies without their framing
  std::string pending_header_name;
  bool complete = false;

 private:
  static int OnHeaderField(http_parser* parser, const char* at, size_t length);
  static int OnHeaderValue(http_parser* parser, const char* at, size_t length);
  static int OnHeadersComplete(http_parser* parser);
  static int OnBody(http_parser* parser, const char* at, size_t length);
  static int OnMessageComplete(http_parser* parser);

  http_parser parser_{};
  http_parser_settings settings_{};
  bool lastWasValue_ = false;  // a name or value split between reads arrives in pieces
};

std::unique_ptr<Response> MakeNotFoundResponse();

using ResponseFunction = std::function<void(const Request&, const Response&)>;
using FailureFunction = std::function<void(const Request&)>;

// Arms `fire` to run once after `delay` on some thread of the scheduler; the result disarms it
// (harmless once it has run). The client's time-outs go through it.
using TimeoutScheduler =
    std::function<std::function<void()>(std::chrono::milliseconds delay, std::function<void()> fire)>;
// Replaces the built-in timer thread (tests drive time-outs by hand); an empty scheduler restores it.
void SetTimeoutScheduler(TimeoutScheduler scheduler);

// One request in flight. Made by the caller on the heap; once SendRequest has returned true it
// belongs to the receive path, which destroys it after calling one of the two functions.
class Connection {
 public:
  Connection(std::unique_ptr<Request> request, ResponseFunction on_response, FailureFunction on_failure);
  ~Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  const Request& request() const { return *request_; }
  const Response& response() const { return *response_; }

 private:
  friend bool SendRequest(Connection*, const char*, int, std::chrono::milliseconds);
  friend uint64_t OnReceive(void*, const char*, uint64_t, uint32_t);
  struct Outcome;
  void Finish();
  void Release();

  std::unique_ptr<Request> request_;
  std::unique_ptr<Response> response_;
  ResponseFunction onResponse_;
  FailureFunction onFailure_;
  HostDoor* const door_;  // bound to the calling thread at construction: the requester's
  std::shared_ptr<void> endpoint_;  // its release closes the hub endpoint
  std::shared_ptr<Outcome> outcome_;
};

// Connects (blocking), writes the request and returns true; false when no connection could be
// made (nothing is called then, and the caller keeps `connection`). A time-out of 0 means none;
// otherwise the failure function runs when no whole response has come within it.
// Throws "No supported type" before connecting when the request cannot be written.
bool SendRequest(Connection* connection, const char* host, int port,
                 std::chrono::milliseconds timeout = std::chrono::milliseconds(0));

// The hub's receive function for a connection (the user pointer).
uint64_t OnReceive(void* connection, const char* data, uint64_t length, uint32_t index);

}  // namespace tav::HTTP
