// The core's HTTP client against the stdlib stand-in, the host round trip face and the stoppable
// thread's wait, both on the manual clock.
#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "FeedServerStandIn.h"
#include "platform/clock/Clock.h"
#include "support/Command.h"
#include "tavcore/runtime/HostRequests.h"
#include "tavcore/runtime/JThread.h"
#include "tavcore/runtime/WebFetch.h"

namespace {

using feedtest::FeedServer;
using feedtest::JsonQuoted;

TEST(WebFetch, SendsHeadersCookiesBearerAndReadsTheAnswer) {
  FeedServer server(R"({"/a": {"status": 201, "reason": "Made Here", "headers": {"X-Thing": "v"}, "body": "hello"}})");
  tav::WebRequest request;
  request.url = server.Url("/a");
  request.headers = {{"Origin", "http://origin.test"}, {"Accept", "application/json"}};
  request.cookies = {{"one", "1"}, {"two", "2"}};
  request.bearer = "bearer-value";
  request.body = std::string("{\"x\":1}");
  const tav::WebResponse response = tav::WebFetch().Get(request);
  EXPECT_EQ(response.status, 201);
  EXPECT_EQ(response.reason, "Made Here");
  EXPECT_EQ(response.body, "hello");
  ASSERT_NE(response.Header("x-thing"), nullptr);
  EXPECT_EQ(*response.Header("x-thing"), "v");
  const std::string seen = server.Requests();
  EXPECT_NE(seen.find(R"("method": "POST")"), std::string::npos) << seen;
  EXPECT_NE(seen.find(R"("Cookie": "one=1; two=2")"), std::string::npos) << seen;
  EXPECT_NE(seen.find(R"("Authorization": "Bearer bearer-value")"), std::string::npos) << seen;
  EXPECT_NE(seen.find(R"("Origin": "http://origin.test")"), std::string::npos) << seen;
  EXPECT_NE(seen.find(R"("body": "{\"x\":1}")"), std::string::npos) << seen;
}

// Redirects: only to http or https, at most as many as allowed; a refused one is no answer.
TEST(WebFetch, RedirectRules) {
  FeedServer server("{}");
  server.SetRoutes(R"({"/to-file": {"redirect": "file:///etc/passwd"},
                       "/to-http": {"redirect": ")" + server.Url("/end") + R"("},
                       "/loop": {"redirect": "/loop"},
                       "/end": {"body": "arrived"}})");
  struct Case {
    const char* path;
    int redirects;
    long status;
    const char* body;
  };
  const Case cases[] = {{"/to-file", 5, 0, ""},     {"/to-http", 5, 200, "arrived"}, {"/to-http", 0, 302, ""},
                        {"/loop", 5, 0, ""}};
  for (const Case& c : cases) {
    tav::WebRequest request;
    request.url = server.Url(c.path);
    request.max_redirects = c.redirects;
    const tav::WebResponse response = tav::PerformWebRequest(request);
    EXPECT_EQ(response.status, c.status) << c.path;
    EXPECT_EQ(response.body, c.body) << c.path;
  }
  tav::WebRequest other;
  other.url = "file:///etc/hostname";
  EXPECT_EQ(tav::PerformWebRequest(other).status, 0);
  EXPECT_TRUE(tav::PerformWebRequest(other).body.empty());
}

TEST(WebFetch, BodiesAboveTheLimitAreRefused) {
  FeedServer server("{}");
  const std::string text(1000, 'x');
  server.SetRoutes(R"({"/big": {"body": )" + JsonQuoted(text) + "}}");
  for (size_t limit : {size_t(999), size_t(1000), size_t(0)}) {
    tav::WebRequest request;
    request.url = server.Url("/big");
    request.max_body = limit;
    const tav::WebResponse response = tav::PerformWebRequest(request);
    EXPECT_EQ(response.status, limit == 999 ? 0 : 200) << limit;
    EXPECT_EQ(response.body_too_large, limit == 999) << limit;
    EXPECT_EQ(response.body.size(), limit == 999 ? 0u : 1000u) << limit;
  }
}

TEST(WebFetch, ASilentServerEndsByTheTimeOut) {
  FeedServer server(R"({"*": {"hang": true}})");
  tav::WebRequest request;
  request.url = server.Url("/quiet");
  request.timeout_ms = 300;
  const tav::WebResponse response = tav::PerformWebRequest(request);
  EXPECT_EQ(response.status, 0);
  EXPECT_FALSE(response.error.empty());
}

TEST(WebFetch, ASelfSignedCertificateIsRefused) {
  tavtest::ScratchDir scratch;
  const std::string dir = scratch.path().string();
  tavtest::RunChecked("openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=127.0.0.1 "
                      "-addext subjectAltName=IP:127.0.0.1 -keyout " + dir + "/key.pem -out " + dir + "/cert.pem");
  FeedServer server(R"({"*": {"body": "secret"}})", dir + "/cert.pem", dir + "/key.pem");
  tav::WebRequest request;
  request.url = server.Url("/x", "https");
  request.timeout_ms = 5000;
  const tav::WebResponse refused = tav::PerformWebRequest(request);
  EXPECT_EQ(refused.status, 0);
  EXPECT_TRUE(refused.body.empty());
  // The same server, once trusted, answers: the refusal was the verification's.
  request.ca_file = dir + "/cert.pem";
  EXPECT_EQ(tav::PerformWebRequest(request).body, "secret");
}

TEST(WebFetch, HeaderValuesWithLineBreaksAreNotSent) {
  FeedServer server(R"({"*": {"body": "x"}})");
  tav::WebRequest request;
  request.url = server.Url("/x");
  request.bearer = "token\r\nX-Injected: 1";
  EXPECT_EQ(tav::PerformWebRequest(request).status, 0);
  request.bearer.clear();
  request.cookies = {{"a", "b\nc"}};
  EXPECT_EQ(tav::PerformWebRequest(request).status, 0);
  EXPECT_EQ(server.RequestCount(), 0u);
}

TEST(WebText, EscapingAndPercentEncoding) {
  EXPECT_EQ(tav::EscapeForLog("a\"b\\c\n\xC3\xA9"), "a\\x22b\\x5Cc\\x0A\\xC3\\xA9");
  EXPECT_EQ(tav::EscapeForLog(std::string(300, 'y')), std::string(200, 'y') + "...");
  EXPECT_EQ(tav::PercentEncode("1/../x"), "1%2F..%2Fx");
  EXPECT_EQ(tav::PercentEncode("12345"), "12345");
  EXPECT_EQ(tav::PercentEncode("a b&c=d~_-."), "a%20b%26c%3Dd~_-.");
}

// A host that answers at once, one that never answers (the wait ends on the manual clock), no host.
TEST(HostRequests, AnswersTimeOutsAndNoHost) {
  tavplatform::clock::ScopedManualClock clock;
  tav::SetHostRequestSender([](bh::data::SendDataResponse& request, tav::HostAnswerHandler handler) {
    request.set_message_id(7);
    bh::data::SendData answer;
    answer.set_message_id(7);
    answer.mutable_webfill_token_and_cookies()->set_token("t");
    handler(answer);
  });
  bh::data::SendDataResponse request;
  auto answer = tav::AskHost(request, 10000);
  ASSERT_TRUE(answer.has_value());
  EXPECT_EQ(answer->webfill_token_and_cookies().token(), "t");

  tav::HostAnswerHandler kept;
  tav::SetHostRequestSender([&](bh::data::SendDataResponse&, tav::HostAnswerHandler handler) { kept = handler; });
  auto waiting = std::async(std::launch::async, [&] {
    bh::data::SendDataResponse silent;
    return tav::AskHost(silent, 10000);
  });
  ASSERT_TRUE(clock->AwaitWaiters(1));
  clock->Advance(9'999'000'000);
  ASSERT_TRUE(clock->AwaitWaiters(1));  // still waiting a millisecond short of the limit
  clock->Advance(1'000'000);
  EXPECT_FALSE(waiting.get().has_value());
  kept(bh::data::SendData());  // a late answer lands nowhere

  tav::SetHostRequestSender(nullptr);
  EXPECT_FALSE(tav::AskHost(request, 10000).has_value());
}

TEST(StopToken, WaitForRunsOnTheEngineClock) {
  tavplatform::clock::ScopedManualClock clock;
  std::promise<bool> result;
  common::jthread thread([&](common::stop_token token) { result.set_value(token.wait_for(10)); });
  ASSERT_TRUE(clock->AwaitWaiters(1));
  clock->Advance(9'000'000'000);
  ASSERT_TRUE(clock->AwaitWaiters(1));
  clock->Advance(1'000'000'000);
  EXPECT_FALSE(result.get_future().get());  // the time ran out; no stop was asked
}

}  // namespace
