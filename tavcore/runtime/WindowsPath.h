#pragma once
// Path operations with Windows grammar on UTF-8 text: drive letters, UNC shares, both separators.
// Documents written on Windows carry such paths, and std::filesystem on Linux reads them as a single
// file name, so URL resolution works on them with these instead. The results follow Python's
// ntpath (the drive of a UNC path is "\\server\share"); joins insert a backslash.
#include <string>
#include <string_view>
#include <utility>

namespace tav::url::windows_path {

inline constexpr char kPreferredSeparator = '\\';

inline bool IsSeparator(char c) { return c == '\\' || c == '/'; }

// (drive, rest): "C:" for a drive letter, "\\server\share" for a UNC path, else empty.
std::pair<std::string_view, std::string_view> SplitDrive(std::string_view path);

// `base` joined with `tail`: a rooted tail replaces the base's folders (keeping its drive), a tail
// with another drive replaces everything, a bare drive "C:" takes a relative tail without separator.
std::string Append(std::string_view base, std::string_view tail);

// The last component ("" when the path ends in a separator) and the path without it.
std::string FileName(std::string_view path);
std::string ParentPath(std::string_view path);

// Separators made backslashes, repeated separators, "." and name/".." pairs removed; ".." directly
// below a root is dropped. A path that normalises to nothing is "."; an empty path stays empty.
std::string LexicallyNormal(std::string_view path);

}  // namespace tav::url::windows_path
