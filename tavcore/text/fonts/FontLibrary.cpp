#include "tavcore/text/fonts/FontLibrary.h"

#include <unicode/uchar.h>

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <future>
#include <string>

#include "tavcore/text/fonts/FallbackFontTable.h"
#include "tavcore/text/fonts/Fontconfig.h"

namespace bhtext {
namespace {

// A collection without fonts: what a load that failed leaves behind.
class NoFonts : public AvailableFontsBase {
 public:
  void GetFontPaths(std::vector<std::filesystem::path>&) override {}
  int32_t GetPreferredLanguage() override { return 1033; }
};

// One lock guards all of it, so a caller never sees a library whose load is still running and a
// waiter cannot miss the end of a load.
struct ProcessState {
  std::mutex mutex;
  std::condition_variable loadEnded;
  bool loading = false;                   // a load runs; its library is not published yet
  std::shared_ptr<FontLibrary> instance;  // the loaded library; empty when none
  std::future<void> loadTask;
};

// Waits until no load runs.
void WaitForLoad(ProcessState& state, std::unique_lock<std::mutex>& lock) {
  state.loadEnded.wait(lock, [&] { return !state.loading; });
}

// Never destroyed: a destruction of the instance, or a late stop, may release the library on its own
// thread while the process exits, after the exit-time destructors would have run. The exit waits for a
// load still running, as the load's future did when it was destroyed there, so that the loader does not
// run on while the other libraries' destructors run.
void WaitForLoadAtExit();
ProcessState& State() {
  static ProcessState& state = [] () -> ProcessState& {
    auto* made = new ProcessState;
    std::atexit(&WaitForLoadAtExit);
    return *made;
  }();
  return state;
}
void WaitForLoadAtExit() {
  ProcessState& state = State();
  std::unique_lock lock(state.mutex);
  WaitForLoad(state, lock);
}

std::string Utf8(const icu::UnicodeString& text) {
  std::string out;
  text.toUTF8String(out);
  return out;
}

std::vector<icu::UnicodeString> StageNames(const FontDescriptor& d, int stage) {
  icu::UnicodeString styled = d.GetFamilyName();
  styled.append(u' ').append(d.GetStyleName());
  std::vector<icu::UnicodeString> names;
  switch (stage) {
    case 1: names = {d.GetFullName(), d.GetFamilyName(), d.GetPostScriptName()}; break;
    case 2: names = {d.GetFamilyName(), styled}; break;
    default: names = {d.GetFullName(), d.GetPostScriptName(), d.GetFamilyName(), styled}; break;
  }
  std::erase_if(names, [](const icu::UnicodeString& n) { return n.isEmpty(); });
  return names;
}

bool SharesName(const std::vector<icu::UnicodeString>& a, const std::vector<icu::UnicodeString>& b) {
  for (const auto& x : a)
    for (const auto& y : b)
      if (x == y) return true;
  return false;
}

}  // namespace

void FallbackFontProvider::AddRange(uint32_t first, uint32_t last, std::shared_ptr<Font> font) {
  if (std::find(fonts_.begin(), fonts_.end(), font) == fonts_.end()) fonts_.push_back(font);
  ranges_.push_back({first, last, std::move(font)});
}

Typeface* FallbackFontProvider::GetTypeface(const uint32_t* codePoints, int count, int index) const {
  if (count <= 0 || !codePoints) return nullptr;
  uint32_t c = codePoints[0];
  int seen = 0;
  for (const auto& range : ranges_) {
    if (c < range.first || c > range.last) continue;
    if (seen++ == index) return range.font ? range.font->GetTypeface().get() : nullptr;
  }
  return nullptr;
}

std::shared_ptr<Font> FallbackFontProvider::FindFont(const Typeface* typeface) const {
  for (const auto& font : fonts_)
    if (font && font->GetTypeface().get() == typeface) return font;
  return nullptr;
}

FontLibrary::FontLibrary() : typefaceLibrary_(std::make_shared<TypefaceLibrary>()) {}

std::shared_ptr<FontLibrary> FontLibrary::Create() { return std::make_shared<FontLibrary>(); }

void FontLibrary::Start(const std::filesystem::path& fontsFolder, CollectionFactory factory) {
  ProcessState& state = State();
  auto library = Create();
  // The previous library and task end outside the lock: their destructors may reach for Instance.
  std::shared_ptr<FontLibrary> previous;
  std::future<void> previousTask;
  std::unique_lock lock(state.mutex);
  WaitForLoad(state, lock);
  previous = std::move(state.instance);
  previousTask = std::move(state.loadTask);
  state.loading = true;
  try {
    state.loadTask = std::async(std::launch::async, [library, fontsFolder, factory = std::move(factory)] {
      // Whatever happens here, the waiters are released: a failed load leaves a library without
      // installed fonts rather than a start-up that hangs.
      try {
        std::shared_ptr<AvailableFontsBase> collection;
        try {
          collection = factory(library->typefaceLibrary_);
        } catch (const std::exception& e) {
          std::printf("Warning: Unable to load the installed fonts: %s\n", e.what());
          std::fflush(stdout);
          collection = std::make_shared<NoFonts>();
        }
        library->Load(fontsFolder, std::move(collection));
      } catch (const std::exception& e) {
        std::printf("Warning: Unable to load fonts: %s\n", e.what());
        std::fflush(stdout);
      } catch (...) {
        std::printf("Warning: Unable to load fonts\n");
        std::fflush(stdout);
      }
      ProcessState& state = State();
      {
        std::lock_guard lock(state.mutex);
        state.instance = library;
        state.loading = false;
      }
      state.loadEnded.notify_all();
    });
  } catch (...) {
    state.loading = false;
    lock.unlock();
    state.loadEnded.notify_all();
    throw;
  }
}

std::shared_ptr<FontLibrary> FontLibrary::Instance() {
  ProcessState& state = State();
  std::unique_lock lock(state.mutex);
  WaitForLoad(state, lock);
  return state.instance;
}

void FontLibrary::Release() {
  ProcessState& state = State();
  // Both end after the lock, as in Start. The finished load task holds the library it loaded (its
  // function is kept with its result): kept, it held every font and glyph until the next start.
  std::shared_ptr<FontLibrary> released;
  std::future<void> loaded;
  std::unique_lock lock(state.mutex);
  WaitForLoad(state, lock);
  released = std::move(state.instance);
  loaded = std::move(state.loadTask);
}

void FontLibrary::Load(const std::filesystem::path& fontsFolder, std::shared_ptr<AvailableFontsBase> collection) {
  if (!collection) collection = std::make_shared<AvailableFonts>(typefaceLibrary_);
  availableFonts_ = collection;

  std::filesystem::path fallbackPath = fontsFolder / kDefaultFallbackFontFolder / kDefaultFallbackFontFile;
  std::error_code ec;
  if (!std::filesystem::exists(fallbackPath, ec)) {
    // Linux installs Unifont system-wide rather than beside the application.
    if (auto installed = FontconfigFindFamilyFile(icu::UnicodeString(kDefaultFallbackFontFamily.data(),
                                                                      static_cast<int32_t>(kDefaultFallbackFontFamily.size())));
        !installed.empty())
      fallbackPath = installed;
  }
  defaultFallbackFont_ = Font::Create(typefaceLibrary_, fallbackPath, 0, collection->GetPreferredLanguage());
  if (!defaultFallbackFont_) {
    std::printf("Warning: Unable to load default fallback font: %s\n", QuotedPath(fallbackPath).c_str());
    std::fflush(stdout);
  }

  for (const FallbackFontRow& row : FallbackFontRows()) {
    icu::UnicodeString name(row.postScriptName.data(), static_cast<int32_t>(row.postScriptName.size()));
    const auto& fonts = collection->GetFonts();
    auto it = std::find_if(fonts.begin(), fonts.end(),
                           [&](const auto& f) { return f->GetDescriptor().GetPostScriptName() == name; });
    if (it == fonts.end()) {
      std::printf("Warning: Unable to load fallback font: %s\n", Utf8(name).c_str());
      continue;
    }
    fallbackFontProvider_.AddRange(row.first, row.last, *it);
  }
  std::fflush(stdout);
  if (defaultFallbackFont_) fallbackFontProvider_.AddRange(0, 0xFFFFFFFFu, defaultFallbackFont_);
}

std::shared_ptr<FallbackFontProvider> FontLibrary::GetFallbackFontProvider() {
  return std::shared_ptr<FallbackFontProvider>(shared_from_this(), &fallbackFontProvider_);
}

int MatchScore(const FontDescriptor& request, const FontDescriptor& candidate) {
  int score = 0;
  if (request.GetStyleName().caseCompare(candidate.GetStyleName(), U_FOLD_CASE_DEFAULT) == 0) ++score;
  if (request.GetWidth() == candidate.GetWidth()) ++score;
  if (request.GetWeight() == candidate.GetWeight()) ++score;
  if (request.GetItalic() == candidate.GetItalic()) ++score;
  if (request.GetNamedInstance() == candidate.GetNamedInstance()) ++score;
  return score;
}

std::shared_ptr<Font> FontLibrary::Remember(const FontDescriptor& descriptor, std::shared_ptr<Font> font) {
  std::lock_guard lock(mutex_);
  matchCache_.try_emplace(descriptor, font);
  return font;
}

std::shared_ptr<Font> FontLibrary::FindFont(const FontDescriptor& descriptor, bool substitute) {
  if (!availableFonts_) return nullptr;
  if (auto exact = availableFonts_->FindExactFont(descriptor)) return exact;
  {
    std::lock_guard lock(mutex_);
    if (auto it = matchCache_.find(descriptor); it != matchCache_.end() && it->second) return it->second;
  }
  for (int stage = 1; stage <= 3; ++stage) {
    std::vector<icu::UnicodeString> wanted = StageNames(descriptor, stage);
    if (wanted.empty()) continue;
    std::vector<std::shared_ptr<Font>> candidates;
    for (const auto& font : availableFonts_->GetFonts())
      if (SharesName(StageNames(font->GetDescriptor(), stage), wanted)) candidates.push_back(font);
    if (!candidates.empty()) return Remember(descriptor, ChooseBest(candidates, descriptor));
  }
  if (!substitute) return nullptr;
  for (const auto& family : FontconfigSubstituteFamilies(descriptor.GetFamilyName())) {
    FontDescriptor copy = descriptor;
    copy.SetFamilyName(family);
    if (auto font = FindFont(copy, false)) return Remember(descriptor, std::move(font));
  }
  return Remember(descriptor, defaultFallbackFont_);
}

std::shared_ptr<Font> FontLibrary::ChooseBest(const std::vector<std::shared_ptr<Font>>& candidates,
                                              const FontDescriptor& request) const {
  std::vector<std::shared_ptr<Font>> widened;
  for (const auto& candidate : candidates) {
    const AvailableFontsBase::Family* family = availableFonts_->FindFamily(candidate);
    if (!family) continue;
    for (const auto& font : family->fonts)
      if (std::find(widened.begin(), widened.end(), font) == widened.end()) widened.push_back(font);
  }
  if (widened.empty()) return candidates.front();
  bool exactWeight = std::any_of(widened.begin(), widened.end(), [&](const auto& f) {
    return f->GetDescriptor().GetWeight() == request.GetWeight();
  });
  std::stable_sort(widened.begin(), widened.end(), [&](const auto& a, const auto& b) {
    const FontDescriptor& da = a->GetDescriptor();
    const FontDescriptor& db = b->GetDescriptor();
    if (!exactWeight) {
      int wa = std::abs(da.GetWeight() - request.GetWeight());
      int wb = std::abs(db.GetWeight() - request.GetWeight());
      if (wa != wb) return wa < wb;
    }
    return MatchScore(request, da) > MatchScore(request, db);
  });
  return widened.front();
}

const AvailableFontsBase::Family* FontLibrary::FindFamilyOf(const FontDescriptor& descriptor) {
  auto font = FindFont(descriptor, true);
  return font && availableFonts_ ? availableFonts_->FindFamily(font) : nullptr;
}

FontDescriptor FontLibrary::WithStyle(const FontDescriptor& d, bool bold, bool italic) {
  if (d.IsBold() == bold && d.GetItalic() == italic) return d;
  const AvailableFontsBase::Family* family = FindFamilyOf(d);
  if (!family || family->fonts.empty()) return d;
  int32_t weightHint = d.IsBold() == bold ? d.GetWeight() : 0;
  int32_t width = d.GetWidth();
  const FontDescriptor::WordSet* words = &d.GetExtraStyleWords();
  struct Query {
    bool bold;
    bool italic;
    const FontDescriptor::WordSet* words;
    bool asked;
  };
  const Query queries[] = {
      {bold, italic, words, true},
      {d.IsBold(), italic, words, d.IsBold() != bold},
      {bold, d.GetItalic(), words, d.GetItalic() != italic},
      {bold, italic, nullptr, true},
      {d.IsBold(), italic, nullptr, d.IsBold() != bold},
      {bold, d.GetItalic(), nullptr, d.GetItalic() != italic},
  };
  for (const Query& q : queries) {
    if (!q.asked || !family->HasFace(q.bold, q.italic, weightHint, width, q.words)) continue;
    if (auto face = family->FindClosestFace(q.bold, q.italic, weightHint, width, q.words))
      return face->GetDescriptor();
  }
  return family->fonts.front()->GetDescriptor();
}

void FontLibrary::ResolveInstalledFont(FontDescriptor& descriptor) const {
  if (!availableFonts_) return;
  if (auto unique = availableFonts_->FindUniqueDescriptor(descriptor)) descriptor = *unique;
}

std::shared_ptr<Font> GetFont(const FontDescriptor& descriptor) {
  auto library = FontLibrary::Instance();
  return library ? library->FindFont(descriptor, true) : nullptr;
}

const AvailableFontsBase::Family* FindFamilyOf(const FontDescriptor& descriptor) {
  auto library = FontLibrary::Instance();
  return library ? library->FindFamilyOf(descriptor) : nullptr;
}

FontDescriptor WithStyle(const FontDescriptor& descriptor, bool bold, bool italic) {
  auto library = FontLibrary::Instance();
  return library ? library->WithStyle(descriptor, bold, italic) : descriptor;
}

FontDescriptor WithBold(const FontDescriptor& descriptor, bool bold) {
  return WithStyle(descriptor, bold, descriptor.GetItalic());
}

FontDescriptor WithItalic(const FontDescriptor& descriptor, bool italic) {
  return WithStyle(descriptor, descriptor.IsBold(), italic);
}

void ResolveInstalledFont(FontDescriptor& descriptor) {
  if (auto library = FontLibrary::Instance()) library->ResolveInstalledFont(descriptor);
}

}  // namespace bhtext
