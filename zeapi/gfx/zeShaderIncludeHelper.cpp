#include "zeapi/gfx/zeShaderIncludeHelper.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>

#include "zeapi/base/zeFile.h"
#include "zeapi/base/zeMessage.h"

bool zeDefineList::Add(const char* name) {
  if (count >= 16 || !name || std::strlen(name) > 31) return false;
  std::strcpy(defines[count++], name);
  return true;
}

namespace {

constexpr std::string_view kInclude = "#include";

bool IsLineEnd(char c) { return c == '\n' || c == '\r' || c == '\0'; }
bool IsNameBreak(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

enum class ReadResult { kRead, kNotOpened, kNoLength, kNoMemory };

// Appends the whole file to `out`. A file whose length cannot be told (a FIFO) answers all-ones,
// which nothing can be sized for: it is refused unread.
ReadResult AppendWholeFile(const std::filesystem::path& path, std::string& out, size_t& wanted) {
  zeFile file(path, std::ios::in | std::ios::binary);
  if (!file.IsOpen()) return ReadResult::kNotOpened;
  const size_t length = file.GetLength(false);
  if (length == std::numeric_limits<size_t>::max()) return ReadResult::kNoLength;
  const size_t at = out.size();
  wanted = at + length;
  try {
    out.resize(at + length);
  } catch (const std::bad_alloc&) {
    return ReadResult::kNoMemory;
  }
  out.resize(at + file.Read(out.data() + at, length));
  return ReadResult::kRead;
}

}  // namespace

bool zeShaderIncludeHelper::LoadSource(const std::filesystem::path& shaderPath,
                                       const std::filesystem::path& includeFolder,
                                       const std::optional<std::filesystem::path>& subroutine,
                                       const zeDefineList* defines, bool glsl) {
  shaderName = shaderPath.string();
  source.clear();
  sourcePosition = 0;
  combinedSource.clear();
  subroutinePending = true;
  size_t wanted = 0;
  switch (AppendWholeFile(shaderPath, source, wanted)) {
    case ReadResult::kRead:
      break;
    case ReadResult::kNotOpened:
      zeMessage(kMessageTypeError, "Couldn't open shader file %s", shaderName.c_str());
      return false;
    case ReadResult::kNoLength:
      zeMessage(kMessageTypeError, "Couldn't read the length of shader file %s", shaderName.c_str());
      return false;
    case ReadResult::kNoMemory:
      zeMessage(kMessageTypeError, "Couldn't alloc %d bytes for shader file %s", static_cast<int>(wanted),
                shaderName.c_str());
      return false;
  }
  if (glsl && !CopyVersionLine()) return false;
  if (defines && !AppendDefines(*defines)) return false;
  Step step;
  do step = NextInclude(includeFolder, subroutine, glsl);
  while (step == Step::kIncluded);
  if (step == Step::kFailed) return false;
  // A NUL inside an included file ends the text early for a compiler that reads a C string.
  const size_t textLength = std::strlen(combinedSource.c_str());
  ZE_ASSERT(textLength == combinedSource.size(),
            "strlen(m_CombinedSource): " + std::to_string(textLength) +
                ", m_CombinedSourceLength: " + std::to_string(combinedSource.size()));
  return true;
}

void zeShaderIncludeHelper::CopyUntilHashOrEnd() {
  const size_t stop = source.find_first_of(std::string_view("#\0", 2), sourcePosition);
  const size_t end = stop == std::string::npos ? source.size() : stop;
  combinedSource.append(source, sourcePosition, end - sourcePosition);
  sourcePosition = end;
}

// The version line stays first; the line feed written for its end puts the defines on lines of
// their own, and the line end itself is copied after them.
bool zeShaderIncludeHelper::CopyVersionLine() {
  CopyUntilHashOrEnd();
  if (source.compare(sourcePosition, 8, "#version") != 0) {
    zeMessage(kMessageTypeError, "Couldn't #version for shader file %s", shaderName.c_str());
    return false;
  }
  size_t end = sourcePosition;
  while (end < source.size() && !IsLineEnd(source[end])) ++end;
  combinedSource.append(source, sourcePosition, end - sourcePosition);
  sourcePosition = end;
  if (end == source.size()) {
    zeMessage(kMessageTypeError, "Bad #version for shader file %s", shaderName.c_str());
    return false;
  }
  combinedSource.push_back('\n');
  return true;
}

bool zeShaderIncludeHelper::AppendDefines(const zeDefineList& defines) {
  const int32_t count = defines.count < 16 ? defines.count : 16;
  try {
    for (int32_t i = 0; i < count; ++i) {
      combinedSource += "#define ";
      combinedSource.append(defines.defines[i], strnlen(defines.defines[i], 32));
      combinedSource += "\r\n";
    }
  } catch (const std::bad_alloc&) {
    zeMessage(kMessageTypeError, "Couldn't realloc %d bytes for shader file %s",
              static_cast<int>(combinedSource.size()), shaderName.c_str());
    return false;
  }
  return true;
}

zeShaderIncludeHelper::Step zeShaderIncludeHelper::NextInclude(
    const std::filesystem::path& includeFolder, const std::optional<std::filesystem::path>& subroutine,
    bool glsl) {
  for (;;) {
    CopyUntilHashOrEnd();
    if (sourcePosition >= source.size() || source[sourcePosition] == '\0') return Step::kDone;
    if (source.compare(sourcePosition, kInclude.size(), kInclude) == 0) break;
    combinedSource.push_back(source[sourcePosition++]);  // a '#' of anything else
  }
  // The name runs between blanks; one quote on each side is dropped, angle brackets are kept.
  size_t start = sourcePosition + kInclude.size();
  while (start < source.size() && IsNameBreak(source[start])) ++start;
  size_t stop = start;
  while (stop < source.size() && !IsNameBreak(source[stop]) && source[stop] != '\0') ++stop;
  if (stop > start && source[start] == '"') ++start;
  if (stop > start && source[stop - 1] == '"') --stop;
  const std::filesystem::path includePath = includeFolder / source.substr(start, stop - start);
  if (!AppendFile(includePath, "Couldn't open include file " + includePath.string() + " for shader file " +
                                   shaderName)) {
    return Step::kFailed;
  }
  // The subroutine follows the first include only; a shader without includes gets none.
  if (subroutine && subroutinePending) {
    std::filesystem::path subroutinePath = includeFolder / *subroutine;
    subroutinePath += glsl ? ".frag" : ".hlsl";
    const size_t subroutineStart = combinedSource.size();
    if (!AppendFile(subroutinePath, "Couldn't open subroutine file " + subroutine->string() +
                                        " for shader file " + shaderName)) {
      return Step::kFailed;
    }
    BlankProgramLines(subroutineStart);
    subroutinePending = false;
  }
  return BlankIncludeLine(includePath) ? Step::kIncluded : Step::kFailed;
}

bool zeShaderIncludeHelper::AppendFile(const std::filesystem::path& path, const std::string& failure) {
  size_t wanted = 0;
  switch (AppendWholeFile(path, combinedSource, wanted)) {
    case ReadResult::kRead:
      combinedSource.push_back('\n');
      return true;
    case ReadResult::kNoMemory:
      zeMessage(kMessageTypeError, "Couldn't realloc %d bytes for shader file %s", static_cast<int>(wanted),
                shaderName.c_str());
      return false;
    case ReadResult::kNotOpened:
    case ReadResult::kNoLength:
      break;
  }
  zeMessage(kMessageTypeError, "%s", failure.c_str());
  return false;
}

bool zeShaderIncludeHelper::BlankIncludeLine(const std::filesystem::path& includePath) {
  while (sourcePosition < source.size() && !IsLineEnd(source[sourcePosition])) {
    combinedSource.push_back('\n');
    if (++sourcePosition == source.size()) {
      zeMessage(kMessageTypeError, "Failed trying to skip include %s for shader %s",
                includePath.string().c_str(), shaderName.c_str());
      return false;
    }
  }
  return true;
}

// A subroutine that is also a program of its own (a background effect, checked alone) brings its
// version and include lines: inside the host they would be errors, and the host has them already.
void zeShaderIncludeHelper::BlankProgramLines(size_t from) {
  size_t line = from;
  while (line < combinedSource.size()) {
    size_t end = line;
    while (end < combinedSource.size() && !IsLineEnd(combinedSource[end])) ++end;
    size_t first = line;
    while (first < end && (combinedSource[first] == ' ' || combinedSource[first] == '\t')) ++first;
    const std::string_view text(combinedSource.data() + first, end - first);
    if (text.substr(0, 8) == "#version" || text.substr(0, kInclude.size()) == kInclude)
      std::fill(combinedSource.begin() + static_cast<std::ptrdiff_t>(first),
                combinedSource.begin() + static_cast<std::ptrdiff_t>(end), ' ');
    line = end + 1;
  }
}
