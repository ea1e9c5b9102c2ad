#include "tavcore/runtime/CoreUrlResolver.h"

#include <filesystem>
#include <mutex>
#include <set>

#include "preferences.pb.h"
#include "tavcore/runtime/Log.h"
#include "tavcore/runtime/PathRules.h"
#include "tavcore/runtime/WindowsPath.h"

namespace tav::url {
namespace {

using Root = CoreUrlResolver::Root;
using bh::data::URL;

constexpr int kMacOS = URL::PLATFORM_MACOS;
constexpr int kWin32 = URL::PLATFORM_WIN32;
constexpr std::string_view kProductFolder = "Tavimo";

using R = bh::data::URL_LocalRelativePath;
const std::vector<Root> kWin32RootOrder = {R::ROOT_USER_DOCUMENTS, R::ROOT_USER_DOWNLOADS, R::ROOT_USER_MUSIC,
                                           R::ROOT_USER_PICTURES,  R::ROOT_USER_VIDEOS,    R::ROOT_USER_DESKTOP,
                                           R::ROOT_USER_HOME,      R::ROOT_SHOW,           R::ROOT_SHARED,
                                           R::ROOT_BOOT_VOLUME,    R::ROOT_USER_APP_SUPPORT};
const std::vector<Root> kMacRootOrder = {R::ROOT_USER_DOCUMENTS, R::ROOT_USER_DOWNLOADS, R::ROOT_USER_DESKTOP,
                                         R::ROOT_USER_VIDEOS,    R::ROOT_USER_MUSIC,     R::ROOT_USER_PICTURES,
                                         R::ROOT_USER_HOME,      R::ROOT_SHOW,           R::ROOT_SHARED,
                                         R::ROOT_BOOT_VOLUME,    R::ROOT_USER_APP_SUPPORT};

std::mutex g_source_mutex;
// Never destroyed: a thread still at work as the process exits (a destruction's, a late stop's, an
// engine's) may reach it.
PreferencesSource& g_source = *new PreferencesSource;

// The first ASCII letter of `text` with a colon ("Z:"), or empty when it has none.
std::string DriveOfFirstLetter(std::string_view text) {
  for (char c : text)
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) return std::string(1, c) + ":";
  return {};
}

const std::string& AbsoluteString(const URL& url) {
  static const std::string kEmpty;
  return url.Storage_case() == URL::kAbsoluteString ? url.absolute_string() : kEmpty;
}

}  // namespace

void SetPreferencesSource(PreferencesSource source) {
  std::lock_guard lock(g_source_mutex);
  g_source = std::move(source);
}

bh::data::Preferences CurrentPreferences() {
  PreferencesSource source;
  {
    std::lock_guard lock(g_source_mutex);
    source = g_source;
  }
  return source ? source() : bh::data::Preferences();
}

CoreUrlResolver::CoreUrlResolver(int platform, std::shared_ptr<IWindowsFilesystem> windows,
                                 std::shared_ptr<IMacFilesystem> mac, PreferencesSource preferences)
    : platform_(platform == 0 ? kWin32 : platform),
      windows_(std::move(windows)),
      mac_(std::move(mac)),
      rootOrder_(platform_ == kWin32 ? &kWin32RootOrder : &kMacRootOrder),
      preferences_(std::move(preferences)) {
  if (!windows_ && platform_ == kWin32) windows_ = std::make_shared<CoreWindowsFilesystem>();
  if (!mac_ && platform_ == kMacOS) mac_ = std::make_shared<CoreMacFilesystem>();
}

bool CoreUrlResolver::Resolve(const URL& url, std::string* path) const {
  std::string result;
  if (platform_ == kMacOS)
    result = ResolveMacOS(url);
  else if (platform_ == kWin32)
    result = ResolveWin32(url);
  if (result.empty()) return false;
  *path = std::move(result);
  return true;
}

bh::data::Preferences CoreUrlResolver::Preferences() const {
  return preferences_ ? preferences_() : CurrentPreferences();
}

