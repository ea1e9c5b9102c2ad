// The slide resource on fake render slides, speaking to a recording host through the real client
// channel: element records, preroll, the two drawing paths, pixel hand-over and background redraws.
#include "tavcore/triggering/engine/SlideResource.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>

#include "tavCoreFeatureFlags.pb.h"
#include "tavcore/runtime/DocumentStateStore.h"
#include "tavcore/support/FakeRenderFaces.h"
#include "tavcore/support/InstanceDoor.h"
#include "tavcore/support/RecordingTriggerHost.h"
#include "tavcore/support/ReportRecorder.h"
#include "tavcore/triggering/actions/HandlerCatalogue.h"
#include "tavcore/triggering/engine/ClientChannel.h"
#include "tavcore/triggering/engine/TriggerEngine.h"

namespace tav {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using triggering::resources::SlideResource;

constexpr const char* kResourceSlide = "11111111-0000-0000-0000-000000000000";
constexpr const char* kA = "aaaaaaaa-0000-0000-0000-000000000001";
constexpr const char* kB = "bbbbbbbb-0000-0000-0000-000000000002";
constexpr const char* kC = "cccccccc-0000-0000-0000-000000000003";

bh::data::Slide SlideOf(std::initializer_list<const char*> elements) {
  bh::data::Slide slide;
  slide.mutable_uuid()->set_string(kResourceSlide);
  for (const char* id : elements) slide.add_elements()->mutable_element()->mutable_uuid()->set_string(id);
  return slide;
}

void SetCoreSlideRendering(bool on) {
  bh::data::ResolvedFeatureFlags flags;
  flags.set_core_slide_rendering(on);
  DocumentStateStore::Instance().feature_flags.Set(flags);
}

// What the host's copy function received: width, height, bytes per row, segment, first byte.
struct Copy {
  int32_t width, height, bytesPerRow, segment;
  bool operator==(const Copy&) const = default;
};

class SlideResourceTest : public ::testing::Test {
 protected:
  SlideResourceTest() {
    SetCoreSlideRendering(false);
    host->transfer = [this](const ClientContext&, void* record) { Answer(record); };
  }
  ~SlideResourceTest() override { SetCoreSlideRendering(false); }

  // Plays the host: notes each request and, for a render request, calls back at once with its copy function.
  void Answer(void* record) {
    int32_t operation = 0;
    std::memcpy(&operation, record, sizeof operation);
    if (operation == 17 || operation == 18) {
      const auto* monitor = static_cast<triggering::MonitorTransfer*>(record);
      const auto* element = reinterpret_cast<const TavUUID*>(monitor->element);
      journal.Add(std::to_string(operation) + " " + uuid::ToString(*element).substr(0, 8) + " handle " +
                  std::to_string(monitor->handle));
      std::lock_guard lock(copiesMutex);
      monitorDoors.push_back(&CallingThreadsDoor());
      return;
    }
    if (operation == 2) {
      const auto* render = static_cast<triggering::RenderElementTransfer*>(record);
      journal.Add("2 " + uuid::ToString(render->element).substr(0, 8) + " layer " + std::to_string(render->layer));
      using Callback = bool (*)(void*, float, float, int32_t, int32_t, uint64_t, int32_t, const int32_t*, uint64_t);
      auto callback = reinterpret_cast<Callback>(render->callback);
      callback(record, 0, 0, 4, 4, reinterpret_cast<uint64_t>(&OnCopy), 0, nullptr, reinterpret_cast<uint64_t>(this));
    }
  }
  static void OnCopy(uint64_t user, int32_t width, int32_t height, int32_t bytesPerRow, int32_t segment,
                     const void*) {
    auto* self = reinterpret_cast<SlideResourceTest*>(user);
    std::lock_guard lock(self->copiesMutex);
    self->copies.push_back({width, height, bytesPerRow, segment});
  }

  std::shared_ptr<SlideResource> Make(const bh::data::Slide& slide) {
    renderSlide = std::static_pointer_cast<test::FakeSlide>(factory.CreateSlide(slide, TavLayerIndexPresentation,
                                                                                nullptr, nullptr));
    ClientContext owner;
    owner.triggerHandle = 7;
    return std::make_shared<SlideResource>(owner, renderSlide, slide, uuid::Null());
  }
  test::FakeElement& Element(const char* id) {
    TavUUID parsed{};
    (void)uuid::FromCString(id, &parsed);
    return *renderSlide->elements.at(uuid::ToString(parsed));
  }
  std::vector<std::string> Requests(const std::string& prefix) const {
    std::vector<std::string> lines;
    for (const auto& line : journal.Lines())
      if (line.rfind(prefix, 0) == 0) lines.push_back(line);
    return lines;
  }

