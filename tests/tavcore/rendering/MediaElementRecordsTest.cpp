// Media fills of slide elements as the engine's element records, and the engine's effect and
// transition definitions as document messages: the placement rectangle for each scale mode, the
// flips of element and drawing, the playback fields, the ticker, and the listing conversions.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "effects.pb.h"
#include "graphicsData.pb.h"
#include "slide.pb.h"
#include "tavcore/rendering/MediaEffectRecords.h"
#include "tavcore/rendering/MediaElementRecords.h"
#include "tavcore/support/ReportRecorder.h"

namespace {

using rendering::FitCustomRect;

bh::data::Slide_Element ElementOfSize(double width, double height, int flip = 0) {
  bh::data::Slide_Element element;
  auto* graphics = element.mutable_element();
  graphics->mutable_bounds()->mutable_size()->set_width(width);
  graphics->mutable_bounds()->mutable_size()->set_height(height);
  graphics->set_opacity(1.0);
  graphics->set_flipmode(static_cast<bh::data::Graphics_Element_FlipMode>(flip));
  return element;
}

// The rectangle for a 1280 x 720 picture in a 1920 x 540 element, centred, by scale mode.
TEST(MediaElementPlacement, EachScaleModeGivesItsRectangleAndBecomesCustom) {
  struct Case {
    const char* name;
    int32_t mode;
    float nativeRotation;
    float crop[4];
    float media[2];
    int32_t alignment;
    float want[4];
    int32_t wantMode;
  } const cases[] = {
      {"fit", 0, 0, {}, {1280, 720}, 4, {480, 0, 960, 540}, 2},
      {"fill", 1, 0, {}, {1280, 720}, 4, {0, -270, 1920, 1080}, 2},
      {"fit over blur", 4, 0, {}, {1280, 720}, 4, {480, 0, 960, 540}, 2},
      {"stretch", 3, 0, {}, {1280, 720}, 4, {0, 0, 1920, 540}, 2},
      {"fit, turned a quarter", 0, 90, {}, {1280, 720}, 4, {808.125f, 0, 303.75f, 540}, 2},
      {"fit, top left", 0, 0, {}, {1280, 720}, 0, {0, 0, 960, 540}, 2},
      {"fit, bottom right", 0, 0, {}, {1280, 720}, 8, {960, 0, 960, 540}, 2},
      {"fill, unknown alignment centres", 1, 0, {}, {1280, 720}, 12, {0, -270, 1920, 1080}, 2},
      {"fit of a crop (640 x 720)", 0, 90, {0, 0, 640, 720}, {1280, 720}, 4, {720, 0, 480, 540}, 2},
      {"fit without a media size", 0, 0, {}, {0, 0}, 4, {-1, -1, -1, -1}, 0},
      {"fill without a media size", 1, 0, {}, {1280, 0}, 4, {-1, -1, -1, -1}, 1},
      {"stretch without a media size", 3, 0, {}, {0, 0}, 4, {0, 0, 1920, 540}, 2},
      {"an unknown mode keeps the rectangle", 7, 0, {}, {1280, 720}, 4, {-1, -1, -1, -1}, 2},
  };
  const float element[2] = {1920, 540};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    float rect[4] = {-1, -1, -1, -1};
    float rotation = 5.0f;
    int32_t mode = c.mode;
    FitCustomRect(rect, rotation, mode, c.alignment, 0, c.nativeRotation, c.crop, element, c.media);
    for (int i = 0; i < 4; ++i) EXPECT_FLOAT_EQ(rect[i], c.want[i]) << i;
    EXPECT_EQ(mode, c.wantMode);
  }
}

TEST(MediaElementPlacement, ACustomModeIsReportedAndLeftAlone) {
  tav::test::ReportRecorder reports;
  float rect[4] = {1, 2, 3, 4}, rotation = 7.0f;
  int32_t mode = 2;
  const float none[4] = {}, element[2] = {100, 100}, media[2] = {10, 10};
  FitCustomRect(rect, rotation, mode, 4, 3, 0, none, element, media);
  EXPECT_EQ(mode, 2);
  EXPECT_FLOAT_EQ(rect[0], 1);
  EXPECT_FLOAT_EQ(rotation, 7.0f);
  ASSERT_EQ(reports.Messages().size(), 1u);
  EXPECT_NE(reports.Messages()[0].find("customRect should already be initialized"), std::string::npos);
}

