// The logo moving diagonally over black, bouncing off the edges and changing colour at each bounce.
#include <algorithm>
#include <cmath>

#include "tavcore/render2d/patterns/Patterns.h"
#include "testPattern.pb.h"

namespace bh2d::renderer::test_pattern {
namespace {

constexpr raster::Color4f kColors[8] = {{1, 1, 1, 1}, {1, 0, 0, 1}, {0, 0, 1, 1}, {0, 1, 0, 1},
                                        {0, 1, 1, 1}, {1, 1, 0, 1}, {1, 0, 1, 1}, {0.5f, 0.5f, 0.5f, 1}};

}  // namespace

bool LogoBounce::OnInit(int32_t width, int32_t height, uint32_t layer) {
  if (!TestPatternRendererBase::OnInit(width, height, layer)) return false;
  motion_.x = GetWidth(0) / 2;
  motion_.y = GetHeight(0) / 2;
  return true;
}

void LogoBounce::OnApplySettings(const google::protobuf::Message& message) {
  const auto* given = AsSettings(message);
  if (!given) return;
  bh::data::TestPatternRenderSettings settings = *given;
  // This pattern always shows a logo: none means the built-in one.
  if (settings.logo_type() == bh::data::LOGO_TYPE_NONE) settings.set_logo_type(bh::data::LOGO_TYPE_TAVIMO);
  const Property* property = PropertyAt(settings.pattern(), 0);
  if (property && property->has_double_property()) {
    const double speed = property->double_property().value() / 100;
    if (std::fabs(speed - speed_) > 1e-9) {
      speed_ = speed;
      needsRender_ = true;
    }
  }
  TestPatternRendererBase::OnApplySettings(settings);
}

float LogoBounce::AxisSpeed() const {
  const float w = renderWidth_ != 0 && renderHeight_ != 0 ? renderWidth_ : initWidth_;
  const float h = renderWidth_ != 0 && renderHeight_ != 0 ? renderHeight_ : initHeight_;
  const float m = std::min(w, h) / 1.4142135f;
  return m / 10 + (m / 2 - m / 10) * static_cast<float>(speed_);
}

void LogoBounce::DrawPattern(double time, int32_t, uint32_t) {
  raster::Canvas* canvas = Canvas0();
  if (!canvas) return;
  const float w = GetWidth(0), h = GetHeight(0);
  FillRenderArea(*canvas, {0, 0, 0, 1});
  const double dt = time - motion_.lastTime;
  const float v = AxisSpeed();
  const float boxW = logo_->ScaledWidth(), boxH = logo_->ScaledHeight();
  Motion& m = motion_;
  float left = 0, top = 0, right = 0, bottom = 0;
  auto box = [&] {
    left = m.x - boxW / 2;
    top = m.y - boxH / 2;
    right = left + boxW;
    bottom = top + boxH;
  };
  box();
  if (!(std::max(0.0f, left) < std::min(w, right) && std::max(0.0f, top) < std::min(h, bottom))) {
    m.x = w / 2;
    m.y = h / 2;
    box();
  }
  float r = static_cast<float>(dt);
  auto inStep = [&](float t) { return t >= 0 && t <= r; };
  // Moves to the edge reached after `t` and turns on that axis.
  auto bounce = [&](float t, bool vertical) {
    m.x += t * v * m.dx;
    m.y += t * v * m.dy;
    (vertical ? m.dy : m.dx) = -(vertical ? m.dy : m.dx);
    r -= t;
    box();
  };
  auto tryEdge = [&](float distance, bool vertical) {
    const float t = distance / (v * (vertical ? m.dy : m.dx));
    if (!inStep(t)) return false;
    bounce(t, vertical);
    return true;
  };
  bool bounced = false;
  if (tryEdge(h - bottom, true) || tryEdge(0 - top, true)) {
    bounced = true;
    tryEdge(w - right, false);
    tryEdge(0 - left, false);
  } else if (tryEdge(w - right, false) || tryEdge(0 - left, false)) {
    bounced = true;
    tryEdge(h - bottom, true);
    tryEdge(0 - top, true);
  }
  if (bounced) m.colorIndex = (m.colorIndex + 1) % 8;
  m.x += r * v * m.dx;
  m.y += r * v * m.dy;
  m.lastTime = time;
  const raster::Color4f& c = kColors[m.colorIndex];
  logo_->SetColor(c.r, c.g, c.b, 1);
  logo_->SetPosition(m.x, m.y);
}

}  // namespace bh2d::renderer::test_pattern
