#pragma once
// The owned record that a trigger export, a data intake kind or another subsystem appends to the
// trigger controller's queue. The controller's loop runs them one by one in arrival order; Kind()
// is the number it dispatches on.
#include <cstdint>
#include <memory>
#include <string>
#include <variant>

#include "action.pb.h"
#include "cue.pb.h"
#include "tavCore.pb.h"
#include "tavcore/TavCoreTypes.h"
#include "tavworkspace.pb.h"
#include "testPattern.pb.h"
#include "timedPlayback.pb.h"

namespace tav::triggering {

// A pointer-sized value of the host's that travels unchanged with a request.
using ClientContextValue = uint64_t;

struct ActivateHandle {
  static constexpr int32_t kKind = 0;
  uint64_t handle = 0;
  double time = 0;
};

struct PrerollAction {
  static constexpr int32_t kKind = 1;
  uint64_t handle = 0;
  bh::data::Action action;
  bh::data::TriggerOptions options;
  ClientContextValue clientContext = 0;
};

// Also the form a cue of the host's data intake takes; `shared` then holds the whole message.
struct PrerollCue {
  static constexpr int32_t kKind = 2;
  uint64_t handle = 0;
  bh::data::Cue cue;
  bh::data::TriggerOptions options;
  ClientContextValue clientContext = 0;
  std::shared_ptr<bh::data::TriggerCue> shared;
};

struct TestPattern {
  static constexpr int32_t kKind = 3;
  uint64_t handle = 0;
  bh::data::TriggerOptions options;
  ClientContextValue clientContext = 0;
  std::shared_ptr<const bh::data::TestPatternState> state;  // none from the host's export
};

struct Clear {
  static constexpr int32_t kKind = 4;
  uint64_t handle = 0;
  int32_t layer = 0;
  TavUUID item{};
  int32_t contentDestination = 0;
};

struct Logo {
  static constexpr int32_t kKind = 5;
  uint64_t handle = 0;
  bh::data::Action action;
};

struct BuildIndex {
  static constexpr int32_t kKind = 6;
  uint64_t handle = 0;
  TavUUID slide{};
  int32_t buildIndex = 0;
};

struct SlidesOnStageOnly {
  static constexpr int32_t kKind = 7;
  uint64_t handle = 0;
  bool on = false;
};

struct Workspace {
  static constexpr int32_t kKind = 8;
  uint64_t handle = 0;
  bh::data::TavimoWorkspace workspace;
  ClientContextValue clientContext = 0;
};

struct SlideElementUpdate {
  static constexpr int32_t kKind = 9;
  uint64_t handle = 0;
  TavUUID first{};
  TavUUID second{};
};

struct StageMessage {
  static constexpr int32_t kKind = 10;
  std::string text;
  bool show = false;
};

struct CancelAutoAdvance {
  static constexpr int32_t kKind = 11;
  int32_t layer = 0;
};

struct CreateTimedPlayback {
  static constexpr int32_t kKind = 12;
  uint64_t session = 0;
  bh::data::TimedPlayback playback;
};

struct DestroyTimedPlayback {
  static constexpr int32_t kKind = 13;
  uint64_t session = 0;
};

struct UpdateTimedPlayback {
  static constexpr int32_t kKind = 14;
  uint64_t session = 0;
  bh::data::TimedPlayback_Update update;
};

struct MediaPlaybackMarkers {
  static constexpr int32_t kKind = 15;
  uint64_t handle = 0;
  int32_t value = 0;
  google::protobuf::RepeatedPtrField<bh::data::Action_MediaType_PlaybackMarker> markers;
};

struct PropPause {
  static constexpr int32_t kKind = 16;
  bh::data::PropPauseRequest request;
  int32_t messageId = 0;
};

using TriggerRequestPayload =
    std::variant<ActivateHandle, PrerollAction, PrerollCue, TestPattern, Clear, Logo, BuildIndex, SlidesOnStageOnly,
                 Workspace, SlideElementUpdate, StageMessage, CancelAutoAdvance, CreateTimedPlayback,
                 DestroyTimedPlayback, UpdateTimedPlayback, MediaPlaybackMarkers, PropPause>;

struct TriggerRequest {
  TriggerRequestPayload payload;

  int32_t Kind() const {
    return std::visit([](const auto& p) { return std::decay_t<decltype(p)>::kKind; }, payload);
  }
  template <typename T>
  T* As() {
    return std::get_if<T>(&payload);
  }
  template <typename T>
  const T* As() const {
    return std::get_if<T>(&payload);
  }
};

}  // namespace tav::triggering
