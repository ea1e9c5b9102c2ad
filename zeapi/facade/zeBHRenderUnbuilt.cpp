// Operations whose engine parts have not landed: each answers its failure value and logs one line.
#include "zeapi/facade/zeBHRender.h"

// clang-format off
zeBaseOutput* zeBHRender::GetNDIOutput(char const*) {
  Unbuilt(__PRETTY_FUNCTION__);
  return nullptr;
}

std::vector<std::string> zeBHRender::GetAllNDIDeviceNames() {
  Unbuilt(__PRETTY_FUNCTION__);
  return {};
}

void zeBHRender::SetMasterAudioLevel(zeTexObj*, double) {
  Unbuilt(__PRETTY_FUNCTION__);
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

zeBaseOutput* zeBHRender::CreateNDI(char const*, zeIOMode const&, char const*) {
  Unbuilt(__PRETTY_FUNCTION__);
  return nullptr;
}

void zeBHRender::UpdateNDIFinderSettings(bool, char const*, char const*) {
  Unbuilt(__PRETTY_FUNCTION__);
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

