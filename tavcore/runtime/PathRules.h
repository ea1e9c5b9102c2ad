#pragma once
// Text rules of URL resolution: `file:` URL text to a path, Windows roots, Windows-written paths
// made macOS-style, the part of a path below a named folder, share names. Pure functions on UTF-8
// text; no file system access, safe on any thread.
#include <string>
#include <string_view>
#include <utility>

namespace tav::url {

// Which path grammar a path text follows: the Windows one (drives, UNC, both separators) or the
// POSIX one of macOS and Linux.
enum class PathStyle { Windows, Posix };

// The path a `file:` URL names, percent-decoded; a host other than localhost stays in front as
// "//host". Empty when the text is not such a URL, or too long to name a file.
std::string FileUrlToPath(const std::string& url);

// (root, rest): "C:/" or "C:\" (a leading separator before the drive dropped), or "//server/share/";
// else ("", path).
std::pair<std::string, std::string> SplitWindowsRoot(const std::string& path);

// A Windows-written path made macOS-style: drive dropped, backslashes made slashes. Without
// `convert` only paths that start with a drive are changed.
std::string ToMacPath(std::string_view path, bool convert, bool stripLeadingSlash);

// The part of `path` below its deepest component named `folder`; empty when there is none, or
// when the path is too long to name a file.
std::string TailBelowFolder(std::string_view path, std::string_view folder, PathStyle style);

// Replaces every occurrence of `find`, never searching replaced text again.
void ReplaceAll(std::string& text, std::string_view find, std::string_view replacement);

// (first component, rest) split at the first slash or backslash.
std::pair<std::string, std::string> SplitFirstComponent(std::string_view path);

// Whether a remote name such as "\\SERVER\Share\x" lies on share `share` of `server` (ASCII case
// ignored; a prefix test).
bool IsOnShare(std::string_view remoteName, std::string_view server, std::string_view share);

}  // namespace tav::url
