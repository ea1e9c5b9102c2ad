// Stage layouts flattened for remote stage displays: which data link makes which frame, the frame's
// rectangle and text attributes, and the exact layouts message.
#include <gtest/gtest.h>
#include <rapidjson/document.h>

#include <unistd.h>

#include <clocale>
#include <cmath>
#include <cstdio>
#include <limits>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "stage.pb.h"
#include "support/ScratchDir.h"
#include "tavcore/network/RemoteStageLayout.h"
#include "tavcore/network/RemoteStageText.h"

namespace {

using namespace tav;
using Element = bh::data::Slide_Element;
using DataLink = bh::data::Slide_Element_DataLink;

constexpr const char* kLayoutUid = "5a5a5a5a-0000-4000-8000-000000000001";
constexpr const char* kTimerUid = "7a7a7a7a-0000-4000-8000-00000000000a";
constexpr const char* kScreenUid = "5c5c5c5c-0000-4000-8000-000000000001";
constexpr const char* kNilUid = "00000000-0000-0000-0000-000000000000";

// One layout on a 1920x1080 slide with one element that `fill` shapes.
bh::data::Stage_Document OneElement(const std::function<void(Element&)>& fill) {
  bh::data::Stage_Document document;
  auto* layout = document.add_layouts();
  layout->mutable_uuid()->set_string(kLayoutUid);
  layout->set_name("Main");
  auto* slide = layout->mutable_slide();
  slide->mutable_size()->set_width(1920);
  slide->mutable_size()->set_height(1080);
  auto* element = slide->add_elements();
  element->mutable_element()->set_name("E");
  fill(*element);
  return document;
}

// The frames of the first layout as the message lists them (last element first).
rapidjson::Document Frames(const bh::data::Stage_Document& document) {
  const std::string message = RemoteStageLayoutsMessage(MakeRemoteStageLayouts(document));
  rapidjson::Document parsed;
  parsed.Parse(message.c_str());
  EXPECT_FALSE(parsed.HasParseError()) << message;
  rapidjson::Document frames(rapidjson::kArrayType);
  if (parsed.IsObject() && parsed["ary"].Size() > 0) frames.CopyFrom(parsed["ary"][0]["fme"], frames.GetAllocator());
  return frames;
}

struct LinkCase {
  std::string name;
  std::function<void(Element&)> element;
  int typ;  // 0: no frame
  int mde;
  std::string uid;
};

class StageLayoutLinks : public ::testing::TestWithParam<LinkCase> {};

TEST_P(StageLayoutLinks, TheFirstUsableLinkMakesTheFrame) {
  const LinkCase& row = GetParam();
  const rapidjson::Document frames = Frames(OneElement(row.element));
  if (row.typ == 0) {
    EXPECT_EQ(frames.Size(), 0u);
    return;
  }
  ASSERT_EQ(frames.Size(), 1u);
  EXPECT_EQ(frames[0]["typ"].GetInt(), row.typ);
  EXPECT_EQ(frames[0]["mde"].GetInt(), row.mde);
  EXPECT_EQ(std::string(frames[0]["uid"].GetString()), row.uid);
}

// Tickers are deprecated in the schema; old documents still hold them.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
void Ticker(Element& e) { e.add_data_links()->mutable_ticker(); }
#pragma GCC diagnostic pop
void Clock(Element& e) { e.add_data_links()->mutable_clock_text(); }
void TimerLink(Element& e, const char* id) { e.add_data_links()->mutable_timer_text()->mutable_timer_uuid()->set_string(id); }
void SlideText(Element& e, int source, int option) {
  auto* link = e.add_data_links()->mutable_slide_text();
  link->set_source_slide(static_cast<DataLink::SlideSourceType>(source));
  link->set_source_option(static_cast<DataLink::SlideText::TextSourceOption>(option));
}
void SlideImage(Element& e, int source) {
  e.add_data_links()->mutable_slide_image()->set_source_slide(static_cast<DataLink::SlideSourceType>(source));
}

INSTANTIATE_TEST_SUITE_P(
    Rows, StageLayoutLinks,
    ::testing::Values(
        LinkCase{"NoLinks", [](Element&) {}, 0, 0, ""},
        LinkCase{"NoGraphicsElement", [](Element& e) { e.clear_element(); Clock(e); }, 0, 0, ""},
        LinkCase{"TickerThenClock", [](Element& e) { Ticker(e); Clock(e); }, 6, 1, kNilUid},
        LinkCase{"OnlyATicker", [](Element& e) { Ticker(e); }, 0, 0, ""},
        LinkCase{"Timer", [](Element& e) { TimerLink(e, kTimerUid); }, 7, 1, kTimerUid},
        LinkCase{"TimerWithABadUuidPassesToTheNext", [](Element& e) { TimerLink(e, "bad"); Clock(e); }, 6, 1, kNilUid},
        LinkCase{"ChordChart", [](Element& e) { e.add_data_links()->mutable_chord_chart(); }, 9, 0, kNilUid},
        LinkCase{"OutputScreen",
                 [](Element& e) { e.add_data_links()->mutable_output_screen()->mutable_screen_id()->set_string(kScreenUid); },
                 1, 2, kScreenUid},
        LinkCase{"OutputScreenWithABadUuidPassesToTheNext",
                 [](Element& e) {
                   e.add_data_links()->mutable_output_screen();
                   e.add_data_links()->mutable_pco_live();
                 },
                 10, 0, kNilUid},
        LinkCase{"CurrentText", [](Element& e) { SlideText(e, 0, 0); }, 1, 1, kNilUid},
        LinkCase{"CurrentNotes", [](Element& e) { SlideText(e, 0, 1); }, 3, 1, kNilUid},
        LinkCase{"NextText", [](Element& e) { SlideText(e, 1, 0); }, 2, 1, kNilUid},
        LinkCase{"NextNotes", [](Element& e) { SlideText(e, 1, 1); }, 4, 1, kNilUid},
        LinkCase{"TextMatchingANameGivesNoneEvenBeforeATimer",
                 [](Element& e) { SlideText(e, 0, 2); TimerLink(e, kTimerUid); }, 0, 0, ""},
        LinkCase{"TextOfAnUnknownSlideGivesNone", [](Element& e) { SlideText(e, 2, 0); Clock(e); }, 0, 0, ""},
        LinkCase{"StageMessage", [](Element& e) { e.add_data_links()->mutable_stage_message(); }, 5, 1, kNilUid},
        LinkCase{"VideoCountdown", [](Element& e) { e.add_data_links()->mutable_video_countdown(); }, 8, 1, kNilUid},
        LinkCase{"CurrentImage", [](Element& e) { SlideImage(e, 0); }, 1, 0, kNilUid},
        LinkCase{"NextImage", [](Element& e) { SlideImage(e, 1); }, 2, 0, kNilUid},
        LinkCase{"ImageOfAnUnknownSlideGivesNone", [](Element& e) { SlideImage(e, 5); Clock(e); }, 0, 0, ""},
        LinkCase{"UnlistedLinksArePassedOver",
                 [](Element& e) {
                   e.add_data_links()->mutable_ccli_text();
                   e.add_data_links()->mutable_rss_feed();
                   e.add_data_links()->mutable_chord_chart();
                 },
                 9, 0, kNilUid}),
    [](const auto& info) { return info.param.name; });

// Every member of a timer frame in order, with its rectangle and text attributes.
TEST(StageLayoutMessage, ATimerFrameInFull) {
  const auto document = OneElement([](Element& e) {
    auto& graphics = *e.mutable_element();
    graphics.mutable_bounds()->mutable_origin()->set_x(192);
    graphics.mutable_bounds()->mutable_origin()->set_y(108);
    graphics.mutable_bounds()->mutable_size()->set_width(960);
    graphics.mutable_bounds()->mutable_size()->set_height(540);
    auto& text = *graphics.mutable_text();
    text.set_scale_behavior(bh::data::Graphics_Text::SCALE_BEHAVIOR_SCALE_FONT_UP_DOWN);
    text.mutable_attributes()->mutable_font()->set_size(71.9);
    auto* color = text.mutable_attributes()->mutable_text_solid_fill();
    color->set_red(1);
    color->set_green(0.5f);
    color->set_blue(0.25f);
    text.mutable_attributes()->mutable_paragraph_style()->set_alignment(
        bh::data::Graphics_Text_Attributes_Alignment_ALIGNMENT_CENTER);
    auto& link = *e.add_data_links()->mutable_timer_text();
    link.mutable_timer_uuid()->set_string(kTimerUid);
    link.mutable_timer_format()->set_hour(bh::data::Timer_Format::STYLE_SHORT);
    link.mutable_timer_format()->set_minute(bh::data::Timer_Format::STYLE_LONG);
    link.mutable_timer_format()->set_second(bh::data::Timer_Format::STYLE_REMOVE_SHORT);
    link.mutable_timer_format()->set_millisecond(bh::data::Timer_Format::STYLE_REMOVE_LONG);
    link.mutable_timer_format()->set_is_wall_clock_time(true);
    link.mutable_timer_format()->set_show_milliseconds_under_minute_only(true);
    auto* trigger = link.add_color_triggers();
    trigger->set_time(30.5);
    trigger->mutable_color()->set_red(1);
    link.add_color_triggers()->set_time(-10);
  });
  EXPECT_EQ(RemoteStageLayoutsMessage(MakeRemoteStageLayouts(document)),
            std::string(R"({"acn":"asl","ary":[{"acn":"sl","uid":")") + kLayoutUid +
                R"(","nme":"Main","brd":true,"zro":0,"ovr":false,"oCl":"0.000000 0.000000 0.000000","fme":[)"
                R"({"nme":"E","ufr":"{{0.100000, 0.400000}, {0.500000, 0.500000}}","mde":1,"typ":7,"fCh":false,)"
                R"("preserveNotesFormat":false,"fCl":"0.000000 0.000000 0.000000","tSz":71,)"
                R"("tCl":"1.000000 0.500000 0.250000","tAl":2,"textShouldScaleUp":true,"uid":")" +
                kTimerUid +
                R"(","tfH":1,"tfM":2,"tfS":3,"tfMS":4,"tf24":false,"tfWC":true,"tfMUM":true,)"
                R"("tCT":[{"tctT":"30.500000","tctC":"1.000000 0.000000 0.000000"},)"
                R"({"tctT":"-10.000000","tctC":"0.000000 0.000000 0.000000"}]}]}]})");
}

