#pragma once
// Writes a migrated document so that a reader sees either the old file or the whole new one: a
// temporary file beside the output, every write and the close checked, then renamed over it.
#include <sys/types.h>

#include <functional>
#include <string>
#include <string_view>

namespace tav::migration {

// The system calls the writer makes, replaceable so tests can make them fail.
struct FileOps {
  std::function<ssize_t(int fd, const void* data, size_t size)> write;
  std::function<int(int fd)> close;
};

enum class OutputFailure { kNone, kOpen, kWrite };

// On failure *reason says why; no temporary file is left and an existing output is untouched.
OutputFailure WriteFileReplacing(const std::string& path, std::string_view bytes, const FileOps& ops,
                                 std::string* reason);

}  // namespace tav::migration
