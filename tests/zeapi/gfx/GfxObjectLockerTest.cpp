#include <gtest/gtest.h>

#include <future>
#include <sstream>

#include "../base/LogCapture.h"
#include "zeapi/gfx/device/GfxObjectLocker.h"
#include "zeapi/gfx/device/zeTexture.h"

namespace {

TEST(GfxObjectLocker, AddRemoveAndMisuse) {
  LogCapture log;
  GfxObjectLocker locker;
  int a = 0;
  EXPECT_TRUE(locker.AddObject(&a, 0, "Sources\\gfx\\zeTexObj", 10));
  EXPECT_FALSE(locker.AddObject(&a, 1, "other", 20));
  EXPECT_FALSE(locker.AddObject(nullptr, 1, "other", 20));
  EXPECT_NE(locker.DumpAll().find("allocation: Sources\\gfx\\zeTexObj:10"), std::string::npos);
  EXPECT_TRUE(log.Lines().empty());
  EXPECT_FALSE(locker.RemoveObject(nullptr));
  EXPECT_TRUE(log.Lines().empty());
  int untracked = 0;
  EXPECT_FALSE(locker.RemoveObject(&untracked));
  EXPECT_EQ(locker.LockObject(&untracked), nullptr);
  locker.UnlockObject(&untracked);
  EXPECT_EQ(locker.GetObject(&untracked), nullptr);
  EXPECT_EQ(log.Texts().size(), 4u);
  EXPECT_EQ(
      log.Count(3, "GfxObjectLocker::RemoveObject(void*): Attempted to remove an object that isn't tracked"),
      1u);
  EXPECT_EQ(log.Count(3, "Attempted to lock an object that isn't tracked"), 1u);
  EXPECT_EQ(log.Count(3, "Attempted to unlock an object that isn't tracked"), 1u);
  EXPECT_EQ(log.Count(3, "Attempted to get an object that isn't tracked"), 1u);
  EXPECT_TRUE(locker.RemoveObject(&a));
  EXPECT_EQ(locker.GetCount(), 0u);
}

TEST(GfxObjectLocker, ClaimIsExclusiveAcrossThreads) {
  LogCapture log;
  GfxObjectLocker locker;
  int obj = 0;
  locker.AddObject(&obj, 0, "x", 1);
  EXPECT_EQ(locker.LockObject(&obj), &obj);
  EXPECT_EQ(std::async(std::launch::async, [&] { return locker.LockObject(&obj); }).get(), nullptr);
  EXPECT_EQ(locker.LockObject(&obj), nullptr);  // not recursive
  locker.UnlockObject(&obj);
  EXPECT_EQ(std::async(std::launch::async,
                       [&] {
                         void* got = locker.LockObject(&obj);
                         locker.UnlockObject(&obj);
                         return got;
                       })
                .get(),
            &obj);
  EXPECT_TRUE(log.Lines().empty());
  locker.UnlockObject(&obj);
  EXPECT_EQ(log.Count(3, "must already be locked"), 1u);
  EXPECT_EQ(locker.LockObject(&obj), &obj);
  locker.UnlockObject(&obj);
}

TEST(GfxObjectLocker, CountsBytesAndDumps) {
  LogCapture log;
  GfxObjectLocker locker;
  zeTexture t1(nullptr), t2(nullptr);
  t1.desc.size = 1000;
  t2.desc.size = 24;
  int shader = 0;
  locker.AddObject(&t1, kGfxObjectTexture, "Sources\\gfx\\zeGFXDevice", 10);
  locker.AddObject(&shader, kGfxObjectShader, "s", 2);
  locker.AddObject(&t2, kGfxObjectTexture, "t", 3);
  EXPECT_EQ(locker.GetTextureBytes(), 1024);
  EXPECT_EQ(locker.GetCountOfKind(kGfxObjectTexture), 2u);
  EXPECT_EQ(locker.GetObject(&t1), reinterpret_cast<zeTexObj*>(&t1));
  EXPECT_EQ(log.Count(3, "object is not a TexObj: 1"), 1u);

  std::ostringstream handle;
  handle << static_cast<void*>(&t1);
  std::string h = handle.str();
  h.resize(20, ' ');
  const std::string first =
      "GfxLockerItem\ttype: Texture        \thandle: " + h + "\tallocation: Sources\\gfx\\zeGFXDevice:10";
  const std::string dump = locker.Dump(kGfxObjectTexture);
  EXPECT_EQ(dump.rfind("GfxObjectLocker -- Texture        \n" + first + "\n", 0), 0u) << dump;
  EXPECT_TRUE(dump.ends_with("\nTotal Items: 2")) << dump;
  EXPECT_THROW(locker.Dump(9), std::out_of_range);

  locker.RemoveAllOfKind(kGfxObjectTexture);
  EXPECT_EQ(locker.GetCount(), 1u);
  locker.Clear();
  EXPECT_EQ(locker.DumpAll(), "GfxObjectLocker -- All\nTotal Items: 0");
}

}  // namespace
