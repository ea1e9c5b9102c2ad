#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "FontTestSupport.h"
#include "tavcore/text/fonts/Fontconfig.h"

namespace bhtext {
namespace {

using fonttest::FolderFonts;
using fonttest::FontFolder;
using fonttest::Utf8;

class FontLibraryTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    folder_ = new FontFolder;
    folder_->LinkAll(fonttest::kLiberation, "Liberation")
        .LinkAll(fonttest::kDejaVu, "DejaVuSans")
        .Link(fonttest::kNotoCjk)
        .Link(fonttest::kNoto / "NotoColorEmoji.ttf");
    for (const char* script : {"Arabic", "Hebrew", "Devanagari", "Thai", "Symbols2"})
      folder_->Link(fonttest::kNoto / (std::string("NotoSans") + script + "-Regular.ttf"));
    library_ = new std::shared_ptr<FontLibrary>(FontLibrary::Create());
    (*library_)->Load(folder_->path() / "fonts",
                      std::make_shared<FolderFonts>((*library_)->GetTypefaceLibrary(), folder_->path()));
  }
  static void TearDownTestSuite() {
    delete library_;
    delete folder_;
  }
  static FontLibrary& Library() { return **library_; }
  static std::string PostScriptOf(const std::shared_ptr<Font>& font) {
    return font ? Utf8(font->GetDescriptor().GetPostScriptName()) : "(none)";
  }
  static std::string TypefaceName(uint32_t c, int index) {
    Typeface* t = Library().GetFallbackFontProvider()->GetTypeface(&c, 1, index);
    return t ? Utf8(t->GetPostScriptName()) : "(none)";
  }

  static inline FontFolder* folder_ = nullptr;
  static inline std::shared_ptr<FontLibrary>* library_ = nullptr;
};

