// Operations whose engine parts have not landed: each answers its failure value and logs one line.
#include "zeapi/facade/zeBHRender.h"

// clang-format off
void zeBHRender::TriggerResourceImage(char const*, int, int, float) {
  Unbuilt(__PRETTY_FUNCTION__);
}

std::vector<zeRenderClockProps> zeBHRender::GetRenderClockSources() {
  Unbuilt(__PRETTY_FUNCTION__);
  return {};
}

void zeBHRender::SetRenderClock(zeRenderClockProps const&) {
  Unbuilt(__PRETTY_FUNCTION__);
}

void zeBHRender::ConfigurationChange(zeDeviceType, void*, zeDeviceChangeFlags) {
  Unbuilt(__PRETTY_FUNCTION__);
}

void zeBHRender::TriggerCIObject(zeTexObj*, _triggerProps const*) {
  Unbuilt(__PRETTY_FUNCTION__);
}

void zeBHRender::RemoveOutput(zeBaseOutput*) {
  Unbuilt(__PRETTY_FUNCTION__);
}

void zeBHRender::ShowIdentificationOverlay(zeBaseOutput*) {
  Unbuilt(__PRETTY_FUNCTION__);
}

void zeBHRender::HideIdentificationOverlay(zeBaseOutput*) {
  Unbuilt(__PRETTY_FUNCTION__);
}

zeBaseOutput* zeBHRender::GetOutput(std::string_view) {
  Unbuilt(__PRETTY_FUNCTION__);
  return nullptr;
}

zeBaseOutput* zeBHRender::GetNDIOutput(char const*) {
  Unbuilt(__PRETTY_FUNCTION__);
  return nullptr;
}

std::vector<std::string> zeBHRender::GetAllNDIDeviceNames() {
  Unbuilt(__PRETTY_FUNCTION__);
  return {};
}

void* zeBHRender::AllocAudioObj(char const*, bool) {
  Unbuilt(__PRETTY_FUNCTION__);
  return nullptr;
}

void zeBHRender::AddAudioObj(void*) {
  Unbuilt(__PRETTY_FUNCTION__);
}

void zeBHRender::SetForegroundVideoActive(bool) {
  Unbuilt(__PRETTY_FUNCTION__);
}

void zeBHRender::SetMasterAudioLevel(zeTexObj*, double) {
  Unbuilt(__PRETTY_FUNCTION__);
}

void zeBHRender::SetVideoTransitionAudioMultiplier(zeTexObj*, double) {
  Unbuilt(__PRETTY_FUNCTION__);
}

void zeBHRender::SetAudioInputModeTransitionDuration(double) {
  Unbuilt(__PRETTY_FUNCTION__);
}

void zeBHRender::UpdateAudioObj(void*, _audioChannelInfo const*, int, double, zeAudioInBehaviorMode) {
  Unbuilt(__PRETTY_FUNCTION__);
}

void zeBHRender::RemoveAudioObject(void*) {
  Unbuilt(__PRETTY_FUNCTION__);
}

void zeBHRender::EnableAudioInputAutoOff(void*, void*) {
  Unbuilt(__PRETTY_FUNCTION__);
}

void zeBHRender::DisableAudioInputAutoOff(void*) {
  Unbuilt(__PRETTY_FUNCTION__);
}

void zeBHRender::EnableAudioInputAutoOn(void*, int const*, int) {
  Unbuilt(__PRETTY_FUNCTION__);
}

void zeBHRender::DisableAudioInputAutoOn(void*) {
  Unbuilt(__PRETTY_FUNCTION__);
}

zeBHFX* zeBHRender::MakeTX(zeTransition const&) {
  Unbuilt(__PRETTY_FUNCTION__);
  return nullptr;
}

void zeBHRender::SetOutputs(int, std::function<void()> const&) {
  Unbuilt(__PRETTY_FUNCTION__);
}

void zeBHRender::SetOutput(int, int, zeBaseOutput*, int, zeIOMode const*, int, int, int, int, ScreenAlphaKeyMode, std::weak_ptr<IDisplayDeviceProps const>) {
  Unbuilt(__PRETTY_FUNCTION__);
}

void* zeBHRender::ImagesForTransition(zeTransitionFrameRequestInfo const&) {
  Unbuilt(__PRETTY_FUNCTION__);
  return nullptr;
}

