#pragma once
// What URL resolution asks of the file system: whether a candidate exists and, for the Windows
// rules, which drives and network connections the machine has. Stateless; any thread.
//
// On Linux the Windows rules still build Windows-style candidates ("C:\Media\x.mov",
// "\\server\share\x"), so the Windows file system also maps such text to the path a program here
// opens: drives and shares through the drive map stand-in, separators made slashes.
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/drives/DriveMap.h"

namespace tav::url {

using NamePairs = std::vector<std::pair<std::string, std::string>>;

class IGenericFilesystem {
 public:
  virtual ~IGenericFilesystem() = default;
  // True for an existing file or folder; false for the "nothing there" errors; any other error is
  // raised as std::filesystem::filesystem_error ("exists", the path).
  virtual bool Exists(const std::string& path) = 0;
  // The path on this machine that `path` names (UTF-8); empty when its drive or share is unknown.
  virtual std::string NativePath(const std::string& path) = 0;
};

class IWindowsFilesystem : public IGenericFilesystem {
 public:
  // (local name such as "Z:", remote name such as "\\server\share"), in enumeration order.
  virtual NamePairs GetNetworkConnections() = 0;
  // (root such as "C:\", volume label) per drive whose volume can be read.
  virtual NamePairs GetVolumes() = 0;
};

class IMacFilesystem : public IGenericFilesystem {
 public:
  virtual std::string GetVolumeMountPath(const std::string& volume_name) = 0;
  virtual std::string ExpandHomeFolder(const std::string& path) = 0;
};

// The status query behind Exists: 0 when the path exists, else the errno of the failure. Tests put
// another one in to see failures that root cannot provoke.
using StatusQuery = std::function<int(const std::string& native_path)>;
int QueryStatus(const std::string& native_path);

// Errors of the status query that mean "nothing there" (missing, not a folder, name too long, link
// loop, host unreachable).
bool IsNotFoundError(int error);

class CoreWindowsFilesystem : public IWindowsFilesystem {
 public:
  using DriveMapSource = std::function<tavplatform::DriveMap()>;
  explicit CoreWindowsFilesystem(DriveMapSource drives = &tavplatform::DriveMap::FromSystem,
                                 StatusQuery status = &QueryStatus);

  bool Exists(const std::string& path) override;
  std::string NativePath(const std::string& path) override;
  NamePairs GetNetworkConnections() override;
  NamePairs GetVolumes() override;

 private:
  DriveMapSource drives_;
  StatusQuery status_;
};

// Paths are already this machine's; volumes have no mount folder and "~" stays as written.
class CoreMacFilesystem : public IMacFilesystem {
 public:
  explicit CoreMacFilesystem(StatusQuery status = &QueryStatus);

  bool Exists(const std::string& path) override;
  std::string NativePath(const std::string& path) override { return path; }
  std::string GetVolumeMountPath(const std::string&) override { return {}; }
  std::string ExpandHomeFolder(const std::string& path) override { return path; }

 private:
  StatusQuery status_;
};

}  // namespace tav::url
