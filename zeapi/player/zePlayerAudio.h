#pragma once
// The narrow face of the audio client a player drives: its sources (the players' sample queues),
// the clock that paces the video, rate, start/end times and levels. The engine's mixer client sits
// behind it; tests install a factory whose client has a clock they set.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

class zeAudioOut;
class zeBufferQueue;
class zeSpectrumAnalyzer;
struct _audioChannelInfo;

class zePlayerAudioClient {
 public:
  virtual ~zePlayerAudioClient() = default;
  virtual bool AddSource(int index, zeBufferQueue* queue, int channels) = 0;
  virtual void Start() = 0;
  // Returns once the current pass has ended.
  virtual void Stop() = 0;
  virtual void SetRate(double rate) = 0;
  // Restarts the clock at that media time.
  virtual void SetTime(double seconds) = 0;
  virtual void SetStartTime(double seconds) = 0;
  virtual void SetEndTime(double seconds) = 0;
  // The current media time; (0, 0) without an output device.
  virtual void GetClock(double* time, double* second) = 0;
  virtual bool IsOutputRunning() = 0;
  virtual void ResetSourcePositions() = 0;
  virtual void SetLooping(int value) = 0;
  virtual void GetPeakLevels(double* levels64) = 0;
  virtual void GetRMSLevels(double* levels64) = 0;
  // The band levels of what the client plays, made on first use; null where nothing is analysed.
  virtual zeSpectrumAnalyzer* EnableSpectrum(bool) { return nullptr; }
  // Where each channel goes in the mix and how loud the whole plays (the mixer's client mixes
  // nothing before it has a routing).
  virtual void SetChannelInfo(const _audioChannelInfo*, int) {}
  virtual void SetLevel(double) {}
};

using zePlayerAudioClientFactory = std::function<std::unique_ptr<zePlayerAudioClient>(
    zeAudioOut* out, int sources, double duration, const std::string& name)>;

namespace ze {
// The client of a player on `out`; the engine's mixer client unless a factory is installed.
std::unique_ptr<zePlayerAudioClient> CreatePlayerAudioClient(zeAudioOut* out, int sources, double duration,
                                                             const std::string& name);
// Installs a factory (an empty one restores the mixer's); returns the previous one.
zePlayerAudioClientFactory SetPlayerAudioClientFactory(zePlayerAudioClientFactory factory);
// Whether a factory is installed (its clients need no output).
bool HasPlayerAudioClientFactory();
}  // namespace ze
