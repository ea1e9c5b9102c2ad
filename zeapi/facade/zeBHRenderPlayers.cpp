// Video and audio players from their preroll records: opened, and waited for until their first
// frames or samples are decoded (the core's preroll jobs call these, never the frame thread).
#include <chrono>
#include <thread>

#include "zeapi/afx/zeAudioOut.h"
#include "zeapi/base/zeMessage.h"
#include "zeapi/facade/zeBHRender.h"
#include "zeapi/player/zeAudioPlayer.h"
#include "zeapi/player/zeMediaPlayer.h"

zeMediaPlayer* zeBHRender::AllocVideoPlayerHelper(const _prerollVideoProps& props, bool* hasAudio) {
  auto* player = new zeMediaPlayer(Device());
  player->SetPlayRate(props.playRate);
  player->SetInitialRotation(props.nativeRotation);
  player->SetHardwareDecodeRequested(props.hardwareDecoding);
  zeAudioOut* audio = nullptr;
  if (props.inspector) {
    _playbackBehaviorProps behaviour;
    behaviour.behavior = 0;
    player->SetPlaybackBehavior(&behaviour);
    audio = inspectorAudioOut_.get();
  } else {
    if (props.cropRect[2] != 0.0f && props.cropRect[3] != 0.0f) {
      const zeRect<float> crop{props.cropRect[0], props.cropRect[1], props.cropRect[2], props.cropRect[3]};
      player->SetSrcRect(&crop);
    }
    player->SetPlaybackBehavior(&props.playbackBehavior);
    player->SetInOut(props.inPoint, props.outPoint);
    audio = mainAudioOut_.get();
  }
  player->SetAudio(audio, 0);
  const zeRendererProps renderer = CompositorProps();
  player->SetRendererProps(&renderer);
  if (player->Open(props.path) != 0) {
    delete player;
    return nullptr;
  }
  // A photo stands as its EXIF orientation says (Open reads it), and the element's native rotation
  // turns that upright picture further.
  player->OrientStill(props.nativeRotation);
  player->SetAudioFade(props.fadeInDuration, props.fadeOutDuration);
  if (hasAudio) *hasAudio = player->GetAudioChannelCount() > 0;
  return player;
}

zeTexObj* zeBHRender::AllocVideoPlayer(_prerollVideoProps const* props, bool* hasAudio) {
  if (!props) {
    zeMessage(kMessageTypeError, "ZE_ASSERT virtual zeTexObj *zeBHRender::AllocVideoPlayer(const zePrerollVideoProps *, bool *): "
                                 "Can't allocate a player without valid preroll props");
    return nullptr;
  }
  if (!Created()) return nullptr;
  if (zeMediaPlayer* player = AllocVideoPlayerHelper(*props, hasAudio)) {
    if (props->startPosition > 0.0) player->Seek(props->startPosition, true);
    if (player->WaitUntilReady()) return player;
    Collect(player);
  } else if (props->hardwareDecoding) {
    _prerollVideoProps software = *props;
    software.hardwareDecoding = false;
    return AllocVideoPlayer(&software, hasAudio);
  }
  return nullptr;
}


zeTexObj* zeBHRender::AllocAudioPlayer(_prerollAudioProps const* props) {
  if (!props) {
    zeMessage(kMessageTypeError, "ZE_ASSERT virtual zeTexObj *zeBHRender::AllocAudioPlayer(const zePrerollAudioProps *): "
                                 "Can't allocate a player without valid preroll props");
    return nullptr;
  }
  if (!Created()) return nullptr;
  zeAudioOut* audio = props->inspector ? inspectorAudioOut_.get() : mainAudioOut_.get();
  auto* player = new zeAudioPlayer(Device(), audio);
  player->SetPlaybackBehavior(&props->playbackBehavior);
  player->SetPlayRate(props->playRate);
  if (props->inspector) {
    player->SetAudioPlayerMode(2);
  } else {
    player->SetAudioPlayerMode(props->audioMode);
    player->SetInOut(props->inPoint, props->outPoint);
  }
  if (player->Open(props->path) != 0) {
    delete player;
    return nullptr;
  }
  player->SetAudioFade(props->fadeInDuration, props->fadeOutDuration);
  if (props->startPosition > 0.0) player->SeekToTime(props->startPosition);
  // The first decoded samples, so the player sounds as soon as it is triggered; a file that never
  // gives any is handed back after the wait all the same.
  for (int waited = 0; waited < 5000 && !player->HasDecodedAudio(); waited += 2)
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  return player;
}