TEST(StageLayoutMessage, ClockAndMessageFramesCarryTheirExtras) {
  const auto clock = Frames(OneElement([](Element& e) {
    auto& format = *e.add_data_links()->mutable_clock_text()->mutable_format();
    format.set_date_type(bh::data::Clock_Format::DATE_FORMATTER_STYLE_FULL);
    format.set_time_format(bh::data::Clock_Format::DATE_FORMATTER_STYLE_SHORT);
    format.set_military_time_enabled(true);
  }));
  ASSERT_EQ(clock.Size(), 1u);
  EXPECT_EQ(clock[0]["cfD"].GetInt(), 4);
  EXPECT_EQ(clock[0]["cfT"].GetInt(), 1);
  EXPECT_TRUE(clock[0]["cf24"].GetBool());
  EXPECT_FALSE(clock[0].HasMember("tfH"));
  const auto message = Frames(OneElement([](Element& e) {
    auto& link = *e.add_data_links()->mutable_stage_message();
    link.set_should_flash(true);
    link.mutable_flash_color()->set_green(1);
  }));
  ASSERT_EQ(message.Size(), 1u);
  EXPECT_TRUE(message[0]["fCh"].GetBool());
  EXPECT_EQ(std::string(message[0]["fCl"].GetString()), "0.000000 1.000000 0.000000");
  EXPECT_FALSE(message[0].HasMember("cfD"));
  const auto notes = Frames(OneElement([](Element& e) {
    SlideText(e, 1, 1);
    e.mutable_data_links(0)->mutable_slide_text()->set_preserve_notes_format(true);
  }));
  EXPECT_TRUE(notes[0]["preserveNotesFormat"].GetBool());
  const auto timer = Frames(OneElement([](Element& e) { TimerLink(e, kTimerUid); }));
  EXPECT_TRUE(timer[0].HasMember("tfMUM"));
  EXPECT_FALSE(timer[0].HasMember("tCT")) << "no colour triggers, no member";
}

