// The slide: children drawn into the group buffer by render time, secondaries, statistics and the
// release protocol, on the test's OpenGL device.
#include <cmath>
#include <string>

#include "TexObjFixture.h"
#include "FontDouble.h"
#include "zeapi/slide/zeTexObjGroup.h"

namespace {

// A still child that counts its frames and can hold on to its GPU resources.
class CountingChild : public zeTexObj {
 public:
  using zeTexObj::zeTexObj;
  void RenderSetup(double t, long row) override {
    ++setUps;
    zeTexObj::RenderSetup(t, row);
  }
  void Render(double t, long row) override {
    renders.push_back(t);
    zeTexObj::Render(t, row);
  }
  bool NeedsGfxResourcesReleased() override { return busy || zeTexObj::NeedsGfxResourcesReleased(); }
  int setUps = 0;
  std::vector<double> renders;
  bool busy = false;
};

class SlideTest : public TexObjTest {
 protected:
  std::unique_ptr<zeTexObjGroup> Slide(int w, int h) {
    auto slide = std::make_unique<zeTexObjGroup>(dev());
    slide->SetWidthHeight(w, h);
    slide->SetTextureWidthHeight(w, h);
    slide->SetBaseSize(w, h);
    return slide;
  }
  CountingChild* Child(int w, int h, uint32_t bgra) {
    auto* child = new CountingChild(dev());
    std::vector<uint32_t> pixels(static_cast<size_t>(w) * h, bgra);
    child->Create(reinterpret_cast<const unsigned char*>(pixels.data()), 0, 0, w, h, 0.0f, w, h, 0);
    child->SetBaseSize(w, h);
    child->m_TransIn = owner->Transition("dissolve", 0.0f);
    return child;
  }
  // One frame as the compositor runs it.
  static void Frame(zeTexObjGroup& slide, double t) {
    slide.RenderSetup(t, 0);
    slide.PreRender(t, 0);
    slide.Flatten(t, 0, 0);
  }
  // BGRA of the group buffer's centre pixel.
  std::array<int, 4> Centre(zeTexObjGroup& slide) {
    zeTexture* texture = slide.GroupBuffer()->GetTexture(0);
    const std::vector<uint8_t> bytes = Read(texture);
    const size_t at = (static_cast<size_t>(texture->desc.height / 2) * texture->desc.width + texture->desc.width / 2) * 4;
    return {bytes[at], bytes[at + 1], bytes[at + 2], bytes[at + 3]};
  }
};

TEST_F(SlideTest, BackgroundClearsPremultipliedAndChildrenDrawOverIt) {
  auto slide = Slide(8, 8);
  slide->SetBackgroundColour({1.0f, 0.0f, 0.0f, 0.5f});
  CountingChild* child = Child(8, 8, 0xFF00FF00u);
  slide->AddChild(child, false);
  slide->SetOwner(owner.get());
  slide->TriggerIn(0.0);
  Frame(*slide, 1.0);
  const auto clear = Centre(*slide);
  EXPECT_NEAR(clear[0], 0, 1);
  EXPECT_NEAR(clear[1], 0, 1);
  EXPECT_NEAR(clear[2], 128, 1) << "red x opacity";
  EXPECT_NEAR(clear[3], 128, 1);
  EXPECT_TRUE(child->renders.empty()) << "an own-trigger child waits for its trigger";
  EXPECT_EQ(slide->currentTexture, slide->GroupBuffer()->GetTexture(0));
  ASSERT_EQ(slide->TriggerChild(owner.get(), child, false, 2.0), 0);
  Frame(*slide, 2.5);
  const auto drawn = Centre(*slide);
  EXPECT_NEAR(drawn[1], 255, 1) << "the green child covers the background";
  EXPECT_NEAR(drawn[3], 255, 1);
  EXPECT_EQ(slide->FlattenCount(), 2);
}

TEST_F(SlideTest, ChildTriggeredOutIsDrawnUntilItsTransitionEnds) {
  auto slide = Slide(8, 8);
  CountingChild* child = Child(8, 8, 0xFF0000FFu);
  child->m_TransOut = owner->Transition("dissolve", 2.0f);
  slide->AddChild(child, false);
  slide->SetOwner(owner.get());
  slide->TriggerIn(0.0);
  ASSERT_EQ(slide->TriggerChild(owner.get(), child, false, 1.0), 0);
  ASSERT_EQ(slide->TriggerChild(owner.get(), child, true, 10.0), 0);
  EXPECT_EQ(slide->Children()[0].outTime, 12.0);
  for (double t : {9.0, 11.0, 11.99, 12.0, 13.0}) Frame(*slide, t);
  EXPECT_EQ(child->renders, (std::vector<double>{9.0, 11.0, 11.99}));
  EXPECT_EQ(child->setUps, 3);
}

TEST_F(SlideTest, TriggerRulesAndChildOrder) {
  auto slide = Slide(8, 8);
  CountingChild* a = Child(4, 4, 0xFFFFFFFFu);
  CountingChild* b = Child(4, 4, 0xFFFFFFFFu);
  CountingChild* c = Child(4, 4, 0xFFFFFFFFu);
  a->SetCreatePreview(true);
  slide->AddChild(a, true);
  slide->AddChild(b, false);
  slide->AddChild(c, false);
  EXPECT_FALSE(a->createPreview) << "a child coming with the slide makes no preview";
  EXPECT_TRUE(b->isChild);
  EXPECT_FLOAT_EQ(a->zOffset, 0.0f);
  EXPECT_FLOAT_EQ(c->zOffset, 0.00006f);
  CountingChild stranger(dev());
  const struct {
    zeTexObj* child;
    bool out;
    int expected;
  } cases[] = {{a, false, -1}, {a, true, 0}, {b, false, 0}, {&stranger, false, -1}};
  for (const auto& k : cases) EXPECT_EQ(slide->TriggerChild(owner.get(), k.child, k.out, 5.0), k.expected);
  EXPECT_EQ(slide->GetOwner(), owner.get()) << "a trigger gives the slide its compositor";
  EXPECT_EQ(c->GetOwner(), nullptr) << "but not its children";
  EXPECT_EQ(slide->MatchesID(c), c);
  c->alternateId = &stranger;
  EXPECT_EQ(slide->MatchesID(&stranger), c) << "found by its external identifier";
  EXPECT_EQ(slide->MatchesID(nullptr), nullptr);
  // A child that comes with the slide shows once the slide is triggered, before any own time.
  slide->TriggerIn(20.0);
  auto entries = slide->Children();
  EXPECT_TRUE(zeTexObjGroup::IsVisible(entries[0], 4.0)) << "shown with the slide";
  EXPECT_FALSE(zeTexObjGroup::IsVisible(entries[0], 5.0)) << "triggered out at 5";
  EXPECT_TRUE(zeTexObjGroup::IsVisible(entries[1], 5.0));
  EXPECT_FALSE(zeTexObjGroup::IsVisible(entries[2], 5.0));
}

TEST_F(SlideTest, SecondaryShowsThePrimarysRecreatedBuffer) {
  auto primary = Slide(8, 8);
  auto secondary = Slide(8, 8);
  primary->AddSecondary(secondary.get());
  std::unique_ptr<CountingChild> refused(Child(4, 4, 0xFFFFFFFFu));
  secondary->AddChild(refused.get(), false);
  EXPECT_TRUE(secondary->Children().empty()) << "a secondary takes no children";
  EXPECT_EQ(secondary->TriggerChild(owner.get(), primary.get(), false, 1.0), -1);
  primary->SetBackgroundColour({0.0f, 0.0f, 1.0f, 1.0f});
  Frame(*primary, 1.0);
  Frame(*secondary, 1.0);
  zeRenderTexture* first = primary->GroupBuffer();
  EXPECT_EQ(secondary->currentTexture, first->GetTexture(0));
  // The primary's buffer is made again (a new size): the secondary follows.
  primary->SetWidthHeight(16, 8);
  primary->texturesDirty = true;
  primary->InitTextures();
  Frame(*primary, 2.0);
  Frame(*secondary, 2.0);
  EXPECT_EQ(primary->GroupBuffer()->width, 16);
  EXPECT_EQ(secondary->currentTexture, primary->GroupBuffer()->GetTexture(0));
  EXPECT_NE(secondary->currentTexture, secondary->GroupBuffer()->GetTexture(0));
  const std::vector<uint8_t> shown = Read(secondary->currentTexture);
  EXPECT_EQ(shown[0], 255) << "blue, as the primary drew it";
}

TEST_F(SlideTest, StatisticsListEveryChild) {
  auto slide = Slide(8, 8);
  slide->AddChild(Child(4, 2, 0xFFFFFFFFu), false);
  slide->AddChild(Child(6, 3, 0xFFFFFFFFu), false);
  auto font = std::make_shared<FontDouble>(10);
  int x = 5, y = 7;
  slide->ShowStats(x, y, font);
  EXPECT_EQ(x, 5);
  EXPECT_EQ(y, 7 + 5 * 10);
  ASSERT_EQ(font->lines.size(), 4u);
  const struct {
    float x, y;
    const char* text;
  } expected[] = {{5, 7, "Slide"}, {25, 17, "Num Children: 2"}, {45, 27, "Child size: 4x2"}, {45, 37, "Child size: 6x3"}};
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(font->lines[i].text, expected[i].text);
    EXPECT_EQ(font->lines[i].x, expected[i].x);
    EXPECT_EQ(font->lines[i].y, expected[i].y);
  }
}

TEST_F(SlideTest, ReleaseWaitsForABusyChild) {
  auto slide = Slide(8, 8);
  CountingChild* child = Child(4, 4, 0xFFFFFFFFu);
  child->busy = true;
  slide->AddChild(child, true);
  slide->SetOwner(owner.get());
  slide->TriggerIn(0.0);
  Frame(*slide, 0.5);
  slide->SetIsInGarbageCollection();
  EXPECT_TRUE(child->GetIsInGarbageCollection());
  slide->ReleaseGfxResources();
  EXPECT_TRUE(slide->NeedsGfxResourcesReleased());
  EXPECT_NE(slide->GroupBuffer(), nullptr) << "the buffer stays while a child is busy";
  child->busy = false;
  slide->ReleaseGfxResources();
  EXPECT_FALSE(slide->NeedsGfxResourcesReleased());
  EXPECT_EQ(slide->GroupBuffer(), nullptr);
}

}  // namespace