void zeBHRender::FreeImageBuffer(void*) {
  Unbuilt(__PRETTY_FUNCTION__);
}

std::vector<zeEffect> zeBHRender::GetAvailableEffects() {
  Unbuilt(__PRETTY_FUNCTION__);
  return {};
}

std::vector<zeTransition> zeBHRender::GetAvailableTransitions() {
  Unbuilt(__PRETTY_FUNCTION__);
  return {};
}

std::vector<zeEffect> zeBHRender::GetBackgroundEffects() {
  Unbuilt(__PRETTY_FUNCTION__);
  return {};
}

zeBaseOutput* zeBHRender::GetVideoOutput(int) {
  Unbuilt(__PRETTY_FUNCTION__);
  return nullptr;
}

int zeBHRender::RefreshAudioInputs() {
  Unbuilt(__PRETTY_FUNCTION__);
  return -1;
}

zeBaseInput* zeBHRender::GetAudioInput(int) {
  Unbuilt(__PRETTY_FUNCTION__);
  return nullptr;
}

int zeBHRender::RefreshVideoOutputs() {
  Unbuilt(__PRETTY_FUNCTION__);
  return -1;
}

int zeBHRender::TriggerObject(zeTexObj*, int, int, _triggerProps const*, std::optional<zeTransition> const&, std::vector<zeEffect> const&) {
  Unbuilt(__PRETTY_FUNCTION__);
  return -1;
}

bool zeBHRender::IsActive(zeTexObj*, bool) {
  Unbuilt(__PRETTY_FUNCTION__);
  return false;
}

bool zeBHRender::RemovePendingObject(zeTexObj*) {
  Unbuilt(__PRETTY_FUNCTION__);
  return false;
}

void zeBHRender::AddTransportStatusObserverForLayer(int, int, void const*, void const*, zeTransportStatusCallback) {
  Unbuilt(__PRETTY_FUNCTION__);
}

void zeBHRender::RemoveTransportStatusObserverForLayer(int, int, void const*, void const*) {
  Unbuilt(__PRETTY_FUNCTION__);
}

void zeBHRender::AddMediaDidEndObserverForLayer(int, int, void const*, void const*, zeMediaDidEndCallback) {
  Unbuilt(__PRETTY_FUNCTION__);
}

void zeBHRender::RemoveAllObserversForLayer(int, int) {
  Unbuilt(__PRETTY_FUNCTION__);
}

void zeBHRender::RemoveAllObserversForObject(void const*) {
  Unbuilt(__PRETTY_FUNCTION__);
}

void zeBHRender::AddConfigurationChangeObserver(void const*, zeConfigurationChangeCallback) {
  Unbuilt(__PRETTY_FUNCTION__);
}

void zeBHRender::RemoveConfigurationChangeObserver(void const*) {
  Unbuilt(__PRETTY_FUNCTION__);
}

void zeBHRender::AddRenderClockSourceChangeObserver(void const*, zeRenderClockSourceChangeCallback) {
  Unbuilt(__PRETTY_FUNCTION__);
}

void zeBHRender::RemoveRenderClockSourceChangeObserver(void const*) {
  Unbuilt(__PRETTY_FUNCTION__);
}

void zeBHRender::RenderClockSourceChange() const {
  Unbuilt(__PRETTY_FUNCTION__);
}

void zeBHRender::SetOutputCloseButtonClickedObserver(void const*, zeOutputCloseButtonCallback) {
  Unbuilt(__PRETTY_FUNCTION__);
}

void zeBHRender::ClearOutputCloseButtonClickedObserver() {
  Unbuilt(__PRETTY_FUNCTION__);
}

void zeBHRender::SetVideoInputStatusChangeObserver(void const*, zeVideoInputStatusCallback) {
  Unbuilt(__PRETTY_FUNCTION__);
}

void zeBHRender::ClearVideoInputModeChangeObserver() {
  Unbuilt(__PRETTY_FUNCTION__);
}

void zeBHRender::SetAudioInStatusObserver(void const*, zeAudioInStatusCallback) {
  Unbuilt(__PRETTY_FUNCTION__);
}

void zeBHRender::ClearAudioInStatusObserver() {
  Unbuilt(__PRETTY_FUNCTION__);
}

