// A slide whose text elements show a clock and a timer, drawn by the engine on llvmpipe: the
// screen's picture is compared with what tools/render2d draws for the texts PyICU and the timer
// formatter give at that moment.
#include <gtest/gtest.h>

#include <google/protobuf/util/json_util.h>

#include <chrono>
#include <fstream>

#include "tavCoreFeatureFlags.pb.h"
#include "tavcore/runtime/DocumentStateStore.h"
#include "bh2d.pb.h"
#include "tavcore/datalinks/DataLinkResolver.h"
#include "tavcore/datalinks/Resolvers.h"
#include "tavcore/render2d/BH2DController.h"
#include "tavcore/rendering/RenderEngineController.h"
#include "tavcore/runtime/InterfaceRegistry.h"
#include "tavcore/runtime/RuntimeStateStore.h"
#include "tavcore/runtime/Uuid.h"
#include "tavcore/support/ReportRecorder.h"
#include "tavcore/support/SlideOnEngine.h"
#include "tavcore/text/fonts/AvailableFonts.h"
#include "tavcore/text/fonts/FontLibrary.h"
#include "tavcore/text/model/GraphicsText.h"
#include "tavcore/text/model/RunSettings.h"
#include "tavcore/text/model/TextFill.h"

namespace {

using namespace std::chrono_literals;
using rendering::RenderEngineController;

constexpr int64_t kStartTicks = 17'735'705'980'000'000;  // 10:29:58 UTC
constexpr const char* kTimer = "7a7a7a7a-0000-0000-0000-000000000001";

bh::data::Graphics_Text StyledText(const std::string& utf8, const std::optional<bhtext::Color>& colour) {
  bhtext::TextDocument document;
  bhtext::RunSettings run = document.GetAttributes().run;
  run.SetFontSize(96);
  run.SetFill(std::make_shared<bhtext::SolidTextFill>(colour ? *colour : bhtext::Color{1, 1, 1, 1}));
  document.GetAttributes().run = run;
  // Time values are written with monospaced digits.
  bhtext::RunSettings shown = run;
  shown.SetMonospacedNumbers(!utf8.empty() && utf8 != "stored");
  document.InsertText(0, icu::UnicodeString::fromUTF8(utf8), shown);
  return bhtext::ToGraphicsText(document);
}

bh::data::Slide_Element Box(const char* id, double y, const bh::data::Graphics_Text& text) {
  bh::data::Slide_Element element;
  auto* e = element.mutable_element();
  e->mutable_uuid()->set_string(id);
  e->set_opacity(1.0);
  e->mutable_bounds()->mutable_origin()->set_x(120);
  e->mutable_bounds()->mutable_origin()->set_y(y);
  e->mutable_bounds()->mutable_size()->set_width(1200);
  e->mutable_bounds()->mutable_size()->set_height(200);
  *e->mutable_text() = text;
  return element;
}

// The stored slide: "Doors ${clock}" (short time) and a 300 s countdown shown M:SS, red from 240 s.
bh::data::Slide LinkedSlide() {
  bh::data::Slide slide;
  slide.mutable_uuid()->set_string("7a7a7a7a-0000-0000-0000-0000000000a0");
  slide.mutable_size()->set_width(1920);
  slide.mutable_size()->set_height(1080);
  auto clock = Box("7a7a7a7a-0000-0000-0000-0000000000c1", 60, StyledText("stored", std::nullopt));
  auto* clockLink = clock.add_data_links()->mutable_clock_text();
  clockLink->set_clock_format_string("Doors ${clock}");
  clockLink->mutable_format()->set_time_format(bh::data::Clock_Format::DATE_FORMATTER_STYLE_SHORT);
  *slide.add_elements() = clock;
  auto timer = Box("7a7a7a7a-0000-0000-0000-0000000000c2", 780, StyledText("stored", std::nullopt));
  auto* timerLink = timer.add_data_links()->mutable_timer_text();
  timerLink->mutable_timer_uuid()->set_string(kTimer);
  timerLink->set_timer_name("Countdown");
  timerLink->set_timer_format_string("${timer}");
  timerLink->mutable_timer_format()->set_minute(bh::data::Timer_Format::STYLE_SHORT);
  timerLink->mutable_timer_format()->set_second(bh::data::Timer_Format::STYLE_LONG);
  auto* trigger = timerLink->add_color_triggers();
  trigger->set_time(240);
  trigger->mutable_color()->set_red(1);
  trigger->mutable_color()->set_alpha(1);
  *slide.add_elements() = timer;
  return slide;
}

// The countdown as the timer has it, started at 10:29:58.
void SetCountdown(double elapsed) {
  std::vector<bh::data::TimerRuntimeState> states(1);
  states[0].mutable_timer_uuid()->set_string(kTimer);
  states[0].set_timer_name("Countdown");
  states[0].set_has_started(true);
  states[0].set_is_running(true);
  states[0].set_current_time(300 - elapsed);
  states[0].mutable_action_type()->mutable_timer_configuration()->mutable_countdown()->set_duration(300);
  RuntimeStateStore::Instance().timer_runtime_states.Set(states);
}

std::string ClockFromPyIcu(double elapsed) {
  const std::string script = std::string(TAV_SOURCE_DIR) + "/tests/tavcore/datalinks/clock_reference.py";
  auto result = tavtest::RunCommand("printf '|UTC|time|1|0|" + std::to_string(elapsed) +
                                    "\\n' | LC_TIME=en_US.UTF-8 /usr/bin/python3 " + script);
  EXPECT_EQ(result.exit_code, 0);
  if (!result.output.empty() && result.output.back() == '\n') result.output.pop_back();
  return result.output;
}

// What tools/render2d draws for the slide with these texts, as the 720x405 screen shows it.
std::string Reference(const tavtest::ScratchDir& dir, const std::string& name, const std::string& clock,
                      const std::string& timer, const std::optional<bhtext::Color>& timerColour) {
  const bh::data::Slide_Element elements[] = {
      Box("7a7a7a7a-0000-0000-0000-0000000000c1", 60, StyledText(clock, std::nullopt)),
      Box("7a7a7a7a-0000-0000-0000-0000000000c2", 780, StyledText(timer, timerColour))};
  const std::string tool = std::string(TAV_LIBRARY_DIR) + "/../bin/render2d";
  std::string layers;
  for (size_t i = 0; i < std::size(elements); ++i) {
    bh::data::SlideElement content;
    *content.mutable_element() = elements[i];
    std::string json;
    (void)google::protobuf::util::MessageToJsonString(content, &json);
    const std::string file = (dir / (name + std::to_string(i) + ".json")).string();
    std::ofstream(file) << json;
    const std::string png = (dir / (name + std::to_string(i) + ".png")).string();
    EXPECT_EQ(tavtest::RunCommand(tool + " element " + file + " --size 1920x1080 -o " + png).exit_code, 0);
    layers += " " + png + " -composite";
  }
  const std::string out = (dir / (name + ".png")).string();
  EXPECT_EQ(tavtest::RunCommand("convert -size 1920x1080 xc:black" + layers + " -resize 720x405! -alpha off " + out)
                .exit_code,
            0);
  return out;
}

double Difference(const std::vector<uint8_t>& bgra, const std::string& reference) {
  return tav::test::SidebarPicture::DifferenceFrom(bgra, reference + " -composite");
}

class LinkedTextOnEngine : public testing::Test {
 protected:
  void SetUp() override {
    // The core draws these slides itself.
    bh::data::ResolvedFeatureFlags flags;
    flags.set_core_slide_rendering(true);
    DocumentStateStore::Instance().feature_flags.Set(flags);
    setenv("TZ", "UTC", 1);
    setenv("LC_TIME", "en_US.UTF-8", 1);
    bhtext::FontLibrary::Initialize<bhtext::AvailableFonts>("/nonexistent");
    links->OnStartup(nullptr, nullptr);
    tav::InterfaceRegistry::Current().Set<tav::IDataLinkResolver>(std::weak_ptr<tav::IDataLinkResolver>(links));
  }
  void TearDown() override {
    slide.reset();
    if (view) render->DestroyRenderView(view);
    own.Stop();
    tav::InterfaceRegistry::Current().Set<tav::IDataLinkResolver>(std::weak_ptr<tav::IDataLinkResolver>());
    links->OnShutdown();
    tav::SetWallTimeSource(nullptr);
    RuntimeStateStore::Instance().timer_runtime_states.Set(std::vector<bh::data::TimerRuntimeState>());
  }

