#include "tavcore/render2d/patterns/Definitions.h"

#include <cmath>
#include <cstdio>

#include "color.pb.h"
#include "tavcore/render2d/patterns/Patterns.h"
#include "testPattern.pb.h"

namespace bh2d::renderer::test_pattern {
namespace {

using bh::data::TestPatternDefinition_DoubleProperty;

void SetColor(bh::data::Color* color, float r, float g, float b, float a) {
  color->set_red(r);
  color->set_green(g);
  color->set_blue(b);
  color->set_alpha(a);
}

struct Rgba {
  float r, g, b, a;
};

Property* AddColorProperty(PatternDefinition& definition, const std::string& key, Rgba value,
                           std::initializer_list<Rgba> defaults) {
  Property* property = definition.add_properties();
  property->set_name_localization_key(key);
  auto* color = property->mutable_color_property();
  color->set_allow_alpha(false);
  SetColor(color->mutable_value(), value.r, value.g, value.b, value.a);
  for (const Rgba& c : defaults) SetColor(color->add_default_colors(), c.r, c.g, c.b, c.a);
  return property;
}

constexpr Rgba kRed{1, 0, 0, 1}, kGreen{0, 1, 0, 1}, kBlue{0, 0, 1, 1}, kMagenta{1, 0, 1, 1}, kYellow{1, 1, 0, 1},
    kBlack{0, 0, 0, 1}, kWhite{1, 1, 1, 1};

Property* AddBool(PatternDefinition& definition, const std::string& key, bool value) {
  Property* property = definition.add_properties();
  property->set_name_localization_key(key);
  property->mutable_bool_property()->set_value(value);
  return property;
}

// A boolean with the grid spacing as its one dependent property.
void AddBoolWithSpacing(PatternDefinition& definition, const std::string& key, const std::string& spacingKey) {
  Property* property = AddBool(definition, key, true);
  Property* spacing = property->mutable_bool_property()->add_dependent_properties();
  spacing->set_name_localization_key(spacingKey);
  auto* value = spacing->mutable_int_property();
  value->set_value(40);
  value->set_min(10);
  value->set_max(10000);
}

PatternDefinition Make(const char* uuid, const char* key, bool showDelay = false, bool isDefault = false) {
  PatternDefinition definition;
  definition.mutable_uuid()->set_string(uuid);
  definition.set_name_localization_key(key);
  definition.set_show_delay_settings(showDelay);
  definition.set_is_default(isDefault);
  return definition;
}

}  // namespace

void AddColorProperties(PatternDefinition& definition, const std::string& foregroundKey,
                        const std::string& backgroundKey) {
  AddColorProperty(definition, foregroundKey, kYellow, {kRed, kGreen, kBlue, kMagenta, kYellow});
  AddColorProperty(definition, backgroundKey, kBlack, {kBlack, kWhite});
}

void AddSpeedProperty(PatternDefinition& definition, const std::string& key) {
  Property* property = definition.add_properties();
  property->set_name_localization_key(key);
  auto* speed = property->mutable_double_property();
  speed->set_value(50.0);
  speed->set_min(0.0);
  speed->set_max(100.0);
  speed->set_step(10.0);
  speed->set_units("%");
  speed->set_viewtype(TestPatternDefinition_DoubleProperty::VIEW_TYPE_SPEED_SLIDER);
}

PatternDefinition VideoSync::Definition() {
  return Make("8C5454BF-F172-442E-9E75-7A4B987B4F56", "AUDIO_VIDEO_SYNC_TEST_PATTERN_title", true);
}

PatternDefinition BlendGrid::Definition() {
  PatternDefinition d = Make("14101144-6137-4D46-AA9B-60EE5C8C7C44", "BLEND_GRID_TEST_PATTERN_title", false, true);
  AddBool(d, "BLEND_GRID_TEST_PATTERN_SHOW_CENTER_CIRCLE_label", true);
  AddBool(d, "BLEND_GRID_TEST_PATTERN_SHOW_CENTER_LINES_label", true);
  AddBoolWithSpacing(d, "BLEND_GRID_TEST_PATTERN_SHOW_GRID_label", "BLEND_GRID_TEST_PATTERN_GRID_SPACING_label");
  AddBool(d, "BLEND_GRID_TEST_PATTERN_INVERT_COLORS_label", false);
  return d;
}

PatternDefinition ColorBars::Definition() {
  return Make("47B7533A-4561-444C-896A-952BA32F32AC", "COLOR_BARS_TEST_PATTERN_title");
}

PatternDefinition Focus::Definition() {
  PatternDefinition d = Make("89E1B5CB-AA25-44E1-B3CD-F713547AEF1C", "FOCUS_TEST_PATTERN_title");
  AddBoolWithSpacing(d, "FOCUS_TEST_PATTERN_SHOW_GRID_label", "FOCUS_TEST_PATTERN_GRID_SPACING_label");
  return d;
}

PatternDefinition Grayscale::Definition() {
  return Make("280CB75A-7D02-4D2B-AD54-2696C4B2B391", "GRAYSCALE_TEST_PATTERN_title");
}

PatternDefinition Lines::Definition() {
  PatternDefinition d = Make("FAE0EA45-C99E-4351-BEF6-B6140BC7E6CB", "LINES_TEST_PATTERN_title");
  AddColorProperties(d, "LINES_TEST_PATTERN_COLOR_label", "LINES_TEST_PATTERN_BACKGROUND_COLOR_label");
  AddSpeedProperty(d, "LINES_TEST_PATTERN_SPEED_label");
  return d;
}

PatternDefinition LogoBounce::Definition() {
  PatternDefinition d = Make("E823F7A0-FAEA-43AD-9C3B-2B2C8AC7BAF0", "LOGO_BOUNCE_TEST_PATTERN_title");
  AddSpeedProperty(d, "LOGO_BOUNCE_TEST_PATTERN_SPEED_label");
  return d;
}

PatternDefinition Radar::Definition() {
  PatternDefinition d = Make("2A012A27-D42E-4A4D-B505-740E88AE40B3", "RADAR_TEST_PATTERN_title");
  AddColorProperties(d, "RADAR_TEST_PATTERN_RADAR_COLOR_label", "RADAR_TEST_PATTERN_BACKGROUND_COLOR_label");
  AddBoolWithSpacing(d, "RADAR_TEST_PATTERN_SHOW_GRID_label", "RADAR_TEST_PATTERN_GRID_SPACING_label");
  AddSpeedProperty(d, "RADAR_TEST_PATTERN_SPEED_label");
  return d;
}

PatternDefinition Color::Definition() {
  PatternDefinition d = Make("0F80D3DC-3915-4567-8A68-8BF815215C3A", "SOLID_COLOR_TEST_PATTERN_title");
  // The property key is spelt with three T's, unlike the title's.
  AddColorProperty(d, "SOLID_COLOR_TEST_PATTTERN_COLOR_label", kBlue, {kBlack, kWhite, kRed, kBlue, kGreen});
  return d;
}

PatternDefinition Text::Definition() {
  PatternDefinition d = Make("2E877B73-EE0F-4B0D-80E3-23804D14FF26", "TEXT_TEST_PATTERN_title");
  Property* text = d.add_properties();
  text->set_name_localization_key("TEXT_TEST_PATTERN_TEXT_label");
  auto* value = text->mutable_string_property();
  value->set_value("Tavimo text");
  value->set_min_chars(1);
  value->set_max_chars(1000);
  Property* font = d.add_properties();
  font->set_name_localization_key("TEXT_TEST_PATTERN_FONT_label");
  auto* f = font->mutable_font_property()->mutable_font();
  f->set_family("Arial");
  f->set_bold(false);
  f->set_italic(false);
  return d;
}

google::protobuf::RepeatedPtrField<PatternDefinition> MakeTestPatternDefinitions() {
  google::protobuf::RepeatedPtrField<PatternDefinition> list;
  for (auto make : {&VideoSync::Definition, &BlendGrid::Definition, &ColorBars::Definition, &Focus::Definition,
                    &Grayscale::Definition, &Lines::Definition, &LogoBounce::Definition, &Radar::Definition,
                    &Color::Definition, &Text::Definition})
    *list.Add() = make();
  return list;
}

const Property* PropertyAt(const PatternDefinition& definition, int index) {
  return index >= 0 && index < definition.properties_size() ? &definition.properties(index) : nullptr;
}

bool ReadBool(const Property* property, bool& field) {
  if (!property || !property->has_bool_property()) return false;
  const bool value = property->bool_property().value();
  if (value == field) return false;
  field = value;
  return true;
}

bool ReadColor(const Property* property, raster::Color4f& field) {
  if (!property || !property->has_color_property()) return false;
  const bh::data::Color& c = property->color_property().value();
  const raster::Color4f value{c.red(), c.green(), c.blue(), c.alpha()};
  if (value == field) return false;
  field = value;
  return true;
}

const bh::data::TestPatternDefinition_IntProperty* DependentInt(const Property* property) {
  if (!property || !property->has_bool_property()) return nullptr;
  const auto& bools = property->bool_property();
  if (bools.dependent_properties_size() < 1 || !bools.dependent_properties(0).has_int_property()) return nullptr;
  return &bools.dependent_properties(0).int_property();
}

bool ReadSpeed(const Property* property, double& field) {
  if (!property || !property->has_double_property()) return false;
  const double v = property->double_property().value();
  const double speed = v > 100 ? 1.0 : std::max(v, 0.0) / 100.0;
  if (std::fabs(speed - field) <= 1e-9) return false;
  field = speed;
  return true;
}

float BoundSpacing(int32_t value) { return static_cast<float>(std::min(10000, value >= 11 ? value : 10)); }

std::string FormatFrameRate(double rate) {
  char text[64];
  std::snprintf(text, sizeof text, std::fabs(std::fmod(rate, 1.0)) < 0.01 ? "%.0ffps" : "%.2ffps", rate);
  return text;
}

}  // namespace bh2d::renderer::test_pattern

