// The HTTP client against a server in Python that chooses every byte on the wire, over the hub's
// TCP endpoints (libBHIPCCore.so, as the core uses it).
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <optional>

#include "hub/BHIPCCore.h"
#include "tavcore/network/HttpClient.h"
#include "tavcore/runtime/HostDoor.h"

namespace {

using namespace std::chrono_literals;
using tav::HTTP::Connection;
using tav::HTTP::Request;
using tav::HTTP::Response;

// The Python server of one connection: its port, then the lines it prints.
class PythonServer {
 public:
  explicit PythonServer(const std::string& mode)
      : pipe_(popen(("/usr/bin/python3 " HTTP_SERVER_SCRIPT " " + mode).c_str(), "r")) {
    port_ = std::stoi(Line());
  }
  ~PythonServer() {
    if (pipe_) pclose(pipe_);
  }
  int port() const { return port_; }
  std::string Line() {
    char buf[8192];
    return fgets(buf, sizeof buf, pipe_) ? std::string(buf, strcspn(buf, "\n")) : std::string();
  }
  // The request bytes the server received (it prints them in hex).
  std::string Request() {
    std::string line = Line();
    std::string bytes;
    for (size_t i = 8; i + 1 < line.size(); i += 2) bytes += static_cast<char>(std::stoi(line.substr(i, 2), nullptr, 16));
    return bytes;
  }

 private:
  FILE* pipe_;
  int port_ = 0;
};

struct Outcome {
  std::mutex lock;
  std::condition_variable cv;
  int responses = 0, failures = 0;
  int status = -1;
  std::string body;
  std::vector<tav::HTTP::Header> headers;
  const tav::HostDoor* door = nullptr;  // the calling thread's, as the outcome was told

