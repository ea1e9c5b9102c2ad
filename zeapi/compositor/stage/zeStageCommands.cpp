// The command table: transport, audio, effect and layer changes queued by the facade, due at a
// render time and run on the background thread on the objects they name.
#include <algorithm>
#include <set>

#include "zeapi/afx/zeAudioOut.h"
#include "zeapi/base/zeMessage.h"
#include "zeapi/compositor/stage/zeStage.h"
#include "zeapi/texobj/zeTexObj.h"

namespace {

using Entry = zeStage::ControlCommand::Entry;

// The payload each code carries (-1: none is examined).
constexpr int kPayloadOf[31] = {-1, -1, -1, -1, -1, 1,  1, 1, 3, 1,  1, 8, -1, -1, 2, 0,
                                1,  0,  7,  3,  11, 15, 9, 1, 1, 13, 2, 6, 10, 14, 5};
constexpr const char* kNameOf[31] = {"",
                                     "",
                                     "",
                                     "",
                                     "",
                                     "Skip",
                                     "GoToBeginning",
                                     "GoToEnd",
                                     "StepByCount",
                                     "SeekTime",
                                     "SeekPercent",
                                     "SetEndPoints",
                                     "",
                                     "",
                                     "SetPlayRate",
                                     "Mute",
                                     "SetVolume",
                                     "Hide",
                                     "SetAudioInfo",
                                     "SetNativeRotation",
                                     "SetAlphaType",
                                     "SetFlipMode",
                                     "SetScaleMode",
                                     "BeginScrub",
                                     "EndScrub",
                                     "SetBlendMode",
                                     "SetOpacity",
                                     "SetBlendMode",
                                     "SetEffects",
                                     "UpdateEffect",
                                     "SetAudioRamp"};
// Codes that act on a media or audio player only.
constexpr bool NeedsPlayer(int code) {
  switch (code) {
    case 0:
    case 1:
    case 2:
    case 5:
    case 6:
    case 7:
    case 8:
    case 9:
    case 10:
    case 11:
    case 14:
    case 18:
    case 23:
    case 24:
    case 30:
      return true;
    default:
      return false;
  }
}
constexpr bool NeedsValidLayer(int code) { return code == 22 || (code >= 25 && code <= 27); }

void InvalidData(int code) {
  zeMessage(kMessageTypeError,
            std::string("ZE_ASSERT void zeTexObjRenderer::ExecuteCommand(zeTexObj *, const "
                        "ControlCommand::Entry &): Invalid data provided for ") +
                kNameOf[code] + " Command");
}

bool IsPlayer(const zeTexObj* object) {
  return object && (object->objectKind == 1 || object->objectKind == 3);
}

}  // namespace

void zeStage::QueueCommand(ControlCommand command) {
  std::lock_guard lock(m_CommandLock);
  m_Commands.push_back(std::move(command));
}

size_t zeStage::QueuedCommandCount() {
  std::lock_guard lock(m_CommandLock);
  return m_Commands.size();
}

void zeStage::ProcessCommands(double renderTime) {
  std::vector<ControlCommand> due;
  {
    std::lock_guard lock(m_CommandLock);
    const double limit = renderTime + kDueAhead;
    auto keep = std::stable_partition(m_Commands.begin(), m_Commands.end(),
                                      [&](const ControlCommand& c) { return c.dueTime > limit; });
    due.assign(std::make_move_iterator(keep), std::make_move_iterator(m_Commands.end()));
    m_Commands.erase(keep, m_Commands.end());
  }
  for (ControlCommand& command : due) {
    if (command.run) command.run();
    if (command.entry) ExecuteCommand(*command.entry);
  }
}

void zeStage::SetPlayerCommand(PlayerCommand run) {
  std::lock_guard lock(m_PlayerCommandLock);
  m_PlayerCommand = std::move(run);
}

