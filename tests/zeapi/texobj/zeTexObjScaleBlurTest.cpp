// Scale mode 4: the picture fitted into its target over a blurred copy of itself that fills the target;
// the blur of a still picture is made once, a dynamic object's every frame.
#include "TexObjFixture.h"

namespace {

constexpr int kBlurW = 64, kBlurH = 32, kBlurT = 96;

uint32_t Gradient(int x, int y) {
  return 0xFF000000u | (static_cast<uint32_t>(x * 4) << 16) | (static_cast<uint32_t>(y * 8) << 8) | 128u;
}

class DynamicObject : public zeTexObj {
 public:
  using zeTexObj::zeTexObj;
  bool IsDynamic() const override { return true; }
};

class TexObjScaleBlur : public TexObjTest {
 protected:
  void Place(zeTexObj& object) {
    object.scaleMode = 4;
    PlaceInTarget(object, kBlurT, kBlurT);
    object.TriggerIn(0.0);
  }
  // The target after the frame at t, BGRA, rows in memory order.
  std::vector<uint8_t> Frame(zeTexObj& object, double t) {
    object.RenderSetup(t, 0);
    object.PreRender(t, 0);
    object.RenderForTargets(t, 0, true, false, *owner);
    return Read(object.targetTextures[0].texture);
  }
  static const uint8_t* At(const std::vector<uint8_t>& p, int x, int y) {
    return &p[(size_t(y) * kBlurT + x) * 4];
  }
};

TEST_F(TexObjScaleBlur, FittedPictureOverItsBlurredFill) {
  auto object = Object(kBlurW, kBlurH, Gradient);
  Place(*object);
  const auto frame = Frame(*object, 1.0);
  for (int y = 0; y < kBlurT; ++y)
    for (int x = 0; x < kBlurT; x += 7)
      ASSERT_EQ(At(frame, x, y)[3], 255) << x << "," << y << " opaque everywhere";
  // The fitted band (rows 24 to 71) is the picture scaled by 1.5.
  const uint8_t* centre = At(frame, 48, 48);
  EXPECT_NEAR(centre[2], 128, 8);
  EXPECT_NEAR(centre[0], 128, 2);
  EXPECT_NEAR(At(frame, 0, 48)[2], 0, 2) << "the band's left edge is the picture's";
  EXPECT_NEAR(At(frame, 48, 24)[0], 128, 2) << "and its first row, not faded into a border";
  // Above and below: the middle third of the picture's columns, blurred, over the whole height.
  for (int y : {4, 91}) {
    const uint8_t* background = At(frame, 48, y);
    EXPECT_NEAR(background[2], 128, 24) << y;
    EXPECT_NEAR(At(frame, 0, y)[2], 64, 28) << "the fill window starts a quarter in";
  }
  EXPECT_GT(std::abs(int(At(frame, 48, 4)[1]) - int(At(frame, 48, 91)[1])), 100)
      << "the blurred fill runs from the picture's first row to its last";
}

TEST_F(TexObjScaleBlur, StillBlurOnceDynamicEveryFrame) {
  for (bool dynamic : {false, true}) {
    SCOPED_TRACE(dynamic);
    std::unique_ptr<zeTexObj> object =
        dynamic ? std::make_unique<DynamicObject>(dev()) : std::unique_ptr<zeTexObj>(new zeTexObj(dev()));
    std::vector<uint32_t> pixels(size_t(kBlurW) * kBlurH);
    for (int y = 0; y < kBlurH; ++y)
      for (int x = 0; x < kBlurW; ++x) pixels[size_t(y) * kBlurW + x] = Gradient(x, y);
    object->Create(reinterpret_cast<const unsigned char*>(pixels.data()), 0, 0, kBlurW, kBlurH, 0.0f, kBlurW,
                   kBlurH, 0);
    object->SetOwner(owner.get());
    Place(*object);
    Frame(*object, 1.0);
    object->LockBuffer(0, 0, kBlurW, kBlurH, false, false, [](int w, int h, void* p) {
      std::fill_n(static_cast<uint32_t*>(p), size_t(w) * h, 0xFF000000u);
    });
    const auto frame = Frame(*object, 2.0);
    EXPECT_EQ(At(frame, 48, 48)[2], 0) << "the new picture is drawn";
    const int background = At(frame, 48, 4)[2];
    if (dynamic) {
      EXPECT_EQ(background, 0) << "the blur follows a dynamic picture";
    } else {
      EXPECT_GT(background, 60) << "a still picture's blur is not made again";
    }
  }
}

}  // namespace
