#pragma once
// The description of a font by its names, weight, width and slant: what a run asks for and the key
// of the installed-font index and the match cache.
#include <unicode/unistr.h>

#include <cstddef>
#include <cstdint>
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

  const icu::UnicodeString& GetFamilyName() const { return familyName_; }
  const icu::UnicodeString& GetStyleName() const { return styleName_; }
  const icu::UnicodeString& GetLocalFamilyName() const { return localFamilyName_; }
  const icu::UnicodeString& GetLocalStyleName() const { return localStyleName_; }
  const icu::UnicodeString& GetFullName() const { return fullName_; }
  const icu::UnicodeString& GetPostScriptName() const { return postScriptName_; }
  const std::vector<icu::UnicodeString>& GetOtherPostScriptNames() const { return otherPostScriptNames_; }
  int32_t GetWeight() const { return weight_; }
  int32_t GetWidth() const { return width_; }
  bool GetItalic() const { return italic_; }
  int32_t GetNamedInstance() const { return namedInstance_; }
  const WordSet& GetExtraStyleWords() const { return extraStyleWords_; }

  FontDescriptor& SetFamilyName(const icu::UnicodeString& name) {
    familyName_ = name;
    return *this;
  }
  FontDescriptor& SetPostScriptName(const icu::UnicodeString& name) {
    postScriptName_ = name;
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
  icu::UnicodeString familyName_;
  icu::UnicodeString styleName_;
  icu::UnicodeString localFamilyName_;
  icu::UnicodeString localStyleName_;
  icu::UnicodeString fullName_;
  icu::UnicodeString postScriptName_;
  std::vector<icu::UnicodeString> otherPostScriptNames_;
  int32_t weight_ = kWeightRegular;
  int32_t width_ = kWidthNormal;
  bool italic_ = false;
  int32_t namedInstance_ = 0;
  WordSet extraStyleWords_;
};

struct FontDescriptorHash {
  size_t operator()(const FontDescriptor& d) const { return d.Hash(); }
};

}  // namespace bhtext
