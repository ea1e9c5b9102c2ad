#pragma once
// The records that cross the host boundary. Their sizes and offsets are a contract with the host
// application, so each one is pinned by static_assert below.
#include <cstddef>
#include <cstdint>

extern "C" {

// Result of every export and of every controller's start-up and shut-down.
typedef int32_t TavResult;

struct TavUUID {
  uint8_t bytes[16];
};

// A block of bytes the host hands over; allocated with tavDataTransferAlloc, released with free.
struct TavDataOut {
  void* data;
  uint64_t size;
};

// Audio input levels reported to the host.
struct TavAudioInputStatus {
  char name[256];
  int32_t channelCount;
  uint8_t padding[4];
  double firstValues[64];
  double secondValues[64];
  int32_t flags[64];
};

// The host fills data/length with a buffer from tavDataTransferAlloc; the core takes it over.
struct TavImageRequest {
  int32_t kind;
  uint8_t padding[4];
  void* data;
  uint32_t length;
};

typedef void (*TavLogCallback)(int32_t level, const char* text, void* user);
typedef void (*TavTriggerTransferCallback)(void* clientContext, void* transfer, void* user);
typedef void (*TavAsyncTriggerTransferCallback)(void* clientContext, void* transfer, void* user);
typedef void (*TavOperationStateChangedCallback)(void* operation, int32_t state, void* user);
typedef void (*TavResourceStateChangedCallback)(void* resource, int32_t state, void* detail, void* user);
typedef void (*TavTransportStatusChangedCallback)(void* status, const TavUUID* object, void* user);
typedef void (*TavAudioInputStatusCallback)(TavAudioInputStatus* status, void* user);
typedef void (*TavScreenCaptureStatusChangedCallback)(void* status, void* user);
typedef void (*TavResiCallback)(void* status, void* user);
typedef void (*TavCloseDisplayButtonCallback)(int32_t mask, void* user);
typedef void (*TavCommunicationCallback)(const uint8_t* bytes, int32_t length, void* user);
typedef void (*TavVideoInputStatusCallback)(void* status, void* user);
typedef void (*TavAudioInputActionCallback)(const uint8_t* bytes, int32_t length, void* user);
typedef void (*TavImageRequestCallback)(TavImageRequest* request, void* user);
typedef void (*TavSendDataResponseCallback)(void* user, const uint8_t* bytes, int32_t length);

#define TAV_CALLBACK_PAIR(Type, name) \
  Type name;                          \
  void* name##User

struct TavCoreInstanceCreateInfo {
  int32_t applicationVersion[4];  // major, minor, patch, build
  int32_t mode;                   // 0..2 graphics back end, 3 adopt engineObject
  int32_t advancedStatistics;
  int32_t ndiLocalSources;
  int32_t reserved;
  const char* ndiGroups;
  const char* ndiExtraAddresses;
  TAV_CALLBACK_PAIR(TavLogCallback, log);
  TAV_CALLBACK_PAIR(TavTriggerTransferCallback, triggerTransfer);
  TAV_CALLBACK_PAIR(TavAsyncTriggerTransferCallback, asyncTriggerTransfer);
  TAV_CALLBACK_PAIR(TavOperationStateChangedCallback, operationStateChanged);
  TAV_CALLBACK_PAIR(TavResourceStateChangedCallback, resourceStateChanged);
  TAV_CALLBACK_PAIR(TavTransportStatusChangedCallback, transportStatusChanged);
  TAV_CALLBACK_PAIR(TavAudioInputStatusCallback, audioInputStatus);
  TAV_CALLBACK_PAIR(TavScreenCaptureStatusChangedCallback, screenCaptureStatusChanged);
  TAV_CALLBACK_PAIR(TavResiCallback, resi);
  TAV_CALLBACK_PAIR(TavCloseDisplayButtonCallback, closeDisplayButton);
  TAV_CALLBACK_PAIR(TavCommunicationCallback, communication);
  TAV_CALLBACK_PAIR(TavVideoInputStatusCallback, videoInputStatus);
  TAV_CALLBACK_PAIR(TavAudioInputActionCallback, audioInputAction);
  TAV_CALLBACK_PAIR(TavImageRequestCallback, imageRequest);
  TAV_CALLBACK_PAIR(TavSendDataResponseCallback, sendDataResponse);
  void* engineObject;  // mode 3 only
  const uint8_t* featureFlags;
  int32_t featureFlagsLength;
  int32_t padding;
};

#undef TAV_CALLBACK_PAIR

// Opaque to the host.
struct TavCoreInstance;

}  // extern "C"

