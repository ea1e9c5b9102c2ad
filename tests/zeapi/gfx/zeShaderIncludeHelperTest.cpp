#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <thread>

#include "../base/LogCapture.h"
#include "support/ScratchDir.h"
#include "zeapi/gfx/zeShaderIncludeHelper.h"

namespace {

std::string Load(const tavtest::ScratchDir& dir, const std::string& file, bool glsl,
                 const zeDefineList* defines, std::optional<std::filesystem::path> subroutine = std::nullopt,
                 bool* ok = nullptr) {
  zeShaderIncludeHelper helper;
  const bool loaded = helper.LoadSource(dir / file, dir.path(), subroutine, defines, glsl);
  if (ok) *ok = loaded;
  return loaded ? helper.GetSource() : std::string("<failed>");
}

TEST(zeShaderIncludeHelper, ReproducesTheWorkedExample) {
  tavtest::ScratchDir dir;
  dir.Write("x.glsl", "float helper() { return 1.0; }");
  dir.Write("main.frag", "#version 330\r\n#include \"x.glsl\"\r\nvoid main() {}\r\n");
  zeDefineList defines;
  defines.Add("A");
  defines.Add("B");
  const std::string expected = std::string("#version 330") + "\n" + "#define A\r\n#define B\r\n" + "\r\n" +
                               "float helper() { return 1.0; }" + "\n" + std::string(17, '\n') + "\r\n" +
                               "void main() {}\r\n";
  EXPECT_EQ(Load(dir, "main.frag", true, &defines), expected);
}

TEST(zeShaderIncludeHelper, HlslDefinesComeFirstAndPlainFilesStayUnchanged) {
  tavtest::ScratchDir dir;
  const std::string body = "float4 pixelShader() : SV_Target { return 0; } // #pragma\n";
  dir.Write("p.hlsl", body);
  EXPECT_EQ(Load(dir, "p.hlsl", false, nullptr), body);
  zeDefineList none;
  EXPECT_EQ(Load(dir, "p.hlsl", false, &none), body);
  zeDefineList one;
  one.Add("LIMIT_RGB");
  EXPECT_EQ(Load(dir, "p.hlsl", false, &one), "#define LIMIT_RGB\r\n" + body);
}

TEST(zeShaderIncludeHelper, IncludeNamesSubroutinesAndNesting) {
  tavtest::ScratchDir dir;
  dir.Write("a.glsl", "A#include \"b.glsl\"");
  dir.Write("<c.glsl>", "C");
  dir.Write("sub.frag", "S");
  dir.Write("quoted.frag", "#version 330\n#include \"a.glsl\"\n#include a.glsl\n#include <c.glsl>\nend\n");
  const std::string inc1 = "A#include \"b.glsl\"\n";  // inserted unchanged: includes do not nest
  EXPECT_EQ(Load(dir, "quoted.frag", true, nullptr), "#version 330\n\n" + inc1 + std::string(17, '\n') +
                                                         "\n" + inc1 + std::string(15, '\n') + "\nC\n" +
                                                         std::string(17, '\n') + "\nend\n");
  // The subroutine follows the first include only.
  EXPECT_EQ(Load(dir, "quoted.frag", true, nullptr, std::filesystem::path("sub")),
            "#version 330\n\n" + inc1 + "S\n" + std::string(17, '\n') + "\n" + inc1 + std::string(15, '\n') +
                "\nC\n" + std::string(17, '\n') + "\nend\n");
  dir.Write("plain.frag", "#version 330\nvoid main() {}\n");
  EXPECT_EQ(Load(dir, "plain.frag", true, nullptr, std::filesystem::path("missing")),
            "#version 330\n\nvoid main() {}\n");
}

TEST(zeShaderIncludeHelper, FailuresAreLoggedAndFalse) {
  tavtest::ScratchDir dir;
  dir.Write("comment.frag", "// a # before the version line\n#version 330\n");
  dir.Write("short.frag", "#version 330");
  dir.Write("missing-include.frag", "#version 330\n#include \"nope.glsl\"\n");
  dir.Write("last.frag", "#version 330\n#include \"x.glsl\"");
  dir.Write("x.glsl", "x");
  dir.Write("sub-missing.frag", "#version 330\n#include \"x.glsl\"\n");
  struct Case {
    const char* file;
    std::optional<std::filesystem::path> subroutine;
    std::string message;
  };
  const Case cases[] = {
      {"absent.frag", std::nullopt, "Couldn't open shader file " + (dir / "absent.frag").string()},
      {"comment.frag", std::nullopt, "Couldn't #version for shader file " + (dir / "comment.frag").string()},
      {"short.frag", std::nullopt, "Bad #version for shader file " + (dir / "short.frag").string()},
      {"missing-include.frag", std::nullopt,
       "Couldn't open include file " + (dir / "nope.glsl").string() + " for shader file " +
           (dir / "missing-include.frag").string()},
      {"last.frag", std::nullopt,
       "Failed trying to skip include " + (dir / "x.glsl").string() + " for shader " +
           (dir / "last.frag").string()},
      {"sub-missing.frag", std::filesystem::path("gone"),
       "Couldn't open subroutine file gone for shader file " + (dir / "sub-missing.frag").string()},
  };
  for (const Case& c : cases) {
    LogCapture log;
    bool ok = true;
    Load(dir, c.file, true, nullptr, c.subroutine, &ok);
    EXPECT_FALSE(ok) << c.file;
    EXPECT_EQ(log.Lines(), (std::vector<std::pair<int, std::string>>{{3, c.message}})) << c.file;
  }
}

// A FIFO has no length to size a buffer by: as the shader or as an include it is refused unread.
TEST(zeShaderIncludeHelper, FilesWithoutALengthAreRefused) {
  tavtest::ScratchDir dir;
  dir.Write("main.frag", "#version 330\n#include \"pipe.glsl\"\n");
  ASSERT_EQ(mkfifo((dir / "pipe.frag").c_str(), 0600), 0);
  ASSERT_EQ(mkfifo((dir / "pipe.glsl").c_str(), 0600), 0);
  struct Case {
    const char* file;
    const char* fifo;
    std::string message;
  };
  const Case cases[] = {
      {"pipe.frag", "pipe.frag", "Couldn't read the length of shader file " + (dir / "pipe.frag").string()},
      {"main.frag", "pipe.glsl",
       "Couldn't open include file " + (dir / "pipe.glsl").string() + " for shader file " +
           (dir / "main.frag").string()},
  };
  for (const Case& c : cases) {
    // Opening a FIFO to read waits for a writer; this one writes nothing and goes.
    std::thread writer([&] {
      const int fd = open((dir / c.fifo).c_str(), O_WRONLY);
      if (fd >= 0) close(fd);
    });
    LogCapture log;
    bool ok = true;
    Load(dir, c.file, true, nullptr, std::nullopt, &ok);
    writer.join();
    EXPECT_FALSE(ok) << c.file;
    EXPECT_EQ(log.Lines(), (std::vector<std::pair<int, std::string>>{{3, c.message}})) << c.file;
  }
}

TEST(zeShaderIncludeHelper, NulInsideAnIncludeIsReported) {
  tavtest::ScratchDir dir;
  dir.Write("nul.glsl", std::string("a\0b", 3));
  dir.Write("n.frag", "#version 330\n#include nul.glsl\n");
  LogCapture log;
  bool ok = false;
  Load(dir, "n.frag", true, nullptr, std::nullopt, &ok);
  EXPECT_TRUE(ok);
  EXPECT_EQ(log.Count(3, "strlen(m_CombinedSource): 15, m_CombinedSourceLength: 36"), 1u);
}

}  // namespace