int zeBHRender::MediaFileSnapshot(double, void*, int, int, zeINSETSf const*, zeFlipMode, int, zeAlphaType) {
  Unbuilt(__PRETTY_FUNCTION__);
  return -1;
}

int zeBHRender::MediaFileSnapshotPNG(double, int, int, zeINSETSf const*, zeFlipMode, int, zeAlphaType, std::function<void (std::string const&)> const&) {
  Unbuilt(__PRETTY_FUNCTION__);
  return -1;
}

void zeBHRender::SetObjectOffset(zeTexObj*, float, float) {
  Unbuilt(__PRETTY_FUNCTION__);
}

void zeBHRender::SetObjectOpacity(zeTexObj*, float) {
  Unbuilt(__PRETTY_FUNCTION__);
}

void zeBHRender::LockBuffer(zeTexObj*, int, int, int, int, bool, bool, std::function<void (int, int, void*)> const&) {
  Unbuilt(__PRETTY_FUNCTION__);
}

void zeBHRender::LockMSBuffer(zeTexObj*, int, std::function<void (int, int, void*)> const&) {
  Unbuilt(__PRETTY_FUNCTION__);
}

void zeBHRender::ShowStats(int) {
  Unbuilt(__PRETTY_FUNCTION__);
}

void zeBHRender::ClearVideoInputPreview() {
  Unbuilt(__PRETTY_FUNCTION__);
}

void* zeBHRender::TriggerLiveVideoInputPreview(zeTexObj*, _prerollLiveVideoProps const*, _triggerProps const*) {
  Unbuilt(__PRETTY_FUNCTION__);
  return nullptr;
}

zeTexObj* zeBHRender::AllocImagePlayer(_prerollImageProps const*) {
  Unbuilt(__PRETTY_FUNCTION__);
  return nullptr;
}

zeTexObj* zeBHRender::AllocVideoPlayer(_prerollVideoProps const*, bool*) {
  Unbuilt(__PRETTY_FUNCTION__);
  return nullptr;
}

zeTexObj* zeBHRender::AllocAudioPlayer(_prerollAudioProps const*) {
  Unbuilt(__PRETTY_FUNCTION__);
  return nullptr;
}

zeTexObj* zeBHRender::AllocLiveVideoPlayer(_prerollLiveVideoProps const*) {
  Unbuilt(__PRETTY_FUNCTION__);
  return nullptr;
}

void zeBHRender::ReleaseObject(void*) {
  Unbuilt(__PRETTY_FUNCTION__);
}

int zeBHRender::MediaFileOpen(std::string const&, zeMediaData*, std::vector<zeEffect> const&, int) {
  Unbuilt(__PRETTY_FUNCTION__);
  return -1;
}

void zeBHRender::MediaFileClose(bool) {
  Unbuilt(__PRETTY_FUNCTION__);
}

void zeBHRender::EnableOutputIdentification() {
  Unbuilt(__PRETTY_FUNCTION__);
}

void zeBHRender::DisableOutputIdentification() {
  Unbuilt(__PRETTY_FUNCTION__);
}

void zeBHRender::EnableScreenIdentification() {
  Unbuilt(__PRETTY_FUNCTION__);
}

void zeBHRender::DisableScreenIdentification() {
  Unbuilt(__PRETTY_FUNCTION__);
}

double zeBHRender::GetCurrentRenderTime() {
  Unbuilt(__PRETTY_FUNCTION__);
  return 0;
}

int zeBHRender::CreateTimecodeCapture(char const*, int, float, double) {
  Unbuilt(__PRETTY_FUNCTION__);
  return -1;
}

void zeBHRender::DestroyTimecodeCapture() {
  Unbuilt(__PRETTY_FUNCTION__);
}

int zeBHRender::GetTimecodeTime(double*, int*) {
  Unbuilt(__PRETTY_FUNCTION__);
  return -1;
}

int zeBHRender::GetTimecodeFPS(double*) {
  Unbuilt(__PRETTY_FUNCTION__);
  return -1;
}

int zeBHRender::EnableTimecodeMonitor(bool) {
  Unbuilt(__PRETTY_FUNCTION__);
  return -1;
}

int zeBHRender::SetTimecodeMonitorLevel(float) {
  Unbuilt(__PRETTY_FUNCTION__);
  return -1;
}

void zeBHRender::SetScreenBackgroundColor(char const*, zeCOLOR, double, double) {
  Unbuilt(__PRETTY_FUNCTION__);
}