static_assert(sizeof(TavUUID) == 16);
static_assert(sizeof(TavDataOut) == 16 && offsetof(TavDataOut, size) == 8);
static_assert(sizeof(TavAudioInputStatus) == 1544);
static_assert(offsetof(TavAudioInputStatus, channelCount) == 256);
static_assert(offsetof(TavAudioInputStatus, firstValues) == 264);
static_assert(offsetof(TavAudioInputStatus, secondValues) == 776);
static_assert(offsetof(TavAudioInputStatus, flags) == 1288);
static_assert(sizeof(TavImageRequest) == 24 && offsetof(TavImageRequest, data) == 8 &&
              offsetof(TavImageRequest, length) == 16);
static_assert(sizeof(TavCoreInstanceCreateInfo) == 312);
static_assert(offsetof(TavCoreInstanceCreateInfo, mode) == 16);
static_assert(offsetof(TavCoreInstanceCreateInfo, advancedStatistics) == 20);
static_assert(offsetof(TavCoreInstanceCreateInfo, ndiLocalSources) == 24);
static_assert(offsetof(TavCoreInstanceCreateInfo, ndiGroups) == 32);
static_assert(offsetof(TavCoreInstanceCreateInfo, ndiExtraAddresses) == 40);
static_assert(offsetof(TavCoreInstanceCreateInfo, log) == 48);
static_assert(offsetof(TavCoreInstanceCreateInfo, logUser) == 56);
static_assert(offsetof(TavCoreInstanceCreateInfo, triggerTransfer) == 64);
static_assert(offsetof(TavCoreInstanceCreateInfo, asyncTriggerTransfer) == 80);
static_assert(offsetof(TavCoreInstanceCreateInfo, operationStateChanged) == 96);
static_assert(offsetof(TavCoreInstanceCreateInfo, resourceStateChanged) == 112);
static_assert(offsetof(TavCoreInstanceCreateInfo, transportStatusChanged) == 128);
static_assert(offsetof(TavCoreInstanceCreateInfo, audioInputStatus) == 144);
static_assert(offsetof(TavCoreInstanceCreateInfo, screenCaptureStatusChanged) == 160);
static_assert(offsetof(TavCoreInstanceCreateInfo, resi) == 176);
static_assert(offsetof(TavCoreInstanceCreateInfo, closeDisplayButton) == 192);
static_assert(offsetof(TavCoreInstanceCreateInfo, communication) == 208);
static_assert(offsetof(TavCoreInstanceCreateInfo, videoInputStatus) == 224);
static_assert(offsetof(TavCoreInstanceCreateInfo, audioInputAction) == 240);
static_assert(offsetof(TavCoreInstanceCreateInfo, imageRequest) == 256);
static_assert(offsetof(TavCoreInstanceCreateInfo, sendDataResponse) == 272);
static_assert(offsetof(TavCoreInstanceCreateInfo, sendDataResponseUser) == 280);
static_assert(offsetof(TavCoreInstanceCreateInfo, engineObject) == 288);
static_assert(offsetof(TavCoreInstanceCreateInfo, featureFlags) == 296);
static_assert(offsetof(TavCoreInstanceCreateInfo, featureFlagsLength) == 304);
