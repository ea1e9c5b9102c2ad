#pragma once
// What the trigger engine, its media resources and the media action ask of timed playback; the
// sequence engine (sequence/) implements it and the trigger controller hands it to the engine.
#include <cstdint>

#include <google/protobuf/repeated_ptr_field.h>

namespace bh::data {
class Action_MediaType;
class Action_MediaType_PlaybackMarker;
}  // namespace bh::data

namespace tav::triggering {

using PlaybackMarker = bh::data::Action_MediaType_PlaybackMarker;

// The transport record of a media layer as the render engine reports it.
struct MediaTransportState {
  double position = 0;
  int32_t playState = 0;
  double frameRate = 0;
  int32_t scrubbing = 0;
  int32_t mediaCounter = 0;
};

// What the trigger engine asks of the sequence engine.
class IInternalSequenceTriggering {
 public:
  virtual ~IInternalSequenceTriggering() = default;
  virtual void AddPlaybackMarkerSequence(uint64_t handle, int32_t layer, const bh::data::Action_MediaType& media) = 0;
  virtual void RemoveSequenceHandler(uint64_t identifier, int32_t layer) = 0;
  virtual void UpdatePlaybackMarkers(uint64_t identifier, int32_t layer,
                                     const google::protobuf::RepeatedPtrField<PlaybackMarker>& markers) = 0;
  // Pauses the sessions playing on that content destination (0 presentation, 1 announcements).
  virtual void PauseDestination(int32_t destination) = 0;
  virtual void ActivateSequence(uint64_t identifier, int32_t layer) = 0;
  // A media layer's transport as its media reports it; layers without a media clock are ignored.
  virtual void UpdateMediaTime(int32_t layer, const MediaTransportState& status) { (void)layer, (void)status; }
};

}  // namespace tav::triggering
