// The scrolling ticker on manual render times: its layout numbers, a marker column that moves by
// the scroll rate in all four directions (read back from the render buffer), stopping without
// repetition, the update hand-over, the scroller's window variables, and a writer thread.
#include <atomic>
#include <cstring>
#include <thread>

#include "../base/LogCapture.h"
#include "TexObjFixture.h"
#include "zeapi/public/IExternalRenderer.h"
#include "zeapi/slide/zeTexObjMS.h"

namespace {

constexpr uint32_t kMarker = 0xFFFFFFFFu;  // opaque white, BGRA

class TickerTest : public TexObjTest {
 protected:
  std::unique_ptr<zeTexObjMS> Ticker(zeTickerProperties props, int w, int h) {
    auto ticker = std::make_unique<zeTexObjMS>(dev());
    ticker->SetOwner(owner.get());
    ticker->Setup(props, 0.0f, 0, 0, w, h, w, h, true);
    return ticker;
  }
  // Fills every segment of the building list: transparent, with one marker column (or row, for a
  // vertical ticker) at `at` pixels from its start.
  static void Mark(zeTexObjMS& ticker, int segments, int at, bool vertical) {
    for (int i = 0; i < segments; ++i) {
      ticker.LockSegment(i, [&](int w, int h, void* pixels) {
        auto* p = static_cast<uint32_t*>(pixels);
        std::memset(p, 0, static_cast<size_t>(w) * h * 4);
        for (int y = 0; y < h; ++y)
          for (int x = 0; x < w; ++x)
            if ((vertical ? y : x) == at) p[static_cast<size_t>(y) * w + x] = kMarker;
      });
    }
  }
  // The first frame builds the textures; each later one draws at t.
  static void Frame(zeTexObjMS& ticker, double t) {
    ticker.RenderSetup(t, 0);
    ticker.PreRender(t, 0);
  }
  // Positions of lit columns (horizontal) or rows counted from the top (vertical).
  static std::vector<int> Lit(zeTexObjMS& ticker, bool vertical) {
    zeTexture* texture = ticker.RenderBuffer()->GetTexture(0);
    const std::vector<uint8_t> bytes = Read(texture);
    const int w = texture->desc.width, h = texture->desc.height;
    std::vector<int> out;
    const int n = vertical ? h : w;
    for (int i = 0; i < n; ++i) {
      // Middle of the cross axis; the buffer's first row is the picture's top.
      const int x = vertical ? w / 2 : i, y = vertical ? i : h / 2;
      if (bytes[(static_cast<size_t>(y) * w + x) * 4 + 3] > 200) out.push_back(i);
    }
    return out;
  }
};

zeTickerProperties Props(int direction, std::vector<int32_t> lengths, int thickness, double repeat = 1.0) {
  zeTickerProperties p;
  p.direction = direction;
  p.segmentLengths = std::move(lengths);
  p.crossSize = thickness;
  p.repeatDistance = repeat;
  p.scrollRate = 0.12;
  p.startPosition = 0.5;
  return p;
}

TEST_F(TickerTest, LayoutNumbers) {
  const struct {
    std::vector<int32_t> lengths;
    int width;
    double repeat;
    bool shouldRepeat;
    int laidOut, gap, strip, copies;
  } cases[] = {
      {{300}, 1000, 0.5, true, 1000, 500, 800, 2},
      {{300}, 1001, 0.5, true, 1000, 500, 800, 2},  // odd widths lose a pixel
      {{300, 200}, 1000, 0.499, true, 1000, 499, 999, 2},
      {{500}, 1000, 0.5, true, 1000, 500, 1000, 2},  // a strip of the element's length: 1 + 1
      {{501}, 1000, 0.5, true, 1000, 500, 1001, 1},
      {{300}, 1000, 0.3, false, 1000, 1000, 1300, 1},  // without repeating the gap is a whole element
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.strip);
    zeTickerProperties p = Props(0, c.lengths, 40, c.repeat);
    p.shouldRepeat = c.shouldRepeat;
    auto ticker = Ticker(p, c.width, 41);
    const zeTexObjMS::Layout& layout = ticker->CurrentLayout();
    EXPECT_EQ(ticker->width, c.laidOut);
    EXPECT_EQ(ticker->height, 40);
    EXPECT_EQ(layout.gapPixels, c.gap);
    EXPECT_EQ(layout.stripAlong, c.strip);
    EXPECT_EQ(layout.copyCount, c.copies);
    EXPECT_DOUBLE_EQ(ticker->CopyPosition(1) - ticker->CopyPosition(0), c.copies * 2.0 * c.strip / c.laidOut);
    EXPECT_DOUBLE_EQ(ticker->GetPosition(), 0.5) << "start position 0.5 is the centre";
  }
}