zeTexObj* zeBHRender::CreateSlide(int, int, zeScaleMode) {
  Unbuilt(__PRETTY_FUNCTION__);
  return nullptr;
}

zeTexObj* zeBHRender::CreateSecondarySlide(zeTexObj*) {
  Unbuilt(__PRETTY_FUNCTION__);
  return nullptr;
}

zeTexObj* zeBHRender::CreateSlideElement(zeTexObj const*, zeSlideElement const*) {
  Unbuilt(__PRETTY_FUNCTION__);
  return nullptr;
}

zeTexObj* zeBHRender::CreateSlideVideoElement(zeTexObj*, zeSlideVideoElement const*, std::vector<zeEffect> const&) {
  Unbuilt(__PRETTY_FUNCTION__);
  return nullptr;
}

zeTexObj* zeBHRender::CreateSlideLiveVideoElement(zeTexObj*, zeSlideLiveVideoElement const*, std::vector<zeEffect> const&, bool) {
  Unbuilt(__PRETTY_FUNCTION__);
  return nullptr;
}

zeTexObj* zeBHRender::CreateSlideTargetPreviewElement(zeTexObj*, zeSlideElement const*, zeTarget const*) {
  Unbuilt(__PRETTY_FUNCTION__);
  return nullptr;
}

void zeBHRender::CreateBackgroundEffectView(zeTarget const*) {
  Unbuilt(__PRETTY_FUNCTION__);
}

void zeBHRender::RemoveBackgroundEffectViews() {
  Unbuilt(__PRETTY_FUNCTION__);
}

zeTexObj* zeBHRender::CreateMultiSegmentScrollingElement(zeTexObj const*, zeSlideElement const*, zeTickerProperties&) {
  Unbuilt(__PRETTY_FUNCTION__);
  return nullptr;
}

bool zeBHRender::UpdateMultiSegmentScrollingElement(zeTexObj const*, zeSlideElement const*, zeTexObj const*, zeTickerProperties&) {
  Unbuilt(__PRETTY_FUNCTION__);
  return false;
}

void zeBHRender::UpdateCompleteSlideTickerElement(zeTexObj const*) {
  Unbuilt(__PRETTY_FUNCTION__);
}

int zeBHRender::CreateTargetStream(zeTarget const*, zeOutputStreamProps const*, void*, zeStreamStatusCallback) {
  Unbuilt(__PRETTY_FUNCTION__);
  return -1;
}

bool zeBHRender::ValidateEncoder(zeOutputStreamProps const&) const {
  Unbuilt(__PRETTY_FUNCTION__);
  return false;
}

std::vector<zeEncoderType> zeBHRender::GetAvailableCodecs() {
  Unbuilt(__PRETTY_FUNCTION__);
  return {};
}

void zeBHRender::StartStream(int) {
  Unbuilt(__PRETTY_FUNCTION__);
}

void zeBHRender::StopStream(int) {
  Unbuilt(__PRETTY_FUNCTION__);
}

void zeBHRender::StopLocalStreams(int) {
  Unbuilt(__PRETTY_FUNCTION__);
}

void zeBHRender::ReleaseStream(int) {
  Unbuilt(__PRETTY_FUNCTION__);
}

int zeBHRender::TriggerSlideElement(zeTexObj*, zeTexObj*, int, double) {
  Unbuilt(__PRETTY_FUNCTION__);
  return -1;
}

int zeBHRender::TriggerSlide(zeTexObj*, int, int, zeCOLOR, std::optional<zeTransition> const&, double) {
  Unbuilt(__PRETTY_FUNCTION__);
  return -1;
}

void* zeBHRender::CreateRenderView(zeRenderPreviewOptions const&) {
  Unbuilt(__PRETTY_FUNCTION__);
  return nullptr;
}

int zeBHRender::DestroyRenderView(void*) {
  Unbuilt(__PRETTY_FUNCTION__);
  return -1;
}

zeBaseOutput* zeBHRender::CreateNDI(char const*, zeIOMode const&, char const*) {
  Unbuilt(__PRETTY_FUNCTION__);
  return nullptr;
}

zeBaseOutput* zeBHRender::CreateSyphon(char const*, int, int, char const*) {
  Unbuilt(__PRETTY_FUNCTION__);
  return nullptr;
}

