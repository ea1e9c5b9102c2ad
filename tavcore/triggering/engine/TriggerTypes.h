#pragma once
// Values shared by the trigger engine, its operations, steps and resources, and the records the
// host receives with their states.
#include <cstdint>

#include "tavcore/TavCoreTypes.h"

namespace tav {

// Names an operation to the host: the host gets its address with every operation state.
struct ClientContext {
  TavUUID cueId{};
  TavUUID actionId{};
  uint64_t clientData = 0;
  uint64_t triggerHandle = 0;
};
static_assert(sizeof(ClientContext) == 48);

enum class TriggerState : int32_t {
  Canceled = -2,
  Failed = -1,
  Initialized = 0,
  Resolving = 1,
  Resolved = 2,
  Prerolling = 3,
  Ready = 4,
  Active = 5,
  Completed = 6,
};
const char* TriggerStateName(TriggerState state);

// What the host hears of an operation.
enum TavOperationState : int32_t {
  kOperationBuilt = 0,
  kOperationReady = 1,
  kOperationActive = 2,
  kOperationCompleted = 3,
  kOperationEnded = 4,
};

// What the host hears of a resource.
enum ResourceState : int32_t {
  PREROLLING = 0,
  ACTIVATED = 1,
  UPDATED = 2,
  DEACTIVATED = 3,
  RELEASED = 4,
};

// Payload of UPDATED.
struct ResourceUpdate {
  uint32_t kind = 0;
  uint32_t value = 0;
  uint64_t pointer = 0;
};
static_assert(sizeof(ResourceUpdate) == 16);

inline constexpr uint32_t kUpdateOwnerChanged = 1;
inline constexpr uint32_t kUpdateAutoAdvance = 2;
inline constexpr uint32_t kUpdateSlidesOnStageOnly = 3;

// 8-byte resource handle: the owning operation, the step and the resource's place in it.
struct TypedResourceHandle {
  uint32_t operationId = 0;
  uint16_t stepIndex = 0;
  uint16_t resourceIndex = 0;
  bool operator==(const TypedResourceHandle&) const = default;
};
static_assert(sizeof(TypedResourceHandle) == 8);

// The host's record of a resource; its layout is part of the host interface.
struct ResourceHostRecord {
  TavUUID resource{};
  int32_t hostType = 0;  // 0 media, 1 slide (and layer reports), 2 test pattern, 3 look, 4 timer, 5 message, 7 prop
  int32_t layer = 0;     // the slot list that holds it
  TavUUID slotKey{};
  ClientContext owner{};
};
static_assert(sizeof(ResourceHostRecord) == 88);

inline constexpr int32_t kLayerCount = 17;
inline constexpr int32_t kAllLayers = 17;

}  // namespace tav