TEST_F(TickerTest, MarkerMovesOnePixelPerFrameInEveryDirection) {
  // 60 pixels per second at 1/60 s frames; the segment's marker sits 10 pixels from its start.
  const struct {
    int direction;
    bool vertical;
    int towardsStart;  // -1 when the marker moves towards pixel 0 (left, top)
  } cases[] = {{0, false, -1}, {1, false, +1}, {2, true, -1}, {3, true, +1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.direction);
    const int w = c.vertical ? 20 : 200, h = c.vertical ? 200 : 20;
    auto ticker = Ticker(Props(c.direction, {50}, 20), w, h);
    Mark(*ticker, 1, 10, c.vertical);
    Frame(*ticker, 1.0);  // textures
    std::vector<int> seen;
    for (int k = 0; k < 12; ++k) {
      Frame(*ticker, 1.0 + k / 60.0);
      const std::vector<int> lit = Lit(*ticker, c.vertical);
      ASSERT_EQ(lit.size(), 1u) << "frame " << k;
      seen.push_back(lit[0]);
    }
    // The copy is drawn where it was before the frame's step; the first step is 0.
    EXPECT_EQ(seen[1], seen[0]);
    for (int k = 2; k < 12; ++k) EXPECT_EQ(seen[k] - seen[k - 1], c.towardsStart) << "frame " << k;
    // The content's leading edge starts at the centre: moving left or up the segment lies after
    // it, moving right or down before it.
    const int marker = 10;
    const int start = c.towardsStart < 0 ? 100 + marker : 100 - 50 + marker;
    EXPECT_EQ(seen[0], start);
  }
}

TEST_F(TickerTest, WithoutRepeatTheContentPassesOnceAndStops) {
  zeTickerProperties p = Props(0, {50}, 20);
  p.shouldRepeat = false;
  p.scrollRate = 1.2;  // 10 pixels a frame
  auto ticker = Ticker(p, 200, 20);
  Mark(*ticker, 1, 10, false);
  Frame(*ticker, 0.0);
  int frames = 0;
  double t = 0.0;
  while (ticker->Speed() != 0.0 && frames < 200) Frame(*ticker, t += 1 / 60.0), ++frames;
  ASSERT_LT(frames, 200) << "never stopped";
  // From the centre, 100 pixels out of the element plus the strip's own 250 (50 + a 200 gap).
  EXPECT_NEAR(frames, 2 + (100 + 250) / 10, 1);
  const double stopped = ticker->CopyPosition(0);
  for (int k = 0; k < 5; ++k) Frame(*ticker, t += 1 / 60.0);
  EXPECT_EQ(ticker->CopyPosition(0), stopped);
  EXPECT_TRUE(Lit(*ticker, false).empty()) << "nothing left on screen";
}