namespace bh2d::renderer::test_pattern {
namespace {

template <typename Pattern>
std::unique_ptr<TestPatternRendererBase> Make(IBH2DInternal* instance) {
  return std::make_unique<Pattern>(instance);
}

struct Entry {
  PatternDefinition (*definition)();
  std::unique_ptr<TestPatternRendererBase> (*make)(IBH2DInternal*);
};

constexpr Entry kPatterns[] = {
    {&BlendGrid::Definition, &Make<BlendGrid>}, {&ColorBars::Definition, &Make<ColorBars>},
    {&Focus::Definition, &Make<Focus>},         {&Grayscale::Definition, &Make<Grayscale>},
    {&Color::Definition, &Make<Color>},         {&Text::Definition, &Make<Text>},
    {&VideoSync::Definition, &Make<VideoSync>}, {&Radar::Definition, &Make<Radar>},
    {&Lines::Definition, &Make<Lines>},         {&LogoBounce::Definition, &Make<LogoBounce>},
};

}  // namespace

std::unique_ptr<TestPatternRendererBase> CreatePattern(const std::string& uuid, IBH2DInternal* instance) {
  for (const Entry& entry : kPatterns)
    if (entry.definition().uuid().string() == uuid) return entry.make(instance);
  return nullptr;
}

}  // namespace bh2d::renderer::test_pattern
