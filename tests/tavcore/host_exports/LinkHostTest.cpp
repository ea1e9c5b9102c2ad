// A host written from the published signature alone, not from this project's headers: an opaque
// handle struct, a pointer to it first. The compiler decorates the link registration from that
// declaration; the weak reference binds when the program loads libTavCore.so only if the library
// exports exactly that decorated name.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdint>

struct TavCoreInstance;
struct TavDataOut;

__attribute__((weak)) int32_t tavLinkRegisterCallback(TavCoreInstance* instance, void* user,
                                                      void (*function)(void*, int, TavDataOut*, void*));

namespace {

TEST(LinkHost, BindsTheLinkRegistrationByItsDecoratedName) {
  ASSERT_NE(&tavLinkRegisterCallback, nullptr) << "libTavCore.so does not export the decorated name";
  void* byName = dlsym(RTLD_DEFAULT, "_Z23tavLinkRegisterCallbackP15TavCoreInstancePvPFvS1_iP10TavDataOutS1_E");
  EXPECT_EQ(byName, reinterpret_cast<void*>(&tavLinkRegisterCallback));
  EXPECT_EQ(dlsym(RTLD_DEFAULT, "tavLinkRegisterCallback"), nullptr);
}

TEST(LinkHost, AnUnknownHandleIsRefused) {
  ASSERT_NE(&tavLinkRegisterCallback, nullptr);
  EXPECT_EQ(tavLinkRegisterCallback(nullptr, nullptr, nullptr), -1);
}

}  // namespace