TEST_F(TickerTest, UpdateWaitsForTheSwapAndContinuesFromTheLeader) {
  auto ticker = Ticker(Props(0, {50}, 20), 200, 20);
  Mark(*ticker, 1, 10, false);
  Frame(*ticker, 0.0);
  for (int k = 0; k < 5; ++k) Frame(*ticker, k / 60.0);
  const double lead = ticker->CopyPosition(ticker->Leader());
  zeTickerProperties next = Props(0, {30, 30}, 20);
  zeTickerProperties other;
  next.continueFrom = ticker.get();
  ASSERT_TRUE(ticker->Update(next, 0, 0, 0, 200, 20, 200, 20));
  EXPECT_EQ(next.continueFrom, nullptr) << "the caller's record forgets the previous ticker";
  EXPECT_EQ(ticker->SegmentCount(true), 2u);
  EXPECT_EQ(ticker->SegmentCount(false), 1u) << "the list on screen stays";
  ticker->Complete();
  EXPECT_TRUE(ticker->SwapPending());
  EXPECT_FALSE(ticker->Update(other, 0, 0, 0, 200, 20, 200, 20)) << "one new list in flight";
  Mark(*ticker, 2, 5, false);
  ticker->LockSegment(2, [](int, int, void*) { ADD_FAILURE() << "no such segment"; });
  ticker->LockSegment(-1, [](int, int, void*) { ADD_FAILURE() << "no such segment"; });
  Frame(*ticker, 5 / 60.0);
  EXPECT_FALSE(ticker->SwapPending());
  EXPECT_EQ(ticker->SegmentCount(false), 2u);
  EXPECT_DOUBLE_EQ(ticker->CopyPosition(ticker->Leader()) + 1 / 60.0 * ticker->Speed(), lead)
      << "the new content went on from where the old one was";
  EXPECT_EQ(Lit(*ticker, false).size(), 2u) << "both new segments drawn";
  EXPECT_TRUE(ticker->Update(other, 0, 0, 0, 200, 20, 200, 20));
}

TEST_F(TickerTest, ScrollerWindowFollowsTheFades) {
  const struct {
    int direction;
    float window[4];
  } cases[] = {{0, {0.1f, 0.8f, 0.0f, 1.0f}}, {1, {0.1f, 0.8f, 0.0f, 1.0f}}, {2, {0.0f, 1.0f, 0.1f, 0.8f}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.direction);
    zeTickerProperties p = Props(c.direction, {50}, 20);
    p.hasFade = true;
    p.fadeLeft = 0.1f;
    p.fadeRight = 0.2f;
    auto ticker = Ticker(p, 200, 200);
    Frame(*ticker, 0.0);
    ASSERT_NE(ticker->ScrollerEffect(), nullptr);
    const auto& variables = ticker->ScrollerEffect()->definition->variables;
    ASSERT_EQ(variables.size(), 4u);
    for (size_t i = 0; i < 4; ++i) EXPECT_FLOAT_EQ(variables[i].value[0], c.window[i]);
  }
  // Without hasFade the fades are ignored.
  zeTickerProperties plain = Props(0, {50}, 20);
  plain.fadeLeft = 0.3f;
  EXPECT_EQ(Ticker(plain, 200, 20)->CurrentLayout().props.fadeLeft, 0.0f);
}

TEST_F(TickerTest, FadedEdgesAndEmptyTickers) {
  // A full-length opaque strip: the start edge's tenth (left, or top) ramps up, the rest is solid.
  for (const bool vertical : {false, true}) {
    SCOPED_TRACE(vertical ? "vertical" : "horizontal");
    zeTickerProperties p = Props(vertical ? 2 : 0, {200}, 20, 0.0);
    p.hasFade = true;
    p.fadeLeft = 0.1f;
    p.startPosition = 0.0;
    p.scrollRate = 0.0;
    auto ticker = vertical ? Ticker(p, 20, 200) : Ticker(p, 200, 20);
    ticker->LockSegment(0, [](int w, int h, void* pixels) {
      auto* q = static_cast<uint32_t*>(pixels);
      for (int i = 0; i < w * h; ++i) q[i] = kMarker;
    });
    Frame(*ticker, 0.0);
    Frame(*ticker, 0.0);
    const std::vector<uint8_t> bytes = Read(ticker->RenderBuffer()->GetTexture(0));
    // The buffer's first row is the picture's top.
    const auto alpha = [&](int i) {
      return bytes[(vertical ? static_cast<size_t>(i) * 20 + 10 : static_cast<size_t>(10) * 200 + i) * 4 + 3];
    };
    // Linear over the first 20 pixels, sampled at pixel centres.
    for (int i : {0, 5, 10, 19}) EXPECT_NEAR(alpha(i), 255.0 * (i + 0.5) / 20, 1.5) << i;
    EXPECT_EQ(alpha(25), 255);
    EXPECT_EQ(alpha(199), 255);
  }

  auto empty = Ticker(Props(0, {}, 20), 200, 20);
  Frame(*empty, 0.0);
  Frame(*empty, 0.1);
  empty->currentTexture = nullptr;
  empty->Render(0.1, 0);
  EXPECT_EQ(empty->currentTexture, nullptr) << "nothing to draw";
}