  Connection* Make(std::unique_ptr<Request> request) {
    return new Connection(
        std::move(request),
        [this](const Request&, const Response& r) {
          std::lock_guard guard(lock);
          ++responses;
          door = &tav::CallingThreadsDoor();
          status = r.status;
          body = r.body;
          headers = r.headers;
          cv.notify_all();
        },
        [this](const Request&) {
          std::lock_guard guard(lock);
          ++failures;
          door = &tav::CallingThreadsDoor();
          cv.notify_all();
        });
  }
  bool Wait() {
    std::unique_lock guard(lock);
    return cv.wait_for(guard, 10s, [&] { return responses + failures > 0; });
  }
};

std::unique_ptr<Request> Get(const std::string& path = "/status") {
  return std::make_unique<Request>(1, "127.0.0.1", path, 0, "", false);
}

class HttpClient : public ::testing::Test {
 protected:
  void SetUp() override { tcp_startup(); }
  void TearDown() override {
    tcp_shutdown();
    tav::HTTP::SetTimeoutScheduler(nullptr);
  }
};

// What the local services expect for a GET of /status without a body or keep-alive.
const std::string kGetStatus =
    "GET /status HTTP/1.1\r\nUser-Agent: BHTav\r\nHost: 127.0.0.1\r\nContent-Length: 0\r\n"
    "Accept-Charset: utf-8\r\nAccept-Encoding: identity\r\nConnection: close\r\n\r\n";

TEST(HttpRequest, SerializesAsTheLocalServicesExpect) {
  EXPECT_EQ(Request(1, "127.0.0.1", "/status", 0, "", false).Serialize(), kGetStatus);

  EXPECT_EQ(Request(3, "127.0.0.1", "/api/v1/start", 6, "{}", true).Serialize(),
            "POST /api/v1/start HTTP/1.1\r\nUser-Agent: BHTav\r\nHost: 127.0.0.1\r\n"
            "Content-Type: application/json\r\nContent-Length: 2\r\nAccept-Charset: utf-8\r\n"
            "Accept-Encoding: identity\r\nConnection: keep-alive\r\n\r\n{}");
  // A body without a content type is not sent.
  EXPECT_EQ(Request(3, "h", "/", 0, "dropped", false).Serialize().find("dropped"), std::string::npos);

  Request extra(0, "h", "/x", 0, "", false);
  extra.headers = {{"X-One", "1"}, {"X-Two", "2"}};
  EXPECT_NE(extra.Serialize().find("Connection: close\r\nX-One: 1\r\nX-Two: 2\r\n\r\n"), std::string::npos);

  EXPECT_NO_THROW(Request(1, "h", "/", 12, "", false).Serialize());
  for (Request bad : {Request(1, "h", "/", 12, "x", false), Request(2, "h", "/", 0, "", false),
                      Request(5, "h", "/", 0, "", false)}) {
    try {
      bad.Serialize();
      ADD_FAILURE() << "method " << bad.method << " content type " << bad.content_type;
    } catch (const std::exception& e) {
      EXPECT_STREQ(e.what(), "No supported type");
    }
  }
}

TEST(HttpResponse, StatusComesFromTheStatusLineNumber) {
  const std::pair<const char*, int> cases[] = {
      {"HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n", 200},
      {"HTTP/1.1 200 Success\r\nContent-Length: 0\r\n\r\n", 200},
      {"HTTP/1.1 301 Moved Permanently\r\nContent-Length: 0\r\n\r\n", 301},
      {"HTTP/1.1 302 Found\r\nContent-Length: 0\r\n\r\n", 302},
      {"HTTP/1.1 204 No Content\r\n\r\n", 204},
  };
  for (auto [text, status] : cases) {
    SCOPED_TRACE(text);
    Response r;
    EXPECT_TRUE(r.Feed(text, strlen(text)));
    EXPECT_TRUE(r.IsComplete());
    EXPECT_EQ(r.status, status);
  }
  // Names and values split between reads are joined.
  Response split;
  for (const char* piece : {"HTTP/1.1 200 OK\r\nSer", "ver: x\r\nX-A: ", "1\r\nContent-Length: 0\r\n\r\n"})
    split.Feed(piece, strlen(piece));
  ASSERT_EQ(split.headers.size(), 3u);
  EXPECT_EQ(split.headers[0].name, "Server");
  EXPECT_EQ(split.headers[0].value, "x");
  EXPECT_EQ(split.headers[1].name, "X-A");
  EXPECT_EQ(split.headers[1].value, "1");

  // Interim answers are passed over, alone in a read or with the real answer behind them.
  Response interim;
  const char* kContinue = "HTTP/1.1 100 Continue\r\n\r\n";
  EXPECT_TRUE(interim.Feed(kContinue, strlen(kContinue)));
  EXPECT_FALSE(interim.IsComplete());
  const char* kRest = "HTTP/1.1 102 Processing\r\nX-Step: 1\r\n\r\nHTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok";
  EXPECT_TRUE(interim.Feed(kRest, strlen(kRest)));
  EXPECT_TRUE(interim.IsComplete());
  EXPECT_EQ(interim.status, 200);
  ASSERT_EQ(interim.headers.size(), 1u);
  EXPECT_EQ(interim.headers[0].name, "Content-Length");
  EXPECT_EQ(interim.body, "ok");

  std::unique_ptr<Response> not_found = tav::HTTP::MakeNotFoundResponse();
  EXPECT_EQ(not_found->status, 404);
  EXPECT_TRUE(not_found->IsComplete());
  EXPECT_TRUE(not_found->headers.empty());
  EXPECT_TRUE(not_found->body.empty());
}

TEST_F(HttpClient, AnswersFromAPythonServer) {
  struct Case {
    const char* mode;
    int status;
    const char* body;
  };
  const Case cases[] = {
      {"length", 200, "abcde"},         // the body over three reads
      {"chunked", 201, "Wikipedia"},    // chunks joined
      {"no-content", 204, ""},          // complete at the end of its headers
      {"phrase", 200, "ok"},            // a reason phrase nobody listed
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    PythonServer server(c.mode);
    Outcome outcome;
    ASSERT_TRUE(tav::HTTP::SendRequest(outcome.Make(Get()), "127.0.0.1", server.port(), 5000ms));
    ASSERT_TRUE(outcome.Wait());
    EXPECT_EQ(outcome.responses, 1);
    EXPECT_EQ(outcome.failures, 0);
    EXPECT_EQ(outcome.status, c.status);
    EXPECT_EQ(outcome.body, c.body);
    EXPECT_EQ(server.Request(), kGetStatus);  // the bytes on the wire
    EXPECT_EQ(server.Line(), "client closed");  // the connection goes with the outcome
    if (std::string(c.mode) == "length") {
      ASSERT_EQ(outcome.headers.size(), 3u);
      EXPECT_EQ(outcome.headers[0].name, "Server");
      EXPECT_EQ(outcome.headers[1].name, "X-A");
      EXPECT_EQ(outcome.headers[1].value, "1");
    }
  }
}

TEST_F(HttpClient, AResponseEndedOnlyByTheServerClosingIsAFailure) {
  PythonServer server("close-delimited");
  Outcome outcome;
  ASSERT_TRUE(tav::HTTP::SendRequest(outcome.Make(Get()), "127.0.0.1", server.port()));
  ASSERT_TRUE(outcome.Wait());
  EXPECT_EQ(outcome.failures, 1);
  EXPECT_EQ(outcome.responses, 0);
}

TEST_F(HttpClient, ASilentServerTimesOut) {
  std::mutex lock;
  std::function<void()> fire;
  std::chrono::milliseconds armed{};
  tav::HTTP::SetTimeoutScheduler([&](std::chrono::milliseconds delay, std::function<void()> f) {
    std::lock_guard guard(lock);
    armed = delay;
    fire = std::move(f);
    return std::function<void()>([] {});
  });
  PythonServer server("silent");
  Outcome outcome;
  ASSERT_TRUE(tav::HTTP::SendRequest(outcome.Make(Get()), "127.0.0.1", server.port(), 5000ms));
  server.Request();  // it has the request and will never answer
  std::function<void()> expire;
  {
    std::lock_guard guard(lock);
    EXPECT_EQ(armed, 5000ms);
    expire = fire;
  }
  ASSERT_TRUE(expire);
  expire();
  EXPECT_EQ(outcome.failures, 1);
  EXPECT_EQ(outcome.responses, 0);
  EXPECT_EQ(server.Line(), "client closed");
}

TEST_F(HttpClient, BuiltInTimerEndsASilentRequest) {
  PythonServer server("silent");
  Outcome outcome;
  ASSERT_TRUE(tav::HTTP::SendRequest(outcome.Make(Get()), "127.0.0.1", server.port(), 20ms));
  ASSERT_TRUE(outcome.Wait());
  EXPECT_EQ(outcome.failures, 1);
}

TEST_F(HttpClient, NoConnectionLeavesTheRequestWithTheCaller) {
  // A port that was free a moment ago: nobody listens there.
  int probe = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(probe, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t len = sizeof a;
  getsockname(probe, reinterpret_cast<sockaddr*>(&a), &len);
  close(probe);

  Outcome outcome;
  Connection* connection = outcome.Make(Get());
  EXPECT_FALSE(tav::HTTP::SendRequest(connection, "127.0.0.1", ntohs(a.sin_port), 5000ms));
  EXPECT_EQ(outcome.failures + outcome.responses, 0);
  delete connection;
}

// The hub's TCP thread and the time-out thread serve every instance of the process: each outcome is
// told on the door of the thread that made its request, not on the door of the instance made last.
TEST_F(HttpClient, EachOutcomeReachesTheDoorOfItsRequester) {
  tav::HostDoor earlier, newer;
  tav::SetCurrentHostDoor(&newer);
  struct Case {
    const char* mode;
    std::chrono::milliseconds timeout;
    tav::HostDoor* requester;  // bound to the requesting thread (null: none)
    const tav::HostDoor* told;
    int responses;
  };
  const Case cases[] = {
      {"length", 5000ms, &earlier, &earlier, 1},         // an answer, on the TCP thread
      {"close-delimited", 0ms, &earlier, &earlier, 0},   // the server's close, on the TCP thread
      {"silent", 20ms, &earlier, &earlier, 0},           // the time-out, on the timer's thread
      {"length", 5000ms, &newer, &newer, 1},             // the next instance's request: its own
      {"length", 5000ms, nullptr, &newer, 1},            // a requester bound to none: the current door
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.mode) + (c.requester == &earlier ? " for the earlier instance" : ""));
    PythonServer server(c.mode);
    Outcome outcome;
    {
      const tav::HostDoorBinding binding(c.requester);
      ASSERT_TRUE(tav::HTTP::SendRequest(outcome.Make(Get()), "127.0.0.1", server.port(), c.timeout));
    }
    ASSERT_TRUE(outcome.Wait());
    while (!server.Line().empty()) {
    }  // to the server's end: it has seen the connection go
    std::lock_guard guard(outcome.lock);
    EXPECT_EQ(outcome.responses, c.responses);
    EXPECT_EQ(outcome.responses + outcome.failures, 1);
    EXPECT_EQ(outcome.door, c.told);
  }
  tav::SetCurrentHostDoor(nullptr);
}

}  // namespace