// A custom rectangle (10, 20, 300, 200) at 15 degrees in an element 1000 x 600: the element's own
// flips mirror it and negate the rotation; the drawing's flips alone do not move it.
TEST(MediaElementPlacement, TheElementsFlipsMirrorACustomRectangle) {
  struct Case {
    const char* name;
    int elementFlip;
    bool drawingAcross;
    float want[4];
    float wantRotation;
    int32_t wantFlip, wantMediaFlip;
  } const cases[] = {
      {"no flip", 0, false, {10, 20, 300, 200}, 15, 0, 0},
      {"element across", 2, false, {690, 20, 300, 200}, -15, 0, 2},
      {"element up and down", 1, false, {10, 380, 300, 200}, -15, 0, 1},
      {"element both", 3, false, {690, 380, 300, 200}, 15, 0, 3},
      {"drawing across", 0, true, {10, 20, 300, 200}, 15, 2, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto element = ElementOfSize(1000, 600, c.elementFlip);
    bh::data::Media_DrawingProperties drawing;
    drawing.set_scale_behavior(bh::data::Media_ScaleBehavior_SCALE_BEHAVIOR_CUSTOM);
    drawing.set_flipped_horizontally(c.drawingAcross);
    auto* bounds = drawing.mutable_custom_image_bounds();
    bounds->mutable_origin()->set_x(10);
    bounds->mutable_origin()->set_y(20);
    bounds->mutable_size()->set_width(300);
    bounds->mutable_size()->set_height(200);
    drawing.set_custom_image_rotation(15);
    zeSlideVideoElement record;
    rendering::VideoElementPictureFromDrawing(record, element, drawing, {0, 0});
    EXPECT_EQ(record.scaleMode, 2);
    for (int i = 0; i < 4; ++i) EXPECT_FLOAT_EQ(record.customBounds[i], c.want[i]) << i;
    EXPECT_FLOAT_EQ(record.customScale, c.wantRotation);
    EXPECT_EQ(record.flipMode, c.wantFlip);
    EXPECT_EQ(record.mediaFlipMode, c.wantMediaFlip);
  }
}

// A fill by a video: the fitted rectangle, the blurred-fit flag and box, and the playback fields
// (an absent rate keeps 1.0, fades only when asked for, loops by the behaviour).
TEST(MediaElementRecords, AVideoFillGivesItsPictureAndPlaybackFields) {
  auto element = ElementOfSize(1920, 540, 2);
  element.mutable_element()->set_opacity(1.5);
  element.mutable_element()->set_rotation(30);
  bh::data::Media media;
  media.mutable_url()->set_absolute_string("file:///clips/fill.mp4");
  auto* video = media.mutable_video();
  auto* drawing = video->mutable_drawing();
  drawing->set_scale_behavior(bh::data::Media_ScaleBehavior_SCALE_BEHAVIOR_FIT);
  drawing->set_is_blurred(true);
  drawing->mutable_natural_size()->set_width(1280);
  drawing->mutable_natural_size()->set_height(720);
  drawing->set_flipped_horizontally(true);
  drawing->set_alpha_type(bh::data::ALPHA_TYPE_PREMULTIPLIED);
  auto* enabled = drawing->add_effects();
  enabled->set_enabled(true);
  enabled->set_name("Tint");
  drawing->add_effects()->set_enabled(false);
  auto* transport = video->mutable_transport();
  transport->set_playback_behavior(bh::data::Media_TransportProperties_PlaybackBehavior_PLAYBACK_BEHAVIOR_LOOP_FOR_COUNT);
  transport->set_times_to_loop(3);
  transport->set_in_point(1.0);
  transport->set_out_point(4.0);
  transport->set_fade_in_duration(2.0);
  transport->set_should_fade_out(true);
  transport->set_fade_out_duration(0.5);
  transport->set_retrigger(bh::data::Media_TransportProperties_RetriggerSetting_RETRIGGER_SETTING_NEVER);
  video->mutable_video()->set_soft_loop(true);
  video->mutable_video()->set_soft_loop_duration(0.75);

  rendering::MediaElementRecords records;
  rendering::MakeMediaElementRecords(records, media, element, 2);
  const zeSlideVideoElement& record = records.video;
  EXPECT_FLOAT_EQ(record.rotation, 30);
  EXPECT_FLOAT_EQ(record.opacity, 1.0f) << "clamped";
  EXPECT_EQ(record.scaleMode, 2);
  EXPECT_TRUE(record.cropEnabled);
  EXPECT_FLOAT_EQ(record.cropInsets[2], 1920);
  EXPECT_FLOAT_EQ(record.cropInsets[3], 540);
  // Fitted at 480, 0, 960 x 540; drawing across XOR element across: no mirroring.
  EXPECT_FLOAT_EQ(record.customBounds[0], 480);
  EXPECT_FLOAT_EQ(record.customBounds[2], 960);
  EXPECT_EQ(record.flipMode, 2);
  EXPECT_EQ(record.mediaFlipMode, 2);
  EXPECT_EQ(record.alphaType, 1);
  EXPECT_EQ(record.playbackBehavior.behavior, 2);
  EXPECT_EQ(record.playbackBehavior.loopCount, 3);
  EXPECT_EQ(record.playbackBehavior.softLoop, 1);
  EXPECT_FLOAT_EQ(record.playbackBehavior.softLoopDuration, 0.75f);
  EXPECT_FLOAT_EQ(record.playRate, 1.0f);
  EXPECT_EQ(record.inPoint, 1.0);
  EXPECT_EQ(record.outPoint, 4.0);
  EXPECT_EQ(record.fadeInDuration, 0.0) << "not asked for";
  EXPECT_EQ(record.fadeOutDuration, 0.5);
  EXPECT_EQ(record.retrigger, 2);
  EXPECT_EQ(records.outline.scaleMode, 3);
  EXPECT_FLOAT_EQ(records.outline.opacity, 1.0f);
  ASSERT_EQ(records.effects.size(), 1u);
  EXPECT_EQ(records.effects[0].name, "Tint");
  EXPECT_FLOAT_EQ(records.naturalSize[0], 1280);
  EXPECT_EQ(records.url.absolute_string(), "file:///clips/fill.mp4");
}

// A fill that is no image or video is reported and drawn as an image without drawing properties.
TEST(MediaElementRecords, AFillOfAnotherKindIsReportedAndTreatedAsAnImage) {
  tav::test::ReportRecorder reports;
  bh::data::Media media;
  media.mutable_audio();
  rendering::MediaElementRecords records;
  rendering::MakeMediaElementRecords(records, media, ElementOfSize(100, 100), 2);
  EXPECT_EQ(records.video.scaleMode, 0) << "fit, with no size to fit";
  EXPECT_TRUE(records.effects.empty());
  ASSERT_EQ(reports.Messages().size(), 1u);
  EXPECT_NE(reports.Messages()[0].find("Must be a media fill type!"), std::string::npos);
}

TEST(MediaElementRecords, TheTickerTakesTheScrollerAndAnEnabledShadow) {
  struct Case {
    const char* name;
    int direction;
    double fadeLeft, fadeRight;
    bool shadow;
    int32_t wantDirection;
    bool wantFade;
  } const cases[] = {
      {"left, no fades", 0, 0, 0, false, 0, false},
      {"up, right fade only", 2, 0, 12, true, 2, true},
      {"an unknown direction is not written", 9, 3, 0, false, 1, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto element = ElementOfSize(400, 100);
    auto* scroller = element.mutable_text_scroller();
    scroller->set_scrolling_direction(static_cast<bh::data::Slide_Element_TextScroller_Direction>(c.direction));
    scroller->set_scroll_rate(0.5);
    scroller->set_should_repeat(false);
    scroller->set_repeat_distance(40);
    scroller->set_fade_left(c.fadeLeft);
    scroller->set_fade_right(c.fadeRight);
    auto* shadow = element.mutable_element()->mutable_text()->mutable_shadow();
    shadow->set_enable(c.shadow);
    shadow->set_offset(4);
    shadow->set_radius(2);
    shadow->set_angle(315);
    zeTickerProperties ticker;
    ticker.direction = 1;
    rendering::TickerPropsFromElement(ticker, element);
    EXPECT_EQ(ticker.direction, c.wantDirection);
    EXPECT_EQ(ticker.scrollRate, 0.5);
    EXPECT_FALSE(ticker.shouldRepeat);
    EXPECT_EQ(ticker.repeatDistance, 40);
    EXPECT_EQ(ticker.hasFade, c.wantFade);
    EXPECT_FLOAT_EQ(ticker.fadeRight, static_cast<float>(c.fadeRight));
    EXPECT_EQ(ticker.shadowEnabled, c.shadow);
    EXPECT_FLOAT_EQ(ticker.shadowAngle, c.shadow ? 315.0f : 0.0f);
  }
}

// Engine variables of each kind as document variables; directions by their grid index.
TEST(MediaEffectListing, EachVariableKindBecomesItsDocumentField) {
  using Variable = bh::data::Effect_EffectVariable;
  struct Case {
    const char* name;
    int32_t type;
    float value, defaultValue, minimum, maximum;
    Variable::TypeCase want;
    double wantValue, wantDefault;
  } const cases[] = {
      {"integer, truncated", 0, 3.7f, 1.2f, -2.5f, 9.9f, Variable::kInt, 3, 1},
      {"real", 1, 0.25f, 0.5f, 0.0f, 1.0f, Variable::kFloat, 0.25, 0.5},
      {"direction centre", 3, 4, 0, 511, 0, Variable::kDirection, 16, 1},
      {"direction bottom right", 3, 8, 9, 3, 0, Variable::kDirection, 256, 0},
      {"direction off the grid", 3, 9, -1, 0, 0, Variable::kDirection, 0, 0},
      {"unknown kind", 7, 1, 1, 1, 1, Variable::TYPE_NOT_SET, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    zeFXVarType variable;
    variable.name = "id";
    variable.label = "Shown name";
    variable.description = "what it does";
    variable.type = c.type;
    variable.value = {c.value, 0, 0, 0};
    variable.defValue = {c.defaultValue, 0, 0, 0};
    variable.min = {c.minimum, 0, 0, 0};
    variable.max = {c.maximum, 0, 0, 0};
    Variable out;
    out.mutable_double_()->set_value(7);  // a kind set before is replaced
    if (c.want == Variable::TYPE_NOT_SET) out.Clear();
    rendering::EffectVariableToProto(out, variable);
    EXPECT_EQ(out.name(), "Shown name");
    EXPECT_EQ(out.description(), "what it does");
    ASSERT_EQ(out.Type_case(), c.want);
    switch (c.want) {
      case Variable::kInt:
        EXPECT_EQ(out.int_().value(), c.wantValue);
        EXPECT_EQ(out.int_().default_value(), c.wantDefault);
        EXPECT_EQ(out.int_().min(), -2);
        EXPECT_EQ(out.int_().max(), 9);
        break;
      case Variable::kFloat:
        EXPECT_FLOAT_EQ(out.float_().value(), c.wantValue);
        EXPECT_FLOAT_EQ(out.float_().default_value(), c.wantDefault);
        break;
      case Variable::kDirection:
        EXPECT_EQ(out.direction().direction(), c.wantValue);
        EXPECT_EQ(out.direction().default_direction(), c.wantDefault);
        EXPECT_EQ(out.direction().available_directions(), static_cast<uint32_t>(c.minimum < 0 ? 0 : c.minimum));
        break;
      default:
        break;
    }
  }
}

TEST(MediaEffectListing, ColoursTransitionsAndFreshIdentities) {
  zeTransition transition;
  transition.name = "Dissolve";
  transition.renderId = "render-id";
  transition.instanceUuid = "not handed out";
  transition.description = "fades";
  transition.category = "Basic";
  transition.duration = 1.5f;
  zeFXVarType colour;
  colour.label = "Tint";
  colour.type = 2;
  colour.value = {0.1f, 0.2f, 0.3f, 0.4f};
  colour.defValue = {1, 1, 1, 1};
  transition.variables = {colour};

  std::set<std::string> identities;
  for (int listing = 0; listing < 2; ++listing) {
    bh::data::Transition out;
    rendering::TransitionToProto(out, transition);
    EXPECT_DOUBLE_EQ(out.duration(), 1.5);
    const auto& effect = out.effect();
    EXPECT_EQ(effect.name(), "Dissolve");
    EXPECT_EQ(effect.render_id(), "render-id");
    EXPECT_EQ(effect.behavior_description(), "fades");
    EXPECT_EQ(effect.category(), "Basic");
    EXPECT_NE(effect.uuid().string(), "not handed out");
    identities.insert(effect.uuid().string());
    ASSERT_EQ(effect.variables_size(), 1);
    const auto& rgba = effect.variables(0).color();
    EXPECT_FLOAT_EQ(rgba.color().green(), 0.2f);
    EXPECT_FLOAT_EQ(rgba.color().alpha(), 0.4f);
    EXPECT_FLOAT_EQ(rgba.default_color().red(), 1.0f);
  }
  EXPECT_EQ(identities.size(), 2u) << "each listing hands out its own UUID";
}

}  // namespace
