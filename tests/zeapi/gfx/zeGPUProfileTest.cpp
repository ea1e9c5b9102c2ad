#include <gtest/gtest.h>

#include "platform/nvapi/NvDriverSettings.h"
#include "zeapi/public/zeGPUProfile.h"

namespace nv = tavplatform::nvdriver;

namespace {

class zeGPUProfileTest : public testing::Test {
 protected:
  void SetUp() override { Reset(false); }
  void TearDown() override { Reset(false); }
  static void Reset(bool installed) {
    std::lock_guard<std::mutex> lock(nv::DriverMutex());
    nv::Driver() = nv::VirtualDriver{};
    nv::Driver().installed = installed;
  }
  static std::vector<std::string> Operations() {
    std::lock_guard<std::mutex> lock(nv::DriverMutex());
    std::vector<std::string> ops;
    for (const nv::Call& call : nv::Driver().calls) ops.push_back(call.operation);
    return ops;
  }
  static const std::map<uint32_t, uint32_t> kSettings;
};

const std::map<uint32_t, uint32_t> zeGPUProfileTest::kSettings = {
    {0x20C1221E, 2}, {0x00A879CF, 0x47814940}, {0x1057EB71, 1}};

TEST_F(zeGPUProfileTest, WithoutTheDriverOnlyTriesToInitialise) {
  zeInitializeGPUProfile(u"Tavimo", u"/opt/tavimo/host");
  EXPECT_EQ(Operations(), std::vector<std::string>{"Initialize"});
}

TEST_F(zeGPUProfileTest, CreatesProfileAndApplicationWhenNeitherExists) {
  Reset(true);
  zeInitializeGPUProfile(u"Tavimo", u"/opt/tavimo/host");
  std::lock_guard<std::mutex> lock(nv::DriverMutex());
  ASSERT_EQ(nv::Driver().profiles.size(), 1u);
  const nv::Profile& profile = nv::Driver().profiles[0];
  EXPECT_EQ(profile.name, u"Tavimo");
  EXPECT_EQ(profile.applications, std::vector<std::u16string>{u"/opt/tavimo/host"});
  EXPECT_EQ(profile.settings, kSettings);
  EXPECT_EQ(nv::Driver().saves, 1);
  EXPECT_EQ(nv::Driver().openSessions, 0);
}

TEST_F(zeGPUProfileTest, WritesIntoTheProfileThatAlreadyHoldsTheApplication) {
  Reset(true);
  {
    std::lock_guard<std::mutex> lock(nv::DriverMutex());
    nv::Driver().profiles.push_back(nv::Profile{u"Other", {u"/opt/tavimo/host"}, {{0x20C1221E, 0}}});
  }
  zeInitializeGPUProfile(u"Tavimo", u"/opt/tavimo/host");
  std::lock_guard<std::mutex> lock(nv::DriverMutex());
  ASSERT_EQ(nv::Driver().profiles.size(), 1u);
  EXPECT_EQ(nv::Driver().profiles[0].settings, kSettings);
}

TEST_F(zeGPUProfileTest, FailedLoadStillClosesTheSession) {
  Reset(true);
  {
    std::lock_guard<std::mutex> lock(nv::DriverMutex());
    nv::Driver().failLoadSettings = true;
  }
  zeInitializeGPUProfile(u"Tavimo", u"host");
  EXPECT_EQ(Operations(),
            (std::vector<std::string>{"Initialize", "CreateSession", "LoadSettings", "DestroySession"}));
}

}  // namespace