  test::ReportRecorder reports;
  test::Journal journal;
  test::FakeRenderFactory factory{journal};
  std::shared_ptr<test::FakeSlide> renderSlide;
  std::shared_ptr<test::RecordingTriggerHost> host = std::make_shared<test::RecordingTriggerHost>();
  triggering::ClientChannel channel{ClientContext{}, host};
  TriggerEngine engine{MakeActionHandler, [] {}, host};
  std::mutex copiesMutex;
  std::vector<Copy> copies;
  // The door each monitoring request reached the host through.
  std::vector<const HostDoor*> monitorDoors;
};

TEST_F(SlideResourceTest, RecordsFollowTheSlideBackwardsAndSkipElementsTheRenderSlideLacks) {
  factory.unknown = {kB};
  auto slide = Make(SlideOf({kA, kB, kC}));
  EXPECT_EQ(slide->ElementCount(), 2u);
  EXPECT_EQ(slide->GetHostRecord()->hostType, 1);
  EXPECT_EQ(slide->GetHostRecord()->layer, 2);
  EXPECT_EQ(uuid::ToString(slide->GetHostRecord()->resource), kResourceSlide);
  ASSERT_TRUE(slide->PrerollAfter(&channel, nullptr));
  EXPECT_THAT(Requests("17"), ElementsAre("17 cccccccc handle 7", "17 aaaaaaaa handle 7"));
  EXPECT_TRUE(slide->StopMonitoringAllExternalResources(&channel));
  auto stops = Requests("18");
  std::sort(stops.begin(), stops.end());  // one concurrent request per element
  EXPECT_THAT(stops, ElementsAre("18 aaaaaaaa handle 7", "18 cccccccc handle 7"));
}

// Two instances' doors, the newer one current: the concurrent requests of the earlier instance's slide
// go through its own door, and then the newer instance's through the newer one.
TEST_F(SlideResourceTest, ConcurrentRequestsGoThroughTheDoorOfTheInstanceThatAsked) {
  test::TwoInstanceDoors doors;
  const HostDoor* earlier = &doors.earlier.door;
  const HostDoor* newer = &doors.newer.door;
  auto slide = Make(SlideOf({kA, kB, kC}));
  for (HostDoor* door : {&doors.earlier.door, &doors.newer.door}) {
    const HostDoorBinding binding(door);
    EXPECT_TRUE(slide->StopMonitoringAllExternalResources(&channel));
  }
  EXPECT_EQ(Requests("18").size(), 6u);
  std::lock_guard lock(copiesMutex);
  EXPECT_EQ(monitorDoors,
            (std::vector<const HostDoor*>{earlier, earlier, earlier, newer, newer, newer}));
}

// A preroll happens once: a missing channel leaves it undone; later calls repeat the first answer
// without asking the host again; refused engine objects fail it for good.
TEST_F(SlideResourceTest, PrerollHappensOnceAndItsFailureSticks) {
  auto slide = Make(SlideOf({kA}));
  EXPECT_FALSE(slide->Preroll());
  EXPECT_FALSE(slide->PrerollAfter(nullptr, nullptr));
  EXPECT_TRUE(journal.Lines().empty());
  EXPECT_TRUE(slide->PrerollAfter(&channel, nullptr));
  const size_t asked = journal.Lines().size();
  EXPECT_TRUE(slide->PrerollAfter(&channel, nullptr));
  EXPECT_EQ(journal.Lines().size(), asked);

  auto refused = Make(SlideOf({kA}));
  renderSlide->engineObject = false;
  test::ReportRecorder quiet;
  EXPECT_FALSE(refused->PrerollAfter(&channel, nullptr));
  EXPECT_FALSE(refused->PrerollAfter(&channel, nullptr));
  EXPECT_FALSE(refused->Update(engine, {}));
}

// Who draws at preroll: the element itself when the core renders slides, else the host, asked once
// per layer item (the static text layer 2 only at this first drawing).
TEST_F(SlideResourceTest, TheFirstDrawingGoesToTheElementOrToTheHostPerLayerItem) {
  struct Case {
    const char* name;
    bool core;
    bool layered;
    std::vector<std::string> drawing;
  };
  const Case cases[] = {
      {"core rendering", true, false, {"render aaaaaaaa 2147483647 0"}},
      {"plain element", false, false, {"2 aaaaaaaa layer -1", "initial aaaaaaaa -1 0", "render aaaaaaaa -1 0"}},
      {"layered element",
       false,
       true,
       {"2 aaaaaaaa layer 1", "initial aaaaaaaa 1 0", "render aaaaaaaa 1 0", "2 aaaaaaaa layer 2",
        "initial aaaaaaaa 2 0", "render aaaaaaaa 2 0", "2 aaaaaaaa layer 3", "initial aaaaaaaa 3 0",
        "render aaaaaaaa 3 0", "2 aaaaaaaa layer 4", "initial aaaaaaaa 4 0", "render aaaaaaaa 4 0",
        "2 aaaaaaaa layer 5", "initial aaaaaaaa 5 0", "render aaaaaaaa 5 0", "2 aaaaaaaa layer 6",
        "initial aaaaaaaa 6 0", "render aaaaaaaa 6 0"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    journal.Clear();
    SetCoreSlideRendering(c.core);
    factory.layered = c.layered;
    auto slide = Make(SlideOf({kA}));
    ASSERT_TRUE(slide->PrerollAfter(&channel, nullptr));
    std::vector<std::string> drawing;
    for (const auto& line : journal.Lines())
      if (line.rfind("17", 0) != 0 && line != "engine object") drawing.push_back(line);
    EXPECT_THAT(drawing, ElementsAreArray(c.drawing));
  }
}

// The host's copy function sees only real pixels, four bytes each, rows without gaps.
TEST_F(SlideResourceTest, TheHostCopiesOnlyRealPixels) {
  static const char pixels[32] = {};
  struct Case {
    rendering::TavIntSize size;
    const void* pixels;
    std::vector<Copy> copied;
  };
  const Case cases[] = {
      {{0, 1}, pixels, {}},
      {{1, 0}, pixels, {}},
      {{1, 1}, nullptr, {}},
      {{1, 1}, pixels, {{1, 1, 4, 0}}},
      {{3, 2}, pixels, {{3, 2, 12, 0}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.size.width) + "x" + std::to_string(c.size.height));
    copies.clear();
    auto slide = Make(SlideOf({kA}));
    Element(kA).drawn = c.size;
    Element(kA).drawnPixels = c.pixels;
    ASSERT_TRUE(slide->PrerollAfter(&channel, nullptr));
    EXPECT_EQ(copies, c.copied);
  }
}

// One redraw per element at a time: a running one keeps the element out of later updates until a
// finish collects it; the slide publishes once per collection.
TEST_F(SlideResourceTest, ARunningRedrawKeepsItsElementOutUntilCollected) {
  SetCoreSlideRendering(true);
  auto slide = Make(SlideOf({kA}));
  ASSERT_TRUE(slide->PrerollAfter(&channel, nullptr));
  test::Gate gate;
  Element(kA).redraw = &gate;
  gate.Close();
  TavUUID a{};
  (void)uuid::FromCString(kA, &a);

  journal.Clear();
  slide->MarkElementForUpdate(a);
  EXPECT_TRUE(slide->Update(engine, {}));
  slide->MarkElementForUpdate(a);
  EXPECT_TRUE(slide->Update(engine, {}));  // still running: not started again
  slide->FinishUpdate(false);              // not finished: left for later
  EXPECT_EQ(journal.Count("publish"), 0u);
  gate.Open();
  slide->FinishUpdate(true);
  EXPECT_THAT(journal.Lines(), ElementsAre("render aaaaaaaa 2147483647 0", "publish"));

  slide->Update(engine, {});  // the mark made while it ran is taken now
  slide->FinishUpdate(true);
  EXPECT_EQ(journal.Count("render"), 2u);
  EXPECT_EQ(journal.Count("publish"), 2u);
  EXPECT_FALSE(reports.SawHandledException("Attempt to update an element that is already updating"));
}

TEST_F(SlideResourceTest, ASecondaryCopyLeavesElementsAndRendererAlone) {
  auto slide = Make(SlideOf({kA}));
  slide->SetSecondaryCopy(true);
  EXPECT_TRUE(slide->StartMonitoringAllExternalResources(&channel));
  EXPECT_TRUE(slide->StopMonitoringAllExternalResources(&channel));
  EXPECT_TRUE(slide->Update(engine, {}));
  slide->FinishUpdate(true);
  EXPECT_TRUE(slide->TriggerBuildStep(3, nullptr, {}));
  EXPECT_EQ(slide->BuildIndex(), 0);
  slide->OnActivated();
  EXPECT_TRUE(journal.Lines().empty());
}

TEST_F(SlideResourceTest, ABuildStepNeedsTheRendererAndItsConsent) {
  auto slide = Make(SlideOf({kA}));
  EXPECT_FALSE(slide->TriggerBuildStep(1, nullptr, {}));  // no renderer
  auto renderer = std::make_shared<test::FakeRenderer>(journal);
  renderer->acceptsBuildsUpTo = 2;
  int32_t reached = 0;
  EXPECT_TRUE(slide->TriggerBuildStep(2, &reached, renderer));
  EXPECT_EQ(reached, 2);
  EXPECT_FALSE(slide->TriggerBuildStep(3, &reached, renderer));
  EXPECT_EQ(slide->BuildIndex(), 2);
}

TEST_F(SlideResourceTest, OnAirElementsAnnounceTheirMediaAndLetGoOfTheirLayersAfter) {
  auto slide = Make(SlideOf({kA, kB}));
  slide->OnActivated();
  slide->OnDeactivated();
  EXPECT_THAT(journal.Lines(),
              ElementsAre("announce bbbbbbbb", "announce aaaaaaaa", "release bbbbbbbb", "release aaaaaaaa"));
  EXPECT_EQ(slide->GetName(), nullptr);
  EXPECT_EQ(slide->RenderSlide(), nullptr);
}

}  // namespace
}  // namespace tav
