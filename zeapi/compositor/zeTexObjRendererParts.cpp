// The operations callers know by the compositor's name, handed to the part that owns their state.
#include "zeapi/base/zeMessage.h"
#include "zeapi/compositor/zeTexObjRenderer.h"
#include "zeapi/gfx/device/zeGfxDevice.h"
#include "zeapi/texobj/zeTexObj.h"

// The stage.
int zeTexObjRenderer::AddToLayerActual(int layer, int slot, zeTexObj* object) {
  return m_Stage.AddToLayerActual(layer, slot, object);
}
void zeTexObjRenderer::AddCommand(const ControlCommand::Entry& command) {
  {
    std::lock_guard state(m_StateLock);
    if (!m_Ready) return;
  }
  ControlCommand queued;
  queued.entry = command;
  if (queued.entry->time == 0.0) queued.entry->time = m_RenderTime;
  queued.dueTime = queued.entry->time;
  m_Stage.QueueCommand(std::move(queued));
  m_BackgroundWakeEvent.Signal();
}
void zeTexObjRenderer::SetPlayerCommand(PlayerCommand run) { m_Stage.SetPlayerCommand(std::move(run)); }
void zeTexObjRenderer::ProcessCommands() { m_Stage.ProcessCommands(m_RenderTime); }
int zeTexObjRenderer::ExecuteCommand(const ControlCommand::Entry& command) {
  return m_Stage.ExecuteCommand(command);
}
void zeTexObjRenderer::ExecuteCommand(zeTexObj* object, const ControlCommand::Entry& command) {
  m_Stage.ExecuteCommand(object, command);
}
bool zeTexObjRenderer::RemovePendingObject(zeTexObj* object) { return m_Stage.RemovePendingObject(object); }
bool zeTexObjRenderer::ReadyToAdd(const _triggerProps& props, double time) const {
  return m_Stage.ReadyToAdd(props, time);
}
void zeTexObjRenderer::AddClearObjects(const std::vector<ze::LayerClearInfo>& requests) {
  m_Stage.AddClearObjects(requests);
}
size_t zeTexObjRenderer::ClearRequestCount() { return m_Stage.ClearRequestCount(); }
int zeTexObjRenderer::AddMediaEvent(int layer, int, const zeBaseEvent& event) {
  return m_Stage.AddMediaEvent(layer, event);
}
int zeTexObjRenderer::RemoveAllMediaEvents(int layer, int slot) {
  return m_Stage.RemoveAllMediaEvents(layer, slot);
}
int zeTexObjRenderer::RemoveAllMediaEventsWithObject(const void* object) {
  return m_Stage.RemoveAllMediaEventsWithObject(object);
}
int zeTexObjRenderer::RemoveMediaEvent(int layer, int slot, zeBaseEvent::EventType type, void* observer) {
  return m_Stage.RemoveMediaEvent(layer, slot, type, observer);
}
void zeTexObjRenderer::VisitLayerObjects(int layer, int slot, const std::function<void(zeTexObj*)>& visit) {
  m_Stage.VisitLayerObjects(layer, slot, visit);
}
void zeTexObjRenderer::AddSpecialObject(zeTexObj* object, zeSpecialObjectType type, int width, int height,
                                        int) {
  m_Stage.AddSpecialObject(object, type, width, height);
}
void zeTexObjRenderer::RemoveSpecialObject(zeSpecialObjectType type, bool release) {
  m_Stage.RemoveSpecialObject(type, release);
}
zeTexObj* zeTexObjRenderer::GetSpecialObject(zeSpecialObjectType type) {
  return m_Stage.GetSpecialObject(type);
}
void zeTexObjRenderer::GetSnapshot(int layer, void* pixels, int width, int height, const zeINSETSf* insets) {
  m_Stage.GetSnapshot(layer, pixels, width, height, insets);
}
std::optional<zeShownObject> zeTexObjRenderer::DescribeSpecial(zeSpecialObjectType type) {
  return m_Stage.DescribeSpecial(type);
}
bool zeTexObjRenderer::SnapshotSpecial(zeSpecialObjectType type, int width, int height, zeFlipMode flip,
                                       int rotation, const zeINSETSf* insets, void* pixels) {
  return m_Stage.SnapshotSpecial(type, width, height, flip, rotation, insets, pixels);
}
void zeTexObjRenderer::SetWorkspaceFX(const std::vector<zeEffect>& records, float duration) {
  m_Stage.SetWorkspaceFX(records, duration);
}
void zeTexObjRenderer::SetLayerFX(int layer, const std::vector<zeEffect>& records, float duration) {
  m_Stage.SetLayerFX(layer, records, duration);
}
void zeTexObjRenderer::SetInspectorFX(const std::vector<zeEffect>& records) {
  m_Stage.SetInspectorFX(records);
}
void zeTexObjRenderer::UpdateWorkspaceFX(const zeEffect& record) { m_Stage.UpdateWorkspaceFX(record); }
void zeTexObjRenderer::UpdateLayerFX(int layer, const zeEffect& record) {
  m_Stage.UpdateLayerFX(layer, record);
}
void zeTexObjRenderer::UpdateInspectorFX(const zeEffect& record) { m_Stage.UpdateInspectorFX(record); }
void zeTexObjRenderer::AddAudioObject(zeInputRenderer* renderer) { m_Stage.AudioInputs().Add(renderer); }
void zeTexObjRenderer::RemoveAudioObject(zeInputRenderer* renderer) {
  m_Stage.AudioInputs().Remove(renderer);
}
void zeTexObjRenderer::UpdateAudioObject(void* renderer, const _audioChannelInfo* channels, int count,
                                         double level, int mode, bool foregroundVideoActive) {
  m_Stage.AudioInputs().UpdateObject(static_cast<zeInputRenderer*>(renderer), channels, count, level, mode,
                                     foregroundVideoActive, m_RenderTime);
}
void zeTexObjRenderer::DeviceWillBeDestroyed(zeBaseInput* input) { m_Stage.DeviceWillBeDestroyed(input); }
void zeTexObjRenderer::EnableAudioInputAutoOff(zeInputRenderer* renderer, void* sourceObject) {
  zeTexObj* object = device ? device->GetTrackedObject(static_cast<zeTexObj*>(sourceObject)) : nullptr;
  if (!object) {
    zeMessage(kMessageTypeWarning, "Tried to enable audio input auto off with an invalid source object");
    return;
  }
  m_Stage.AudioInputs().EnableAutoOff(renderer, object);
}

