#include "tavcore/text/fonts/FontDescriptor.h"

namespace bhtext {
namespace {

void Fold(uint64_t& h, uint64_t v) { h ^= v + 0x9E3779B9ull + (h << 6) + (h >> 2); }

template <typename T>
uint64_t Fnv1a(T value) {
  uint64_t h = 0xCBF29CE484222325ull;
  for (size_t i = 0; i < sizeof(T); ++i) {
    h ^= static_cast<uint8_t>(static_cast<uint64_t>(value) >> (8 * i));
    h *= 0x100000001B3ull;
  }
  return h;
}

uint64_t IcuHash(const icu::UnicodeString& s) { return static_cast<uint64_t>(static_cast<int64_t>(s.hashCode())); }

}  // namespace

FontDescriptor::FontDescriptor() : FontDescriptor(u"Arial", u"Regular", u"ArialMT") {}

FontDescriptor::FontDescriptor(const icu::UnicodeString& familyName, const icu::UnicodeString& styleName,
                               const icu::UnicodeString& postScriptName)
    : FontDescriptor(familyName, styleName, postScriptName, kWeightRegular, kWidthNormal, false, 0) {}

FontDescriptor::FontDescriptor(const icu::UnicodeString& familyName, const icu::UnicodeString& styleName,
                               const icu::UnicodeString& postScriptName, int32_t weight, int32_t width, bool italic,
                               int32_t namedInstance)
    : FontDescriptor(familyName, styleName, familyName, styleName, {}, postScriptName, {}, weight, width, italic,
                     namedInstance, {}) {}

FontDescriptor::FontDescriptor(const icu::UnicodeString& familyName, const icu::UnicodeString& styleName,
                               const icu::UnicodeString& localFamilyName, const icu::UnicodeString& localStyleName,
                               const icu::UnicodeString& fullName, const icu::UnicodeString& postScriptName,
                               std::vector<icu::UnicodeString> otherPostScriptNames, int32_t weight, int32_t width,
                               bool italic, int32_t namedInstance, WordSet extraStyleWords)
    : familyName_(familyName),
      styleName_(styleName),
      localFamilyName_(localFamilyName),
      localStyleName_(localStyleName),
      fullName_(fullName),
      postScriptName_(postScriptName),
      otherPostScriptNames_(std::move(otherPostScriptNames)),
      weight_(weight),
      width_(width),
      italic_(italic),
      namedInstance_(namedInstance),
      extraStyleWords_(std::move(extraStyleWords)) {}

icu::UnicodeString FontDescriptor::GetDisplayName() const {
  if (!localFamilyName_.isEmpty() || !localStyleName_.isEmpty()) {
    icu::UnicodeString name = localFamilyName_;
    name.append(u' ').append(localStyleName_);
    return name.trim();
  }
  if (!fullName_.isEmpty()) return fullName_;
  return postScriptName_;
}

bool FontDescriptor::operator==(const FontDescriptor& other) const {
  return weight_ == other.weight_ && width_ == other.width_ && italic_ == other.italic_ &&
         familyName_ == other.familyName_ && styleName_ == other.styleName_ && fullName_ == other.fullName_ &&
         postScriptName_ == other.postScriptName_ && extraStyleWords_ == other.extraStyleWords_;
}

size_t FontDescriptor::Hash() const {
  uint64_t h = 0;
  Fold(h, IcuHash(familyName_));
  Fold(h, IcuHash(styleName_));
  Fold(h, IcuHash(fullName_));
  Fold(h, IcuHash(postScriptName_));
  Fold(h, Fnv1a<uint32_t>(static_cast<uint32_t>(weight_)));
  Fold(h, Fnv1a<uint32_t>(static_cast<uint32_t>(width_)));
  Fold(h, Fnv1a<uint8_t>(italic_ ? 1 : 0));
  for (const auto& word : extraStyleWords_) Fold(h, IcuHash(word));
  return static_cast<size_t>(h);
}

}  // namespace bhtext
