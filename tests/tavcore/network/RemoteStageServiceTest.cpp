// The remote stage service as stage clients see it through the stage handler's callables: the exact
// bytes of its replies and pushes, who gets them, and the pictures it serves from its cache.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "stage.pb.h"
#include "tavcore/network/RemoteStageService.h"
#include "tavcore/runtime/Uuid.h"
#include "tavcore/support/RecordingStageClients.h"

namespace {

using namespace tav;

constexpr const char* kNil = "00000000-0000-0000-0000-000000000000";
constexpr const char* kLayout = "5a5a5a5a-0000-4000-8000-000000000001";
constexpr const char* kTimerA = "7a7a7a7a-0000-4000-8000-00000000000a";
constexpr const char* kTimerB = "7a7a7a7a-0000-4000-8000-00000000000b";
constexpr const char* kCurrent = "c0c0c0c0-0000-4000-8000-000000000001";
constexpr const char* kNext = "c0c0c0c0-0000-4000-8000-000000000002";

TavUUID Id(const char* text) {
  TavUUID id{};
  EXPECT_TRUE(uuid::FromCString(text, &id)) << text;
  return id;
}

std::string Entry(const char* code, const std::string& uid, const std::string& text) {
  return std::string(R"({"acn":")") + code + R"(","uid":")" + uid + R"(","txt":")" + text + "\"}";
}

// ---------------------------------------------------------------------------------------- Handshake

struct HandshakeCase {
  std::string name;
  const char* password;  // null: never set
  int32_t minor;
  std::string request;
  std::string reply;
  bool authenticated;
};

class StageHandshake : public ::testing::TestWithParam<HandshakeCase> {};

TEST_P(StageHandshake, RepliesAndLetsInOnlyWithTheLevelAndPassword) {
  const HandshakeCase& row = GetParam();
  test::StageServiceOnRecorder stage;
  if (row.password != nullptr) stage.service->SetPassword(row.password);
  const int32_t version[4] = {row.minor, 3, 4, 5};
  stage.service->SetApplicationVersion(version);
  stage.clients->Connect(1);
  EXPECT_EQ(stage.clients->Request(1, row.request), row.reply);
  EXPECT_EQ(stage.clients->Request(1, R"({"acn":"saa"})") == R"({"acn":"saa","asgns":[]})", row.authenticated);
}

const std::string kAccepted = R"({"acn":"ath","ath":true,"majorVersion":7,"minorVersion":12,"err":""})";
const std::string kInvalid =
    R"({"acn":"ath","ath":false,"majorVersion":7,"minorVersion":12,"err":"Invalid Request Received"})";
const std::string kOutOfDate =
    R"({"acn":"ath","ath":false,"majorVersion":7,"minorVersion":12,"err":"Your Stage Display application is out of date"})";
const std::string kIncorrect =
    R"({"acn":"ath","ath":false,"majorVersion":7,"minorVersion":12,"err":"Your Password is incorrect"})";

INSTANTIATE_TEST_SUITE_P(
    Rows, StageHandshake,
    ::testing::Values(
        HandshakeCase{"Accepted", "pw", 12, R"({"acn":"ath","ptl":610,"pwd":"pw"})", kAccepted, true},
        HandshakeCase{"MembersInAnyOrder", "pw", 12, R"({"pwd":"pw","x":[1],"ptl":610,"acn":"ath"})", kAccepted, true},
        HandshakeCase{"ByteOrderMark", "pw", 12, "\xEF\xBB\xBF{\"acn\":\"ath\",\"ptl\":610,\"pwd\":\"pw\"}", kAccepted,
                      true},
        HandshakeCase{"NegativeVersion", "pw", -3, R"({"acn":"ath","ptl":610,"pwd":"pw"})",
                      R"({"acn":"ath","ath":true,"majorVersion":7,"minorVersion":-3,"err":""})", true},
        HandshakeCase{"OldLevelWrongPassword", "pw", 12, R"({"acn":"ath","ptl":600,"pwd":"no"})", kOutOfDate, false},
        HandshakeCase{"OldLevelRightPassword", "pw", 12, R"({"acn":"ath","ptl":600,"pwd":"pw"})", kOutOfDate, false},
        HandshakeCase{"LevelBeyond32Bits", "pw", 12, R"({"acn":"ath","ptl":4294967906,"pwd":"pw"})", kOutOfDate, false},
        HandshakeCase{"LevelNotAnInteger", "pw", 12, R"({"acn":"ath","ptl":610.0,"pwd":"pw"})", kInvalid, false},
        HandshakeCase{"LevelAsText", "pw", 12, R"({"acn":"ath","ptl":"610","pwd":"pw"})", kInvalid, false},
        HandshakeCase{"NoLevel", "pw", 12, R"({"acn":"ath","pwd":"pw"})", kInvalid, false},
        HandshakeCase{"NoPassword", "pw", 12, R"({"acn":"ath","ptl":610})", kInvalid, false},
        HandshakeCase{"PasswordNotText", "pw", 12, R"({"acn":"ath","ptl":610,"pwd":1})", kInvalid, false},
        HandshakeCase{"WrongPassword", "pw", 12, R"({"acn":"ath","ptl":610,"pwd":"px"})", kIncorrect, false},
        HandshakeCase{"PasswordShorter", "pw", 12, R"({"acn":"ath","ptl":610,"pwd":"p"})", kIncorrect, false},
        HandshakeCase{"PasswordLonger", "pw", 12, R"({"acn":"ath","ptl":610,"pwd":"pww"})", kIncorrect, false},
        HandshakeCase{"PasswordCase", "pw", 12, R"({"acn":"ath","ptl":610,"pwd":"PW"})", kIncorrect, false},
        HandshakeCase{"UpToTheFirstZero", "pw", 12, R"({"acn":"ath","ptl":610,"pwd":"pw\u0000x"})", kAccepted, true},
        HandshakeCase{"EmptyMatchesUnset", nullptr, 12, R"({"acn":"ath","ptl":610,"pwd":""})", kAccepted, true},
        HandshakeCase{"EmptyDoesNotMatchSet", "pw", 12, R"({"acn":"ath","ptl":610,"pwd":""})", kIncorrect, false},
        HandshakeCase{"NonAsciiPassword", "\xC3\xA9t\xC3\xA9", 12, "{\"acn\":\"ath\",\"ptl\":610,\"pwd\":\"\xC3\xA9t\xC3\xA9\"}",
                      kAccepted, true}),
    [](const auto& info) { return info.param.name; });

TEST(StageService, AFailedHandshakeLeavesAnAuthenticatedClientIn) {
  test::StageServiceOnRecorder stage;
  stage.service->SetPassword("pw");
  stage.clients->LetIn(1, "pw");
  EXPECT_EQ(stage.clients->Request(1, R"({"acn":"ath","ptl":610,"pwd":"no"})"),
            R"({"acn":"ath","ath":false,"majorVersion":7,"minorVersion":0,"err":"Your Password is incorrect"})");
  EXPECT_EQ(stage.clients->Request(1, R"({"acn":"saa"})"), R"({"acn":"saa","asgns":[]})");
  // A handshake from a client the handler never reported lets it in all the same.
  EXPECT_NE(stage.clients->Request(9, R"({"acn":"ath","ptl":610,"pwd":"pw"})").find("true"), std::string::npos);
  EXPECT_EQ(stage.clients->Request(9, R"({"acn":"saa"})"), R"({"acn":"saa","asgns":[]})");
}

// ----------------------------------------------------------------------------------- Bad requests

TEST(StageService, BadRequestsGetNoReply) {
  test::StageServiceOnRecorder stage;
  stage.service->SetPassword("pw");
  stage.clients->LetIn(1, "pw");
  std::string oversized = R"({"acn":"saa"})";
  oversized.resize(RemoteStageService::kRequestLimit + 1, ' ');
  std::string atTheLimit = R"({"acn":"saa"})";
  atTheLimit.resize(RemoteStageService::kRequestLimit, ' ');
  const std::vector<std::pair<std::string, std::string>> rows = {
      {"garbage", "\x01\xff garbage"},
      {"empty", ""},
      {"unfinished", R"({"acn":"saa")"},
      {"root not an object", R"([{"acn":"saa"}])"},
      {"no action", R"({"uid":"x"})"},
      {"action not text", R"({"acn":5})"},
      {"unknown action", R"({"acn":"zzz"})"},
      {"action with a zero inside", std::string("{\"acn\":\"saa\\u0000\"}")},
      {"100,000 nested arrays", R"({"acn":"saa","x":)" + std::string(100000, '[') + std::string(100000, ']') + "}"},
      {"over the size limit", oversized},
  };
  for (const auto& [what, request] : rows) EXPECT_EQ(stage.clients->Request(1, request), "") << what;
  EXPECT_EQ(stage.clients->Request(1, atTheLimit), R"({"acn":"saa","asgns":[]})") << "at the limit";
  EXPECT_EQ(stage.clients->Request(2, R"({"acn":"saa"})"), "") << "never authenticated";
  EXPECT_TRUE(stage.clients->Sent().empty());
}

// ------------------------------------------------------------------------------------ Field values

bh::data::Stage_Document TimerLayouts() {
  bh::data::Stage_Document document;
  auto* layout = document.add_layouts();
  layout->mutable_uuid()->set_string(kLayout);
  auto* slide = layout->mutable_slide();
  slide->mutable_size()->set_width(100);
  slide->mutable_size()->set_height(100);
  const auto add = [&](auto&& link) {
    auto* element = slide->add_elements();
    element->mutable_element()->set_name("e");
    link(*element->add_data_links());
  };
  add([](auto& l) { l.mutable_slide_text(); });
  add([](auto& l) { l.mutable_timer_text()->mutable_timer_uuid()->set_string(kTimerA); });
  add([](auto& l) { l.mutable_timer_text()->mutable_timer_uuid()->set_string(kTimerB); });
  add([](auto& l) { l.mutable_stage_message(); });
  add([](auto& l) { l.mutable_slide_text(); });
  add([](auto& l) { l.mutable_video_countdown(); });
  return document;
}

TEST(StageService, FieldValuesListTheFirstFrameOfEachTypeInFrameOrder) {
  test::StageServiceOnRecorder stage;
  stage.clients->LetIn(1, "");
  stage.service->SetStageLayouts(TimerLayouts());
  stage.service->UpdateTimer(Id(kTimerB), 5, 0);
  stage.service->UpdateTimer(Id(kTimerA), 3661, 2);
  stage.service->SetStageMessage("Hi \"all\"");
  stage.service->SetSlides(Id(kCurrent), "Now", "", "", Id(kNext), "", "", "");
  const std::string expected = R"({"acn":"fv","ary":[)" + Entry("cs", kCurrent, "Now") + "," +
                               Entry("tmr", kTimerA, "01:01:01") + "," + Entry("msg", kNil, R"(Hi \"all\")") +
                               "," + Entry("vid", kNil, "--:--:--") + "]}";
  EXPECT_EQ(stage.clients->Request(1, std::string(R"({"acn":"fv","uid":")") + kLayout + "\"}"), expected);
  EXPECT_EQ(stage.clients->Request(1, R"({"acn":"fv","uid":"5A5A5A5A-0000-4000-8000-000000000001"})"), expected)
      << "any letter case";
  EXPECT_EQ(stage.clients->Request(1, R"({"acn":"fv"})"), "null");
  EXPECT_EQ(stage.clients->Request(1, R"({"acn":"fv","uid":"not a uuid"})"), "null");
  EXPECT_EQ(stage.clients->Request(1, R"({"acn":"fv","uid":7})"), "null");
  EXPECT_EQ(stage.clients->Request(1, std::string(R"({"acn":"fv","uid":")") + kNext + "\"}"),
            R"({"acn":"fv","ary":[]})");
}

TEST(StageService, ATimerNeverUpdatedListsAnEmptyText) {
  test::StageServiceOnRecorder stage;
  stage.clients->LetIn(1, "");
  stage.service->SetStageLayouts(TimerLayouts());
  EXPECT_NE(stage.clients->Request(1, std::string(R"({"acn":"fv","uid":")") + kLayout + "\"}")
                .find(Entry("tmr", kTimerA, "")),
            std::string::npos);
}

// ---------------------------------------------------------------------------------------- Pushes

// A push whose targets were taken in one run of the helper is not written in the next: there the
// same client number may stand for a new client that has not been let in yet.
TEST(StageService, APushTakenBeforeARestartIsNotSentAfterIt) {
  test::StageServiceOnRecorder stage;
  stage.service->SetPassword("pw");
  stage.clients->LetIn(21, "pw");
  stage.clients->Clear();
  bool restarted = false;
  stage.service->SetBeforePushSendHook([&] {
    if (restarted) return;
    restarted = true;
    // The helper went and came back while this push held its targets.
    stage.clients->Disconnect(kAllClients);
    stage.service->Stop();
    stage.service->Start();
    stage.clients->Connect(21);
  });
  stage.service->SetSystemTime(1766000001);
  EXPECT_TRUE(restarted);
  EXPECT_TRUE(stage.clients->Sent().empty());
  // The new client hears the clock once it has been let in, and the first thing it gets is the answer.
  EXPECT_EQ(stage.clients->Request(21, R"({"acn":"ath","ptl":610,"pwd":"pw"})").find(R"({"acn":"ath","ath":true)"), 0u);
  stage.service->SetSystemTime(1766000002);
  EXPECT_EQ(stage.clients->SentTo(21), std::vector<std::string>{Entry("sys", kNil, "1766000002")});
}

TEST(StageService, PushesGoToAuthenticatedClientsWhileRunning) {
  test::StageServiceOnRecorder stage;
  stage.service->SetPassword("pw");
  stage.clients->LetIn(1, "pw");
  stage.clients->LetIn(2, "pw");
  stage.clients->Connect(3);  // never authenticated
  stage.clients->LetIn(4, "no");
  stage.service->SetStageMessage("a");
  stage.service->SetStageMessage("a");
  auto sent = stage.clients->Sent();
  std::sort(sent.begin(), sent.end());
  EXPECT_EQ(sent, (std::vector<std::pair<uint64_t, std::string>>{{1, Entry("msg", kNil, "a")},
                                                                 {2, Entry("msg", kNil, "a")}}))
      << "one push for the same text twice";
  stage.clients->Clear();

  stage.clients->Disconnect(2);
  stage.service->SetSystemTime(1766000000);
  stage.service->SetSystemTime(1766000000);
  EXPECT_EQ(stage.clients->SentTo(1), std::vector<std::string>(2, Entry("sys", kNil, "1766000000")))
      << "the clock is pushed every time";
  EXPECT_TRUE(stage.clients->SentTo(2).empty());
  EXPECT_TRUE(stage.service->HasClients());

  // Stop forgets every client; values stay; after Start every client must authenticate again.
  stage.clients->Clear();
  stage.service->Stop();
  EXPECT_FALSE(stage.service->HasClients());
  stage.service->SetStageMessage("b");
  stage.service->Start();
  stage.service->SetStageMessage("c");
  EXPECT_TRUE(stage.clients->Sent().empty());
  EXPECT_EQ(stage.clients->Request(1, R"({"acn":"saa"})"), "");
  stage.clients->LetIn(1, "pw");
  stage.service->ClearVideoCountdown();
  stage.service->SetStageMessage("c");
  EXPECT_TRUE(stage.clients->Sent().empty()) << "the message kept its text through the stop";

  // The all-ones identifier of a helper exit removes every client.
  stage.clients->LetIn(5, "pw");
  stage.clients->Disconnect(kAllClients);
  EXPECT_FALSE(stage.service->HasClients());
  stage.service->SetStageMessage("d");
  EXPECT_TRUE(stage.clients->Sent().empty());
}

TEST(StageService, CountdownsAndTimersPushOnlyAChangedText) {
  test::StageServiceOnRecorder stage;
  stage.clients->LetIn(1, "");
  stage.service->ClearVideoCountdown();
  stage.service->SetVideoCountdown(59.9);
  stage.service->SetVideoCountdown(59.2);
  stage.service->SetVideoCountdown(std::nan(""));
  stage.service->SetVideoCountdown(0.5);
  stage.service->ClearVideoCountdown();
  stage.service->ClearVideoCountdown();
  const TavUUID timer = Id(kTimerA);
  stage.service->UpdateTimer(timer, 0.2, 0);  // never seen: its stored text starts empty
  stage.service->UpdateTimer(timer, 0.9, 0);
  stage.service->UpdateTimer(timer, 0.9, 2);  // a new mode alone
  stage.service->UpdateTimer(timer, -1.5, 2);
  EXPECT_EQ(stage.clients->SentTo(1),
            (std::vector<std::string>{
                Entry("vid", kNil, "00:00:59"), Entry("vid", kNil, "00:00:00"), Entry("vid", kNil, "--:--:--"),
                std::string(R"({"acn":"tmr","uid":")") + kTimerA + R"(","txt":"00:00:00","timerMode":0})",
                std::string(R"({"acn":"tmr","uid":")") + kTimerA + R"(","txt":"-00:00:01","timerMode":2})"}));
}

TEST(StageService, SlidesClearsAndChordChartsPushTheirFields) {
  test::StageServiceOnRecorder stage;
  stage.clients->LetIn(1, "");
  stage.service->SetSlides(Id(kCurrent), "Amazing \xC3\xA9", "notes", "{\\rtf1 a}", Id(kNext), "Grace", "n2",
                           "{\\rtf1 b}");
  stage.service->ClearCurrentSlide();
  stage.service->ClearSlides();
  stage.service->ChordChartChanged();
  stage.service->ChordChartChanged();
  const auto sent = stage.clients->SentTo(1);
  ASSERT_EQ(sent.size(), 5u);
  EXPECT_EQ(sent[0], R"({"acn":"fv","ary":[)" + Entry("cs", kCurrent, "Amazing \xC3\xA9") + "," +
                         Entry("csn", kNil, "notes") + "," + Entry("ns", kNext, "Grace") + "," +
                         Entry("nsn", kNil, "n2") + "," + Entry("currentRTFNotes", kNil, R"({\\rtf1 a})") + "," +
                         Entry("nextRTFNotes", kNil, R"({\\rtf1 b})") + "]}");
  EXPECT_EQ(sent[1], R"({"acn":"fv","ary":[)" + Entry("cs", kNil, "") + "," + Entry("csn", kNil, "") + "," +
                         Entry("currentRTFNotes", kNil, "") + "]}");
  EXPECT_EQ(sent[2], R"({"acn":"fv","ary":[)" + Entry("cs", kNil, "") + "," + Entry("csn", kNil, "") + "," +
                         Entry("ns", kNil, "") + "," + Entry("nsn", kNil, "") + "," +
                         Entry("currentRTFNotes", kNil, "") + "," + Entry("nextRTFNotes", kNil, "") + "]}");
  const std::string chart = R"({"acn":"cc","uid":")";
  ASSERT_EQ(sent[3].substr(0, chart.size()), chart);
  ASSERT_EQ(sent[3].size(), chart.size() + 36 + std::string(R"(","txt":""})").size());
  EXPECT_NE(sent[3].substr(chart.size(), 36), kNil);
  EXPECT_NE(sent[3], sent[4]) << "each change a new identity";
}

TEST(StageService, AssignmentsAreServedInTheOrderLastSet) {
  test::StageServiceOnRecorder stage;
  stage.clients->LetIn(1, "");
  stage.service->SetScreenAssignments({{Id(kLayout), "Lyrics", Id(kCurrent), "Stage 1"}, {{}, "", Id(kNext), "S2"}});
  const std::string expected = std::string(R"({"acn":"saa","asgns":[{"scnnme":"Stage 1","scnuid":")") + kCurrent +
                               R"(","lytnme":"Lyrics","lytuid":")" + kLayout + R"("},{"scnnme":"S2","scnuid":")" +
                               kNext + R"(","lytnme":"","lytuid":")" + kNil + "\"}]}";
  EXPECT_EQ(stage.clients->SentTo(1), std::vector<std::string>{expected});
  EXPECT_EQ(stage.clients->Request(1, R"({"acn":"saa"})"), expected);
}

// ----------------------------------------------------------------------------------- Time texts

struct TimeTextCase {
  double seconds;
  const char* text;
};

TEST(StageService, TimeTexts) {
  const TimeTextCase rows[] = {{-5.5, "-00:00:05"},
                               {100000, "27:46:40"},
                               {59.9, "00:00:59"},
                               {60, "00:01:00"},
                               {3599.999, "00:59:59"},
                               {3600, "01:00:00"},
                               {360000, "100:00:00"},
                               {0, "00:00:00"},
                               {-0.0, "00:00:00"},
                               {-0.5, "-00:00:00"},
                               {std::nan(""), "00:00:00"},
                               {std::numeric_limits<double>::infinity(), "00:00:00"},
                               {-std::numeric_limits<double>::infinity(), "00:00:00"}};
  for (const TimeTextCase& row : rows) EXPECT_EQ(RemoteStageService::FormatTimeText(row.seconds), row.text) << row.seconds;
  // Hours beyond 64 bits stop at a bound rather than wrapping.
  EXPECT_EQ(RemoteStageService::FormatTimeText(-1e300).substr(0, 21), "-9000000000000000000:");
}

// -------------------------------------------------------------------------------------- Pictures

struct HostPictures {
  int asked = 0;
  std::vector<int32_t> kinds;
  std::vector<std::string> answers;  // one per request in turn; past the end: nothing

  RemoteStageService::ImageRequestFunction Function() {
    return [this](TavImageRequest* request) {
      kinds.push_back(request->kind);
      const std::string answer = asked < static_cast<int>(answers.size()) ? answers[static_cast<size_t>(asked)] : "";
      ++asked;
      if (answer.empty()) return;
      request->data = std::malloc(answer.size());
      std::memcpy(request->data, answer.data(), answer.size());
      request->length = static_cast<uint32_t>(answer.size());
    };
  }
};

std::string PictureRequest(const char* id) { return std::string(R"({"id":")") + id + "\"}"; }

std::string UidOf(const std::string& message) { return message.substr(message.find(R"("uid":")") + 7, 36); }

TEST(StageService, PicturesComeFromTheHostOnceAndThenFromTheCache) {
  test::StageServiceOnRecorder stage;
  HostPictures host;
  host.answers = {"PNG-current", "PNG-next"};
  stage.service->SetImageRequestFunction(host.Function());
  stage.service->SetSlides(Id(kCurrent), "", "", "", Id(kNext), "", "", "");
  EXPECT_EQ(stage.service->GetImage(PictureRequest(kCurrent)), "PNG-current");
  EXPECT_EQ(stage.service->GetImage(PictureRequest("C0C0C0C0-0000-4000-8000-000000000002")), "PNG-next");
  EXPECT_EQ(stage.service->GetImage(PictureRequest(kCurrent)), "PNG-current");
  stage.service->ClearSlides();
  EXPECT_EQ(stage.service->GetImage(PictureRequest(kCurrent)), "PNG-current") << "kept through a clear";
  EXPECT_EQ(host.kinds, (std::vector<int32_t>{0, 1}));
  for (const std::string& bad : {std::string("{"), std::string("[]"), std::string(R"({"id":5})"),
                                 std::string(R"({"id":"c0c0c0c0"})"), PictureRequest(kNil), PictureRequest(kLayout)})
    EXPECT_EQ(stage.service->GetImage(bad), "") << bad;
  EXPECT_EQ(host.asked, 2) << "the nil UUID and unknown pictures never reach the host";

  // A new slide drops the old pictures.
  stage.service->SetSlides(Id(kNext), "", "", "", Id(kLayout), "", "", "");
  EXPECT_EQ(stage.service->GetImage(PictureRequest(kCurrent)), "");
  EXPECT_EQ(host.asked, 2);
}

TEST(StageService, APictureTheHostDoesNotGiveIsAskedForAgain) {
  test::StageServiceOnRecorder stage;
  HostPictures host;
  host.answers = {"", "", "PNG"};
  stage.service->SetSlides(Id(kCurrent), "", "", "", Id(kNext), "", "", "");
  EXPECT_EQ(stage.service->GetImage(PictureRequest(kCurrent)), "") << "no callback";
  stage.service->SetImageRequestFunction(host.Function());
  EXPECT_EQ(stage.service->GetImage(PictureRequest(kCurrent)), "");
  EXPECT_EQ(stage.service->GetImage(PictureRequest(kCurrent)), "");
  EXPECT_EQ(stage.service->GetImage(PictureRequest(kCurrent)), "PNG");
  EXPECT_EQ(stage.service->GetImage(PictureRequest(kCurrent)), "PNG");
  EXPECT_EQ(host.asked, 3);
}

TEST(StageService, ASlideBothCurrentAndNextAsksForTheNextPictureWhenTheCurrentGivesNothing) {
  test::StageServiceOnRecorder stage;
  HostPictures host;
  host.answers = {"", "PNG-next"};
  stage.service->SetImageRequestFunction(host.Function());
  stage.service->SetSlides(Id(kCurrent), "", "", "", Id(kCurrent), "", "", "");
  EXPECT_EQ(stage.service->GetImage(PictureRequest(kCurrent)), "PNG-next");
  EXPECT_EQ(host.kinds, (std::vector<int32_t>{0, 1}));
}

TEST(StageService, TheChordChartPictureFollowsTheChartIdentity) {
  test::StageServiceOnRecorder stage;
  stage.clients->LetIn(1, "");
  HostPictures host;
  host.answers = {"PDF-1", "PDF-2"};
  stage.service->SetImageRequestFunction(host.Function());
  stage.service->ChordChartChanged();
  const std::string first = UidOf(stage.clients->SentTo(1).at(0));
  EXPECT_EQ(stage.service->GetImage(PictureRequest(first.c_str())), "PDF-1");
  stage.service->ChordChartChanged();
  const std::string second = UidOf(stage.clients->SentTo(1).at(1));
  EXPECT_EQ(stage.service->GetImage(PictureRequest(first.c_str())), "");
  EXPECT_EQ(stage.service->GetImage(PictureRequest(second.c_str())), "PDF-2");
  EXPECT_EQ(host.kinds, (std::vector<int32_t>{2, 2}));
}

// ----------------------------------------------------------------------------------- Concurrency

// Sixteen clients ask while another thread pushes, as the hub's and the trigger loop's threads do
// (the thread sanitizer build watches this one).
TEST(StageService, ClientsAskWhileTheLoopPushes) {
  test::StageServiceOnRecorder stage;
  HostPictures host;
  host.answers = std::vector<std::string>(1000, "PNG");
  std::mutex hostMutex;
  stage.service->SetImageRequestFunction([&, ask = host.Function()](TavImageRequest* request) {
    std::lock_guard lock(hostMutex);
    ask(request);
  });
  stage.service->SetStageLayouts(TimerLayouts());
  std::atomic<int> answered{0};
  std::vector<std::thread> clients;
  for (uint64_t client = 1; client <= 16; ++client)
    clients.emplace_back([&, client] {
      stage.clients->LetIn(client, "");
      for (int i = 0; i < 200; ++i) {
        const char* requests[] = {R"({"acn":"asl"})", R"({"acn":"saa"})",
                                  R"({"acn":"fv","uid":"5a5a5a5a-0000-4000-8000-000000000001"})"};
        if (!stage.clients->Request(client, requests[i % 3]).empty()) ++answered;
        stage.service->GetImage(PictureRequest(kCurrent));
        if (i % 50 == 49) stage.clients->Connect(client);
        if (i % 50 == 49) stage.clients->Request(client, R"({"acn":"ath","ptl":610,"pwd":""})");
      }
    });
  std::thread loop([&] {
    for (int i = 0; i < 2000; ++i) {
      stage.service->UpdateTimer(Id(kTimerA), i, 0);
      stage.service->SetSlides(Id(i % 2 ? kCurrent : kNext), std::to_string(i), "", "", Id(kNext), "", "", "");
      if (i % 10 == 0) stage.service->SetStageLayouts(TimerLayouts());
      stage.service->SetSystemTime(static_cast<uint64_t>(i));
    }
  });
  for (auto& client : clients) client.join();
  loop.join();
  EXPECT_GT(answered.load(), 16 * 190);
  // Each client's timer pushes arrive in the order the loop made them.
  for (uint64_t client = 1; client <= 16; ++client) {
    double last = -1;
    for (const std::string& text : stage.clients->SentTo(client)) {
      if (text.rfind(R"({"acn":"sys")", 0) != 0) continue;
      const double now = std::stod(text.substr(text.find("\"txt\":\"") + 7));
      EXPECT_GT(now, last);
      last = now;
    }
  }
}

}  // namespace