TEST_F(FontLibraryTest, ExactNamesAndFamiliesWithStyles) {
  auto regular = Library().GetAvailableFonts()->GetFonts().front();
  EXPECT_EQ(Library().FindFont(regular->GetDescriptor(), true), regular) << "an installed font's own descriptor";

  struct Case {
    FontDescriptor request;
    std::string postScript;
  };
  const Case cases[] = {
      {FontDescriptor(u"Liberation Sans", u"Bold", u"", 700, 5, false, 0), "LiberationSans-Bold"},
      {FontDescriptor(u"Liberation Sans", u"Italic", u"", 400, 5, true, 0), "LiberationSans-Italic"},
      {FontDescriptor(u"Liberation Serif", u"Bold Italic", u"", 700, 5, true, 0), "LiberationSerif-BoldItalic"},
      {FontDescriptor(u"", u"", u"LiberationMono-Bold", 700, 5, false, 0), "LiberationMono-Bold"},
      // Found by PostScript name, then the family is ranked: style and weight decide.
      {FontDescriptor(u"Whatever", u"Bold", u"LiberationSansNarrow-Bold", 700, 5, false, 0), "LiberationSansNarrow-Bold"},
      {FontDescriptor(u"Whatever", u"Regular", u"LiberationSansNarrow-Bold"), "LiberationSansNarrow"},
      // No face of weight 500: the nearest weight wins.
      {FontDescriptor(u"DejaVu Sans", u"Medium", u"", 500, 5, false, 0), "DejaVuSans"},
      {FontDescriptor(u"DejaVu Sans", u"Light", u"", 250, 5, false, 0), "DejaVuSans-ExtraLight"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(PostScriptOf(Library().FindFont(c.request, true)), c.postScript) << Utf8(c.request.GetFamilyName());

  EXPECT_FALSE(Library().FindFont(FontDescriptor(u"liberation sans", u"Regular", u""), false))
      << "family names compare case-sensitively";
}

TEST_F(FontLibraryTest, MetricAliasesStandInForWindowsFamilies) {
  struct Case {
    FontDescriptor request;
    std::string postScript;
  };
  const Case cases[] = {
      {FontDescriptor(), "LiberationSans"},
      {FontDescriptor(u"Arial", u"Bold", u"Arial-BoldMT", 700, 5, false, 0), "LiberationSans-Bold"},
      {FontDescriptor(u"Times New Roman", u"Italic", u"TimesNewRomanPS-ItalicMT", 400, 5, true, 0),
       "LiberationSerif-Italic"},
      {FontDescriptor(u"Courier New", u"Regular", u"CourierNewPSMT"), "LiberationMono"},
  };
  for (const Case& c : cases) {
    auto font = Library().FindFont(c.request, true);
    EXPECT_EQ(PostScriptOf(font), c.postScript) << Utf8(c.request.GetFamilyName());
    EXPECT_EQ(Library().FindFont(c.request, true), font) << "served again from the cache";
  }
  // A family nobody knows: the first configured default family that is installed.
  auto font = Library().FindFont(FontDescriptor(u"No Such Family", u"Regular", u"NoSuch"), true);
  ASSERT_TRUE(font);
  std::string expected;
  for (const auto& family : FontconfigSubstituteFamilies(u"No Such Family")) {
    for (const auto& f : Library().GetAvailableFonts()->GetFamilies())
      if (f.name == family && expected.empty()) expected = Utf8(family);
  }
  EXPECT_EQ(Utf8(font->GetDescriptor().GetFamilyName()), expected);
}

TEST_F(FontLibraryTest, FallbackRowsServeEachScript) {
  struct Case {
    uint32_t c;
    std::vector<std::string> chain;
  };
  const Case cases[] = {
      {'A', {"LiberationSans", "Unifont", "(none)"}},
      {0x0627, {"NotoSansArabic-Regular", "Unifont"}},          // Arabic alef
      {0xFEFB, {"NotoSansArabic-Regular", "Unifont"}},          // presentation form
      {0x05D0, {"NotoSansHebrew-Regular", "Unifont"}},          // Hebrew alef
      {0x4E00, {"NotoSansCJKsc-Regular", "NotoSansCJKkr-Regular", "Unifont", "(none)"}},
      {0xAC00, {"NotoSansCJKkr-Regular", "Unifont"}},           // Hangul
      {0x3042, {"NotoSansCJKjp-Regular", "Unifont"}},           // Hiragana
      {0x0915, {"NotoSansDevanagari-Regular", "Unifont"}},
      {0x0E01, {"NotoSansThai-Regular", "Unifont"}},
      {0x2713, {"NotoSansSymbols2-Regular", "Unifont"}},
      {0x1F600, {"NotoColorEmoji", "Unifont"}},
      {0x10FFFF, {"Unifont", "(none)"}},
  };
  for (const Case& c : cases)
    for (size_t i = 0; i < c.chain.size(); ++i)
      EXPECT_EQ(TypefaceName(c.c, static_cast<int>(i)), c.chain[i]) << std::hex << c.c << " index " << i;

  auto provider = Library().GetFallbackFontProvider();
  uint32_t a = 'A';
  EXPECT_EQ(provider->GetTypeface(&a, 0, 0), nullptr);
  Typeface* arabic = provider->GetTypeface(std::vector<uint32_t>{0x0627}.data(), 1, 0);
  ASSERT_TRUE(arabic);
  EXPECT_EQ(provider->FindFont(arabic)->GetTypeface().get(), arabic);
  EXPECT_FALSE(provider->FindFont(nullptr));
}

TEST_F(FontLibraryTest, StyleVariantsOfADescriptor) {
  FontDescriptor regular = Library().FindFont(FontDescriptor(u"Liberation Sans", u"Regular", u""), true)->GetDescriptor();
  EXPECT_EQ(Utf8(Library().WithStyle(regular, true, false).GetPostScriptName()), "LiberationSans-Bold");
  EXPECT_EQ(Utf8(Library().WithStyle(regular, true, true).GetPostScriptName()), "LiberationSans-BoldItalic");
  EXPECT_EQ(Library().WithStyle(regular, false, false), regular);
  FontDescriptor bold = Library().WithStyle(regular, true, false);
  EXPECT_EQ(Utf8(Library().WithStyle(bold, false, false).GetPostScriptName()), "LiberationSans");

  // Noto Sans Thai has one upright regular face: asking for bold gives that face back.
  FontDescriptor thai = Library().FindFont(FontDescriptor(u"Noto Sans Thai", u"Regular", u""), true)->GetDescriptor();
  EXPECT_EQ(Library().WithStyle(thai, true, false), thai);

  FontDescriptor unresolved(u"Anything", u"Regular", u"LiberationSerif-Bold");
  Library().ResolveInstalledFont(unresolved);
  EXPECT_EQ(Utf8(unresolved.GetFamilyName()), "Liberation Serif");
  EXPECT_EQ(unresolved.GetWeight(), 700);
}

TEST_F(FontLibraryTest, ScoreCountsAgreeingFields) {
  FontDescriptor request(u"A", u"bold", u"", 700, 5, false, 0);
  EXPECT_EQ(MatchScore(request, FontDescriptor(u"B", u"Bold", u"", 700, 5, false, 0)), 5);
  EXPECT_EQ(MatchScore(request, FontDescriptor(u"B", u"Regular", u"", 400, 3, true, 1)), 0);
}

// Two threads laying out text with the same fonts: matching, glyphs and HarfBuzz shaping at once.
TEST_F(FontLibraryTest, TwoThreadsShareFonts) {
  auto work = [](uint32_t seed) {
    for (int round = 0; round < 30; ++round) {
      auto font = Library().FindFont(
          FontDescriptor(round % 2 ? u"Arial" : u"Liberation Serif", u"Regular", u"", 400, 5, false, 0), true);
      ASSERT_TRUE(font);
      auto typeface = font->GetTypeface();
      hb_buffer_t* buffer = hb_buffer_create();
      hb_buffer_add_utf8(buffer, "Shared fonts", -1, 0, -1);
      hb_buffer_guess_segment_properties(buffer);
      {
        TypefaceLock lock(*typeface);
        hb_shape(typeface->GetShapingFont(), buffer, nullptr, 0);
      }
      unsigned count = 0;
      hb_glyph_info_t* infos = hb_buffer_get_glyph_infos(buffer, &count);
      for (unsigned i = 0; i < count; ++i) EXPECT_TRUE(font->GetGlyph(infos[i].codepoint + seed % 2, -1));
      hb_buffer_destroy(buffer);
      uint32_t cjk = 0x4E00 + round;
      Typeface* fallback = Library().GetFallbackFontProvider()->GetTypeface(&cjk, 1, 0);
      ASSERT_TRUE(fallback);
      EXPECT_TRUE(Library().GetFallbackFontProvider()->FindFont(fallback)->GetGlyph(round + 1, -1));
    }
  };
  std::thread a(work, 1), b(work, 2);
  a.join();
  b.join();
}

// A font's glyph cache lives as long as the library: the colour emoji's bitmaps (70 KB each) stay
// within its bound however many are asked for, and a glyph asked again is the one kept.
TEST_F(FontLibraryTest, ColourGlyphsKeptStayWithinTheBound) {
  auto font = Library().FindFont(FontDescriptor(u"Noto Color Emoji", u"Regular", u"", 400, 5, false, 0), false);
  ASSERT_TRUE(font);
  size_t largest = 0, drops = 0, previous = 0, made = 0;
  for (uint32_t id = 1; id < 1500; ++id) {
    auto glyph = font->GetGlyph(id, 0);
    if (!glyph) continue;
    ++made;
    largest = std::max(largest, sizeof(Glyph) + glyph->GetPixels().size());
    EXPECT_EQ(font->GetGlyph(id, 0), glyph) << id;
    const size_t kept = font->GetCachedGlyphBytes();
    ASSERT_LE(kept, Font::kGlyphCacheBytes + largest) << id;
    drops += kept < previous;
    previous = kept;
  }
  EXPECT_GT(made, 1000u);
  EXPECT_GE(drops, 1u) << "1,000 colour glyphs hold more than the bound";
}

// The process-wide library: start-up, waiting, release.
class SmallCollection : public FolderFonts {
 public:
  explicit SmallCollection(const std::shared_ptr<TypefaceLibrary>& library) : FolderFonts(library, Folder()) {}
  static std::filesystem::path& Folder() {
    static std::filesystem::path folder;
    return folder;
  }
};

// No installed fonts: a load that is quick, so a restart can be repeated many times.
class EmptyCollection : public AvailableFontsBase {
 public:
  explicit EmptyCollection(const std::shared_ptr<TypefaceLibrary>&) {}
  void GetFontPaths(std::vector<std::filesystem::path>&) override {}
  int32_t GetPreferredLanguage() override { return 1033; }
};

// Holds the load on its task until the test opens the gate.
class GatedCollection : public SmallCollection {
 public:
  explicit GatedCollection(const std::shared_ptr<TypefaceLibrary>& library) : SmallCollection(library) {
    std::unique_lock lock(Mutex());
    Opened().wait(lock, [] { return IsOpen(); });
  }
  static void Open() { Set(true); }
  static void Close() { Set(false); }

 private:
  static std::mutex& Mutex() {
    static std::mutex mutex;
    return mutex;
  }
  static std::condition_variable& Opened() {
    static std::condition_variable opened;
    return opened;
  }
  static bool& IsOpen() {
    static bool open = false;
    return open;
  }
  static void Set(bool open) {
    {
      std::lock_guard lock(Mutex());
      IsOpen() = open;
    }
    Opened().notify_all();
  }
};

class BrokenCollection : public AvailableFontsBase {
 public:
  explicit BrokenCollection(const std::shared_ptr<TypefaceLibrary>&) {
    throw std::filesystem::filesystem_error("directory_iterator", std::make_error_code(std::errc::permission_denied));
  }
  void GetFontPaths(std::vector<std::filesystem::path>&) override {}
  int32_t GetPreferredLanguage() override { return 1033; }
};

TEST(FontLibraryInstance, LoadsInTheBackgroundAndReleases) {
  FontLibrary::Release();
  EXPECT_FALSE(FontLibrary::Instance()) << "no library, no waiting";
  EXPECT_FALSE(GetFont(FontDescriptor()));

  FontFolder folder;
  folder.LinkAll(fonttest::kLiberation, "LiberationSans-");
  SmallCollection::Folder() = folder.path();
  FontLibrary::Initialize<SmallCollection>(folder.path());
  auto library = FontLibrary::Instance();
  ASSERT_TRUE(library);
  EXPECT_EQ(library->GetAvailableFonts()->GetFonts().size(), 4u);
  EXPECT_EQ(Utf8(GetFont(FontDescriptor())->GetDescriptor().GetPostScriptName()), "LiberationSans");
  FontDescriptor regular = GetFont(FontDescriptor())->GetDescriptor();
  EXPECT_EQ(Utf8(WithBold(regular, true).GetPostScriptName()), "LiberationSans-Bold");
  EXPECT_EQ(Utf8(WithItalic(WithBold(regular, true), true).GetPostScriptName()), "LiberationSans-BoldItalic");
  EXPECT_TRUE(FindFamilyOf(regular));

  FontLibrary::Release();
  EXPECT_FALSE(FontLibrary::Instance());
  EXPECT_FALSE(FindFamilyOf(regular));
  EXPECT_EQ(WithBold(regular, true), regular);
  EXPECT_TRUE(library->GetAvailableFonts()) << "holders keep the library alive";
  // With its last holder gone the library goes, its fonts and glyphs with it (the finished load task
  // kept it until the next start).
  std::weak_ptr<FontLibrary> released = library;
  library.reset();
  EXPECT_TRUE(released.expired());
}

TEST(FontLibraryInstance, AFailedLoadStillReleasesTheWaiters) {
  testing::internal::CaptureStdout();
  FontLibrary::Initialize<BrokenCollection>("/nonexistent");
  auto library = FontLibrary::Instance();
  std::string out = testing::internal::GetCapturedStdout();
  ASSERT_TRUE(library);
  EXPECT_TRUE(library->GetAvailableFonts()->GetFonts().empty());
  EXPECT_NE(out.find("Warning: Unable to load the installed fonts"), std::string::npos);
  EXPECT_NE(out.find("Warning: Unable to load fallback font: LiberationSans"), std::string::npos);
  // With no installed fonts a request gets the default fallback font.
  EXPECT_EQ(Utf8(GetFont(FontDescriptor())->GetDescriptor().GetFamilyName()), "Unifont");
  FontLibrary::Release();
}

TEST(FontLibraryInstance, ARestartNeverHandsOutTheLibraryStillLoading) {
  // A caller keeps asking while the library is started again and again; whatever it is handed
  // must be completely loaded (ThreadSanitizer also sees any read of a library still loading).
  testing::internal::CaptureStdout();
  FontLibrary::Initialize<EmptyCollection>("/nonexistent");
  std::atomic<bool> done{false};
  std::atomic<int> loading{0};
  std::thread caller([&] {
    while (!done) {
      if (auto library = FontLibrary::Instance(); library && !library->GetAvailableFonts()) ++loading;
    }
  });
  for (int i = 0; i < 200; ++i) FontLibrary::Initialize<EmptyCollection>("/nonexistent");
  done = true;
  caller.join();
  FontLibrary::Release();
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(loading, 0);
}

TEST(FontLibraryInstance, AReleaseDuringTheLoadReleasesEveryWaiter) {
  FontFolder folder;
  folder.LinkAll(fonttest::kLiberation, "LiberationSans-");
  SmallCollection::Folder() = folder.path();
  testing::internal::CaptureStdout();
  // Callers and a Release all wait for a held load; when it ends every one of them returns.
  for (int round = 0; round < 20; ++round) {
    GatedCollection::Close();
    FontLibrary::Initialize<GatedCollection>(folder.path());
    std::mutex mutex;
    std::vector<std::shared_ptr<FontLibrary>> seen;
    std::vector<std::thread> callers;
    for (int i = 0; i < 8; ++i)
      callers.emplace_back([&] {
        auto library = FontLibrary::Instance();
        std::lock_guard lock(mutex);
        seen.push_back(std::move(library));
      });
    callers.emplace_back([] { FontLibrary::Release(); });
    GatedCollection::Open();
    for (auto& caller : callers) caller.join();
    ASSERT_EQ(seen.size(), 8u);
    for (const auto& library : seen) {
      if (library) {
        EXPECT_TRUE(library->GetAvailableFonts()) << "never the library still loading";
      }
    }
    EXPECT_FALSE(FontLibrary::Instance());
  }
  testing::internal::GetCapturedStdout();
}

}  // namespace
}  // namespace bhtext
