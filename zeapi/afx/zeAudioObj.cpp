#include "zeapi/afx/zeAudioObj.h"

double zeAudioObj::CalculateAudioLevel(double) { return audioLevelMultiplier[0] * audioLevelMultiplier[1]; }

int zeAudioObj::GetAudioChannelCount() { return audioChannelCount; }

void zeAudioObj::RenderSetup(double time) { lastAudioTime = time; }

void zeAudioObj::ProcessAudioData(const float* samples, int count, int channels) {
  if (!samples || count <= 0 || channels <= 0) return;
  audioBlocksReceived.fetch_add(1);
  audioSamplesReceived.fetch_add(count);
  if (audioChannelCount == 0) audioChannelCount = channels;
}
