#include "platform/audio/WavSource.h"

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>

namespace tavplatform::audio {

namespace {

uint32_t ReadLE(const uint8_t* at, int bytes) {
  uint32_t value = 0;
  for (int i = 0; i < bytes; ++i) value |= static_cast<uint32_t>(at[i]) << (8 * i);
  return value;
}

double DecodeSample(const uint8_t* at, int bits, bool isFloat) {
  if (isFloat) {
    float value;
    std::memcpy(&value, at, 4);
    return value;
  }
  switch (bits) {
    case 16:
      return static_cast<int16_t>(ReadLE(at, 2)) / 32768.0;
    case 24: {
      int32_t value = static_cast<int32_t>(ReadLE(at, 3) << 8) >> 8;
      return value / 8388608.0;
    }
    default:
      return static_cast<int32_t>(ReadLE(at, 4)) / 2147483648.0;
  }
}

}  // namespace

WavSource::WavSource(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) return;
  const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  if (bytes.size() < 12 || std::memcmp(bytes.data(), "RIFF", 4) != 0 || std::memcmp(bytes.data() + 8, "WAVE", 4) != 0) {
    return;
  }
  int channels = 0, bits = 0, tag = 0;
  size_t at = 12;
  while (at + 8 <= bytes.size()) {
    const uint32_t size = ReadLE(&bytes[at + 4], 4);
    const size_t body = at + 8;
    const size_t end = std::min(bytes.size(), body + size);
    if (std::memcmp(&bytes[at], "fmt ", 4) == 0 && size >= 16) {
      tag = static_cast<int>(ReadLE(&bytes[body], 2));
      channels = static_cast<int>(ReadLE(&bytes[body + 2], 2));
      sampleRate_ = static_cast<int>(ReadLE(&bytes[body + 4], 4));
      bits = static_cast<int>(ReadLE(&bytes[body + 14], 2));
      // WAVE_FORMAT_EXTENSIBLE carries the real tag at the start of its sub-format.
      if (tag == 0xFFFE && size >= 40) tag = static_cast<int>(ReadLE(&bytes[body + 24], 2));
    } else if (std::memcmp(&bytes[at], "data", 4) == 0 && channels > 0) {
      const bool isFloat = tag == 3 && bits == 32;
      if (!isFloat && (tag != 1 || (bits != 16 && bits != 24 && bits != 32))) return;
      const size_t step = static_cast<size_t>(bits / 8);
      for (size_t p = body; p + step <= end; p += step) samples_.push_back(DecodeSample(&bytes[p], bits, isFloat));
      samples_.resize(samples_.size() - samples_.size() % static_cast<size_t>(channels));
      channels_ = channels;
      return;
    }
    at = body + size + (size & 1);
  }
}

double WavSource::Sample(int channel) const {
  if (channel < 0 || channel >= channels_) return 0.0;
  const int64_t index = position_ * channels_ + channel;
  return index < static_cast<int64_t>(samples_.size()) ? samples_[static_cast<size_t>(index)] : 0.0;
}

std::string SourcePathFor(const std::string& name) {
  const char* setting = std::getenv("TAV_AUDIO_SOURCE");
  if (!setting || std::strncmp(setting, "wav:", 4) != 0 || !setting[4] || name.empty()) return {};
  return std::string(setting + 4) + "/" + name + ".wav";
}

}  // namespace tavplatform::audio
