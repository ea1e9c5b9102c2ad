// A web-filled element drawn by the 2D renderer asks the host for the page's cookies while it is
// made: it takes the host's answer, and waits at most 10 s for a host that never answers.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <string>

#include "platform/clock/Clock.h"
#include "slide.pb.h"
#include "tavcore/rendering/SkiaElement.h"
#include "tavcore/runtime/HostRequests.h"

namespace {

using rendering::elements::SkiaElement;

bh::data::Slide_Element WebFilled(bool web) {
  bh::data::Slide_Element element;
  auto* graphics = element.mutable_element();
  graphics->mutable_uuid()->set_string("6c1d2e3f-4a5b-4c6d-8e7f-00000000c001");
  graphics->set_opacity(1.0);
  graphics->mutable_bounds()->mutable_size()->set_width(640);
  graphics->mutable_bounds()->mutable_size()->set_height(360);
  graphics->mutable_fill()->set_enable(true);
  auto* media = graphics->mutable_fill()->mutable_media();
  media->mutable_url()->set_absolute_string("https://example.org/board");
  if (web) {
    media->mutable_web_content();
  } else {
    media->mutable_image();
  }
  return element;
}

struct HostAnswers {
  std::string asked;  // the link of the last request
  int requests = 0;
};

TEST(WebFillCookies, TheHostsCookiesAreTakenAndASilentHostIsWaitedForTenSecondsAtMost) {
  tavplatform::clock::ScopedManualClock clock;
  HostAnswers host;

  // A host that answers at once: its cookie goes to the renderer's content.
  tav::SetHostRequestSender([&](bh::data::SendDataResponse& request, tav::HostAnswerHandler handler) {
    ++host.requests;
    host.asked = request.request_webfill_token_and_cookies().link();
    bh::data::SendData answer;
    auto* cookie = answer.mutable_webfill_token_and_cookies()->add_cookies();
    cookie->set_name("session");
    cookie->set_value("abc");
    handler(answer);
  });
  {
    SkiaElement element(WebFilled(true), nullptr, nullptr);
    const bh::data::SlideElement content = element.Content();
    ASSERT_EQ(content.cookies_size(), 1);
    EXPECT_EQ(content.cookies(0).name(), "session");
    EXPECT_EQ(host.asked, "https://example.org/board");
    SkiaElement picture(WebFilled(false), nullptr, nullptr);
    EXPECT_EQ(host.requests, 1) << "only a web fill asks";
  }

  // A host that never answers: the element is made once 10 s have passed on the engine's clock.
  tav::HostAnswerHandler kept;
  tav::SetHostRequestSender([&](bh::data::SendDataResponse&, tav::HostAnswerHandler handler) { kept = handler; });
  auto made = std::async(std::launch::async, [] {
    auto element = std::make_unique<SkiaElement>(WebFilled(true), nullptr, nullptr);
    return element->Content().cookies_size();
  });
  ASSERT_TRUE(clock->AwaitWaiters(1));
  clock->Advance(9'999'000'000);
  ASSERT_TRUE(clock->AwaitWaiters(1)) << "still waiting a millisecond short of the limit";
  clock->Advance(1'000'000);
  // A hang guard only: the wait has ended on the manual clock.
  ASSERT_EQ(made.wait_for(std::chrono::seconds(20)), std::future_status::ready);
  EXPECT_EQ(made.get(), 0);
  if (kept) kept(bh::data::SendData());  // a late answer lands nowhere
  tav::SetHostRequestSender(nullptr);
}

}  // namespace
