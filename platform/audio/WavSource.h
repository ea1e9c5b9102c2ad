#pragma once
// What a virtual capture device or driver input plays: the samples of a WAV file (PCM of 16, 24 or
// 32 bits, or 32-bit float) as doubles in -1..1, read once, handed out in order, then silence.
#include <cstdint>
#include <string>
#include <vector>

namespace tavplatform::audio {

class WavSource {
 public:
  WavSource() = default;
  // An unreadable or unknown file gives a source of silence.
  explicit WavSource(const std::string& path);

  bool Loaded() const { return channels_ > 0; }
  int Channels() const { return channels_; }
  int SampleRate() const { return sampleRate_; }
  int64_t Frames() const { return channels_ ? static_cast<int64_t>(samples_.size()) / channels_ : 0; }
  // The sample of file channel `channel` at the next frame; 0 past the end or the file's channels.
  double Sample(int channel) const;
  void Advance(int frames) { position_ += frames; }
  int64_t Position() const { return position_; }

 private:
  std::vector<double> samples_;
  int channels_ = 0;
  int sampleRate_ = 48000;
  int64_t position_ = 0;
};

// The file a capture device plays when its endpoint names none: "<folder>/<product name>.wav" under
// TAV_AUDIO_SOURCE=wav:<folder>; empty without the setting.
std::string SourcePathFor(const std::string& name);

}  // namespace tavplatform::audio
