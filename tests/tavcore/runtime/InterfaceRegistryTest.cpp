#include "tavcore/runtime/InterfaceRegistry.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "tavcore/support/ReportRecorder.h"

namespace tav {
namespace {

struct IGreeter {
  virtual ~IGreeter() = default;
  virtual int Greet() const = 0;
};
struct IOther {
  virtual ~IOther() = default;
};
struct Greeter : IOther, IGreeter {
  explicit Greeter(int v) : value(v) {}
  int Greet() const override { return value; }
  int value;
};

TEST(InterfaceRegistry, LookUpOfUnknownOrExpiredTypeIsEmpty) {
  InterfaceRegistry registry;
  EXPECT_EQ(registry.Get<IGreeter>(), nullptr);
  {
    auto g = std::make_shared<Greeter>(1);
    registry.Set<IGreeter>(g);
    ASSERT_NE(registry.Get<IGreeter>(), nullptr);
  }
  EXPECT_EQ(registry.Get<IGreeter>(), nullptr);
}

TEST(InterfaceRegistry, ReturnsTheRegisteredFaceAndKeepsItAlive) {
  InterfaceRegistry registry;
  auto g = std::make_shared<Greeter>(42);
  registry.Set<IGreeter>(g);  // a face that is not at offset 0 of the object
  std::shared_ptr<IGreeter> face = registry.Get<IGreeter>();
  ASSERT_NE(face, nullptr);
  EXPECT_EQ(face->Greet(), 42);
  EXPECT_EQ(registry.Get<IOther>(), nullptr);
  g.reset();
  EXPECT_EQ(face->Greet(), 42);  // the caller's reference holds it
}

TEST(InterfaceRegistry, SecondLiveRegistrationIsReportedAndReplaces) {
  test::ReportRecorder host;
  InterfaceRegistry registry;
  auto first = std::make_shared<Greeter>(1);
  auto second = std::make_shared<Greeter>(2);
  registry.Set<IGreeter>(first);
  registry.Set<IGreeter>(first);
  EXPECT_TRUE(host.SawHandledException("Cannot set an interface more than once"));
  EXPECT_EQ(registry.Get<IGreeter>().get(), first.get());
  registry.Set<IGreeter>(second);
  EXPECT_EQ(host.Messages().size(), 2u);
  EXPECT_EQ(registry.Get<IGreeter>()->Greet(), 2);
}

TEST(InterfaceRegistry, ReplacingAnExpiredEntryIsNotReported) {
  test::ReportRecorder host;
  InterfaceRegistry registry;
  registry.Set<IGreeter>(std::make_shared<Greeter>(1));  // dies at once
  auto next = std::make_shared<Greeter>(2);
  registry.Set<IGreeter>(next);
  EXPECT_TRUE(host.Messages().empty());
  EXPECT_EQ(registry.Get<IGreeter>()->Greet(), 2);
}

TEST(InterfaceRegistry, LookUpsRaceRegistrationsSafely) {
  InterfaceRegistry registry;
  auto g = std::make_shared<Greeter>(3);
  std::vector<std::thread> readers;
  for (int i = 0; i < 4; ++i)
    readers.emplace_back([&] {
      for (int n = 0; n < 2000; ++n) {
        if (auto face = registry.Get<IGreeter>()) {
          EXPECT_EQ(face->Greet(), 3);
        }
      }
    });
  for (int n = 0; n < 2000; ++n) registry.Set<IGreeter>(std::weak_ptr<Greeter>(g));
  for (auto& t : readers) t.join();
}

}  // namespace
}  // namespace tav
