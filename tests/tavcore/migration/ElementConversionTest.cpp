#include <gtest/gtest.h>

#include "effects.pb.h"
#include "graphicsData.pb.h"
#include "slide.pb.h"
#include "tests/tavcore/migration/MigrationTestSupport.h"
#include "tests/tavcore/support/LogRecorder.h"

namespace tav::test {
namespace {

using Build = bh::data::Slide_Element_Build;

std::string Base64(const std::string& bytes) {
  static const char* kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  size_t i = 0;
  for (; i + 2 < bytes.size(); i += 3) {
    const uint32_t v = (uint8_t(bytes[i]) << 16) | (uint8_t(bytes[i + 1]) << 8) | uint8_t(bytes[i + 2]);
    for (int s = 18; s >= 0; s -= 6) out += kAlphabet[(v >> s) & 63];
  }
  if (i + 1 == bytes.size()) {
    const uint32_t v = uint8_t(bytes[i]) << 16;
    out += kAlphabet[(v >> 18) & 63], out += kAlphabet[(v >> 12) & 63], out += "==";
  } else if (i + 2 == bytes.size()) {
    const uint32_t v = (uint8_t(bytes[i]) << 16) | (uint8_t(bytes[i + 1]) << 8);
    out += kAlphabet[(v >> 18) & 63], out += kAlphabet[(v >> 12) & 63], out += kAlphabet[(v >> 6) & 63], out += "=";
  }
  return out;
}

class ElementConversionTest : public ::testing::Test {
 protected:
  // Converts a displayElements array into a 1920 x 1080 slide.
  TavResult Convert(const std::string& elements) {
    xmlNode* root = migration_.Load("<array bhXMLIvarName=\"displayElements\">" + elements + "</array>");
    slide_.mutable_size()->set_width(1920);
    slide_.mutable_size()->set_height(1080);
    return migration_.ConvertElement(root, &slide_, 0, false, reinterpret_cast<MessageLog*>(this));
  }
  static std::string Shape(const std::string& name, const std::string& extra, const std::string& children = "") {
    return "<BHShapeElement UUID=\"" + name + "-0000-0000-0000-0000000000000000\" displayName=\"" + name + "\" " +
           extra + ">" + children + "</BHShapeElement>";
  }
  static std::string Transition(int group, int action, double delay, const char* which = "transitionInObject") {
    return "<BHTransition bhXMLIvarName=\"" + std::string(which) + "\" groupIndex=\"" + std::to_string(group) +
           "\" slideBuildAction=\"" + std::to_string(action) + "\" slideBuildDelay=\"" + std::to_string(delay) +
           "\" transitionType=\"110\" transitionDuration=\"2\" motionEnabled=\"0\" motionDuration=\"1\" "
           "motionSpeed=\"0\"/>";
  }
  std::vector<std::string> Order() const {
    std::vector<std::string> out;
    for (const auto& uuid : slide_.element_build_order()) out.push_back(uuid.string());
    return out;
  }

