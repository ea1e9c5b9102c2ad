#pragma once
// Turns a document's URL into the path of a file that exists here, trying the ways the URL allows
// one after another: its root folder from the search paths, its absolute text, relinking through
// the search paths, the drives and shares of this machine, the show folder. Two rule sets: the
// Win32 rules (the default) and the macOS rules.
//
// A resolver holds no mutable state and may be used from any thread at once; every call reads the
// preferences afresh.
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "tavcore/runtime/IURLResolver.h"
#include "tavcore/runtime/UrlFilesystem.h"

namespace bh::data {
class Preferences;
class Preferences_Advanced_SearchPaths_Path;
class URL;
enum URL_LocalRelativePath_Root : int;
}  // namespace bh::data

namespace tav::url {

// Where the search paths come from: a copy of the current preferences.
using PreferencesSource = std::function<bh::data::Preferences()>;

// The source every resolver made without one uses. Until one is installed the preferences are
// empty (no search paths). The core installs the document state store's preferences.
void SetPreferencesSource(PreferencesSource source);
bh::data::Preferences CurrentPreferences();

class CoreUrlResolver : public rendering::IURLResolver {
 public:
  using Root = bh::data::URL_LocalRelativePath_Root;

  // `platform` is a bh::data::URL platform: 1 the macOS rules, 2 (or 0) the Win32 rules, any other
  // value resolves nothing. Missing file systems are made for the platform's rules.
  explicit CoreUrlResolver(int platform = 0, std::shared_ptr<IWindowsFilesystem> windows = nullptr,
                           std::shared_ptr<IMacFilesystem> mac = nullptr, PreferencesSource preferences = nullptr);

  // An operating-system error of an existence test other than "nothing there" is raised as
  // std::filesystem::filesystem_error.
  bool Resolve(const bh::data::URL& url, std::string* path) const override;

 private:
  using SearchPath = bh::data::Preferences_Advanced_SearchPaths_Path;

  std::string JoinIfExists(const std::string& root, const std::string& relative) const;
  std::optional<SearchPath> FindSearchPath(Root root) const;
  std::string LocalRootFolder(const bh::data::URL& url) const;
  std::string RelinkFromSearchPaths(const std::string& relative) const;
  std::vector<std::string> CandidateDriveRoots(const std::string& server, const std::string& share) const;
  std::string TryDriveRoots(const std::vector<std::string>& candidates, const std::string& relative) const;
  std::string ResolveExternalWin32(const bh::data::URL& url) const;
  std::string ResolveWin32(const bh::data::URL& url) const;
  std::string ResolveMacOS(const bh::data::URL& url) const;
  std::string ParentFolder(const std::string& path) const;
  bh::data::Preferences Preferences() const;

  int platform_;
  std::shared_ptr<IWindowsFilesystem> windows_;
  std::shared_ptr<IMacFilesystem> mac_;
  const std::vector<Root>* rootOrder_;
  PreferencesSource preferences_;
};

// The resolver function the core hands to the 2D renderer: a fresh resolver with the Win32 rules
// for each call. It runs on the render thread, so an operating-system error of an existence test
// is logged and reported as "not found" instead of escaping.
bool ResolveUrl(const bh::data::URL& url, std::string* path);
// The same guard around any resolver.
bool ResolveWithoutRaising(const rendering::IURLResolver& resolver, const bh::data::URL& url, std::string* path);

}  // namespace tav::url
