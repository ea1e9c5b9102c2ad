#include "tavcore/text/model/TextFill.h"

#include <google/protobuf/util/message_differencer.h>

#include "graphicsData.pb.h"

namespace bhtext {

bool FillsEqual(const TextFillPtr& a, const TextFillPtr& b) {
  if (!a || !b) return !a && !b;
  return a->GetKind() == b->GetKind() && a->Equals(*b);
}

bool SolidTextFill::Equals(const TextFillBase& other) const {
  return ColorsEqual(color_, static_cast<const SolidTextFill&>(other).color_);
}

bool GradientTextFill::IsTranslucent() const {
  for (const Color& c : colors_)
    if (c.alpha < 1.0f) return true;
  return false;
}

bool GradientTextFill::IsInvisible() const {
  for (const Color& c : colors_)
    if (std::fabs(c.alpha) >= 1e-6f) return false;
  return true;
}

bool GradientTextFill::Equals(const TextFillBase& other) const {
  const auto& o = static_cast<const GradientTextFill&>(other);
  if (colors_.size() != o.colors_.size() || std::fabs(angle_ - o.angle_) >= 1e-6 || stretch_ != o.stretch_)
    return false;
  for (size_t i = 0; i < colors_.size(); ++i)
    if (!ColorsEqual(colors_[i], o.colors_[i])) return false;
  return true;
}

MediaTextFill::MediaTextFill() : media_(std::make_unique<bh::data::Media>()) {}
MediaTextFill::~MediaTextFill() = default;

void MediaTextFill::SetMedia(const bh::data::Media& media) { media_->CopyFrom(media); }

bool MediaTextFill::Equals(const TextFillBase& other) const {
  return google::protobuf::util::MessageDifferencer::Equals(*media_,
                                                            *static_cast<const MediaTextFill&>(other).media_);
}

bool BackgroundBlurTextFill::Equals(const TextFillBase& other) const {
  const auto& o = static_cast<const BackgroundBlurTextFill&>(other);
  return std::fabs(blurAmount_ - o.blurAmount_) < 1e-10 && std::fabs(saturation_ - o.saturation_) < 1e-10;
}

std::shared_ptr<SolidTextFill> MakeSolidFill(const Color& color) {
  return std::make_shared<SolidTextFill>(color);
}

TextFillPtr FillOrColor(const std::optional<Color>& color, TextFillPtr fallback) {
  if (color) return MakeSolidFill(*color);
  return fallback;
}

}  // namespace bhtext
