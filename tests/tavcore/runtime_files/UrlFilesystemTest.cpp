// Existence tests and the drive and share stand-in behind the Windows rules.
#include "tavcore/runtime/UrlFilesystem.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>

#include "support/ScratchDir.h"

namespace tav::url {
namespace {

using tavplatform::DriveMap;
using Pairs = std::vector<std::pair<std::string, std::string>>;

TEST(DriveMap, ParsesSetting) {
  auto drives = DriveMap::ParseSetting(" c:=/srv/c|System ;D:=/media/usb\nbad;7:=/x;E:=;c:=/srv/c2|Again");
  ASSERT_EQ(drives.size(), 2u);
  EXPECT_EQ(drives[0].letter, 'D');
  EXPECT_EQ(drives[0].folder, "/media/usb");
  EXPECT_EQ(drives[0].label, "");
  EXPECT_EQ(drives[1].letter, 'C');  // the later entry for a letter wins
  EXPECT_EQ(drives[1].folder, "/srv/c2");
  EXPECT_EQ(drives[1].label, "Again");
}

TEST(DriveMap, FromSystemReadsTheSetting) {
  setenv(DriveMap::kSettingVariable, "X:=/srv/x|Media", 1);
  const DriveMap map = DriveMap::FromSystem();
  unsetenv(DriveMap::kSettingVariable);
  EXPECT_EQ(map.DriveFolder('x'), "/srv/x");
  EXPECT_FALSE(DriveMap::FromSystem().DriveFolder('x'));
}

TEST(DriveMap, ParsesNetworkMounts) {
  const char* mountinfo =
      "22 1 8:1 / / rw,relatime shared:1 - ext4 /dev/sda1 rw\n"
      "40 22 0:40 / /mnt/show\\040media rw,relatime shared:9 - cifs //NAS/Media rw,vers=3.0\n"
      "41 22 0:41 / /mnt/archive rw - nfs4 archive.local:/export/shows rw\n"
      "42 22 0:42 / /mnt/bad rw - cifs nonsense rw\n"
      "43 22 0:43 / /proc rw - proc proc rw\n";
  auto mounts = DriveMap::ParseMountInfo(mountinfo);
  ASSERT_EQ(mounts.size(), 2u);
  EXPECT_EQ(mounts[0].remoteName, "\\\\NAS\\Media");
  EXPECT_EQ(mounts[0].folder, "/mnt/show media");
  EXPECT_EQ(mounts[1].remoteName, "\\\\archive.local\\export\\shows");
  EXPECT_EQ(mounts[1].folder, "/mnt/archive");
}

TEST(DriveMap, VolumesAndConnections) {
  tavtest::ScratchDir dir;
  std::filesystem::create_directories(dir / "c");
  std::filesystem::create_directories(dir / "share");
  DriveMap map({{'Z', (dir / "share").string() + "/", ""}, {'C', (dir / "c").string(), "System"},
                {'Q', (dir / "missing").string(), "Gone"}},
               {{"\\\\nas\\media", (dir / "share").string()}, {"\\\\nas\\other", "/mnt/other"}});
  // A drive whose folder is missing cannot be read and is left out; the walk goes on.
  EXPECT_EQ(map.Volumes(), (Pairs{{"C:\\", "System"}, {"Z:\\", ""}}));
  EXPECT_EQ(map.NetworkConnections(), (Pairs{{"Z:", "\\\\nas\\media"}, {"", "\\\\nas\\other"}}));
  EXPECT_EQ(map.ShareFolder("NAS", "Media"), (dir / "share").string());
  EXPECT_FALSE(map.ShareFolder("nas", "med"));
  EXPECT_EQ(map.DriveFolder('c'), (dir / "c").string());
}

class UrlFilesystemTest : public ::testing::Test {
 protected:
  UrlFilesystemTest()
      : map_({{'C', (dir_ / "c").string(), "System"}}, {{"\\\\nas\\media", (dir_ / "share").string()}}),
        windows_([this] { return map_; }, [this](const std::string& p) { return Status(p); }) {
    dir_.Write("c/Media/a.mp4", "a");
    dir_.Write("share/Clips/b.mov", "b");
  }
  int Status(const std::string& path) {
    if (path.find("denied") != std::string::npos) return EACCES;
    if (path.find("unreachable") != std::string::npos) return EHOSTUNREACH;
    if (path.find("stale") != std::string::npos) return ESTALE;
    return QueryStatus(path);
  }

  tavtest::ScratchDir dir_;
  tavplatform::DriveMap map_;
  CoreWindowsFilesystem windows_;
};

TEST_F(UrlFilesystemTest, WindowsTextMapsToThisMachine) {
  struct Case {
    std::string text, native;
  } cases[] = {
      {"C:\\Media\\a.mp4", (dir_ / "c").string() + "/Media/a.mp4"},
      {"c:/Media", (dir_ / "c").string() + "/Media"},
      {"C:", (dir_ / "c").string()},
      {"\\\\NAS\\media\\Clips\\b.mov", (dir_ / "share").string() + "/Clips/b.mov"},
      {"//nas/\\media/Clips", (dir_ / "share").string() + "/Clips"},
      {"\\\\nas\\media", (dir_ / "share").string()},
      {"/srv/show\\Media/x.jpg", "/srv/show/Media/x.jpg"},
      {"D:\\x", ""},
      {"\\\\nas\\elsewhere\\x", ""},
      {"\\\\nas", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(windows_.NativePath(c.text), c.native) << c.text;
}

TEST_F(UrlFilesystemTest, ExistsAnswersOrRaises) {
  EXPECT_TRUE(windows_.Exists("C:\\Media\\a.mp4"));
  EXPECT_TRUE(windows_.Exists("C:\\Media"));  // a folder counts
  EXPECT_TRUE(windows_.Exists("\\\\nas\\media\\Clips\\b.mov"));
  for (const std::string& missing : std::vector<std::string>{"C:\\Media\\none.mp4", "C:\\Media\\a.mp4\\x", "D:\\Media\\a.mp4",
                              "\\\\other\\share\\x", "C:\\" + std::string(5000, 'n'), "C:\\unreachable", "C:\\stale",
                              std::string("C:\\Media\\a.mp4\0x", 16)})
    EXPECT_FALSE(windows_.Exists(missing)) << missing;
  try {
    windows_.Exists("C:\\denied\\x");
    FAIL() << "a permission failure must be raised";
  } catch (const std::filesystem::filesystem_error& e) {
    EXPECT_EQ(e.code(), std::error_code(EACCES, std::system_category()));
    EXPECT_EQ(e.path1(), "C:\\denied\\x");
    EXPECT_NE(std::string(e.what()).find("exists"), std::string::npos);
  }
}

TEST(CoreMacFilesystem, StubsAndExistence) {
  tavtest::ScratchDir dir;
  auto file = dir.Write("a.jpg", "x");
  CoreMacFilesystem mac;
  EXPECT_TRUE(mac.Exists(file.string()));
  EXPECT_TRUE(mac.Exists(dir.path().string()));
  EXPECT_FALSE(mac.Exists((dir / "b.jpg").string()));
  EXPECT_EQ(mac.GetVolumeMountPath("Media Drive"), "");
  EXPECT_EQ(mac.ExpandHomeFolder("~/Movies/x.mov"), "~/Movies/x.mov");
}

}  // namespace
}  // namespace tav::url
