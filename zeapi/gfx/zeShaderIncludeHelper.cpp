#include "zeapi/gfx/zeShaderIncludeHelper.h"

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
  m_ShaderName = shaderPath.string();
  m_Source.clear();
  m_SourcePosition = 0;
  m_CombinedSource.clear();
  m_SubroutinePending = true;
  size_t wanted = 0;
  switch (AppendWholeFile(shaderPath, m_Source, wanted)) {
    case ReadResult::kRead:
      break;
    case ReadResult::kNotOpened:
      zeMessage(kMessageTypeError, "Couldn't open shader file %s", m_ShaderName.c_str());
      return false;
    case ReadResult::kNoLength:
      zeMessage(kMessageTypeError, "Couldn't read the length of shader file %s", m_ShaderName.c_str());
      return false;
    case ReadResult::kNoMemory:
      zeMessage(kMessageTypeError, "Couldn't alloc %d bytes for shader file %s", static_cast<int>(wanted),
                m_ShaderName.c_str());
      return false;
  }
  if (glsl && !CopyVersionLine()) return false;
  if (defines && !AppendDefines(*defines)) return false;
  Step step;
  do step = NextInclude(includeFolder, subroutine, glsl);
  while (step == Step::kIncluded);
  if (step == Step::kFailed) return false;
  // A NUL inside an included file ends the text early for a compiler that reads a C string.
  const size_t textLength = std::strlen(m_CombinedSource.c_str());
  ZE_ASSERT(textLength == m_CombinedSource.size(),
            "strlen(m_CombinedSource): " + std::to_string(textLength) +
                ", m_CombinedSourceLength: " + std::to_string(m_CombinedSource.size()));
  return true;
}

void zeShaderIncludeHelper::CopyUntilHashOrEnd() {
  const size_t stop = m_Source.find_first_of(std::string_view("#\0", 2), m_SourcePosition);
  const size_t end = stop == std::string::npos ? m_Source.size() : stop;
  m_CombinedSource.append(m_Source, m_SourcePosition, end - m_SourcePosition);
  m_SourcePosition = end;
}

// The version line stays first; the line feed written for its end puts the defines on lines of
// their own, and the line end itself is copied after them.
bool zeShaderIncludeHelper::CopyVersionLine() {
  CopyUntilHashOrEnd();
  if (m_Source.compare(m_SourcePosition, 8, "#version") != 0) {
    zeMessage(kMessageTypeError, "Couldn't #version for shader file %s", m_ShaderName.c_str());
    return false;
  }
  size_t end = m_SourcePosition;
  while (end < m_Source.size() && !IsLineEnd(m_Source[end])) ++end;
  m_CombinedSource.append(m_Source, m_SourcePosition, end - m_SourcePosition);
  m_SourcePosition = end;
  if (end == m_Source.size()) {
    zeMessage(kMessageTypeError, "Bad #version for shader file %s", m_ShaderName.c_str());
    return false;
  }
  m_CombinedSource.push_back('\n');
  return true;
}

bool zeShaderIncludeHelper::AppendDefines(const zeDefineList& defines) {
  const int32_t count = defines.count < 16 ? defines.count : 16;
  try {
    for (int32_t i = 0; i < count; ++i) {
      m_CombinedSource += "#define ";
      m_CombinedSource.append(defines.defines[i], strnlen(defines.defines[i], 32));
      m_CombinedSource += "\r\n";
    }
  } catch (const std::bad_alloc&) {
    zeMessage(kMessageTypeError, "Couldn't realloc %d bytes for shader file %s",
              static_cast<int>(m_CombinedSource.size()), m_ShaderName.c_str());
    return false;
  }
  return true;
}

zeShaderIncludeHelper::Step zeShaderIncludeHelper::NextInclude(
    const std::filesystem::path& includeFolder, const std::optional<std::filesystem::path>& subroutine,
    bool glsl) {
  for (;;) {
    CopyUntilHashOrEnd();
    if (m_SourcePosition >= m_Source.size() || m_Source[m_SourcePosition] == '\0') return Step::kDone;
    if (m_Source.compare(m_SourcePosition, kInclude.size(), kInclude) == 0) break;
    m_CombinedSource.push_back(m_Source[m_SourcePosition++]);  // a '#' of anything else
  }
  // The name runs between blanks; one quote on each side is dropped, angle brackets are kept.
  size_t start = m_SourcePosition + kInclude.size();
  while (start < m_Source.size() && IsNameBreak(m_Source[start])) ++start;
  size_t stop = start;
  while (stop < m_Source.size() && !IsNameBreak(m_Source[stop]) && m_Source[stop] != '\0') ++stop;
  if (stop > start && m_Source[start] == '"') ++start;
  if (stop > start && m_Source[stop - 1] == '"') --stop;
  const std::filesystem::path includePath = includeFolder / m_Source.substr(start, stop - start);
  if (!AppendFile(includePath, "Couldn't open include file " + includePath.string() + " for shader file " +
                                   m_ShaderName)) {
    return Step::kFailed;
  }
  // The subroutine follows the first include only; a shader without includes gets none.
  if (subroutine && m_SubroutinePending) {
    std::filesystem::path subroutinePath = includeFolder / *subroutine;
    subroutinePath += glsl ? ".frag" : ".hlsl";
    if (!AppendFile(subroutinePath, "Couldn't open subroutine file " + subroutine->string() +
                                        " for shader file " + m_ShaderName)) {
      return Step::kFailed;
    }
    m_SubroutinePending = false;
  }
  return BlankIncludeLine(includePath) ? Step::kIncluded : Step::kFailed;
}

bool zeShaderIncludeHelper::AppendFile(const std::filesystem::path& path, const std::string& failure) {
  size_t wanted = 0;
  switch (AppendWholeFile(path, m_CombinedSource, wanted)) {
    case ReadResult::kRead:
      m_CombinedSource.push_back('\n');
      return true;
    case ReadResult::kNoMemory:
      zeMessage(kMessageTypeError, "Couldn't realloc %d bytes for shader file %s", static_cast<int>(wanted),
                m_ShaderName.c_str());
      return false;
    case ReadResult::kNotOpened:
    case ReadResult::kNoLength:
      break;
  }
  zeMessage(kMessageTypeError, "%s", failure.c_str());
  return false;
}

bool zeShaderIncludeHelper::BlankIncludeLine(const std::filesystem::path& includePath) {
  while (m_SourcePosition < m_Source.size() && !IsLineEnd(m_Source[m_SourcePosition])) {
    m_CombinedSource.push_back('\n');
    if (++m_SourcePosition == m_Source.size()) {
      zeMessage(kMessageTypeError, "Failed trying to skip include %s for shader %s",
                includePath.string().c_str(), m_ShaderName.c_str());
      return false;
    }
  }
  return true;
}