struct AttributeCase {
  std::string what;
  std::function<void(bh::data::Graphics_Text&)> text;
  int size;
  std::string color;
  int alignment;
  bool scaleUp;
};

TEST(StageLayoutMessage, TextAttributes) {
  using Text = bh::data::Graphics_Text;
  const AttributeCase rows[] = {
      {"unset", [](Text&) {}, 0, "0.000000 0.000000 0.000000", 0, false},
      {"71.9 points", [](Text& t) { t.mutable_attributes()->mutable_font()->set_size(71.9); }, 71, "0.000000 0.000000 0.000000", 0, false},
      {"negative size", [](Text& t) { t.mutable_attributes()->mutable_font()->set_size(-2.5); }, -2, "0.000000 0.000000 0.000000", 0, false},
      {"huge size", [](Text& t) { t.mutable_attributes()->mutable_font()->set_size(1e12); }, 2147483647, "0.000000 0.000000 0.000000", 0, false},
      {"gradient without stops",
       [](Text& t) { t.mutable_attributes()->mutable_text_gradient_fill()->mutable_gradient(); }, 0,
       "0.000000 0.000000 0.000000", 0, false},
      {"gradient without a gradient", [](Text& t) { t.mutable_attributes()->mutable_text_gradient_fill(); }, 0,
       "0.000000 0.000000 0.000000", 0, false},
      {"gradient: its first stop",
       [](Text& t) {
         auto* gradient = t.mutable_attributes()->mutable_text_gradient_fill()->mutable_gradient();
         gradient->add_stops()->mutable_color()->set_blue(1);
         gradient->add_stops()->mutable_color()->set_red(1);
       },
       0, "0.000000 0.000000 1.000000", 0, false},
      {"other fill", [](Text& t) { t.mutable_attributes()->mutable_cut_out_fill(); }, 0, "0.000000 0.000000 0.000000", 0, false},
      {"alignment 4", [](Text& t) { t.mutable_attributes()->mutable_paragraph_style()->set_alignment(static_cast<bh::data::Graphics_Text_Attributes_Alignment>(4)); }, 0, "0.000000 0.000000 0.000000", 4, false},
      {"alignment 5", [](Text& t) { t.mutable_attributes()->mutable_paragraph_style()->set_alignment(static_cast<bh::data::Graphics_Text_Attributes_Alignment>(5)); }, 0, "0.000000 0.000000 0.000000", 0, false},
      {"alignment 7", [](Text& t) { t.mutable_attributes()->mutable_paragraph_style()->set_alignment(static_cast<bh::data::Graphics_Text_Attributes_Alignment>(7)); }, 0, "0.000000 0.000000 0.000000", 0, false},
      {"alignment -1", [](Text& t) { t.mutable_attributes()->mutable_paragraph_style()->set_alignment(static_cast<bh::data::Graphics_Text_Attributes_Alignment>(-1)); }, 0, "0.000000 0.000000 0.000000", 0, false},
      {"scale down only", [](Text& t) { t.set_scale_behavior(Text::SCALE_BEHAVIOR_SCALE_FONT_DOWN); }, 0, "0.000000 0.000000 0.000000", 0, false},
      {"scale up", [](Text& t) { t.set_scale_behavior(Text::SCALE_BEHAVIOR_SCALE_FONT_UP); }, 0, "0.000000 0.000000 0.000000", 0, true},
      {"scale up and down", [](Text& t) { t.set_scale_behavior(Text::SCALE_BEHAVIOR_SCALE_FONT_UP_DOWN); }, 0, "0.000000 0.000000 0.000000", 0, true},
  };
  for (const AttributeCase& row : rows) {
    SCOPED_TRACE(row.what);
    const auto frames = Frames(OneElement([&](Element& e) {
      row.text(*e.mutable_element()->mutable_text());
      e.add_data_links()->mutable_video_countdown();
    }));
    ASSERT_EQ(frames.Size(), 1u);
    EXPECT_EQ(frames[0]["tSz"].GetInt(), row.size);
    EXPECT_EQ(std::string(frames[0]["tCl"].GetString()), row.color);
    EXPECT_EQ(frames[0]["tAl"].GetInt(), row.alignment);
    EXPECT_EQ(frames[0]["textShouldScaleUp"].GetBool(), row.scaleUp);
  }
}