int zeStage::ExecuteCommand(const ControlCommand::Entry& command) {
  const int count = m_CallerLayers;
  if (command.layer >= count) return -1;
  if (command.layer == -1 && (command.code == 15 || command.code == 17)) {
    const bool* value = std::get_if<0>(&command.payload);
    zeAudioOut* audio = m_Services.audioOut ? m_Services.audioOut() : nullptr;
    if (value && command.code == 15 && audio) audio->MuteAll(*value ? 1 : 0);
    if (value && command.code == 17) m_AllHidden = *value;
    return 0;
  }
  // Each object is held against the collector while its command runs.
  std::set<zeTexObj*> targets;
  std::unique_lock lock(m_ObjectsLock);
  {
    auto gather = [&](int layer) {
      auto& slots = m_LayerObjects[layer];
      if (command.slot < 0) {
        for (auto& [slot, object] : slots)
          if (object) targets.insert(object);
        return;
      }
      const auto found = slots.find(command.slot);
      targets.insert(found == slots.end() ? nullptr : found->second);
    };
    if (command.layer < -1) {
      std::lock_guard holder(m_Inspector.lock);
      targets.insert(m_Inspector.object);
    } else if (command.layer == -1) {
      for (int layer = 0; layer < count; ++layer) gather(layer);
    } else {
      gather(command.layer);
    }
    for (zeTexObj* object : targets)
      if (object) object->objectLock.Lock();
  }
  // Effect lists take the objects lock again inside, and it is always taken before object locks (here
  // and in the visits): it stays held for them. Other commands let it go, so a player's seek never
  // holds up a host thread asking the stage.
  if (command.code != 28 && command.code != 29) lock.unlock();
  for (zeTexObj* object : targets) {
    ExecuteCommand(object, command);
    if (object) object->objectLock.Unlock();
  }
  return 0;
}

void zeStage::ExecuteCommand(zeTexObj* object, const ControlCommand::Entry& command) {
  const int code = command.code;
  if (code < 0 || code > 30) return;
  if (NeedsPlayer(code) && !IsPlayer(object)) return;
  if (code == 20 && (!object || object->objectKind != 1)) return;
  const bool validLayer = command.layer >= 0 && command.layer < m_CallerLayers;
  if (NeedsValidLayer(code) && !validLayer) return;
  const auto& payload = command.payload;
  if (kPayloadOf[code] >= 0 && static_cast<int>(payload.index()) != kPayloadOf[code]) {
    if (code != 16) InvalidData(code);
    return;
  }
  auto runOnPlayer = [&] {
    std::lock_guard lock(m_PlayerCommandLock);
    if (m_PlayerCommand) m_PlayerCommand(object, command);
  };
  switch (code) {
    case 11: {
      const auto& points = std::get<8>(payload);
      object->SetInOut(points.in, points.out);
      break;
    }
    case 18:
      object->SetChannelInfo(std::get<7>(payload).data(), 64);
      break;
    case 15: {
      const bool muted = std::get<0>(payload);
      const double volume = command.layer >= 0 ? SetLayerMuted(command.layer, muted) : 1.0;
      if (object) object->SetAudioLevel(muted ? 0.0 : volume);
      break;
    }
    case 16: {
      const double volume = std::get<1>(payload);
      if (command.layer >= 0) SetLayerVolume(command.layer, volume);
      if (object) {
        object->SetAudioLevel(volume);
      } else {
        InvalidData(code);
      }
      break;
    }
    case 17:
      if (command.layer >= 0) SetLayerHidden(command.layer, std::get<0>(payload));
      break;
    case 19:
      if (object) object->ChangeNativeRotation(std::get<3>(payload));
      MarkInspectorForDrawing();
      break;
    case 21:
      if (object) object->ChangeFlipMode(std::get<15>(payload).mode);
      MarkInspectorForDrawing();
      break;
    case 22:
      zeMessage(kMessageTypeWarning, "Setting scale mode not supported");
      break;
    case 25:
      SetLayerBlendMode(command.layer, std::get<13>(payload).mode);
      break;
    case 26:
      SetLayerOpacity(command.layer, std::get<2>(payload));
      break;
    case 27:
      SetLayerBlendMode(command.layer, std::get<6>(payload).mode);
      SetLayerOpacity(command.layer, std::get<6>(payload).opacity);
      break;
    case 28: {
      const auto& list = std::get<10>(payload);
      if (validLayer) {
        SetLayerFX(command.layer, list.effects, list.duration);
      } else if (command.layer == -1) {
        SetWorkspaceFX(list.effects, list.duration);
      } else if (command.layer == -2) {
        SetInspectorFX(list.effects);
      }
      break;
    }
    case 29: {
      const zeEffect& effect = std::get<14>(payload);
      if (validLayer) {
        UpdateLayerFX(command.layer, effect);
      } else if (command.layer == -1) {
        UpdateWorkspaceFX(effect);
      } else if (command.layer == -2) {
        UpdateInspectorFX(effect);
      }
      break;
    }
    default:
      if (NeedsPlayer(code) || code == 20) runOnPlayer();
      break;
  }
}
