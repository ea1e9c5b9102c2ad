#pragma once
// How the glyphs of a run are painted. Fills are immutable once made and shared between the run
// settings that use them; changing a run's fill means replacing its pointer.
#include <memory>
#include <optional>
#include <vector>

#include "tavcore/text/base/Color.h"

namespace bh::data {
class Media;
}  // namespace bh::data

namespace bhtext {

enum TextFillKind : int {
  kSolidFill = 0,
  kGradientFill = 1,
  kCutOutFill = 2,
  kMediaFill = 3,
  kBackgroundInvertFill = 4,
  kBackgroundBlurFill = 5
};

class TextFillBase {
 public:
  virtual ~TextFillBase() = default;
  virtual int GetKind() const = 0;
  virtual Color GetColor() const { return Color{0, 0, 0, 0}; }
  virtual bool IsTranslucent() const { return false; }
  virtual bool IsInvisible() const { return false; }
  virtual bool NeedsCompositing() const { return true; }
  // Only called for fills of the same kind.
  virtual bool Equals(const TextFillBase& other) const = 0;
};

using TextFillPtr = std::shared_ptr<TextFillBase>;

// Kinds equal and the fills equal; two null fills are equal.
bool FillsEqual(const TextFillPtr& a, const TextFillPtr& b);

class SolidTextFill final : public TextFillBase {
 public:
  explicit SolidTextFill(const Color& color) : color_(color) {}
  int GetKind() const override { return kSolidFill; }
  Color GetColor() const override { return color_; }
  bool IsTranslucent() const override { return color_.alpha < 1.0f; }
  bool IsInvisible() const override { return std::fabs(color_.alpha) < 1e-6f; }
  bool NeedsCompositing() const override { return false; }
  bool Equals(const TextFillBase& other) const override;

 private:
  Color color_;
};

class GradientTextFill final : public TextFillBase {
 public:
  GradientTextFill(const Color& first, const Color& second, double angle, bool stretchToDocumentBounds)
      : colors_{first, second}, angle_(angle), stretch_(stretchToDocumentBounds) {}
  int GetKind() const override { return kGradientFill; }
  Color GetColor() const override { return colors_.empty() ? Color{} : colors_.front(); }
  Color GetEndColor() const { return colors_.empty() ? Color{} : colors_.back(); }
  bool IsTranslucent() const override;
  bool IsInvisible() const override;
  bool NeedsCompositing() const override { return false; }
  bool Equals(const TextFillBase& other) const override;
  double GetAngle() const { return angle_; }
  bool IsStretchedToDocumentBounds() const { return stretch_; }
  const std::vector<Color>& GetColors() const { return colors_; }

 private:
  std::vector<Color> colors_;
  double angle_;
  bool stretch_;
};

class CutOutTextFill final : public TextFillBase {
 public:
  int GetKind() const override { return kCutOutFill; }
  bool Equals(const TextFillBase&) const override { return true; }
};

class BackgroundInvertTextFill final : public TextFillBase {
 public:
  int GetKind() const override { return kBackgroundInvertFill; }
  bool Equals(const TextFillBase&) const override { return true; }
};

class MediaTextFill final : public TextFillBase {
 public:
  int GetKind() const override { return kMediaFill; }
  bool Equals(const TextFillBase& other) const override;
  MediaTextFill();
  ~MediaTextFill() override;
  const bh::data::Media& GetMedia() const { return *media_; }
  void SetMedia(const bh::data::Media& media);

 private:
  const std::unique_ptr<bh::data::Media> media_;
};

class BackgroundBlurTextFill final : public TextFillBase {
 public:
  int GetKind() const override { return kBackgroundBlurFill; }
  bool Equals(const TextFillBase& other) const override;
  double GetBlurAmount() const { return blurAmount_; }
  double GetSaturation() const { return saturation_; }
  // Set once by the reader that builds it, before the fill is shared.
  void SetBlurAmount(double v) { blurAmount_ = v; }
  void SetSaturation(double v) { saturation_ = v; }

 private:
  double blurAmount_ = 0.5;
  double saturation_ = 0.0;
};

std::shared_ptr<SolidTextFill> MakeSolidFill(const Color& color);
// A solid fill of the colour when there is one, else the fallback pointer itself.
TextFillPtr FillOrColor(const std::optional<Color>& color, TextFillPtr fallback);

}  // namespace bhtext
