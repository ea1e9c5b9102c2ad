#include "tavcore/text/fonts/Typeface.h"

#include <fcntl.h>
#include <hb-ft.h>
#include <hb-ot.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <unicode/locid.h>
#include FT_ADVANCES_H
#include FT_MULTIPLE_MASTERS_H
#include FT_OUTLINE_H
#include FT_SFNT_NAMES_H
#include FT_TRUETYPE_IDS_H
#include FT_TRUETYPE_TABLES_H

#include <algorithm>
#include <array>
#include <cstdio>
#include <string>
#include <utility>

namespace bhtext {
namespace {

constexpr int32_t kEnglish = 1033;
// Outlines and advances in design units: hinting at a size of one pixel per font unit only nudges
// points by fractions of a unit, which every other size would then scale up.
constexpr FT_Int32 kOutlineLoadFlags = FT_LOAD_NO_BITMAP | FT_LOAD_NO_HINTING;

// A table from a language identifier to a text; the first text added under a key stays.
class LanguageTable {
 public:
  void Add(int32_t key, const icu::UnicodeString& text) {
    for (const auto& entry : entries_)
      if (entry.first == key) return;
    entries_.emplace_back(key, text);
  }
  bool Empty() const { return entries_.empty(); }

  icu::UnicodeString Pick(int32_t first, int32_t second) const {
    if (entries_.empty()) return {};
    icu::UnicodeString text = Lookup(first);
    if (text.isEmpty()) text = Lookup(second);
    if (text.isEmpty()) text = entries_.front().second;
    return text;
  }

 private:
  icu::UnicodeString Lookup(int32_t key) const {
    for (const auto& entry : entries_)
      if (entry.first == key) return entry.second;
    for (const auto& entry : entries_)
      if ((entry.first & 0x3FF) == (key & 0x3FF)) return entry.second;
    return {};
  }
  std::vector<std::pair<int32_t, icu::UnicodeString>> entries_;
};

icu::UnicodeString DecodeName(const FT_SfntName& name) {
  if (name.platform_id == TT_PLATFORM_MACINTOSH)
    return icu::UnicodeString::fromUTF8(
        std::string_view(reinterpret_cast<const char*>(name.string), name.string_len));
  if (name.string_len % 2 != 0) return {};
  icu::UnicodeString text;
  for (FT_UInt i = 0; i + 1 < name.string_len; i += 2)
    text.append(static_cast<char16_t>((name.string[i] << 8) | name.string[i + 1]));
  return text;
}

int32_t LanguageKey(const FT_SfntName& name) {
  return name.platform_id == TT_PLATFORM_MICROSOFT ? static_cast<int32_t>(name.language_id) : kEnglish;
}

bool IsTakenRecord(const FT_SfntName& name) {
  if (name.platform_id == TT_PLATFORM_APPLE_UNICODE || name.platform_id == TT_PLATFORM_MACINTOSH) return true;
  return name.platform_id == TT_PLATFORM_MICROSOFT &&
         (name.encoding_id == TT_MS_ID_SYMBOL_CS || name.encoding_id == TT_MS_ID_UNICODE_CS);
}

constexpr std::array<std::u16string_view, 22> kStyleWords = {
    u"backslant", u"black",     u"bold",       u"condensed", u"demibold",   u"extrabold",
    u"extraheavy", u"extralight", u"extrawide", u"heavy",     u"italic",     u"light",
    u"medium",    u"oblique",   u"regular",    u"semibold",  u"thin",       u"ultrabold",
    u"ultraheavy", u"ultralight", u"ultrawide", u"wide"};

void PrintPathMessage(const char* text, const std::filesystem::path& path) {
  std::printf("%s%s\n", text, QuotedPath(path).c_str());
  std::fflush(stdout);
}

}  // namespace

std::string QuotedPath(const std::filesystem::path& path) {
  std::string quoted = "\"";
  for (char c : path.string()) {
    if (c == '\\' || c == '"') quoted += '\\';
    quoted += c;
  }
  return quoted + '"';
}

// Turns FreeType's outline decomposition into cubic segments.
struct OutlineCapture {
  GlyphInfo& info;
  OutlinePoint current;