// The mixer.
void zeTexObjRenderer::SetLayerTargets(int layer, const std::vector<_targetProps>& targets, double duration) {
  m_Mixer.SetLayerTargets(layer, targets, duration);
}
void zeTexObjRenderer::SetLayerOpacity(int layer, float opacity) { m_Stage.SetLayerOpacity(layer, opacity); }
void zeTexObjRenderer::SetLayerBlendMode(int layer, int mode) { m_Stage.SetLayerBlendMode(layer, mode); }
void zeTexObjRenderer::RenderBlendGroups(int slot, int kind, int targetWidth, int targetHeight) {
  m_Mixer.RenderBlendGroups(slot, kind, targetWidth, targetHeight);
}
void zeTexObjRenderer::RenderBlendGroup(int slot, _targetBlendGroup* group, int kind, int targetWidth,
                                        int targetHeight) {
  m_Mixer.RenderBlendGroup(slot, group, kind, targetWidth, targetHeight);
}
void zeTexObjRenderer::LoadBlendShader(_targetBlendGroup* group, int slot, int kind) {
  m_Mixer.LoadBlendShader(group, slot, kind);
}
int zeTexObjRenderer::CheckBlendShaderCache(_targetBlendGroup* group, int kind) {
  return m_Mixer.CheckBlendShaderCache(group, kind);
}
void zeTexObjRenderer::BuildBlendGroupFan(_targetBlendGroup* group, targetFan* fan,
                                          const std::pair<int, int>* sizes, int targetWidth, int targetHeight,
                                          bool* exact) {
  m_Mixer.BuildBlendGroupFan(group, fan, sizes, targetWidth, targetHeight, exact);
}
bool zeTexObjRenderer::StartDump() { return m_Mixer.StartDump(); }
void zeTexObjRenderer::DumpFan(const targetFan* fan, const zeCOLOR* colour) { m_Mixer.DumpFan(fan, colour); }
void zeTexObjRenderer::DumpFans(const targetFanList* list, const zeCOLOR* colour) {
  m_Mixer.DumpFans(list, colour);
}
int zeTexObjRenderer::DumpFans(const char* fileName, const char*, const targetFanList* list) {
  return m_Mixer.DumpFans(fileName, list);
}
int zeTexObjRenderer::CloseDump(const char* fileName, const char*) { return m_Mixer.CloseDump(fileName); }
void zeTexObjRenderer::IdentifyTargets(const std::vector<MarkTarget>& targets) {
  m_Mixer.IdentifyTargets(targets);
}
void zeTexObjRenderer::SetMasks(const std::vector<MarkTarget>& targets) { m_Mixer.SetMasks(targets); }
void zeTexObjRenderer::BuildTargetsForID() { m_Mixer.BuildTargetsForID(); }
void zeTexObjRenderer::BuildTargetsForMasks() { m_Mixer.BuildTargetsForMasks(); }
void zeTexObjRenderer::ReleaseTargetIDs() { m_Mixer.ReleaseTargetIDs(); }
void zeTexObjRenderer::ReleaseMasks() { m_Mixer.ReleaseMasks(); }
void zeTexObjRenderer::SetBackgroundBlurAmount(float amount, double duration, double start) {
  if (device) device->SetBlurAmount(amount, start, duration);
}
