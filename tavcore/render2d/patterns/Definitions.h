#pragma once
// The ten built-in pattern definitions the host lists, and the reading of their property values
// back by position.
#include <google/protobuf/repeated_ptr_field.h>

#include <cstdint>
#include <string>

#include "tavcore/render2d/raster/Pixels.h"

namespace bh::data {
class TestPatternDefinition;
class TestPatternDefinition_IntProperty;
class TestPatternDefinition_Property;
}  // namespace bh::data

namespace bh2d::renderer::test_pattern {

using PatternDefinition = bh::data::TestPatternDefinition;
using Property = bh::data::TestPatternDefinition_Property;

// Appends the foreground (yellow) and background (black) colour properties, in that order.
void AddColorProperties(PatternDefinition& definition, const std::string& foregroundKey, const std::string& backgroundKey);
void AddSpeedProperty(PatternDefinition& definition, const std::string& key);

// In the order the host lists them.
google::protobuf::RepeatedPtrField<PatternDefinition> MakeTestPatternDefinitions();

// Reading values back: a position is read only when it exists and holds the expected kind; each
// returns whether the field changed.
const Property* PropertyAt(const PatternDefinition& definition, int index);
bool ReadBool(const Property* property, bool& field);
bool ReadColor(const Property* property, raster::Color4f& field);
// The first dependent property of a boolean, when it holds an integer.
const bh::data::TestPatternDefinition_IntProperty* DependentInt(const Property* property);
// A speed percentage as 0 to 1 (above 100 counts as 100, below 0 as 0); changed when it moved by
// more than 1e-9.
bool ReadSpeed(const Property* property, double& field);
// A grid spacing value held to 10..10000 (values below 11 become 10).
float BoundSpacing(int32_t value);

// "60fps", "59.94fps": whole rates without decimals.
std::string FormatFrameRate(double rate);

}  // namespace bh2d::renderer::test_pattern
