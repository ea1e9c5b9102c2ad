#pragma once
// Writes 16-bit PCM WAV files for the virtual capture devices to play.
#include <cstdint>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

inline void WriteWav16(const std::string& path, int channels, const std::vector<int16_t>& samples, int rate = 48000) {
  auto le = [](std::ofstream& out, uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out.put(static_cast<char>((value >> (8 * i)) & 0xFF));
  };
  std::ofstream out(path, std::ios::binary);
  const uint32_t data = static_cast<uint32_t>(samples.size() * 2);
  out.write("RIFF", 4);
  le(out, 36 + data, 4);
  out.write("WAVEfmt ", 8);
  le(out, 16, 4);
  le(out, 1, 2);
  le(out, static_cast<uint32_t>(channels), 2);
  le(out, static_cast<uint32_t>(rate), 4);
  le(out, static_cast<uint32_t>(rate * channels * 2), 4);
  le(out, static_cast<uint32_t>(channels * 2), 2);
  le(out, 16, 2);
  out.write("data", 4);
  le(out, data, 4);
  out.write(reinterpret_cast<const char*>(samples.data()), static_cast<std::streamsize>(data));
}
