#include "tavcore/mediaservice/SocketName.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "support/Command.h"

namespace media::transport::address {
namespace {

using namespace std::string_literals;

TEST(SocketName, PathsAndRefusals) {
  const std::string dir100(100 - 1, 'd');  // + "/" = 100 bytes before the name
  struct Row { std::string dir, base, user, path, error; };
  const Row rows[] = {
      {"/run/user/0", "mm", "alice", "/run/user/0/mm_alice.sock", ""},
      {"/tmp/", "", "alice", "/tmp/_alice.sock", ""},
      {"/d", "m\0m"s, "alice", "", "invalid named pipe path: invalid nul value found at position 4"},
      // 100 + "_" + user + ".sock": 106, 107 fit; 108 does not.
      {dir100, "", "", dir100 + "/_.sock", ""},
      {dir100, "", "a", dir100 + "/_a.sock", ""},
      {dir100, "", "ab", "", "invalid named pipe path: path too long"},
  };
  for (const Row& row : rows) {
    auto result = formatSocketName(row.dir, row.base, row.user);
    if (row.error.empty()) {
      ASSERT_TRUE(std::holds_alternative<std::string>(result)) << row.path;
      EXPECT_EQ(std::get<std::string>(result), row.path);
    } else {
      ASSERT_TRUE(std::holds_alternative<pipe::IoError>(result)) << row.error;
      EXPECT_EQ(std::get<pipe::IoError>(result).kind, pipe::IoError::Kind::InvalidInput);
      EXPECT_EQ(std::get<pipe::IoError>(result).display(), row.error);
    }
  }
}

// The account the tests run as, by a tool that reads the user database on its own (root or not).
std::string RunningAccount() {
  std::string name = tavtest::RunChecked("id -un");
  while (!name.empty() && name.back() == '\n') name.pop_back();
  return name;
}

TEST(SocketName, UserNameFallsBackToUnknown) {
  EXPECT_EQ(userNameOr("alice"), "alice");
  EXPECT_EQ(userNameOr("j\xC3\xB6rg"), "j\xC3\xB6rg");
  EXPECT_EQ(userNameOr(nullptr), "Unknown");
  for (const char* bad : {"\xC3", "a\xFF", "\xC0\xAF", "\xED\xA0\x80"}) EXPECT_EQ(userNameOr(bad), "Unknown") << bad;
  EXPECT_EQ(currentUserName(), RunningAccount());
}

TEST(SocketName, DirectoryComesFromTheEnvironmentInOrder) {
  const char* savedOwn = std::getenv("TAV_MEDIA_SOCKET_DIR");
  const char* savedXdg = std::getenv("XDG_RUNTIME_DIR");
  std::string own = savedOwn ? savedOwn : "", xdg = savedXdg ? savedXdg : "";
  ::setenv("TAV_MEDIA_SOCKET_DIR", "/own", 1);
  ::setenv("XDG_RUNTIME_DIR", "/xdg", 1);
  EXPECT_EQ(socketDirectory(), "/own");
  EXPECT_EQ(std::get<std::string>(socketName("mm")), "/own/mm_" + RunningAccount() + ".sock");
  ::unsetenv("TAV_MEDIA_SOCKET_DIR");
  EXPECT_EQ(socketDirectory(), "/xdg");
  ::unsetenv("XDG_RUNTIME_DIR");
  EXPECT_FALSE(socketDirectory().empty());
  if (savedOwn) ::setenv("TAV_MEDIA_SOCKET_DIR", own.c_str(), 1);
  if (savedXdg) ::setenv("XDG_RUNTIME_DIR", xdg.c_str(), 1);
}

}  // namespace
}  // namespace media::transport::address