  FakeEffects effects_;
  migration::MigrationContext context_ = TestContext(&effects_);
  LoadedMigration migration_{context_};
  bh::data::Slide slide_;
};

TEST_F(ElementConversionTest, BuildsAreOrderedByGroupThenRankThenDelay) {
  ASSERT_EQ(Convert(Shape("AAAA", "", Transition(1, 1, 0)) + Shape("BBBB", "", Transition(1, 2, 0)) +
                    Shape("CCCC", "", Transition(0, 4, 0))),
            0);
  ASSERT_EQ(slide_.elements_size(), 3);
  const auto& a = slide_.elements(0).build_in();
  const auto& b = slide_.elements(1).build_in();
  const auto& c = slide_.elements(2).build_in();
  EXPECT_EQ(Order(), (std::vector<std::string>{c.uuid().string(), a.uuid().string(), b.uuid().string()}));
  EXPECT_EQ(c.start(), Build::START_WITH_SLIDE);
  EXPECT_EQ(a.start(), Build::START_ON_CLICK);
  EXPECT_EQ(b.start(), Build::START_WITH_PREVIOUS);
  EXPECT_EQ(a.elementuuid().string(), slide_.elements(0).element().uuid().string());
  EXPECT_EQ(a.transition().duration(), 2);
  EXPECT_EQ(a.transition().effect().render_id(), kDefaultTransitionId);
}

TEST_F(ElementConversionTest, RanksDelaysAndGroupsWithoutPlace) {
  ASSERT_EQ(Convert(Shape("AAAA", "", Transition(0, 3, 2)) + Shape("BBBB", "", Transition(0, 0, 5)) +
                    Shape("CCCC", "", Transition(2, 3, 1.5)) + Shape("DDDD", "", Transition(-1, 1, 0))),
            0);
  const auto& a = slide_.elements(0).build_in();
  const auto& b = slide_.elements(1).build_in();
  const auto& c = slide_.elements(2).build_in();
  EXPECT_EQ(Order(), (std::vector<std::string>{b.uuid().string(), a.uuid().string(), c.uuid().string()}));
  EXPECT_EQ(b.start(), Build::START_WITH_SLIDE);
  EXPECT_EQ(b.delaytime(), 5);
  EXPECT_EQ(a.start(), Build::START_WITH_PREVIOUS);
  EXPECT_EQ(c.start(), Build::START_WITH_SLIDE);  // first of its group
  EXPECT_EQ(c.delaytime(), 1.5);
  EXPECT_TRUE(slide_.elements(3).has_build_in());  // a negative group keeps its build, not a place
}

TEST_F(ElementConversionTest, AFailedBuildTransitionEndsTheArrayWithItsResult) {
  effects_.makesTransitions = false;
  LogRecorder log;
  EXPECT_EQ(Convert(Shape("AAAA", "", Transition(0, 1, 0)) + Shape("BBBB", "")), -4);
  EXPECT_EQ(slide_.elements_size(), 1);
  EXPECT_TRUE(Order().empty());
  EXPECT_TRUE(log.Contains("Unable to get transition from the render engine during migration. Cannot continue."));
}

TEST_F(ElementConversionTest, SharedAttributesAndOutline) {
  LogRecorder log;
  ASSERT_EQ(Convert(Shape("AAAA", "rotation=\"90\" opacity=\"0.5\" locked=\"1\" fillColor=\"\" drawingFill=\"0\" "
                            "drawingStroke=\"1\" drawingShadow=\"1\" fromTemplate=\"1\" bezelRadius=\"25\"",
                    "<BHRect3D>{{10, 20, 0}, {640, 480}}</BHRect3D><shadow>4|0 0 0 0.5|{3, -3}</shadow>"
                    "<dictionary bhXMLIvarName=\"stroke\"><NSNumber>2</NSNumber><NSColor>1 0 0 1</NSColor></dictionary>") +
                        "<BHShapeElement UUID=\"short\"/>" + "text between" + "<BHUnknownElement/>"),
            0);
  ASSERT_EQ(slide_.elements_size(), 2);
  const auto& e = slide_.elements(0).element();
  EXPECT_EQ(e.uuid().string(), "AAAA-0000-0000-0000-0000000000000000");
  EXPECT_EQ(e.rotation(), 270);
  EXPECT_EQ(e.opacity(), 0.5);
  EXPECT_TRUE(e.locked());
  EXPECT_EQ(e.fill().color().red(), 1);  // empty fill colour: opaque white
  EXPECT_FALSE(e.fill().enable());
  EXPECT_TRUE(e.stroke().enable());
  EXPECT_EQ(e.stroke().width(), 2);
  EXPECT_TRUE(e.shadow().enable());
  EXPECT_EQ(e.shadow().radius(), 4);
  EXPECT_EQ(e.bounds().size().width(), 640);
  EXPECT_EQ(slide_.elements(0).info(), 1u);
  EXPECT_EQ(e.path().shape().type(), bh::data::Graphics_Path_Shape::TYPE_ROUNDED_RECTANGLE);
  EXPECT_EQ(e.path().shape().rounded_rectangle().roundness(), 0.25);
  ASSERT_EQ(e.path().points_size(), 4);
  EXPECT_EQ(e.path().points(2).q1().x(), 1);
  EXPECT_TRUE(e.path().closed());
  // The second element: a new identifier, defaults and their messages.
  const auto& d = slide_.elements(1).element();
  EXPECT_EQ(d.uuid().string(), "00000000-0000-4000-8000-000000000001");
  EXPECT_EQ(d.rotation(), 0);
  EXPECT_EQ(d.opacity(), 1);
  EXPECT_TRUE(d.fill().enable());
  EXPECT_EQ(d.path().shape().type(), bh::data::Graphics_Path_Shape::TYPE_RECTANGLE);
  EXPECT_TRUE(log.Contains("2 Missing attribute rotation for shapeElementNode"));
  EXPECT_TRUE(log.Contains("2 No attribute for fillColor found"));
}

TEST_F(ElementConversionTest, BezierPathsScaleToTheSlide) {
  ASSERT_EQ(Convert("<BHBezierPathElement shouldClose=\"0\"><BHRect3D>0 0 0 10 10</BHRect3D>"
                    "<array bhXMLIvarName=\"points\"> <BHPoint point=\"{960, 540}\"/>"
                    "<BHPoint point=\"{0, 0}\" frontControlPoint=\"{192, 108}\"/></array></BHBezierPathElement>"
                    "<BHBezierPathElement><array bhXMLIvarName=\"points\"><BHPoint point=\"{1, 1}\"/></array>"
                    "</BHBezierPathElement>"
                    "<BHBezierPathElement><array bhXMLIvarName=\"points\"><BHPoint point=\"{10 20}\"/>"
                    "<BHPoint point=\"{1, 1}\"/></array></BHBezierPathElement>"),
            0);
  ASSERT_EQ(slide_.elements_size(), 1);  // one point, and a point without a comma, drop their elements
  const auto& path = slide_.elements(0).element().path();
  EXPECT_EQ(slide_.elements(0).element().bounds().size().width(), 1920);
  EXPECT_EQ(path.shape().type(), bh::data::Graphics_Path_Shape::TYPE_CUSTOM);
  EXPECT_FALSE(path.closed());
  ASSERT_EQ(path.points_size(), 2);
  EXPECT_EQ(path.points(0).point().x(), 0.5);
  EXPECT_EQ(path.points(0).q0().y(), 0.5);
  EXPECT_FALSE(path.points(0).curved());
  EXPECT_TRUE(path.points(1).curved());
  EXPECT_EQ(path.points(1).q0().x(), 0);
  EXPECT_DOUBLE_EQ(path.points(1).q1().x(), 0.1);
  EXPECT_DOUBLE_EQ(path.points(1).q1().y(), 0.1);
}

TEST_F(ElementConversionTest, ZeroSizeScalesPointsToZero) {
  xmlNode* root = migration_.Load("<array><BHBezierPathElement><array bhXMLIvarName=\"points\">"
                                  "<BHPoint point=\"{5, 5}\"/><BHPoint point=\"{7, 7}\"/></array>"
                                  "</BHBezierPathElement></array>");
  bh::data::Slide slide;  // no size yet
  ASSERT_EQ(migration_.ConvertElement(root, &slide, 0, false, nullptr), 0);
  EXPECT_EQ(slide.elements(0).element().path().points(0).point().x(), 0);
}

TEST_F(ElementConversionTest, MediaElements) {
  ASSERT_EQ(Convert("<BHImageElement source=\"C%3A%5Cpics%5Ca+b.png\" flippedHorizontally=\"1\" "
                    "scaleBehavior=\"2\" scaleSize=\"{2, 2}\" imageOffset=\"{0, 0}\" naturalSize=\"{1920 1080}\">"
                    "<BHRect3D>0 0 0 1920 1080</BHRect3D><array bhXMLIvarName=\"effects\">"
                    "<BHEffect UUID=\"" + std::string(kBlurEffectId) + "\"><array bhXMLIvarName=\"effectVariables\">"
                    "<BHEffectFloatVariable name=\"amount\" type=\"1\" value=\"0.75\"/>"
                    "<BHEffectColorVariable name=\"Tint\" type=\"2\" value=\"0 1 0 1\"/></array></BHEffect>"
                    "<BHEffect UUID=\"short\"/></array></BHImageElement>"
                    "<BHVideoElement source=\"%FF.mov\" timeScale=\"600\" inPoint=\"1200\" outPoint=\"6000\" "
                    "endPoint=\"0\" playbackBehavior=\"4\" frameRate=\"25\" fieldType=\"1\"/>"
                    "<BHVideoElement frameRate=\"25\"/>"
                    "<BHLiveVideoElement videoSourceModelName=\"Cam\" audioSourceModelName=\"Mic\"/>"),
            0);
  ASSERT_EQ(slide_.elements_size(), 3);  // the video without an end point is dropped
  const auto& image = slide_.elements(0).element().fill();
  EXPECT_TRUE(image.enable());
  EXPECT_EQ(image.media().url().absolute_string(), "C:\\pics\\a b.png");
  const auto& drawing = image.media().image().drawing();
  EXPECT_EQ(drawing.scale_behavior(), bh::data::Media::SCALE_BEHAVIOR_CUSTOM);
  EXPECT_EQ(drawing.custom_image_bounds().size().width(), 3840);
  EXPECT_EQ(drawing.custom_image_bounds().size().height(), 2160);
  EXPECT_EQ(drawing.custom_image_bounds().origin().x(), -960);
  EXPECT_EQ(drawing.custom_image_bounds().origin().y(), -540);
  EXPECT_FALSE(drawing.has_natural_size());
  ASSERT_EQ(drawing.effects_size(), 2);
  const auto& blur = drawing.effects(0);
  EXPECT_TRUE(blur.enabled());
  EXPECT_EQ(blur.render_id(), kBlurEffectId);
  ASSERT_EQ(blur.variables_size(), 2);  // "Passes" has no legacy value and is left out
  EXPECT_EQ(blur.variables(0).float_().value(), 0.75f);
  EXPECT_EQ(blur.variables(1).color().color().green(), 1);
  EXPECT_EQ(blur.variables(1).color().default_color().green(), 0.5f);
  EXPECT_TRUE(drawing.effects(1).enabled());
  EXPECT_TRUE(drawing.effects(1).render_id().empty());

  const auto& video = slide_.elements(1).element().fill().media();
  EXPECT_EQ(video.url().absolute_string(), "%FF.mov");  // no text holds the decoded byte
  EXPECT_EQ(video.video().transport().in_point(), 2);
  EXPECT_EQ(video.video().transport().out_point(), 10);
  EXPECT_EQ(video.video().transport().end_point(), 10);
  EXPECT_TRUE(video.video().video().soft_loop());
  EXPECT_NE(video.uuid().string(), slide_.elements(0).element().fill().media().uuid().string());
  EXPECT_EQ(slide_.elements(2).element().fill().media().live_video().live_video().audio_device().name(), "Mic");
}

TEST_F(ElementConversionTest, TransitionDirections) {
  effects_.transitionVariables = {FakeEffects::Variable("Direction", "direction", EngineEffectVariable::kDirection, 0)};
  struct Row {
    const char* attributes;
    int direction;
    uint32_t available;
  };
  const Row rows[] = {{"transitionType=\"110\" transitionDirection=\"4\"", 32, 495},
                      {"transitionType=\"130\" transitionDirection=\"0\"", 1, 170},
                      {"transitionType=\"9\" transitionDirection=\"9\"", 1, 511},
                      {"transitionType=\"50\"", 0, 0}};
  for (const Row& row : rows) {
    xmlNode* node = migration_.Load(std::string("<BHTransition ") + row.attributes + "/>");
    bh::data::Transition transition;
    ASSERT_EQ(migration_.ConvertTransition(node, &transition, nullptr), 0) << row.attributes;
    ASSERT_EQ(transition.effect().variables_size(), 1);
    const auto& variable = transition.effect().variables(0);
    EXPECT_EQ(variable.name(), "Direction");
    EXPECT_EQ(variable.direction().direction(), row.direction) << row.attributes;
    EXPECT_EQ(variable.direction().default_direction(), 2);
    EXPECT_EQ(variable.direction().available_directions(), row.available) << row.attributes;
  }
}

TEST_F(ElementConversionTest, BareTransitionAndMissingController) {
  LogRecorder log;
  xmlNode* node = migration_.Load("<BHTransition/>");
  bh::data::Transition transition;
  ASSERT_EQ(migration_.ConvertTransition(node, &transition, nullptr), 0);
  EXPECT_EQ(transition.duration(), 1.0);
  ASSERT_EQ(effects_.made.size(), 1u);
  EXPECT_EQ(effects_.made[0].type, 10);
  EXPECT_EQ(effects_.made[0].duration, 1.0f);
  EXPECT_EQ(effects_.made[0].motionDuration, 1.0f);
  EXPECT_EQ(effects_.made[0].motionSpeed, 0.0f);
  EXPECT_EQ(log.Lines().size(), 5u);

  migration::MigrationContext bare = TestContext(nullptr);
  LoadedMigration without(bare);
  node = without.Load("<BHTransition transitionType=\"3\"/>");
  EXPECT_EQ(without.ConvertTransition(node, &transition, nullptr), -1000000000);
  EXPECT_TRUE(log.Contains("2 Render controller not configured"));
}

TEST_F(ElementConversionTest, TextElementsCrawlersAndMargins) {
  const std::string rtf = "{\\rtf1\\margl1440\\margt720 Hello\\margt720}";
  const std::string longRun = "{\\rtf1\\margt" + std::string(100000, '9') + " x}";
  LogRecorder log;
  ASSERT_EQ(Convert("<BHTextElement useAllCaps=\"true\" verticalAlignment=\"2\" revealType=\"1\">"
                    "<NSString bhXMLIvarName=\"RTFData\">" + Base64(rtf) + "</NSString></BHTextElement>"
                    "<BHTextCrawlerElement textCrawlerSpeed=\"40\" loopBehavior=\"2\">"
                    "<NSString bhXMLIvarName=\"RTFData\">" + Base64(rtf) + "</NSString></BHTextCrawlerElement>"
                    "<BHTextElement><NSString bhXMLIvarName=\"RTFData\">" + Base64(longRun) +
                    "</NSString></BHTextElement>"
                    "<BHTextElement revealType=\"2\" lineBackgroundType=\"1\" lineBackgroundFillColor=\"\"/>"),
            0);
  ASSERT_EQ(slide_.elements_size(), 3);  // the unreadable line colour drops the last
  const auto& text = slide_.elements(0).element().text();
  EXPECT_EQ(text.margins().left(), 72);
  EXPECT_EQ(text.margins().top(), 36);
  EXPECT_EQ(text.rtf_data(), "{\\rtf1 Hello\\margt720}");
  EXPECT_EQ(text.vertical_alignment(), bh::data::Graphics_Text::VERTICAL_ALIGNMENT_BOTTOM);
  EXPECT_EQ(text.attributes().custom_attributes_size(), 1);
  EXPECT_EQ(slide_.elements(0).info(), 2u);
  EXPECT_EQ(slide_.elements(0).reveal_type(), bh::data::Slide_Element::TEXT_REVEAL_TYPE_BULLET);
  EXPECT_EQ(slide_.elements(0).build_in().start(), Build::START_WITH_PREVIOUS);
  EXPECT_EQ(slide_.elements(0).build_in().transition().effect().render_id(), kDefaultTransitionId);
  EXPECT_EQ(Order(), std::vector<std::string>{slide_.elements(0).build_in().uuid().string()});

  const auto& crawler = slide_.elements(1);
  EXPECT_EQ(crawler.text_scroller().scroll_rate(), 0.25);
  EXPECT_FALSE(crawler.text_scroller().should_repeat());
  EXPECT_EQ(crawler.element().text().margins().left(), 72);
  EXPECT_EQ(crawler.element().text().rtf_data(), rtf);  // the crawler keeps its RTF whole

  const auto& huge = slide_.elements(2).element().text();
  EXPECT_FALSE(huge.has_margins());
  EXPECT_EQ(huge.rtf_data(), longRun);
}

TEST_F(ElementConversionTest, ARevealReplacedByABuildLeavesTheOrder) {
  ASSERT_EQ(Convert("<BHTextElement revealType=\"1\">" + Transition(0, 1, 0) + "</BHTextElement>"), 0);
  const auto& build = slide_.elements(0).build_in();
  EXPECT_EQ(Order(), std::vector<std::string>{build.uuid().string()});
}

TEST(DecodeBase64Test, StopsAtTheFirstByteOutsideTheAlphabet) {
  EXPECT_EQ(Tav6Tav7DocumentMigration::DecodeBase64("aGVsbG8="), "hello");
  EXPECT_EQ(Tav6Tav7DocumentMigration::DecodeBase64("aGVs\nbG8="), "hel");
  EXPECT_EQ(Tav6Tav7DocumentMigration::DecodeBase64(""), "");
  EXPECT_EQ(Tav6Tav7DocumentMigration::DecodeBase64("aGVsbG8\xC3\xA9"), "hello");
}

}  // namespace
}  // namespace tav::test