std::string CoreUrlResolver::JoinIfExists(const std::string& root, const std::string& relative) const {
  std::string candidate;
  if (root.empty()) {
    candidate = relative;
  } else if (platform_ == kWin32) {
    // A bare drive ("Z:") means that drive's root folder.
    candidate = root.size() == 2 && root[1] == ':' ? root + "\\" : root;
    candidate = windows_path::Append(candidate, relative);
  } else {
    candidate = (std::filesystem::path(root) / relative).string();
  }
  if (platform_ == kMacOS && mac_) return mac_->Exists(candidate) ? mac_->NativePath(candidate) : std::string();
  if (platform_ == kWin32 && windows_)
    return windows_->Exists(candidate) ? windows_->NativePath(candidate) : std::string();
  return std::filesystem::exists(candidate) ? candidate : std::string();
}

std::optional<CoreUrlResolver::SearchPath> CoreUrlResolver::FindSearchPath(Root root) const {
  const bh::data::Preferences preferences = Preferences();
  for (const SearchPath& path : preferences.advanced().search_paths().paths())
    if (path.url_root() == root) return path;
  return std::nullopt;
}

std::string CoreUrlResolver::ParentFolder(const std::string& path) const {
  if (platform_ == kWin32) return windows_path::ParentPath(path);
  return std::filesystem::path(path).parent_path().string();
}

std::string CoreUrlResolver::LocalRootFolder(const URL& url) const {
  const Root root = url.has_local() ? url.local().root() : R::ROOT_UNKNOWN;
  if (root == R::ROOT_CURRENT_RESOURCE)
    return ParentFolder(ParentFolder(AbsoluteString(url)));
  auto search_path = FindSearchPath(root);
  return search_path ? search_path->path() : std::string();
}

std::string CoreUrlResolver::RelinkFromSearchPaths(const std::string& relative) const {
  // One copy of the preferences serves the whole walk, so it sees one consistent set of paths.
  const bh::data::Preferences preferences = Preferences();
  const auto& search_paths = preferences.advanced().search_paths();
  if (!search_paths.automatically_relink()) return {};
  for (Root root : *rootOrder_) {
    for (const SearchPath& path : search_paths.paths()) {
      if (path.url_root() != root) continue;
      if (path.enable())
        if (std::string found = JoinIfExists(path.path(), relative); !found.empty()) return found;
      break;  // only the first search path of a root counts
    }
  }
  return {};
}

std::vector<std::string> CoreUrlResolver::CandidateDriveRoots(const std::string& server,
                                                              const std::string& share) const {
  if (!windows_) return {};
  std::set<std::string> roots;  // walked in name order
  auto add = [&](const NamePairs& pairs) {
    for (const auto& [local, remote] : pairs) {
      if (local.empty()) continue;
      if (!server.empty() && !IsOnShare(remote, server, share)) continue;
      roots.insert(local);
    }
  };
  add(windows_->GetVolumes());
  add(windows_->GetNetworkConnections());
  return {roots.begin(), roots.end()};
}

std::string CoreUrlResolver::TryDriveRoots(const std::vector<std::string>& candidates,
                                           const std::string& relative) const {
  for (const std::string& candidate : candidates)
    if (std::string found = JoinIfExists(DriveOfFirstLetter(candidate), relative); !found.empty()) return found;
  return {};
}

std::string CoreUrlResolver::ResolveExternalWin32(const URL& url) const {
  const auto& external = url.external();
  if (external.has_win32()) {
    const auto& win32 = external.win32();
    if (win32.network_share()) return JoinIfExists("//" + win32.volume_name() + "/", external.path());
    if (std::string drive = DriveOfFirstLetter(win32.drive_letter()); !drive.empty())
      if (std::string found = JoinIfExists(drive, external.path()); !found.empty()) return found;
  }
  const std::string volume = external.has_win32()   ? external.win32().volume_name()
                             : external.has_macos() ? external.macos().volume_name()
                                                    : std::string();
  if (volume.empty()) return {};
  // The volume is taken as a server and the path's first component as a share on it.
  auto [share, rest] = SplitFirstComponent(external.path());
  return TryDriveRoots(CandidateDriveRoots(volume, share), rest);
}

