// LTC as libltc's own encoder writes it, for tests that play timecode into a capture endpoint.
#pragma once

#include <ltc.h>

#include <cstdint>
#include <cstring>
#include <vector>

// Stereo 16-bit at 48 kHz: a steady `level` on the first channel, LTC at 25 frames a second from
// 01:00:00:00 on the second, for `frames` frames.
inline std::vector<int16_t> LtcStereo(int frames, int16_t level) {
  LTCEncoder* encoder = ltc_encoder_create(48000, 25, LTC_TV_625_50, 0);
  SMPTETimecode start{};
  std::strcpy(start.timezone, "+0000");
  start.hours = 1;
  ltc_encoder_set_timecode(encoder, &start);
  std::vector<int16_t> stereo;
  for (int n = 0; n < frames; ++n) {
    ltc_encoder_encode_frame(encoder);
    ltcsnd_sample_t* buffer = nullptr;
    const int count = ltc_encoder_get_bufferptr(encoder, &buffer, 1);
    for (int i = 0; i < count; ++i) {
      stereo.push_back(level);
      stereo.push_back(static_cast<int16_t>((buffer[i] - 128) * 256));
    }
    ltc_encoder_inc_timecode(encoder);
  }
  ltc_encoder_free(encoder);
  return stereo;
}
