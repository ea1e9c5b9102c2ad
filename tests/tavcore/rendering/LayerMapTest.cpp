#include "tavcore/rendering/LayerMap.h"

#include <gtest/gtest.h>

#include "tavcore/runtime/Uuid.h"

namespace rendering {
namespace {

TavUUID Screen(uint8_t n) {
  TavUUID uuid{};
  reinterpret_cast<uint8_t*>(&uuid)[0] = n;
  return uuid;
}

int32_t LayerOf(LayerMap& map, TavLayerIndex kind, const TavUUID& screen) {
  int32_t layer = -100;
  return map.Find(kind, screen, &layer) ? layer : -100;
}

TEST(LayerMapTest, FixedNumberingWithoutScreens) {
  LayerMap map;
  map.Build({});
  ASSERT_EQ(map.Size(), LayerMap::kLayerCount);
  struct Case {
    TavLayerIndex kind;
    int32_t engineLayer;
  };
  for (const Case& c : {Case{TavLayerIndexLiveVideo, 0}, Case{TavLayerIndexMedia, 1},
                        Case{TavLayerIndexPresentation, 2}, Case{TavLayerIndexAnnouncementMedia, 19},
                        Case{TavLayerIndexAnnouncements, 20}, Case{TavLayerIndexProps, 37},
                        Case{TavLayerIndexMessages, 38}, Case{TavLayerIndexAudio, 39},
                        Case{TavLayerIndexSoundEffects, 40}, Case{TavLayerIndexMask, 41},
                        Case{TavLayerIndexStage, 57}, Case{TavLayerIndexTestPattern, 73},
                        Case{TavLayerIndexIdentification, 89}, Case{TavLayerIndexInspector, -2}}) {
    EXPECT_EQ(map.EngineLayerFor(c.kind), c.engineLayer) << c.kind;
  }
  EXPECT_EQ(map.At(105)->kind, TavLayerIndexInspector);
  EXPECT_EQ(map.At(18)->kind, TavLayerIndexPresentation);
  EXPECT_EQ(map.At(104)->kind, TavLayerIndexIdentification);
  EXPECT_FALSE(map.EngineLayerFor(TavLayerIndexVideoInputPreview));
  EXPECT_EQ(LayerOf(map, TavLayerIndexPresentation, Screen(1)), -100);
  // The inspector has no counter: its engine number, no entry.
  int32_t layer = 0;
  EXPECT_EQ(map.Find(TavLayerIndexInspector, tav::uuid::Null(), &layer), nullptr);
  EXPECT_EQ(layer, -2);
}

TEST(LayerMapTest, ScreensKeepTheirLayersAndCountersAcrossRebuilds) {
  const TavUUID a = Screen(1), b = Screen(2), c = Screen(3);
  LayerMap map;
  map.Build({a, b});
  EXPECT_EQ(LayerOf(map, TavLayerIndexPresentation, a), 3);
  EXPECT_EQ(LayerOf(map, TavLayerIndexPresentation, b), 4);
  EXPECT_EQ(LayerOf(map, TavLayerIndexTestPattern, b), 74);
  map.At(4)->nextObjectIndex = 7;

  map.Build({b, c});
  EXPECT_EQ(map.Size(), LayerMap::kLayerCount);
  EXPECT_EQ(LayerOf(map, TavLayerIndexPresentation, b), 4);
  EXPECT_EQ(LayerOf(map, TavLayerIndexPresentation, c), 3);
  EXPECT_EQ(LayerOf(map, TavLayerIndexAnnouncements, c), 21);
  EXPECT_EQ(LayerOf(map, TavLayerIndexPresentation, a), -100);
  EXPECT_EQ(map.At(4)->nextObjectIndex, 7);
}

TEST(LayerMapTest, SixteenScreensPerBlock) {
  for (int count : {15, 16, 17}) {
    std::vector<TavUUID> screens;
    for (int i = 1; i <= count; ++i) screens.push_back(Screen(static_cast<uint8_t>(i)));
    LayerMap map;
    map.Build(screens);
    EXPECT_EQ(map.Size(), LayerMap::kLayerCount);
    for (int i = 1; i <= count; ++i) {
      const int32_t expected = i <= 16 ? 88 + i : -100;
      EXPECT_EQ(LayerOf(map, TavLayerIndexIdentification, Screen(static_cast<uint8_t>(i))), expected)
          << count << " screens, screen " << i;
    }
    // A free layer of a per-screen-only kind still answers for the nil screen.
    EXPECT_EQ(map.EngineLayerFor(TavLayerIndexMask).has_value(), count < 16);
  }
}

TEST(LayerMapTest, TwoScreensOfOneUuidShareTheirLayers) {
  LayerMap map;
  map.Build({Screen(5), Screen(5), Screen(6)});
  EXPECT_EQ(LayerOf(map, TavLayerIndexPresentation, Screen(5)), 3);
  EXPECT_EQ(LayerOf(map, TavLayerIndexPresentation, Screen(6)), 4);
  EXPECT_EQ(map.At(5)->screen, tav::uuid::Null());
}

}  // namespace
}  // namespace rendering