TEST(StageLayoutMessage, FramesGoFromTheLastElementToTheFirst) {
  auto document = OneElement([](Element& e) {
    e.mutable_element()->set_name("A");
    Clock(e);
  });
  auto* slide = document.mutable_layouts(0)->mutable_slide();
  for (const char* name : {"B", "C"}) {
    auto* element = slide->add_elements();
    element->mutable_element()->set_name(name);
    element->add_data_links()->mutable_stage_message();
  }
  const auto frames = Frames(document);
  ASSERT_EQ(frames.Size(), 3u);
  EXPECT_EQ(std::string(frames[0]["nme"].GetString()), "C");
  EXPECT_EQ(std::string(frames[1]["nme"].GetString()), "B");
  EXPECT_EQ(std::string(frames[2]["nme"].GetString()), "A");
  const auto layouts = MakeRemoteStageLayouts(document);
  ASSERT_EQ(layouts.size(), 1u);
  EXPECT_EQ(layouts[0].frames.front().name, "A") << "stored in slide order";
}

TEST(StageLayoutMessage, LayoutsWithoutASlideOrUuidAreLeftOut) {
  bh::data::Stage_Document document;
  const auto add = [&](const char* id, const char* name, bool slide) {
    auto* layout = document.add_layouts();
    if (id != nullptr) layout->mutable_uuid()->set_string(id);
    layout->set_name(name);
    if (slide) layout->mutable_slide();
  };
  add("5a5a5a5a-0000-4000-8000-000000000001", "one", true);
  add("5a5a5a5a-0000-4000-8000-000000000002", "no slide", false);
  add("not-a-uuid", "bad uuid", true);
  add(nullptr, "no uuid", true);
  add("5A5A5A5A-0000-4000-8000-000000000003", "three", true);
  const auto layouts = MakeRemoteStageLayouts(document);
  std::vector<std::string> names;
  for (const auto& layout : layouts) names.push_back(layout.name);
  EXPECT_EQ(names, (std::vector<std::string>{"one", "three"}));
  EXPECT_NE(RemoteStageLayoutsMessage(layouts).find(R"("uid":"5a5a5a5a-0000-4000-8000-000000000003")"),
            std::string::npos)
      << "written in lower case";
  EXPECT_EQ(RemoteStageLayoutsMessage({}), R"({"acn":"asl","ary":[]})");
}

