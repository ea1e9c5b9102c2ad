// Operations whose engine parts have not landed: each answers its failure value and logs one line.
#include "zeapi/facade/zeBHRender.h"

// clang-format off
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

void zeBHRender::SetIsConsideredForegroundForAudioInput(zeTexObj*, bool) {
  Unbuilt(__PRETTY_FUNCTION__);
}

void zeBHRender::SetBeamwayInputs(std::vector<BeamwayInput> const&) {
  Unbuilt(__PRETTY_FUNCTION__);
}

void zeBHRender::SendAirplayData(char const*, uint64_t) {
  Unbuilt(__PRETTY_FUNCTION__);
}

