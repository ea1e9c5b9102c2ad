#include "zeapi/gfx/meter/zeAudioMeter.h"

#include <algorithm>
#include <memory>
#include <vector>

#include "zeapi/base/zeARKMan.h"
#include "zeapi/gfx/device/zeGfxDevice.h"
#include "zeapi/gfx/device/zePrimitive.h"
#include "zeapi/gfx/device/zeTexture.h"
#include "zeapi/gfx/shader/zeShader.h"

const char* const zeAudioMeter::kBackgrounds[kLayouts] = {
    "1 Channel Background.png",       "2 Channel Background.png",        "1 and 2 Channel Background.png",
    "3 and 4 Channel Background.png", "1-4 Channel Background Tall.png", "5-8 Channel Background Tall.png",
    "1-4 Channel Background.png",     "5-8 Channel Background.png",      "9-12 Channel Background.png",
    "13-16 Channel Background.png"};

zeAudioMeter::zeAudioMeter(int channels, zeGfxDevice* device, int layout)
    : device_(device), layout_(layout), channels_(channels) {
  shader_ = zeShader::Alloc(device_, "Sources\\gfx\\zeAudioMeter", 28);
  if (shader_ != nullptr) shader_->Load("audioLevel", 1, false, zePrimitive::kVertexPosTex, nullptr);
  meter_ = LoadPicture(kMeterPicture, 65);
  // Without the bars there is nothing to draw the background for either.
  if (meter_ != nullptr && layout_ >= 0 && layout_ < kLayouts) background_ = LoadPicture(kBackgrounds[layout_], 154);
}

zeTexture* zeAudioMeter::LoadPicture(const char* name, int line) {
  if (device_ == nullptr || device_->archiveManager == nullptr) return nullptr;
  std::unique_ptr<zeFile> file = device_->archiveManager->GetFile(name, kArchive);
  if (!file) return nullptr;
  std::unique_ptr<zeTexture> texture(zeTexture::Alloc(device_, "Sources\\gfx\\zeAudioMeter", line));
  if (!texture || texture->LoadImage(file.get(), 255) != 0) return nullptr;
  textureDesc desc = texture->desc;
  desc.canCache = 0;
  if (texture->Create(desc, 0) != 0) return nullptr;
  return texture.release();
}

float zeAudioMeter::BarFraction(double decibels) {
  const float level = static_cast<float>(decibels);
  const float fraction = std::clamp((level + 60.0f) / 60.0f, 0.0f, 1.0f);
  return fraction * fraction;
}

void zeAudioMeter::Draw(int channels, int x, int y, int width, int height, int viewportWidth, int viewportHeight,
                        const double* levels, const double* peaks) {
  if (background_ == nullptr || shader_ == nullptr) return;
  if (x != x_ || y != y_ || width != width_ || height != height_ || viewportWidth != viewportWidth_ ||
      viewportHeight != viewportHeight_ || channels != channels_) {
    x_ = x, y_ = y, width_ = width, height_ = height;
    viewportWidth_ = viewportWidth, viewportHeight_ = viewportHeight, channels_ = channels;
    barCount_ = std::max(channels, 0);
    scaleX_ = 2.0f / static_cast<float>(viewportWidth);
    scaleY_ = 2.0f / static_cast<float>(viewportHeight);
    BuildVertsForAudioMeter();
  }
  if (primitive_ == nullptr) return;
  device_->BindTexture(background_, 0, textureShaderPath3);
  DrawQuad(0, Constants{});
  device_->BindTexture(meter_, 0, textureShaderPath3);
  for (int i = 0; i < barCount_; ++i) {
    Constants bar;
    bar.current = BarFraction(levels[i]);
    bar.peak = BarFraction(peaks[i]);
    DrawQuad(4 + 4 * i, bar);
  }
  device_->SetBlendMode(0);
}

void zeAudioMeter::DrawQuad(int first, const Constants& constants) {
  shader_->Bind();
  shader_->SetVars(&constants, sizeof constants);
  primitive_->DrawInstance(first, 4);
}

void zeAudioMeter::BuildVertsForAudioMeter() {
  ++vertexBuilds_;
  const float x = static_cast<float>(x_), y = static_cast<float>(y_);
  const float w = static_cast<float>(width_), h = static_cast<float>(height_);
  const float sx = scaleX_, sy = scaleY_;
  // Places count up from the frame's bottom, but its top is memory row 0 like every frame the compositor
  // draws (clip y -1 on this device): upright, channels 1-4 above 5-8 and the labels readable.
  const float up = device_ != nullptr ? -device_->GetYAxisSign() : -1.0f;
  std::vector<float> vertices;
  vertices.reserve(static_cast<size_t>(4 * barCount_ + 4) * 5);
  auto quad = [&](float left, float bottom, float right, float top) {
    const float l = left * sx - 1.0f, r = right * sx - 1.0f;
    const float b = (bottom * sy - 1.0f) * up, t = (top * sy - 1.0f) * up;
    const float strip[] = {r, t, 0, 1, 0, l, t, 0, 0, 0, r, b, 0, 1, 1, l, b, 0, 0, 1};
    vertices.insert(vertices.end(), std::begin(strip), std::end(strip));
  };
  quad(x, y, x + w, y + h);
  // Bars keep clear of the picture's outer three pixels and its lowest fifteen, whatever its scale.
  const float pictureWidth = static_cast<float>(background_->desc.width);
  const float pictureHeight = static_cast<float>(background_->desc.height);
  const float r = h / pictureHeight;
  const float m = (w / pictureWidth) * 3.0f;
  const float d = barCount_ > 0 ? (w - m) / static_cast<float>(barCount_) : 0.0f;
  for (int i = 0; i < barCount_; ++i) {
    const float fi = static_cast<float>(i);
    quad(x + m + fi * d, y + 15.0f * r, x + d + fi * d, y + h - 3.0f * r);
  }
  if (primitive_ == nullptr) {
    primitive_ = zePrimitive::Alloc(kPrimitiveTriangleStrip, device_, "BuildVertsForAudioMeter", 297);
    if (primitive_ == nullptr) return;
  }
  primitive_->Create("", zePrimitive::kVertexPosTex, vertices.data(), 4 * barCount_ + 4, 1, nullptr);
}

void zeAudioMeter::Release() {
  delete background_;
  background_ = nullptr;
  delete meter_;
  meter_ = nullptr;
  delete primitive_;
  primitive_ = nullptr;
  delete shader_;
  shader_ = nullptr;
}
