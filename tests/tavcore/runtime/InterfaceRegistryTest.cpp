#include "tavcore/runtime/InterfaceRegistry.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "tavcore/runtime/HostDoor.h"
#include "tavcore/runtime/JThread.h"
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
// Two instances in one process: a thread that works for one (bound to its host door, or started by a
// thread that is) finds that instance's faces only; a thread bound to no door finds those of the door
// made current last, and with no instance's door current a process-wide registry of its own.
TEST(InterfaceRegistry, ThreadsFindTheRegistryOfTheInstanceTheyWorkFor) {
  HostDoor first, second;
  InterfaceRegistry firstFaces, secondFaces;
  first.SetRegistry(&firstFaces);
  second.SetRegistry(&secondFaces);
  auto one = std::make_shared<Greeter>(1);
  auto two = std::make_shared<Greeter>(2);
  firstFaces.Set<IGreeter>(one);
  secondFaces.Set<IGreeter>(two);
  EXPECT_EQ(InterfaceRegistry::Of(first), &firstFaces);
  EXPECT_EQ(InterfaceRegistry::Of(HostDoor()), nullptr);

  auto greets = [] {
    auto face = InterfaceRegistry::Current().Get<IGreeter>();
    return face ? face->Greet() : 0;
  };
  auto boundTo = [&](HostDoor* door) {
    int direct = -1, started = -1;
    std::thread([&] {
      const HostDoorBinding binding(door);
      direct = greets();
      common::jthread([&] { started = greets(); }).join();
    }).join();
    return std::make_pair(direct, started);
  };
  SetCurrentHostDoor(&second);
  EXPECT_EQ(boundTo(&first), std::make_pair(1, 1));
  EXPECT_EQ(boundTo(&second), std::make_pair(2, 2));
  EXPECT_EQ(boundTo(nullptr), std::make_pair(2, 2));  // the current door's
  SetCurrentHostDoor(&first);
  EXPECT_EQ(boundTo(nullptr), std::make_pair(1, 1));
  SetCurrentHostDoor(nullptr);
  EXPECT_EQ(boundTo(nullptr), std::make_pair(0, 0));
  EXPECT_EQ(boundTo(&second), std::make_pair(2, 2));
}

}  // namespace tav
