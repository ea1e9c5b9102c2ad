#pragma once
// A WAV file that grows as blocks are played: what the sink setting TAV_AUDIO_SINK ("wav:<folder>")
// asks for. The header is rewritten with every block so the file is whole at any moment.
#include <cstdint>
#include <string>

namespace tavplatform::audio {

inline constexpr const char* kSinkVariable = "TAV_AUDIO_SINK";

class WavSink {
 public:
  WavSink() = default;
  ~WavSink() { Close(); }
  WavSink(const WavSink&) = delete;
  WavSink& operator=(const WavSink&) = delete;

  // Opens "<folder>/<prefix>-<n>.wav" (n counts the files of that prefix) when the setting names a
  // folder; otherwise the sink stays closed and writes nothing.
  void Open(const std::string& prefix, int channels, int bitsPerSample, bool isFloat);
  void Write(const uint8_t* data, uint32_t bytes);
  void Close();
  // The file being written, or empty.
  const std::string& Path() const { return path_; }

 private:
  void WriteHeader();

  std::string path_;
  int fd_ = -1;
  uint32_t bytes_ = 0;
  int channels_ = 0;
  int bits_ = 16;
  bool float_ = false;
};

}  // namespace tavplatform::audio
