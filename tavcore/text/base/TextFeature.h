#pragma once
// The typographic features a run asks of the shaper, as flags; run settings derive them and the
// shaper turns them into OpenType features.
#include <cstdint>

namespace bhtext {

enum class TextFeature : uint8_t {
  Kerning = 1,
  SmallCaps = 2,
  TabularNumbers = 4,
  NoLigatures = 16,
};

class TextFeatureFlags {
 public:
  constexpr TextFeatureFlags() = default;
  constexpr TextFeatureFlags(TextFeature feature) : bits_(static_cast<uint8_t>(feature)) {}
  constexpr explicit TextFeatureFlags(uint8_t bits) : bits_(bits) {}

  constexpr bool Has(TextFeature feature) const { return (bits_ & static_cast<uint8_t>(feature)) != 0; }
  constexpr TextFeatureFlags& Set(TextFeature feature) {
    bits_ |= static_cast<uint8_t>(feature);
    return *this;
  }
  constexpr TextFeatureFlags operator|(TextFeature feature) const { return TextFeatureFlags(bits_).Set(feature); }
  constexpr uint8_t Bits() const { return bits_; }
  constexpr bool operator==(const TextFeatureFlags&) const = default;

 private:
  uint8_t bits_ = 0;
};

}  // namespace bhtext