void zeBHRender::UpdateWindowedOutput(std::string const&, zeTarget const&) {
  Unbuilt(__PRETTY_FUNCTION__);
}

void zeBHRender::SetSidebarPreviewTarget(zeTarget const&) {
  Unbuilt(__PRETTY_FUNCTION__);
}

void zeBHRender::AddOutput(zeBaseOutput*) {
  Unbuilt(__PRETTY_FUNCTION__);
}

void zeBHRender::StartOutputs() {
  Unbuilt(__PRETTY_FUNCTION__);
}

void zeBHRender::StopOutputs(bool) {
  Unbuilt(__PRETTY_FUNCTION__);
}

int zeBHRender::GetAvailableNDIOutputModes(int, zeIOMode*) {
  Unbuilt(__PRETTY_FUNCTION__);
  return -1;
}

void zeBHRender::UpdateNDIFinderSettings(bool, char const*, char const*) {
  Unbuilt(__PRETTY_FUNCTION__);
}

void zeBHRender::SetVideoInput(VideoInput const&) {
  Unbuilt(__PRETTY_FUNCTION__);
}

void zeBHRender::UpdateVideoInput(VideoInput const&) {
  Unbuilt(__PRETTY_FUNCTION__);
}

void zeBHRender::SwitchVideoInput(int, int) {
  Unbuilt(__PRETTY_FUNCTION__);
}

IBHRender::VideoInputInfo zeBHRender::GetVideoInputInfo(int) {
  Unbuilt(__PRETTY_FUNCTION__);
  return {};
}

void zeBHRender::RemoveVideoInput(int) {
  Unbuilt(__PRETTY_FUNCTION__);
}

void zeBHRender::StartUpdateInputs() {
  Unbuilt(__PRETTY_FUNCTION__);
}

void zeBHRender::SetTextureCacheSize(int) {
  Unbuilt(__PRETTY_FUNCTION__);
}

void zeBHRender::EnableSDIGroupSync(bool) {
  Unbuilt(__PRETTY_FUNCTION__);
}

void zeBHRender::EnableTheOutput(zeBaseOutput*, int) {
  Unbuilt(__PRETTY_FUNCTION__);
}

void zeBHRender::StartNetworkClockSync(uint16_t, std::function<void (uint64_t)>) {
  Unbuilt(__PRETTY_FUNCTION__);
}

void zeBHRender::StopNetworkClockSync() {
  Unbuilt(__PRETTY_FUNCTION__);
}

void zeBHRender::SetClockSyncMachineList(std::vector<ClockSync::SyncMachine> const&) {
  Unbuilt(__PRETTY_FUNCTION__);
}

int64_t zeBHRender::GetClockSyncRemoteOffset() const {
  Unbuilt(__PRETTY_FUNCTION__);
  return 0;
}

zeTexObj* zeBHRender::CreateExternallyRenderedObject(IExternalRenderer*, int, int) {
  Unbuilt(__PRETTY_FUNCTION__);
  return nullptr;
}

void zeBHRender::SetOutputDelay(char const*, int) const {
  Unbuilt(__PRETTY_FUNCTION__);
}

void zeBHRender::RenderPreview(zePreviewLocation, void*, int, int) const {
  Unbuilt(__PRETTY_FUNCTION__);
}

void zeBHRender::SetExternalRenderer(zeTexObj*, IExternalRenderer*, int) {
  Unbuilt(__PRETTY_FUNCTION__);
}

void zeBHRender::PublishUpdate(zeTexObj*) const {
  Unbuilt(__PRETTY_FUNCTION__);
}

double zeBHRender::GetDuration(zeTexObj*) const {
  Unbuilt(__PRETTY_FUNCTION__);
  return 0;
}

void zeBHRender::SetIsConsideredForegroundForAudioInput(zeTexObj*, bool) {
  Unbuilt(__PRETTY_FUNCTION__);
}

void zeBHRender::SetBeamwayInputs(std::vector<BeamwayInput> const&) {
  Unbuilt(__PRETTY_FUNCTION__);
}

void zeBHRender::SendAirplayData(char const*, uint64_t) {
  Unbuilt(__PRETTY_FUNCTION__);
}

bool zeBHRender::HasAlpha(zeTexObj*) const {
  Unbuilt(__PRETTY_FUNCTION__);
  return false;
}

