#include "zeapi/input/zeBaseAVInput.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "zeapi/afx/zeAudioTypes.h"
#include "zeapi/base/zeEnums.h"
#include "zeapi/base/zeMessage.h"

namespace {

constexpr float kRateTolerance = 0.01f;

// Cut to the field at a character boundary, always terminated.
void CopyDeviceText(char* field, size_t size, const std::string& text) {
  size_t length = std::min(text.size(), size - 1);
  if (length < text.size()) {
    while (length > 0 && (static_cast<unsigned char>(text[length]) & 0xC0) == 0x80) --length;
  }
  std::memcpy(field, text.data(), length);
  field[length] = '\0';
}

}  // namespace

zeBaseAVInput::zeBaseAVInput(inputDeviceType type) : zeBaseInput(type) {}

zeBaseAVInput::~zeBaseAVInput() = default;

void zeBaseAVInput::FillDeviceInfo(_audioDeviceInfo* info) {
  if (info == nullptr) return;
  CopyDeviceText(info->id, sizeof info->id, GetUUID());
  CopyDeviceText(info->name, sizeof info->name, GetName());
}

void zeBaseAVInput::ModeDidChange(int previousModeIndex) {
  if (const zeIOMode* mode = GetCurrentMode()) {
    activeWidth_ = mode->width;
    activeHeight_ = mode->height;
    activeFrameRate_ = mode->frameRate;
  }
  zeBaseInput::ModeDidChange(previousModeIndex);
}

void zeBaseAVInput::SubmitVideoFrame(const uint8_t* data, int width, int height, int stride, zeIOPixelFormat format,
                                     int frameNumber, bool bottomUp) {
  SignalNextFrame();
  ForEachRenderer([&](zeInputRenderer* renderer) {
    renderer->QueueVideoFrame(this, data, width, height, stride, format, frameNumber, bottomUp);
  });
}

void zeBaseAVInput::SubmitAudio(const void* data, int samples, int channels, zeAudioInputFormat format, int stride,
                                int sampleRate) {
  ForEachRenderer([&](zeInputRenderer* renderer) {
    renderer->ProcessAudioData(this, data, samples, channels, format, stride, sampleRate);
  });
}

void zeBaseAVInput::UpdateActiveMode(int width, int height, float frameRate, zeIOFieldDominance dominance) {
  bool changed = width != activeWidth_ || height != activeHeight_;
  activeWidth_ = width;
  activeHeight_ = height;
  if (frameRate > 0.0f && std::fabs(frameRate - activeFrameRate_) > kRateTolerance) {
    activeFrameRate_ = frameRate;
    changed = true;
  }
  if (dominance != activeFieldDominance_) {
    activeFieldDominance_ = dominance;
    SetInterlaced(ze::IsInterlaced(dominance));
    changed = true;
  }
  if (!changed) return;
  zeMessage(kMessageTypeDebug, "[BaseAVInput] Update active mode --> width: %i\theight: %i\tfps: %f", activeWidth_,
            activeHeight_, static_cast<double>(activeFrameRate_));
  if (zeIOMode* mode = GetCurrentMode()) {
    mode->width = activeWidth_;
    mode->height = activeHeight_;
    mode->frameRate = activeFrameRate_;
    mode->fieldDominance = activeFieldDominance_;
    mode->name.clear();
    mode->EnsureName();
  }
  CallStatusChangedCallback();
}
