#pragma once
// Turns a shader file into the one text the compilers get: the caller's defines after the version
// line (GLSL) or first (HLSL), each include line replaced by the file it names (one level, from one
// folder), and an optional subroutine file after the first include.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

// Up to 16 define names of at most 31 characters; callers clear it and append in order.
struct zeDefineList {
  int32_t count = 0;
  char defines[16][32] = {};

  // False when the list is full or the name too long.
  bool Add(const char* name);
};

class zeShaderIncludeHelper {
 public:
  zeShaderIncludeHelper() = default;
  ~zeShaderIncludeHelper();
  zeShaderIncludeHelper(const zeShaderIncludeHelper&) = delete;
  zeShaderIncludeHelper& operator=(const zeShaderIncludeHelper&) = delete;

  // False after a type 3 log line; what was combined so far stays until destruction.
  bool LoadSource(const std::filesystem::path& shaderPath, const std::filesystem::path& includeFolder,
                  const std::optional<std::filesystem::path>& subroutine, const zeDefineList* defines,
                  bool glsl);

  std::string GetSource() const {
    return m_CombinedSource ? std::string(m_CombinedSource, m_CombinedSourceLength) : std::string();
  }

  char* m_Source = nullptr;
  char* m_CombinedSource = nullptr;
  size_t m_CombinedSourceLength = 0;
  size_t m_SourceRemaining = 0;
};
