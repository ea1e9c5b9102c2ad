// The library instance, its render threads, the texture wrapper factory and the shader cache.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdarg>
#include <future>

#include "LibraryTestSupport.h"
#include "tavcore/render2d/RenderThread.h"
#include "tavcore/render2d/ShaderCache.h"
#include "tavcore/render2d/TextureWrapper.h"
#include "testPattern.pb.h"

namespace {

using render2dtest::MakeLibrary;
using render2dtest::Reports;

std::vector<std::string> g_level0;
void Level0(const char* format, ...) {
  char text[256];
  va_list args;
  va_start(args, format);
  vsnprintf(text, sizeof text, format, args);
  va_end(args);
  g_level0.push_back(text);
}

TEST(Library, StartsWithItsLineAndSilentDefaults) {
  g_level0.clear();
  bh2d::CreateInfo info;
  info.logCallbacks.level0 = &Level0;
  std::unique_ptr<bh2d::IBH2D> library(bh2d::Create(info));
  ASSERT_FALSE(g_level0.empty());
  EXPECT_EQ(g_level0.front(), "[BH2D] Library initialized");
  auto* internal = static_cast<bh2d::IBH2DInternal*>(library.get());
  // No callbacks given: every one is there and does nothing.
  const bh2d::LogCallbacks* log = internal->GetLogCallbacks();
  ASSERT_NE(log->level1, nullptr);
  ASSERT_NE(log->exception, nullptr);
  log->level1("%s", "dropped");
  EXPECT_TRUE(log->exception("dropped"));
  EXPECT_FALSE(internal->GetUrlResolver());
  EXPECT_EQ(library->GetTestPatternDefinitions().size(), 10u);
}

struct Counter {
  int value = 7;
};

TEST(Library, ContextObjectsOnePerTypeAndChecked) {
  auto library = MakeLibrary();
  Counter& first = library->Context<Counter>();
  first.value = 9;
  EXPECT_EQ(&library->Context<Counter>(), &first);
  EXPECT_EQ(library->Context<Counter>().value, 9);
  EXPECT_NE(static_cast<void*>(&library->Context<std::string>()), static_cast<void*>(&first));
  EXPECT_THROW(library->GetContextEntry(typeid(double), {}), std::bad_function_call);
}

TEST(RenderThread, AcquireCyclesThroughTheFourInOrder) {
  auto library = MakeLibrary();
  auto& pool = library->Context<bh2d::RenderThread::StaticData>();
  ASSERT_EQ(pool.threads.size(), 4u);
  for (int round = 0; round < 2; ++round)
    for (size_t i = 0; i < 4; ++i) EXPECT_EQ(bh2d::RenderThread::Acquire(library.get()), pool.threads[i]);
}

TEST(RenderThread, TasksRunInOrderAndAThrowDoesNotEndTheThread) {
  auto library = MakeLibrary();
  auto thread = bh2d::RenderThread::Acquire(library.get());
  auto failing = thread->Execute([]() -> int { throw std::runtime_error("no"); });
  auto next = thread->Execute([] { return 5; });
  EXPECT_THROW(failing.get(), std::runtime_error);
  EXPECT_EQ(next.get(), 5);
}

TEST(RenderThread, StopWakesIdleThreadsAndBreaksUnrunPromises) {
  auto library = MakeLibrary();
  auto thread = bh2d::RenderThread::Acquire(library.get());
  std::promise<void> entered, release;
  auto blocker = thread->Execute([&] {
    entered.set_value();
    release.get_future().wait();
  });
  auto unrun = thread->Execute([] { return 1; });
  entered.get_future().wait();
  // Stopping lets the running task finish and drops the queued one.
  thread->RequestStop();
  release.set_value();
  thread.reset();
  auto stopping = std::async(std::launch::async, [&] { bh2d::RenderThread::StopThreads(library.get()); });
  ASSERT_EQ(stopping.wait_for(std::chrono::seconds(5)), std::future_status::ready);
  blocker.get();
  try {
    unrun.get();
    FAIL() << "the unrun task ran";
  } catch (const std::future_error& e) {
    EXPECT_EQ(e.code(), std::future_errc::broken_promise);
  }
  library.reset();
}

TEST(RenderThread, WithoutWrappersThreadsEndAndPostsFailAtOnce) {
  Reports::Take();
  auto library = MakeLibrary(bh2d::kRenderEngineNone);
  auto& pool = library->Context<bh2d::RenderThread::StaticData>();
  ASSERT_EQ(pool.threads.size(), 4u);
  auto future = pool.threads[0]->Execute([] { return 1; });
  ASSERT_EQ(future.wait_for(std::chrono::seconds(5)), std::future_status::ready);
  EXPECT_THROW(future.get(), std::future_error);
  library.reset();
  EXPECT_EQ(Reports::Count("Failed to create TextureWrapper for RenderThread.  RenderThread Stopping..."), 4u);
}

TEST(TextureWrapper, FactoryTypesAndSizeLimit) {
  auto library = MakeLibrary();
  Reports::Take();
  struct Case {
    uint32_t type;
    bool made;
    const char* report;
  };
  const Case types[] = {{5, false, "Unknown render engine type"},
                        {static_cast<uint32_t>(-1), false, "Unknown render engine type"},
                        {2, false, nullptr},
                        {1, true, nullptr},  // frame records: no device or context needed
                        {0, true, nullptr}};
  for (const Case& c : types) {
    SCOPED_TRACE(c.type);
    auto wrapper = bh2d::TextureWrapper::Create(c.type, nullptr, nullptr, 8, 8, library.get());
    EXPECT_EQ(wrapper != nullptr, c.made);
    if (wrapper) wrapper->Release();
    const auto reports = Reports::Take();
    EXPECT_EQ(reports.size(), c.report ? 1u : 0u);
    if (c.report && !reports.empty()) {
      EXPECT_EQ(reports[0], c.report);
    }
  }
  struct Size {
    int32_t w, h, ew, eh;
    bool reported;
  };
  const Size sizes[] = {{0, 0, 1, 1, true},           {20000, 10000, 16384, 8192, true},
                        {10000, 20000, 8192, 16384, true}, {20000, 20000, 16384, 16384, true},
                        {16385, 1, 16384, 1, true},    {16384, 16384, 16384, 16384, false},
                        {16383, 16384, 16383, 16384, false}};
  for (const Size& s : sizes) {
    SCOPED_TRACE(testing::Message() << s.w << "x" << s.h);
    bool changed = false;
    const auto [w, h] = bh2d::TextureWrapper::LimitSize(s.w, s.h, &changed);
    EXPECT_EQ(w, s.ew);
    EXPECT_EQ(h, s.eh);
    EXPECT_EQ(changed, s.reported);
  }
  // The report comes from the factory itself; a small case keeps the test's memory low.
  auto tiny = bh2d::TextureWrapper::Create(0, nullptr, nullptr, 0, 0, library.get());
  ASSERT_TRUE(tiny);
  EXPECT_EQ(tiny->GetWidth(), 1);
  EXPECT_EQ(Reports::Take(), std::vector<std::string>{"Requested texture size exceeds max"});
  // Destroyed without Release: reported once, freed anyway.
  EXPECT_TRUE(tiny->GetRasterImage());
  tiny.reset();
  EXPECT_EQ(Reports::Take(), std::vector<std::string>{"Must call Release() before destroying texture wrapper"});
  auto released = bh2d::TextureWrapper::Create(0, nullptr, nullptr, 4, 4, library.get());
  auto compatible = released->CreateCompatible(3, 2);
  ASSERT_TRUE(compatible);
  EXPECT_EQ(compatible->GetSurface()->width(), 3);
  compatible->Release();
  released->Release();
  EXPECT_EQ(released->MakeSnapshot(), nullptr);
}

TEST(ShaderCache, FirstStoreWinsAndCollidingKeysStayApart) {
  bh2d::ShaderCache cache;
  EXPECT_EQ(cache.load("never"), nullptr);
  cache.store("key", "first", "");
  auto loaded = cache.load("key");
  cache.store("key", "second", "");
  cache.store("", "empty key", "");
  ASSERT_TRUE(loaded);
  EXPECT_EQ(*loaded, "first");
  EXPECT_EQ(*cache.load("key"), "first");
  EXPECT_EQ(*cache.load(""), "empty key");
  EXPECT_EQ(bh2d::ShaderCache::Hash(""), 0xcbf29ce484222325ull);
  EXPECT_EQ(bh2d::ShaderCache::Hash("a"), 0xaf63dc4c8601ec8cull);

  bh2d::ShaderCache colliding([](std::string_view) -> uint64_t { return 42; });
  colliding.store("one", "1", "");
  EXPECT_EQ(colliding.load("two"), nullptr);
  colliding.store("two", "2", "");
  EXPECT_EQ(*colliding.load("one"), "1");
  EXPECT_EQ(*colliding.load("two"), "2");
}

}  // namespace
