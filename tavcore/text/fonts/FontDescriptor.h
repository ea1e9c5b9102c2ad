#pragma once
// The description of a font by its names, weight, width and slant: what a run asks for and the key
// of the installed-font index and the match cache.
#include <unicode/unistr.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <set>
#include <vector>

namespace bhtext {

// OpenType weight and width classes (1 to 999 and 1 to 9).
inline constexpr int32_t kWeightRegular = 400;
inline constexpr int32_t kWeightSemiBold = 600;  // the lightest weight that reads as bold
inline constexpr int32_t kWeightBold = 700;
inline constexpr int32_t kWeightMax = 999;
inline constexpr int32_t kWidthNormal = 5;
inline constexpr int32_t kWidthMax = 9;

class FontDescriptor {
 public:
  using WordSet = std::set<icu::UnicodeString>;

  // "Arial" Regular, PostScript name "ArialMT".
  FontDescriptor();
  FontDescriptor(const icu::UnicodeString& familyName, const icu::UnicodeString& styleName,
                 const icu::UnicodeString& postScriptName);
  FontDescriptor(const icu::UnicodeString& familyName, const icu::UnicodeString& styleName,
                 const icu::UnicodeString& postScriptName, int32_t weight, int32_t width, bool italic,
                 int32_t namedInstance);
  FontDescriptor(const icu::UnicodeString& familyName, const icu::UnicodeString& styleName,
                 const icu::UnicodeString& localFamilyName, const icu::UnicodeString& localStyleName,
                 const icu::UnicodeString& fullName, const icu::UnicodeString& postScriptName,
                 std::vector<icu::UnicodeString> otherPostScriptNames, int32_t weight, int32_t width, bool italic,
                 int32_t namedInstance, WordSet extraStyleWords);

  // Copies share the names (a copy costs a reference count, not six strings): runs, their saved
  // settings and the font caches copy descriptors far more often than they are made.
  FontDescriptor(const FontDescriptor&) = default;
  FontDescriptor& operator=(const FontDescriptor&) = default;

  const icu::UnicodeString& GetFamilyName() const { return names_->familyName; }
  const icu::UnicodeString& GetStyleName() const { return names_->styleName; }
  const icu::UnicodeString& GetLocalFamilyName() const { return names_->localFamilyName; }
  const icu::UnicodeString& GetLocalStyleName() const { return names_->localStyleName; }
  const icu::UnicodeString& GetFullName() const { return names_->fullName; }
  const icu::UnicodeString& GetPostScriptName() const { return names_->postScriptName; }
  const std::vector<icu::UnicodeString>& GetOtherPostScriptNames() const { return names_->otherPostScriptNames; }
  int32_t GetWeight() const { return weight_; }
  int32_t GetWidth() const { return width_; }
  bool GetItalic() const { return italic_; }
  int32_t GetNamedInstance() const { return namedInstance_; }
  const WordSet& GetExtraStyleWords() const { return names_->extraStyleWords; }

  FontDescriptor& SetFamilyName(const icu::UnicodeString& name) {
    MutableNames().familyName = name;
    return *this;
  }
  FontDescriptor& SetPostScriptName(const icu::UnicodeString& name) {
    MutableNames().postScriptName = name;
    return *this;
  }
  FontDescriptor& SetWeight(int32_t weight) {
    weight_ = weight;
    return *this;
  }
  FontDescriptor& SetItalic(bool italic) {
    italic_ = italic;
    return *this;
  }

  bool IsBold() const { return weight_ >= kWeightSemiBold; }
  // "local family local style" trimmed, else the full name, else the PostScript name.
  icu::UnicodeString GetDisplayName() const;

  // Compares family, style, full and PostScript names, weight, width, italic and the extra style
  // words; the local names, other PostScript names and the named instance are not compared.
  bool operator==(const FontDescriptor& other) const;
  // Hashes exactly the fields that equality compares, so that descriptor-keyed maps find every
  // equal key.
  size_t Hash() const;

 private:
  // Never changed while shared: a setter changes a copy of its own.
  struct Names {
    icu::UnicodeString familyName;
    icu::UnicodeString styleName;
    icu::UnicodeString localFamilyName;
    icu::UnicodeString localStyleName;
    icu::UnicodeString fullName;
    icu::UnicodeString postScriptName;
    std::vector<icu::UnicodeString> otherPostScriptNames;
    WordSet extraStyleWords;
  };
  Names& MutableNames();

  std::shared_ptr<const Names> names_;
  int32_t weight_ = kWeightRegular;
  int32_t width_ = kWidthNormal;
  bool italic_ = false;
  int32_t namedInstance_ = 0;
};

struct FontDescriptorHash {
  size_t operator()(const FontDescriptor& d) const { return d.Hash(); }
};

}  // namespace bhtext
