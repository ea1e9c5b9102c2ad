// URL resolution over a scratch tree that plays drives, a network share and the search paths.
#include "tavcore/runtime/CoreUrlResolver.h"

#include <gtest/gtest.h>

#include <cerrno>

#include "preferences.pb.h"
#include "support/ScratchDir.h"
#include "tavcore/runtime/Log.h"

namespace tav::url {
namespace {

using bh::data::URL;
using bh::data::URL_LocalRelativePath;

constexpr auto kDocuments = URL_LocalRelativePath::ROOT_USER_DOCUMENTS;
constexpr auto kMusic = URL_LocalRelativePath::ROOT_USER_MUSIC;
constexpr auto kShow = URL_LocalRelativePath::ROOT_SHOW;
constexpr auto kCurrentResource = URL_LocalRelativePath::ROOT_CURRENT_RESOURCE;

URL Local(URL_LocalRelativePath::Root root, const std::string& path, URL::Platform platform = URL::PLATFORM_WIN32,
          const std::string& absolute = "") {
  URL url;
  url.set_platform(platform);
  url.mutable_local()->set_root(root);
  url.mutable_local()->set_path(path);
  if (!absolute.empty()) url.set_absolute_string(absolute);
  return url;
}

URL Absolute(const std::string& text, URL::Platform platform) {
  URL url;
  url.set_platform(platform);
  url.set_absolute_string(text);
  return url;
}

URL ExternalWin32(const std::string& drive, const std::string& volume, bool share, const std::string& path) {
  URL url;
  url.set_platform(URL::PLATFORM_WIN32);
  auto* external = url.mutable_external();
  external->mutable_win32()->set_drive_letter(drive);
  external->mutable_win32()->set_volume_name(volume);
  external->mutable_win32()->set_network_share(share);
  external->set_path(path);
  return url;
}

class CoreUrlResolverTest : public ::testing::Test {
 protected:
  CoreUrlResolverTest()
      : map_({{'C', (dir_ / "c").string(), "System"},
              {'D', (dir_ / "d").string(), "Data"},
              {'Z', (dir_ / "share").string(), ""}},
             {{"\\\\nas\\media", (dir_ / "share").string()}}),
        windows_(std::make_shared<CoreWindowsFilesystem>([this] { return map_; },
                                                         [this](const std::string& p) { return Status(p); })) {
    for (const char* file : {"c/Media/a.mp4", "c/Shows/Media/r.jpg", "d/Media/b.mp4", "share/Clips/c.mov",
                             "docs/Media/d.jpg", "music/Songs/s.mp3", "show/Media/e.jpg", "c/Songs/only-c.mp3",
                             "music/Songs/only-c.mp3"})
      dir_.Write(file, "x");
    AddSearchPath(kDocuments, dir_ / "docs");
    AddSearchPath(kMusic, dir_ / "music", /*enable=*/false);
    AddSearchPath(kShow, dir_ / "show");
    preferences_.mutable_advanced()->mutable_search_paths()->set_automatically_relink(true);
  }

  void AddSearchPath(URL_LocalRelativePath::Root root, const std::filesystem::path& folder, bool enable = true) {
    auto* path = preferences_.mutable_advanced()->mutable_search_paths()->add_paths();
    path->set_url_root(root);
    path->set_path(folder.string());
    path->set_enable(enable);
  }

  int Status(const std::string& path) {
    if (path.find("denied") != std::string::npos) return EACCES;
    return QueryStatus(path);
  }

  CoreUrlResolver Resolver(int platform = 0) const {
    std::shared_ptr<IMacFilesystem> mac;
    if (platform == URL::PLATFORM_MACOS) mac = std::make_shared<CoreMacFilesystem>();
    return CoreUrlResolver(platform, platform == URL::PLATFORM_MACOS ? nullptr : windows_, mac,
                           [this] { return preferences_; });
  }

  // The resolved path, or "(untouched)" when Resolve failed and left the output as it was.
  std::string Resolve(const URL& url, int platform = 0) const {
    std::string out = "(untouched)";
    const bool found = Resolver(platform).Resolve(url, &out);
    EXPECT_EQ(found, out != "(untouched)");
    return out;
  }