std::string CoreUrlResolver::ResolveWin32(const URL& url) const {
  std::string result;
  if (url.has_external())
    result = ResolveExternalWin32(url);
  else if (url.has_local())
    result = JoinIfExists(LocalRootFolder(url), url.local().path());

  const bool has_absolute = url.Storage_case() == URL::kAbsoluteString;
  if (result.empty() && has_absolute &&
      (url.platform() == URL::PLATFORM_UNKNOWN || url.platform() == URL::PLATFORM_WIN32)) {
    std::string path = FileUrlToPath(url.absolute_string());
    if (url.platform() == URL::PLATFORM_UNKNOWN) path = windows_path::LexicallyNormal(path);
    if (!path.empty()) {
      auto [root, rest] = SplitWindowsRoot(path);
      result = JoinIfExists(root, rest);
    }
  }

  if (result.empty()) {
    const std::string relative = url.has_external() ? url.external().path()
                                 : url.has_local()  ? url.local().path()
                                                    : std::string();
    if (!relative.empty()) {
      result = RelinkFromSearchPaths(relative);
      if (result.empty()) result = TryDriveRoots(CandidateDriveRoots({}, {}), relative);
      if (!result.empty()) return result;
    }
  }

  if (result.empty() && has_absolute && url.platform() == URL::PLATFORM_MACOS) {
    if (auto show = FindSearchPath(R::ROOT_SHOW)) {
      // Not tested for existence: the show folder is where such media is expected to be.
      std::string text = url.absolute_string();
      ReplaceAll(text, "%20", " ");
      const std::string joined = windows_path::Append(show->path(), TailBelowFolder(text, kProductFolder,
                                                                                     PathStyle::Windows));
      std::string native = windows_ ? windows_->NativePath(joined) : joined;
      return native.empty() ? joined : native;
    }
  }
  return result;
}

std::string CoreUrlResolver::ResolveMacOS(const URL& url) const {
  if (url.platform() == URL::PLATFORM_WEB) return {};
  const bool convert = url.platform() != URL::PLATFORM_MACOS;
  const bool written_on_windows = url.platform() == URL::PLATFORM_WIN32;

  std::string root, relative, result;
  if (url.has_external()) {
    const auto& external = url.external();
    if (mac_) {
      const std::string name = external.has_macos()   ? external.macos().volume_name()
                               : external.has_win32() ? external.win32().volume_name()
                                                      : std::string();
      if (!name.empty()) root = mac_->GetVolumeMountPath(name);
    }
    relative = external.path();
  } else if (url.has_local()) {
    root = LocalRootFolder(url);
    relative = url.local().path();
  }
  if (!root.empty() && !relative.empty()) {
    relative = ToMacPath(relative, convert, true);
    result = JoinIfExists(root, relative);
  }

  if (result.empty() && !written_on_windows) {
    std::string candidate;
    if (url.Storage_case() == URL::kRelativePath) {
      candidate = ToMacPath(url.relative_path(), convert, true);
      relative = candidate;
    } else if (url.Storage_case() == URL::kAbsoluteString) {
      std::string path = FileUrlToPath(url.absolute_string());
      if (mac_ && path.find('~') != std::string::npos) path = mac_->ExpandHomeFolder(path);
      candidate = ToMacPath(path, convert, false);
    }
    if (!candidate.empty()) result = JoinIfExists({}, candidate);
  }

  if (result.empty() && !relative.empty()) result = RelinkFromSearchPaths(relative);

  if (convert && url.has_local()) {
    if (auto show = FindSearchPath(R::ROOT_SHOW)) {
      const std::string text = ToMacPath(AbsoluteString(url), convert, true);
      result = JoinIfExists(show->path(), TailBelowFolder(text, kProductFolder, PathStyle::Posix));
    }
  }
  return result;
}

bool ResolveUrl(const bh::data::URL& url, std::string* path) {
  return ResolveWithoutRaising(CoreUrlResolver(), url, path);
}

bool ResolveWithoutRaising(const rendering::IURLResolver& resolver, const bh::data::URL& url, std::string* path) {
  try {
    return resolver.Resolve(url, path);
  } catch (const std::filesystem::filesystem_error& e) {
    LogError("URL resolution - %s", e.what());
    return false;
  }
}

}  // namespace tav::url