TEST(StageLayoutMessage, ASlideWithoutASizeGivesZeroRectangles) {
  auto document = OneElement([](Element& e) {
    e.mutable_element()->mutable_bounds()->mutable_origin()->set_x(10);
    e.mutable_element()->mutable_bounds()->mutable_size()->set_width(10);
    e.mutable_element()->mutable_bounds()->mutable_size()->set_height(10);
    Clock(e);
  });
  document.mutable_layouts(0)->mutable_slide()->mutable_size()->set_width(0);
  document.mutable_layouts(0)->mutable_slide()->mutable_size()->set_height(0);
  const auto frames = Frames(document);
  ASSERT_EQ(frames.Size(), 1u);
  EXPECT_EQ(std::string(frames[0]["ufr"].GetString()), "{{0.000000, 0.000000}, {0.000000, 0.000000}}");
}

// A host whose locale writes decimal commas still sends points. The locale is built for the test.
TEST(StageLayoutMessage, NumbersIgnoreTheHostsLocale) {
  const tavtest::ScratchDir scratch;  // private, and gone with the test
  const std::filesystem::path& folder = scratch.path();
  const std::string command = "localedef -i de_DE -f UTF-8 '" + (folder / "de_DE.UTF-8").string() + "' >/dev/null 2>&1";
  const int built = std::system(command.c_str());
  ::setenv("LOCPATH", folder.c_str(), 1);
  const char* set = built == 0 ? std::setlocale(LC_ALL, "de_DE.UTF-8") : nullptr;
  if (set == nullptr) {
    ::unsetenv("LOCPATH");
    GTEST_SKIP() << "no decimal-comma locale could be built here";
  }
  char printed[32];
  std::snprintf(printed, sizeof printed, "%f", 0.5);
  EXPECT_EQ(std::string(printed), "0,500000") << "the locale is in effect";
  EXPECT_EQ(RectText(0.1, 0.4, 0.5, 0.5), "{{0.100000, 0.400000}, {0.500000, 0.500000}}");
  EXPECT_EQ(ColorText(1, 0.5, 0), "1.000000 0.500000 0.000000");
  EXPECT_EQ(FixedText(-30.25), "-30.250000");
  std::setlocale(LC_ALL, "C");
  ::unsetenv("LOCPATH");
}

TEST(StageLayoutMessage, FixedTexts) {
  const std::pair<double, const char*> rows[] = {
      {0, "0.000000"}, {0.0000006, "0.000001"}, {0.0000004, "0.000000"}, {1e15, "1000000000000000.000000"},
      {-1.5, "-1.500000"}, {std::nan(""), "0.000000"}, {-std::numeric_limits<double>::infinity(), "0.000000"}};
  for (const auto& [value, text] : rows) EXPECT_EQ(FixedText(value), text) << value;
}

}  // namespace
