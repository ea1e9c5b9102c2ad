#pragma once
// A document's media as the engine's preroll and trigger records, and the host's transport status.
#include <array>
#include <cstddef>
#include <cstdint>

#include "zeapi/public/zeAudioTypes.h"
#include "zeapi/public/zeRenderRecords.h"
#include "zeapi/public/zeTexObjRecords.h"

namespace bh::data {
class Media;
class Media_AudioProperties;
class Media_DrawingProperties;
class DigitalAudio_Device_Routing;
}  // namespace bh::data

struct _transportStatus;

namespace rendering {

class RenderEngineController;

// The transport status as the host reads it; the layout crosses the library boundary byte for byte.
struct TavTransportStatus {
  int32_t valid = 0;
  int32_t isPlaying = 0;
  uint8_t reserved0[8] = {};
  int32_t isScrubbing = 0;
  uint8_t reserved1[4] = {};
  double playRate = 0.0;
  double frameRate = 0.0;
  double currentTime = 0.0;
  double timeRemaining = 0.0;
  double peakLevels[64] = {};
  double rmsLevels[64] = {};
  int32_t channelCount = 0;
  int32_t loopCount = 0;

  // Silence on the first 16 channels: what the host shows for a layer without media.
  static TavTransportStatus Default();
};
static_assert(sizeof(TavTransportStatus) == 1088);
static_assert(offsetof(TavTransportStatus, peakLevels) == 56);
static_assert(offsetof(TavTransportStatus, rmsLevels) == 568);
static_assert(offsetof(TavTransportStatus, loopCount) == 1084);

// Everything but `valid` and the reserved bytes.
void CopyTransportStatus(TavTransportStatus& to, const _transportStatus& from);

void CropRectFromDrawing(float (&rect)[4], const bh::data::Media_DrawingProperties& drawing);
int32_t RetriggerFromProto(int setting);
bool IsPremultipliedAlpha(int alphaType);
_endBehaviorProps EndBehaviorFromProto(const bh::data::Media& media);
// The media's channels in the engine's 64 records; channels beyond the document's keep what the
// records held. A mapped count of 0 gives no outputs.
void ChannelInfoFromAudioProperties(_audioChannelInfo (&channels)[64], const bh::data::Media_AudioProperties& audio,
                                    int32_t mappedChannels, uint32_t mask);
// Entries beyond the 64 x 64 records are left out.
// Level, channels and count of a device routing, as the engine takes them (no routing: silent, none).
void ApplyDeviceRouting(const bh::data::DigitalAudio_Device_Routing* routing, double* level,
                        std::array<_audioChannelInfo, 64>* channels, int32_t* count);

void ChannelInfoFromRouting(_audioChannelInfo (&channels)[64], const bh::data::DigitalAudio_Device_Routing& routing);

void PrerollVideoPropsFromMedia(_prerollVideoProps& props, const bh::data::Media& media);
void PrerollAudioPropsFromMedia(_prerollAudioProps& props, const bh::data::Media& media);
void TriggerPropsFromMedia(_triggerProps& props, const bh::data::Media& media, int32_t mappedChannels);

}  // namespace rendering