TEST_F(TickerTest, AWrongScrollerIsReported) {
  // A scroller of the wrong shape: the library's blur stands in for it.
  class WrongOwner : public OwnerDouble {
   public:
    using OwnerDouble::OwnerDouble;
    zeBHFX* LoadPrivateFX(std::string_view) override { return OwnerDouble::LoadPrivateFX("BlurHelper.bhgs"); }
  } wrong(context->get());
  LogCapture log;
  zeTickerProperties p = Props(0, {50}, 20);
  zeTexObjMS ticker(wrong.Device());
  ticker.SetOwner(&wrong);
  ticker.Setup(p, 0, 0, 0, 200, 20, 200, 20, true);
  ticker.RenderSetup(0, 0);
  ticker.PreRender(0, 0);
  EXPECT_EQ(log.Count(3, "ZE_ASSERT virtual void zeTexObjMS::InitTextures(): assumes shader has 4 variables"), 1u);
  ticker.ReleaseGfxResources();
}

// Stands in for the core's segment renderer.
class SegmentRenderer : public IExternalRenderer {
 public:
  void Init(int, int) override {}
  void* Render(double, long) override { return nullptr; }
  void ReleaseResources() override {}
  void SetAudioCallback(zeExternalAudioCallback) override {}
};

TEST_F(TickerTest, SegmentsOfAnExternalRendererAreNotWrittenByTheCore) {
  auto ticker = Ticker(Props(0, {50, 50}, 20), 200, 20);
  Frame(*ticker, 0.0);
  ticker->SetExternalRenderer(new SegmentRenderer, 1);
  ticker->SetExternalRenderer(new SegmentRenderer, 7);  // outside the list: dropped
  Frame(*ticker, 1 / 60.0);
  int written = 0;
  for (int i = 0; i < 2; ++i) ticker->LockSegment(i, [&](int, int, void*) { ++written; });
  EXPECT_EQ(written, 1);
  ticker->ReleaseGfxResources();
  EXPECT_FALSE(ticker->NeedsGfxResourcesReleased());
}

TEST_F(TickerTest, AWriterThreadDuringFrames) {
  auto ticker = Ticker(Props(0, {40, 40}, 20), 200, 20);
  Frame(*ticker, 0.0);
  std::atomic<bool> done{false};
  std::atomic<int> swaps{0};
  std::thread writer([&] {
    for (int round = 0; round < 200 && !done.load(); ++round) {
      Mark(*ticker, 2, round % 40, false);
      zeTickerProperties next = Props(0, {40, 30 + round % 7}, 20);
      if (ticker->Update(next, 0, 0, 0, 200, 20, 200, 20)) {
        Mark(*ticker, 2, 3, false);
        ticker->Complete();
        swaps.fetch_add(1);
      }
    }
  });
  double t = 0.0;
  for (int k = 0; k < 300; ++k) Frame(*ticker, t += 1 / 60.0);
  done.store(true);
  writer.join();
  EXPECT_GT(swaps.load(), 0);
  Frame(*ticker, t += 1 / 60.0);
  EXPECT_FALSE(ticker->SwapPending());
}

}  // namespace
