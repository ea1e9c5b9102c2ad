#pragma once
// The records the Resi controller hands the host: events through its Resi callback, profiles and
// destination groups through the two enumerations. Texts are valid during the call only.
#include <cstdint>

namespace tav {

enum TavResiEventType : int32_t {
  kResiProcessStartResult = 0,
  kResiProcessStopped = 1,
  kResiStartStreamResult = 2,
  kResiStopStreamResult = 3,
  kResiEncoderProfilesUpdated = 4,
  kResiDestinationGroupsUpdated = 5,
  kResiAboutInfo = 6,
  kResiProcessStatus = 7,
  kResiReadyForUpdate = 8,
  kResiReadyForPluginRemoval = 9,
};

struct TavResiEventStatus {
  int32_t currentState = 6;   // Starting 0, Started 2, Stopping 4, Stopped 6, Unknown 8
  int32_t requestedState = 0;
  int32_t accountStatus = 3;  // Ok 0, Invalid 1, Inactive 2, Unknown 3
  int32_t peakRemainingUploadCount = 0;
  int32_t remainingUploadCount = 0;
  int32_t errorCodes = 0;
  int32_t uploadHealth = 0;  // Healthy 0, Warning 1, Error 2, Unknown 3
};

struct TavResiAboutInfo {
  const char* customerName;
  const char* encoderName;
  const char* encoderVersion;
  const char* manageUrl;
};

struct TavResiEvent {
  int32_t type = 0;
  int32_t value = 0;
  union {
    TavResiEventStatus status;
    TavResiAboutInfo about;
  };
  TavResiEvent() : status() {}
};

struct TavResiEncoderProfile {
  const char* id;
  const char* format;
  uint32_t resolution;
  float framerate;
  int32_t reserved;
  float videoBitrateMbps;
  uint32_t videoBufSizeKbps;
  uint32_t videoMinRateKbps;
  uint32_t videoMaxRateKbps;
  uint32_t gop;
  uint32_t segmentDuration;
};

struct TavResiDestinationGroup {
  const char* uuid;
  const char* name;
};

}  // namespace tav
