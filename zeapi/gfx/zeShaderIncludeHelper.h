#pragma once
// Turns a shader file into the one text the compilers get: the caller's defines after the version
// line (GLSL) or first (HLSL), each include line replaced by the file it names (one level, from one
// folder), and an optional subroutine file after the first include (its own version and include
// lines blanked).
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
  // False after a type 3 log line; what was combined so far stays readable.
  bool LoadSource(const std::filesystem::path& shaderPath, const std::filesystem::path& includeFolder,
                  const std::optional<std::filesystem::path>& subroutine, const zeDefineList* defines,
                  bool glsl);

  const std::string& GetSource() const { return combinedSource; }

 private:
  bool CopyVersionLine();
  bool AppendDefines(const zeDefineList& defines);
  enum class Step { kIncluded, kDone, kFailed };
  // Copies up to the next "#include" and splices the file it names.
  Step NextInclude(const std::filesystem::path& includeFolder,
                   const std::optional<std::filesystem::path>& subroutine, bool glsl);
  // The whole file and a line feed; false (after the message given) when it does not open.
  bool AppendFile(const std::filesystem::path& path, const std::string& failure);
  // Each character of the include line becomes a line feed; false when the file ends on it.
  bool BlankIncludeLine(const std::filesystem::path& includePath);
  void CopyUntilHashOrEnd();
  // Blanks the version and include lines of the text appended from `from` on.
  void BlankProgramLines(size_t from);

  std::string source;          // the shader file as read
  size_t sourcePosition = 0;   // the next character of source to consume
  std::string combinedSource;  // what the compilers get
  std::string shaderName;      // for messages
  bool subroutinePending = true;
};