  static OutlineCapture& Of(void* user) { return *static_cast<OutlineCapture*>(user); }
  static OutlinePoint Point(const FT_Vector* v) { return {static_cast<int32_t>(v->x), static_cast<int32_t>(v->y)}; }
  void Append(const OutlineSegment& segment) {
    auto& contours = info.contours_;
    if (contours.empty()) contours.emplace_back();
    contours.back().push_back(segment);
    current = segment.end;
  }
  static int MoveTo(const FT_Vector* to, void* user) {
    Of(user).info.contours_.emplace_back();
    Of(user).current = Point(to);
    return 0;
  }
  static int LineTo(const FT_Vector* to, void* user) {
    OutlinePoint p = Point(to);
    Of(user).Append({p, p, p});
    return 0;
  }
  static int ConicTo(const FT_Vector* control, const FT_Vector* to, void* user) {
    OutlinePoint c = Point(control), p = Point(to), cur = Of(user).current;
    OutlinePoint c1{cur.x + 2 * (c.x - cur.x) / 3, cur.y + 2 * (c.y - cur.y) / 3};
    OutlinePoint c2{p.x + 2 * (c.x - p.x) / 3, p.y + 2 * (c.y - p.y) / 3};
    Of(user).Append({p, c1, c2});
    return 0;
  }
  static int CubicTo(const FT_Vector* control1, const FT_Vector* control2, const FT_Vector* to, void* user) {
    Of(user).Append({Point(to), Point(control1), Point(control2)});
    return 0;
  }
};

GlyphInfo::GlyphInfo(const FT_Outline& outline, double ascender) : ascender_(ascender) {
  FT_Outline_Funcs funcs{};
  funcs.move_to = &OutlineCapture::MoveTo;
  funcs.line_to = &OutlineCapture::LineTo;
  funcs.conic_to = &OutlineCapture::ConicTo;
  funcs.cubic_to = &OutlineCapture::CubicTo;
  OutlineCapture capture{*this, {}};
  FT_Outline_Decompose(const_cast<FT_Outline*>(&outline), &funcs, &capture);
  FT_Outline_Get_CBox(&outline, &cbox_);
}

Typeface::Typeface(std::shared_ptr<TypefaceLibrary> library, const std::filesystem::path& path, int32_t faceIndex,
                   int32_t preferredLanguage)
    : library_(std::move(library)), faceIndex_(faceIndex), preferredLanguage_(preferredLanguage), path_(path) {
  Load();
}

Typeface::Typeface(Typeface& base, int32_t instance)
    : library_(base.library_),
      faceIndex_((instance << 16) | (base.faceIndex_ & 0xFFFF)),
      preferredLanguage_(base.preferredLanguage_),
      familyName_(base.familyName_),
      styleName_(base.styleName_),
      localFamilyName_(base.localFamilyName_),
      localStyleName_(base.localStyleName_),
      fullName_(base.fullName_),
      postScriptName_(base.postScriptName_),
      otherPostScriptNames_(base.otherPostScriptNames_),
      weight_(base.weight_),
      width_(base.width_),
      italic_(base.italic_),
      hasUnicodeCharmap_(base.hasUnicodeCharmap_),
      subscriptXOffset_(base.subscriptXOffset_),
      subscriptYOffset_(base.subscriptYOffset_),
      subscriptXSize_(base.subscriptXSize_),
      subscriptYSize_(base.subscriptYSize_),
      superscriptXOffset_(base.superscriptXOffset_),
      superscriptYOffset_(base.superscriptYOffset_),
      superscriptXSize_(base.superscriptXSize_),
      superscriptYSize_(base.superscriptYSize_),
      underlinePosition_(base.underlinePosition_),
      underlineThickness_(base.underlineThickness_),
      strikeoutPosition_(base.strikeoutPosition_),
      strikeoutSize_(base.strikeoutSize_),
      path_(base.path_),
      height_(base.height_),
      ascender_(base.ascender_),
      descender_(base.descender_),
      bitmapOffset_(base.bitmapOffset_),
      namedInstances_(base.namedInstances_),
      axisTags_(base.axisTags_),
      extraStyleWords_(base.extraStyleWords_),
      unitsPerEm_(base.unitsPerEm_),
      numFaces_(base.numFaces_),
      scalable_(base.scalable_) {
  if (!base.loaded_ || instance < 1 || instance > static_cast<int32_t>(namedInstances_.size())) return;
  base.Lock();
  if (base.face_) {
    FT_Set_Named_Instance(base.face_, static_cast<FT_UInt>(instance));
    const NamedInstance& entry = namedInstances_[instance - 1];
    if (entry.postScriptNameId == 0xFFFF)
      postScriptName_.append(u'_').append(entry.name);
    else
      postScriptName_ = entry.postScriptName;
    styleName_ = entry.name;
    localStyleName_ = entry.localName;
    ApplyAxes(base.face_);
    FT_Set_Named_Instance(base.face_, 0);
    loaded_ = true;
  }
  base.Unlock();
}

Typeface::~Typeface() {
  {
    std::lock_guard lock(library_->Mutex());
    if (shapingFont_) hb_font_destroy(shapingFont_);
    if (face_) FT_Done_Face(face_);
  }
  if (mapping_) munmap(const_cast<unsigned char*>(mapping_), fileSize_);
}

void Typeface::Lock() {
  mutex_.lock();
  Load();
}

void Typeface::Unlock() { mutex_.unlock(); }

void Typeface::Load() {
  if (face_) return;
  if (!OpenFace()) return;
  // Names, style and metrics are read once; an instance typeface has its own already and only
  // needs the face opened, so readers never see these fields change.
  if (loaded_) return;
  ReadFaceInfo();
  // A face without units per em or line height cannot be scaled to layout units.
  if (unitsPerEm_ == 0 || height_ == 0) return;
  loaded_ = true;
}

bool Typeface::OpenFace() {
  int fd = open(path_.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  struct FdCloser {
    int fd;
    ~FdCloser() { close(fd); }
  } closer{fd};

  std::error_code ec;
  bool exists = std::filesystem::exists(path_, ec);
  if (ec && ec != std::errc::no_such_file_or_directory && ec != std::errc::not_a_directory &&
      ec != std::errc::filename_too_long)
    throw std::filesystem::filesystem_error("exists", path_, ec);
  if (!exists) {
    std::printf("Font file doesn't exist %s\n", path_.string().c_str());
    std::fflush(stdout);
    return false;
  }
  bool directory = std::filesystem::is_directory(path_, ec);
  if (ec) {
    PrintPathMessage("Error checking if font file is a directory ", path_);
    return false;
  }
  if (directory) {
    PrintPathMessage("Font file is a directory ", path_);
    return false;
  }
  struct stat info {};
  if (fstat(fd, &info) != 0 || info.st_size <= 0) return false;
  if (!mapping_) {
    void* mapped = mmap(nullptr, static_cast<size_t>(info.st_size), PROT_READ, MAP_SHARED, fd, 0);
    if (mapped == MAP_FAILED) return false;
    mapping_ = static_cast<const unsigned char*>(mapped);
    fileSize_ = static_cast<size_t>(info.st_size);
  }

  std::lock_guard lock(library_->Mutex());
  FT_Open_Args args{};
  args.flags = FT_OPEN_MEMORY;
  args.memory_base = mapping_;
  args.memory_size = static_cast<FT_Long>(fileSize_);
  FT_Face face = nullptr;
  if (FT_Open_Face(library_->Get(), &args, faceIndex_, &face) != 0 || !face) return false;
  face_ = face;
  if (face_->units_per_EM > 0) {
    FT_Size_RequestRec request{};
    request.type = FT_SIZE_REQUEST_TYPE_NOMINAL;
    request.width = static_cast<FT_Long>(face_->units_per_EM) * 64;
    request.height = request.width;
    request.horiResolution = 72;
    request.vertResolution = 72;
    FT_Request_Size(face_, &request);
  }
  hasUnicodeCharmap_ = face_->charmap != nullptr;
  if (!face_->charmap && face_->num_charmaps > 0) FT_Set_Charmap(face_, face_->charmaps[0]);
  shapingFont_ = hb_ft_font_create_referenced(face_);
  hb_ft_font_set_load_flags(shapingFont_, kOutlineLoadFlags);
  // HarfBuzz reads advances and glyph indexes of a plain OpenType face straight from its tables,
  // several times faster than through FreeType's loader and the same numbers at this unhinted
  // size. Variable faces keep FreeType's functions, which follow the face's instance.
  if (FT_IS_SFNT(face_) && FT_IS_SCALABLE(face_) && !FT_HAS_MULTIPLE_MASTERS(face_))
    hb_ot_font_set_funcs(shapingFont_);
  return true;
}

void Typeface::ReadFaceInfo() {
  FT_MM_Var* mm = nullptr;
  if (FT_Get_MM_Var(face_, &mm) == 0 && mm) {
    for (FT_UInt i = 0; i < mm->num_namedstyles; ++i) {
      NamedInstance entry;
      entry.subfamilyNameId = static_cast<int32_t>(mm->namedstyle[i].strid);
      entry.postScriptNameId = static_cast<int32_t>(mm->namedstyle[i].psid);
      namedInstances_.push_back(entry);
    }
    for (FT_UInt i = 0; i < mm->num_axis; ++i) axisTags_.push_back(static_cast<uint32_t>(mm->axis[i].tag));
    FT_Done_MM_Var(library_->Get(), mm);
  }

  LanguageTable families, styles, typoFamilies, typoStyles, fullNames;
  std::vector<icu::UnicodeString> postScriptNames;
  std::vector<std::pair<int32_t, LanguageTable>> instanceNames;
  auto instanceTable = [&](int32_t id) -> LanguageTable& {
    for (auto& [key, table] : instanceNames)
      if (key == id) return table;
    return instanceNames.emplace_back(id, LanguageTable{}).second;
  };

  FT_UInt count = FT_Get_Sfnt_Name_Count(face_);
  for (FT_UInt i = 0; i < count; ++i) {
    FT_SfntName name{};
    if (FT_Get_Sfnt_Name(face_, i, &name) != 0 || !IsTakenRecord(name)) continue;
    icu::UnicodeString text = DecodeName(name);
    int32_t key = LanguageKey(name);
    switch (name.name_id) {
      case TT_NAME_ID_FONT_FAMILY: families.Add(key, text); break;
      case TT_NAME_ID_FONT_SUBFAMILY: styles.Add(key, text); break;
      case TT_NAME_ID_TYPOGRAPHIC_FAMILY: typoFamilies.Add(key, text); break;
      case TT_NAME_ID_TYPOGRAPHIC_SUBFAMILY: typoStyles.Add(key, text); break;
      case TT_NAME_ID_FULL_NAME: fullNames.Add(key, text); break;
      case TT_NAME_ID_PS_NAME: postScriptNames.push_back(text); break;
      default: break;
    }
    for (const auto& instance : namedInstances_) {
      if (instance.postScriptNameId == name.name_id) instanceTable(name.name_id).Add(key, text);
      if (instance.subfamilyNameId == name.name_id) instanceTable(name.name_id).Add(key, text);
    }
  }
  const LanguageTable& familyTable = typoFamilies.Empty() ? families : typoFamilies;
  const LanguageTable& styleTable = typoStyles.Empty() ? styles : typoStyles;
  familyName_ = familyTable.Pick(kEnglish, preferredLanguage_);
  styleName_ = styleTable.Pick(kEnglish, preferredLanguage_);
  localFamilyName_ = familyTable.Pick(preferredLanguage_, kEnglish);
  localStyleName_ = styleTable.Pick(preferredLanguage_, kEnglish);
  fullName_ = fullNames.Pick(kEnglish, preferredLanguage_);
  if (!postScriptNames.empty()) {
    postScriptName_ = postScriptNames.front();
    for (size_t i = 1; i < postScriptNames.size(); ++i) {
      const auto& text = postScriptNames[i];
      if (text != postScriptName_ &&
          std::find(otherPostScriptNames_.begin(), otherPostScriptNames_.end(), text) == otherPostScriptNames_.end())
        otherPostScriptNames_.push_back(text);
    }
  }
  for (const auto& [id, table] : instanceNames) {
    for (auto& instance : namedInstances_) {
      if (instance.postScriptNameId == id) instance.postScriptName = table.Pick(kEnglish, preferredLanguage_);
      if (instance.subfamilyNameId == id) {
        instance.name = table.Pick(kEnglish, preferredLanguage_);
        instance.localName = table.Pick(preferredLanguage_, kEnglish);
      }
    }
  }
  int32_t instance = faceIndex_ >> 16;
  if (instance > 0 && instance <= static_cast<int32_t>(namedInstances_.size())) {
    const NamedInstance& entry = namedInstances_[instance - 1];
    if (entry.postScriptNameId == 0xFFFF) {
      postScriptName_.append(u'_').append(entry.name);
      for (auto& other : otherPostScriptNames_) other.append(u'_').append(entry.name);
    } else {
      postScriptName_ = entry.postScriptName;
    }
    styleName_ = entry.name;
    localStyleName_ = entry.localName;
  }

  underlinePosition_ = face_->underline_position;
  underlineThickness_ = face_->underline_thickness;
  scalable_ = FT_IS_SCALABLE(face_);
  unitsPerEm_ = face_->units_per_EM;
  numFaces_ = static_cast<int32_t>(face_->num_faces);
  ascender_ = face_->ascender;
  descender_ = face_->descender;
  height_ = face_->height;
  if (!scalable_) {
    // FreeType leaves the em and line metrics of a bitmap-only face (colour emoji) at 0; the
    // font's own head and hhea tables still have them.
    if (auto* head = static_cast<TT_Header*>(FT_Get_Sfnt_Table(face_, FT_SFNT_HEAD)); head && unitsPerEm_ == 0)
      unitsPerEm_ = head->Units_Per_EM;
    if (auto* hhea = static_cast<TT_HoriHeader*>(FT_Get_Sfnt_Table(face_, FT_SFNT_HHEA)); hhea && height_ == 0) {
      ascender_ = hhea->Ascender;
      descender_ = hhea->Descender;
      height_ = hhea->Ascender - hhea->Descender + hhea->Line_Gap;
    }
  }
  bitmapOffset_ = scalable_ || height_ == 0
                      ? 0.0
                      : -(static_cast<double>(face_->descender * static_cast<int>(unitsPerEm_))) / height_ * 0.25;

  if (auto* os2 = static_cast<TT_OS2*>(FT_Get_Sfnt_Table(face_, FT_SFNT_OS2)); os2 && os2->version != 0xFFFF) {
    weight_ = os2->usWeightClass;
    width_ = os2->usWidthClass;
    italic_ = (os2->fsSelection & (1u << 0)) || (os2->fsSelection & (1u << 9));
    subscriptXOffset_ = os2->ySubscriptXOffset;
    subscriptYOffset_ = os2->ySubscriptYOffset;
    subscriptXSize_ = os2->ySubscriptXSize;
    subscriptYSize_ = os2->ySubscriptYSize;
    superscriptXOffset_ = os2->ySuperscriptXOffset;
    superscriptYOffset_ = os2->ySuperscriptYOffset;
    superscriptXSize_ = os2->ySuperscriptXSize;
    superscriptYSize_ = os2->ySuperscriptYSize;
    strikeoutPosition_ = os2->yStrikeoutPosition;
    strikeoutSize_ = os2->yStrikeoutSize;
  }
  if (auto* post = static_cast<TT_Postscript*>(FT_Get_Sfnt_Table(face_, FT_SFNT_POST)); post && post->italicAngle != 0)
    italic_ = true;
  ApplyStyleWords(styleName_, weight_, italic_, extraStyleWords_);
  if (underlinePosition_ == 0) underlinePosition_ = static_cast<int16_t>(descender_ * 0.47);
  if (underlineThickness_ == 0) underlineThickness_ = static_cast<int16_t>(std::abs(descender_) * 0.25);
  if (instance > 0) ApplyAxes(face_);
}

void Typeface::ApplyAxes(FT_Face face) {
  if (axisTags_.empty()) return;
  std::vector<FT_Fixed> coords(axisTags_.size(), 0);
  if (FT_Get_Var_Design_Coordinates(face, static_cast<FT_UInt>(coords.size()), coords.data()) != 0) return;
  for (size_t i = 0; i < axisTags_.size(); ++i) {
    auto v = static_cast<int32_t>(coords[i]);
    switch (axisTags_[i]) {
      case FT_MAKE_TAG('i', 't', 'a', 'l'): italic_ = v != 0; break;
      case FT_MAKE_TAG('s', 'l', 'n', 't'): italic_ = v < 0; break;
      case FT_MAKE_TAG('w', 'd', 't', 'h'): width_ = WidthClassOfAxis(v); break;
      case FT_MAKE_TAG('w', 'g', 'h', 't'): weight_ = static_cast<uint16_t>(v >> 16); break;
      default: break;
    }
  }
}

uint16_t Typeface::WidthClassOfAxis(int32_t value) {
  int32_t q = value >> 14;
  if (q >= 700) return 9;
  if (q >= 550) return 8;
  return static_cast<uint16_t>(((std::max(q, 200) - 125) / 2) / 25);
}

void Typeface::ApplyStyleWords(const icu::UnicodeString& styleName, uint16_t& weight, bool& italic,
                               std::set<icu::UnicodeString>& extraWords) {
  int32_t start = 0;
  while (true) {
    int32_t space = styleName.indexOf(u' ', start);
    int32_t end = space < 0 ? styleName.length() : space;
    icu::UnicodeString word(styleName, start, end - start);
    word.toLower();
    std::u16string_view view(word.getBuffer(), static_cast<size_t>(word.length()));
    if (view == u"bold")
      weight = std::max<uint16_t>(weight, kWeightBold);
    else if (view == u"italic" || view == u"backslant" || view == u"oblique")
      italic = true;
    else if (!std::binary_search(kStyleWords.begin(), kStyleWords.end(), view))
      extraWords.insert(word);
    if (space < 0) break;
    start = space + 1;
  }
}

std::unique_ptr<GlyphInfo> Typeface::GetOutline(uint32_t glyph) {
  TypefaceLock lock(*this);
  if (!face_ || FT_Load_Glyph(face_, glyph, kOutlineLoadFlags) != 0) return nullptr;
  if (face_->glyph->format != FT_GLYPH_FORMAT_OUTLINE) return nullptr;
  return std::make_unique<GlyphInfo>(face_->glyph->outline, ascender_);
}

TypefaceBitmap Typeface::GetBitmap(uint32_t glyph, int32_t strike, bool metricsOnly) {
  TypefaceBitmap bitmap;
  if (scalable_) return bitmap;
  TypefaceLock lock(*this);
  if (!face_ || FT_Select_Size(face_, strike) != 0) return bitmap;
  FT_Int32 flags = FT_LOAD_COLOR | FT_LOAD_SBITS_ONLY | (metricsOnly ? FT_LOAD_BITMAP_METRICS_ONLY : 0);
  if (FT_Load_Glyph(face_, glyph, flags) != 0) return bitmap;
  const FT_GlyphSlot slot = face_->glyph;
  bitmap.width = slot->bitmap.width;
  bitmap.rows = slot->bitmap.rows;
  bitmap.pitch = slot->bitmap.pitch;
  int64_t bytes = static_cast<int64_t>(bitmap.rows) * bitmap.pitch;
  if (slot->bitmap.buffer && bytes > 0) bitmap.pixels.assign(slot->bitmap.buffer, slot->bitmap.buffer + bytes);
  bitmap.advanceX = static_cast<int32_t>(slot->advance.x);
  bitmap.advanceY = static_cast<int32_t>(slot->advance.y);
  bitmap.ascender = ascender_;
  return bitmap;
}

BitmapStrike Typeface::FindBitmapStrike(uint32_t glyph, double size) {
  BitmapStrike result;
  TypefaceLock lock(*this);
  if (!face_ || face_->num_fixed_sizes <= 0) return result;
  std::vector<int32_t> strikes(static_cast<size_t>(face_->num_fixed_sizes));
  for (size_t i = 0; i < strikes.size(); ++i) strikes[i] = static_cast<int32_t>(i);
  std::stable_sort(strikes.begin(), strikes.end(), [&](int32_t a, int32_t b) {
    return std::abs(face_->available_sizes[a].height - size) < std::abs(face_->available_sizes[b].height - size);
  });
  for (int32_t strike : strikes) {
    TypefaceBitmap bitmap = GetBitmap(glyph, strike, true);
    if (bitmap.rows == 0) continue;
    result.strike = strike;
    // A strike's bitmaps are drawn for its pixels per em; a glyph's rows are often more than
    // that (Noto Color Emoji: 128 rows at 109), and scaling by them drew it too small.
    const double ppem = face_->available_sizes[strike].y_ppem / 64.0;
    result.scale = size / (ppem > 0 ? ppem : bitmap.rows);
    // The advance is the font's own horizontal metric, as every shaper takes it; the bitmap's
    // advance, rounded to its strike's pixels, only stands in for a font without one.
    if (const int32_t units = GetHorizontalAdvance(glyph); units > 0 && unitsPerEm_ > 0)
      result.advanceX = static_cast<double>(units) * size / unitsPerEm_ * 64.0;
    else
      result.advanceX = bitmap.advanceX * result.scale;
    result.advanceY = bitmap.advanceY * result.scale;
    return result;
  }
  return result;
}

int32_t Typeface::GetHorizontalAdvance(uint32_t glyph) {
  TypefaceLock lock(*this);
  FT_Fixed units = 0;
  if (!face_ || FT_Get_Advance(face_, glyph, FT_LOAD_NO_SCALE, &units) != 0) return 0;
  return static_cast<int32_t>(units);
}

int32_t Typeface::GetMaxAdvanceWidth() {
  TypefaceLock lock(*this);
  return face_ ? face_->max_advance_width : 0;
}

}  // namespace bhtext