  std::string Native(const std::string& relative) const { return (dir_ / relative).string(); }

  tavtest::ScratchDir dir_;
  tavplatform::DriveMap map_;
  std::shared_ptr<CoreWindowsFilesystem> windows_;
  bh::data::Preferences preferences_;
};

TEST_F(CoreUrlResolverTest, Win32Rules) {
  const std::string untouched = "(untouched)";
  struct Case {
    const char* what;
    URL url;
    std::string expected;
  } cases[] = {
      {"local root through its search path", Local(kDocuments, "Media\\d.jpg"), Native("docs") + "/Media/d.jpg"},
      {"local root without a search path, path itself absolute",
       Local(URL_LocalRelativePath::ROOT_USER_VIDEOS, Native("docs/Media/d.jpg")), Native("docs/Media/d.jpg")},
      {"current resource: two folders above the absolute string",
       Local(kCurrentResource, "Media\\r.jpg", URL::PLATFORM_WIN32, "C:\\Shows\\Sunday\\service.pro"),
       Native("c") + "/Shows/Media/r.jpg"},
      {"disabled search path still roots local URLs", Local(kMusic, "Songs/s.mp3"), Native("music/Songs/s.mp3")},
      {"relinking skips the disabled search path, drive candidates find it",
       ExternalWin32("", "", false, "Songs\\only-c.mp3"), Native("c") + "/Songs/only-c.mp3"},
      {"drive letter", ExternalWin32("C", "System", false, "Media\\a.mp4"), Native("c") + "/Media/a.mp4"},
      {"drive letter changed: found through the drive candidates", ExternalWin32("E:", "Data", false, "Media\\b.mp4"),
       Native("d") + "/Media/b.mp4"},
      {"drive text without a letter goes on with the volume as a server",
       ExternalWin32("1", "nas", false, "media\\Clips\\c.mov"), Native("share") + "/Clips/c.mov"},
      {"network share", ExternalWin32("", "nas", true, "media\\Clips\\c.mov"), Native("share") + "/Clips/c.mov"},
      {"relinking through the search paths", ExternalWin32("E", "Gone", false, "Media\\e.jpg"),
       Native("show") + "/Media/e.jpg"},
      {"file URL written on Windows", Absolute("file:///C:/Media/a.mp4", URL::PLATFORM_WIN32),
       Native("c") + "/Media/a.mp4"},
      {"file URL of unknown origin, normalised", Absolute("file:///C:/Other/../Media/./a.mp4", URL::PLATFORM_UNKNOWN),
       Native("c") + "/Media/a.mp4"},
      {"file URL of a share", Absolute("file://nas/media/Clips/c.mov", URL::PLATFORM_WIN32),
       Native("share") + "/Clips/c.mov"},
      {"file URL written on the web is not tried as a path",
       Absolute("file://" + Native("docs/Media/d.jpg"), URL::PLATFORM_WEB), untouched},
      {"plain absolute path is never tried", Absolute("C:\\Media\\a.mp4", URL::PLATFORM_WIN32), untouched},
      {"nothing matches", ExternalWin32("Q", "Nothing", false, "Media\\none.mp4"), untouched},
      {"no storage and no relative path", URL(), untouched},
  };
  for (const auto& c : cases) EXPECT_EQ(Resolve(c.url), c.expected) << c.what;
}

TEST_F(CoreUrlResolverTest, RelinkingCanBeTurnedOff) {
  const URL url = ExternalWin32("E", "Gone", false, "Media\\e.jpg");
  preferences_.mutable_advanced()->mutable_search_paths()->set_automatically_relink(false);
  EXPECT_EQ(Resolve(url), "(untouched)");
  // The drive candidates are still tried.
  EXPECT_EQ(Resolve(ExternalWin32("E", "Gone", false, "Media\\b.mp4")), Native("d") + "/Media/b.mp4");
  preferences_.mutable_advanced()->mutable_search_paths()->set_automatically_relink(true);
  EXPECT_EQ(Resolve(url), Native("show") + "/Media/e.jpg");
}

TEST_F(CoreUrlResolverTest, NetworkShareThatIsMissingFallsBackToTheAbsoluteString) {
  URL url = ExternalWin32("", "nas", true, "media\\Clips\\moved.mov");
  url.set_absolute_string("file:///C:/Media/a.mp4");
  EXPECT_EQ(Resolve(url), Native("c") + "/Media/a.mp4");
}

TEST_F(CoreUrlResolverTest, MacWrittenUrlGoesToTheShowFolderUnchecked) {
  const URL url = Absolute("file:///Users/u/Documents/Tavimo/Media/new%20clip.mov", URL::PLATFORM_MACOS);
  EXPECT_EQ(Resolve(url), Native("show") + "/Media/new clip.mov");
  // Without a component named after the product the show folder itself comes back.
  EXPECT_EQ(Resolve(Absolute("file:///Users/u/x.mov", URL::PLATFORM_MACOS)), Native("show") + "/");
}

TEST_F(CoreUrlResolverTest, MacRules) {
  struct Case {
    const char* what;
    URL url;
    std::string expected;
  } cases[] = {
      {"web URLs resolve to nothing", Local(kDocuments, "Media/d.jpg", URL::PLATFORM_WEB), "(untouched)"},
      {"macOS-written local URL", Local(kDocuments, "Media/d.jpg", URL::PLATFORM_MACOS), Native("docs/Media/d.jpg")},
      {"macOS file URL", Absolute("file://" + Native("docs/Media/d.jpg"), URL::PLATFORM_MACOS),
       Native("docs/Media/d.jpg")},
      {"Windows-written absolute string is never tried on its own",
       Absolute("file://" + Native("docs/Media/d.jpg"), URL::PLATFORM_WIN32), "(untouched)"},
      // A converted local URL ends with the show-folder rule, which has the last word.
      {"Windows-written local URL: the show folder wins",
       Local(kDocuments, "\\Media\\d.jpg", URL::PLATFORM_WIN32, "C:\\Users\\u\\Tavimo\\Media\\e.jpg"),
       Native("show") + "/Media/e.jpg"},
  };
  for (const auto& c : cases) EXPECT_EQ(Resolve(c.url, URL::PLATFORM_MACOS), c.expected) << c.what;
}

TEST_F(CoreUrlResolverTest, OtherPlatformsResolveNothing) {
  EXPECT_EQ(Resolve(Local(kDocuments, "Media\\d.jpg"), 3), "(untouched)");
}

TEST_F(CoreUrlResolverTest, SystemErrorsRaiseButNotThroughTheRendererFunction) {
  const URL url = ExternalWin32("C", "System", false, "denied\\a.mp4");
  std::string out = "before";
  EXPECT_THROW(Resolver().Resolve(url, &out), std::filesystem::filesystem_error);

  static std::vector<std::string> errors;
  errors.clear();
  SetLogCallback([](int32_t level, const char* text, void*) { errors.push_back(std::to_string(level) + text); },
                 nullptr);
  EXPECT_FALSE(ResolveWithoutRaising(Resolver(), url, &out));
  SetLogCallback(nullptr, nullptr);
  EXPECT_EQ(out, "before");
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0].rfind("2URL resolution - ", 0), 0u) << errors[0];
}

TEST(CoreUrlResolverDefaults, InstalledPreferencesSourceServesEveryResolver) {
  tavtest::ScratchDir dir;
  dir.Write("docs/Media/d.jpg", "x");
  bh::data::Preferences preferences;
  auto* path = preferences.mutable_advanced()->mutable_search_paths()->add_paths();
  path->set_url_root(kDocuments);
  path->set_path((dir / "docs").string());
  SetPreferencesSource([&] { return preferences; });
  std::string out;
  EXPECT_TRUE(ResolveUrl(Local(kDocuments, "Media\\d.jpg"), &out));
  EXPECT_EQ(out, (dir / "docs").string() + "/Media/d.jpg");
  SetPreferencesSource(nullptr);
  EXPECT_FALSE(ResolveUrl(Local(kDocuments, "Media\\x.jpg"), &out));
}

}  // namespace
}  // namespace tav::url
