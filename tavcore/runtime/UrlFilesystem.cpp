#include "tavcore/runtime/UrlFilesystem.h"

#include <sys/stat.h>

#include <cerrno>
#include <filesystem>

#include "tavcore/runtime/WindowsPath.h"

namespace tav::url {
namespace {

// The one existence test both file systems share.
bool ExistsNative(const std::string& path, const std::string& native, const StatusQuery& status) {
  // A name with a NUL cannot name a file (the system would read a shorter name instead).
  if (native.empty() || native.find('\0') != std::string::npos) return false;
  const int error = status(native);
  if (error == 0) return true;
  if (IsNotFoundError(error)) return false;
  throw std::filesystem::filesystem_error("exists", std::filesystem::path(path),
                                          std::error_code(error, std::system_category()));
}

}  // namespace

int QueryStatus(const std::string& native_path) {
  struct stat info;
  return ::stat(native_path.c_str(), &info) == 0 ? 0 : errno;
}

bool IsNotFoundError(int error) {
  switch (error) {
    case ENOENT:
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP:
    case EHOSTDOWN:
    case EHOSTUNREACH:
    case ENETUNREACH:
    case ESTALE:  // a network share whose file went away under us: gone, as a deleted network name is
      return true;
    default:
      return false;
  }
}

CoreWindowsFilesystem::CoreWindowsFilesystem(DriveMapSource drives, StatusQuery status)
    : drives_(std::move(drives)), status_(std::move(status)) {}

bool CoreWindowsFilesystem::Exists(const std::string& path) { return ExistsNative(path, NativePath(path), status_); }

std::string CoreWindowsFilesystem::NativePath(const std::string& path) {
  std::string_view rest = path;
  std::string native;
  if (path.size() >= 2 && path[1] == ':') {
    // A drive-relative path ("C:x") is taken from the drive's root: there is no current folder per drive.
    auto folder = drives_().DriveFolder(path[0]);
    if (!folder) return {};
    native = *folder;
    rest.remove_prefix(2);
  } else if (path.size() >= 2 && windows_path::IsSeparator(path[0]) && windows_path::IsSeparator(path[1])) {
    // "\\server\share\rest"; repeated separators count as one, as Windows reads them.
    std::vector<std::string_view> names;
    size_t pos = 0;
    while (names.size() < 2 && pos < rest.size()) {
      while (pos < rest.size() && windows_path::IsSeparator(rest[pos])) ++pos;
      size_t end = pos;
      while (end < rest.size() && !windows_path::IsSeparator(rest[end])) ++end;
      if (end > pos) names.push_back(rest.substr(pos, end - pos));
      pos = end;
    }
    if (names.size() < 2) return {};
    auto folder = drives_().ShareFolder(names[0], names[1]);
    if (!folder) return {};
    native = *folder;
    rest.remove_prefix(pos);
  }
  if (!native.empty() && !rest.empty() && !windows_path::IsSeparator(rest.front()) && native.back() != '/')
    native += '/';
  native.append(rest);
  for (char& c : native)
    if (c == '\\') c = '/';
  return native;
}

NamePairs CoreWindowsFilesystem::GetNetworkConnections() { return drives_().NetworkConnections(); }

NamePairs CoreWindowsFilesystem::GetVolumes() { return drives_().Volumes(); }

CoreMacFilesystem::CoreMacFilesystem(StatusQuery status) : status_(std::move(status)) {}

bool CoreMacFilesystem::Exists(const std::string& path) { return ExistsNative(path, path, status_); }

}  // namespace tav::url