  tav::test::ReportRecorder reports;
  std::shared_ptr<tav::DataLinkResolver> links = std::make_shared<tav::DataLinkResolver>();
  tav::test::OwnEngineOnLlvmpipe own;
  std::shared_ptr<RenderEngineController> render = own.render;
  tav::test::SidebarPicture sidebar{[this](void* record, int width, int height) {
    EXPECT_EQ(render->RenderPreview(0, record, width, height), 0);
  }};
  void* view = nullptr;
  std::shared_ptr<rendering::ISlide> slide;
};

TEST_F(LinkedTextOnEngine, ClockAndTimerTextsAreWhatRender2dDrawsForThatMoment) {
  struct Moment {
    double elapsed;
    const char* timer;  // the formatter's table: M:SS of the time left
    bool red;           // the 240 s trigger reached
    std::string right, wrongColour;
  };
  Moment moments[] = {{0, "5:00", false, {}, {}}, {2.5, "4:57", false, {}, {}}, {61, "3:59", true, {}, {}}};
  // The references are drawn before the engine starts: beside a running engine on llvmpipe each
  // render2d run took ten times as long.
  tavtest::ScratchDir dir;
  const auto redText = std::optional<bhtext::Color>(bhtext::Color{1, 0, 0, 1});
  for (Moment& m : moments) {
    const std::string clock = "Doors " + ClockFromPyIcu(m.elapsed);
    const std::string name = std::to_string(&m - moments);
    m.right = Reference(dir, "right" + name, clock, m.timer, m.red ? redText : std::nullopt);
    // The same slide with the trigger colour the other way round.
    m.wrongColour = Reference(dir, "colour" + name, clock, m.timer, m.red ? std::nullopt : redText);
  }
  const std::string stored = Reference(dir, "stored", "stored", "stored", std::nullopt);

  ASSERT_TRUE(own.Start(ZEAPI_LIBRARY_DIR));
  render->ApplyWorkspace(tav::test::OneScreenWorkspace());
  TavUUID screen{};
  ASSERT_TRUE(tav::uuid::FromCString(tav::test::kScreenUuid, &screen));
  ASSERT_EQ(render->SetSidebarPreviewScreenID(screen), 0);
  view = render->CreateRenderView(0, nullptr, nullptr);
  ASSERT_NE(view, nullptr);
  ASSERT_FALSE(sidebar.WaitForMiddle(0x000000, 60s).empty());

  const bh::data::Slide message = LinkedSlide();
  for (const Moment& m : moments) {
    SCOPED_TRACE(m.elapsed);
    tav::SetWallTimeSource([&m] { return kStartTicks + static_cast<int64_t>(m.elapsed * 1e7); });
    SetCountdown(m.elapsed);
    slide = render->CreateSlide(message, TavLayerIndexPresentation, &tav::uuid::Null(), nullptr);
    ASSERT_NE(slide, nullptr);
    render->CreateSlideElements(slide.get(), message, {}, nullptr, nullptr);
    ASSERT_TRUE(slide->CreateEngineObject({}));
    {
      rendering::RenderGroup group(*render);
      const zeCOLOR black{0, 0, 0, 1};
      render->TriggerSlide(slide.get(), std::nullopt, nullptr, &black, false);
    }
    // The text layers attach beside the background's and take the trigger colour at the timer's
    // refresh: wait, bounded, until the picture settles on them.
    std::vector<uint8_t> onAir;
    double matching = -1, wrongColour = -1, storedTexts = -1;
    tav::test::Within(60s, [&] {
      onAir = sidebar.Take();
      matching = Difference(onAir, m.right);
      if (matching < 0 || matching >= 0.6) return false;
      wrongColour = Difference(onAir, m.wrongColour);
      storedTexts = Difference(onAir, stored);
      return wrongColour > matching * 1.5 && storedTexts > matching * 1.5;
    });
    RecordProperty("difference", std::to_string(matching));
    EXPECT_GE(matching, 0) << "ImageMagick compares";
    EXPECT_LT(matching, 0.6);
    EXPECT_GT(wrongColour, matching * 1.5);
    EXPECT_GT(storedTexts, matching * 1.5);
    render->ClearLayer(TavLayerIndexPresentation);
    slide.reset();
  }
  EXPECT_TRUE(reports.Messages().empty()) << reports.Messages().front();
}

}  // namespace
