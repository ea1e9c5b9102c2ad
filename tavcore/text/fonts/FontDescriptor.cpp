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

FontDescriptor::FontDescriptor() {
  // Every default descriptor shares one set of names.
  static const std::shared_ptr<const Names> kDefault = FontDescriptor(u"Arial", u"Regular", u"ArialMT").names_;
  names_ = kDefault;
}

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
    : names_(std::make_shared<const Names>(Names{familyName, styleName, localFamilyName, localStyleName, fullName,
                                                 postScriptName, std::move(otherPostScriptNames),
                                                 std::move(extraStyleWords)})),
      weight_(weight),
      width_(width),
      italic_(italic),
      namedInstance_(namedInstance) {}

FontDescriptor::Names& FontDescriptor::MutableNames() {
  // Only this descriptor holds them: no other owner can be copying them meanwhile.
  if (names_.use_count() != 1) names_ = std::make_shared<const Names>(*names_);
  return const_cast<Names&>(*names_);
}

icu::UnicodeString FontDescriptor::GetDisplayName() const {
  const Names& n = *names_;
  if (!n.localFamilyName.isEmpty() || !n.localStyleName.isEmpty()) {
    icu::UnicodeString name = n.localFamilyName;
    name.append(u' ').append(n.localStyleName);
    return name.trim();
  }
  if (!n.fullName.isEmpty()) return n.fullName;
  return n.postScriptName;
}

bool FontDescriptor::operator==(const FontDescriptor& other) const {
  if (weight_ != other.weight_ || width_ != other.width_ || italic_ != other.italic_) return false;
  if (names_ == other.names_) return true;
  const Names &a = *names_, &b = *other.names_;
  return a.familyName == b.familyName && a.styleName == b.styleName && a.fullName == b.fullName &&
         a.postScriptName == b.postScriptName && a.extraStyleWords == b.extraStyleWords;
}

size_t FontDescriptor::Hash() const {
  const Names& n = *names_;
  uint64_t h = 0;
  Fold(h, IcuHash(n.familyName));
  Fold(h, IcuHash(n.styleName));
  Fold(h, IcuHash(n.fullName));
  Fold(h, IcuHash(n.postScriptName));
  Fold(h, Fnv1a<uint32_t>(static_cast<uint32_t>(weight_)));
  Fold(h, Fnv1a<uint32_t>(static_cast<uint32_t>(width_)));
  Fold(h, Fnv1a<uint8_t>(italic_ ? 1 : 0));
  for (const auto& word : n.extraStyleWords) Fold(h, IcuHash(word));
  return static_cast<size_t>(h);
}

}  // namespace bhtext
