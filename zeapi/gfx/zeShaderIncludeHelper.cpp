#include "zeapi/gfx/zeShaderIncludeHelper.h"

#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>

#include "zeapi/base/zeFile.h"
#include "zeapi/base/zeMessage.h"

bool zeDefineList::Add(const char* name) {
  if (count >= 16 || !name || std::strlen(name) > 31) return false;
  std::strcpy(defines[count++], name);
  return true;
}

namespace {

bool IsLineEnd(char c) { return c == '\n' || c == '\r' || c == '\0'; }
bool IsNameBreak(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// A file whose length cannot be told (a FIFO) answers all-ones, which no buffer can be sized for.
bool LengthIsKnown(size_t length) { return length != std::numeric_limits<size_t>::max(); }

}  // namespace

zeShaderIncludeHelper::~zeShaderIncludeHelper() {
  std::free(m_Source);
  std::free(m_CombinedSource);
}

bool zeShaderIncludeHelper::LoadSource(const std::filesystem::path& shaderPath,
                                       const std::filesystem::path& includeFolder,
                                       const std::optional<std::filesystem::path>& subroutine,
                                       const zeDefineList* defines, bool glsl) {
  const std::string shaderName = shaderPath.string();
  zeFile file(shaderPath, std::ios::in | std::ios::binary);
  if (!file.IsOpen()) {
    zeMessage(kMessageTypeError, "Couldn't open shader file %s", shaderName.c_str());
    return false;
  }
  const size_t n = file.GetLength(false);
  if (!LengthIsKnown(n)) {
    zeMessage(kMessageTypeError, "Couldn't read the length of shader file %s", shaderName.c_str());
    return false;
  }
  m_Source = static_cast<char*>(std::malloc(n + 1));
  size_t capacity = n + 2;
  m_CombinedSource = m_Source ? static_cast<char*>(std::malloc(capacity)) : nullptr;
  if (!m_Source || !m_CombinedSource) {
    zeMessage(kMessageTypeError, "Couldn't alloc %d bytes for shader file %s", static_cast<int>(n),
              shaderName.c_str());
    return false;
  }
  const size_t got = file.Read(m_Source, n);
  m_Source[got] = '\0';
  m_SourceRemaining = got;
  m_CombinedSourceLength = 0;
  size_t pos = 0;

  auto grow = [&](size_t newCapacity) {
    char* grown = static_cast<char*>(std::realloc(m_CombinedSource, newCapacity));
    if (!grown) {
      zeMessage(kMessageTypeError, "Couldn't realloc %d bytes for shader file %s",
                static_cast<int>(newCapacity), shaderName.c_str());
      return false;
    }
    m_CombinedSource = grown;
    return true;
  };
  auto copyChar = [&] {
    m_CombinedSource[m_CombinedSourceLength++] = m_Source[pos++];
    --m_SourceRemaining;
  };
  // Appends a whole file and a line feed; false (after its message) when it does not open.
  auto appendFile = [&](const std::filesystem::path& path, const std::string& failure) {
    zeFile include(path, std::ios::in | std::ios::binary);
    const size_t k = include.IsOpen() ? include.GetLength(false) : 0;
    if (!include.IsOpen() || !LengthIsKnown(k)) {
      zeMessage(kMessageTypeError, "%s", failure.c_str());
      return false;
    }
    capacity += k + 1;
    if (!grow(capacity)) return false;
    const size_t read = include.Read(m_CombinedSource + m_CombinedSourceLength, k);
    m_CombinedSourceLength += read;
    m_CombinedSource[m_CombinedSourceLength++] = '\n';
    return true;
  };

  if (glsl) {
    while (m_SourceRemaining > 0 && m_Source[pos] != '#' && m_Source[pos] != '\0') copyChar();
    if (m_SourceRemaining == 0 || m_Source[pos] != '#' || std::strncmp(m_Source + pos, "#version", 8) != 0) {
      zeMessage(kMessageTypeError, "Couldn't #version for shader file %s", shaderName.c_str());
      return false;
    }
    while (m_SourceRemaining > 0 && !IsLineEnd(m_Source[pos])) copyChar();
    if (m_SourceRemaining == 0) {
      zeMessage(kMessageTypeError, "Bad #version for shader file %s", shaderName.c_str());
      return false;
    }
    m_CombinedSource[m_CombinedSourceLength++] = '\n';
  }

  if (defines && defines->count > 0) {
    const int32_t count = defines->count < 16 ? defines->count : 16;
    size_t total = 0;
    for (int32_t i = 0; i < count; ++i) total += strnlen(defines->defines[i], 32) + 10;
    capacity += total;
    if (!grow(capacity + 1)) return false;
    for (int32_t i = 0; i < count; ++i) {
      const size_t length = strnlen(defines->defines[i], 32);
      std::memcpy(m_CombinedSource + m_CombinedSourceLength, "#define ", 8);
      std::memcpy(m_CombinedSource + m_CombinedSourceLength + 8, defines->defines[i], length);
      std::memcpy(m_CombinedSource + m_CombinedSourceLength + 8 + length, "\r\n", 2);
      m_CombinedSourceLength += length + 10;
    }
  }

  bool subroutineInserted = false;
  for (;;) {
    while (m_SourceRemaining > 0 && m_Source[pos] != '#' && m_Source[pos] != '\0') copyChar();
    if (m_SourceRemaining == 0 || m_Source[pos] == '\0') break;
    if (std::strncmp(m_Source + pos, "#include", 8) != 0) {
      copyChar();
      continue;
    }
    size_t p = pos + 8;
    const size_t end = pos + m_SourceRemaining;
    while (p < end && IsNameBreak(m_Source[p])) ++p;
    size_t start = p;
    while (p < end && !IsNameBreak(m_Source[p]) && m_Source[p] != '\0') ++p;
    size_t stop = p;
    if (stop > start && m_Source[start] == '"') ++start;
    if (stop > start && m_Source[stop - 1] == '"') --stop;
    const std::filesystem::path includePath = includeFolder / std::string(m_Source + start, stop - start);
    if (!appendFile(includePath, "Couldn't open include file " + includePath.string() + " for shader file " +
                                     shaderName)) {
      return false;
    }
    if (subroutine && !subroutineInserted) {
      std::filesystem::path subroutinePath = includeFolder / *subroutine;
      subroutinePath += glsl ? ".frag" : ".hlsl";
      if (!appendFile(subroutinePath, "Couldn't open subroutine file " + subroutine->string() +
                                          " for shader file " + shaderName)) {
        return false;
      }
      subroutineInserted = true;
    }
    while (!IsLineEnd(m_Source[pos])) {
      m_CombinedSource[m_CombinedSourceLength++] = '\n';
      ++pos;
      if (--m_SourceRemaining == 0) {
        zeMessage(kMessageTypeError, "Failed trying to skip include %s for shader %s",
                  includePath.string().c_str(), shaderName.c_str());
        return false;
      }
    }
  }

  m_CombinedSource[m_CombinedSourceLength] = '\0';
  const size_t textLength = std::strlen(m_CombinedSource);
  ZE_ASSERT(textLength == m_CombinedSourceLength,
            "strlen(m_CombinedSource): " + std::to_string(textLength) +
                ", m_CombinedSourceLength: " + std::to_string(m_CombinedSourceLength));
  return true;
}
