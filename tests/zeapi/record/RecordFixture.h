#pragma once
// Frames made on the CPU for the media encoder: planes in the layout it asks for, a 1 kHz tone,
// handed over through a 16-slot queue as the record output does. Plus ffprobe read-back.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/Command.h"
#include "zeapi/base/zeBufferQueue.h"
#include "zeapi/record/zeMediaEncoder.h"

namespace recordtest {

inline zeOutputStreamProps MakeProps(zeEncoderType type, int width, int height, double rate,
                                     std::vector<std::pair<int, std::string>> destinations) {
  zeOutputStreamProps props;
  props.encoderType = type;
  props.width = width;
  props.height = height;
  props.frameRate = rate;
  props.videoBitrate = 2'000'000;
  props.bufferSize = 4'000'000;
  props.minRate = 0;
  props.maxRate = 3'000'000;
  props.audioBitrate = 128'000;
  props.gopSize = static_cast<int32_t>(rate + 0.5);
  props.destinationCount = static_cast<int32_t>(destinations.size());
  for (size_t i = 0; i < destinations.size(); ++i) {
    props.destinations[i].kind = destinations[i].first;
    std::snprintf(props.destinations[i].url, sizeof(props.destinations[i].url), "%s", destinations[i].second.c_str());
  }
  return props;
}

// Feeds frames the way the record output does and waits (bounded) until the encoder took them.
class FrameFeeder {
 public:
  explicit FrameFeeder(zeMediaEncoder& encoder) : encoder_(encoder) {
    encoder_.GetFrameLayout(&layout_);
    queue_.Init(16);
    queue_.SetReserve(0);
    for (int i = 0; i < 16; ++i) {
      slots_[i].bufferIndex = static_cast<uint32_t>(i);
      queue_.SetBuffer(&slots_[i], i);
      planes_[i].resize(4);
      for (int p = 0; p < layout_.planeCount; ++p) {
        const int bytesPerRow = layout_.kind == 1 ? layout_.pitch[p] * 4 : layout_.pitch[p];
        planes_[i][p].assign(static_cast<size_t>(bytesPerRow) * layout_.rows[p], 0);
      }
      audio_[i].resize(48000 * 4);
    }
    encoder_.SetFrameQueue(&queue_);
    encoder_.StartEncoding();
  }
  // The encoder thread waits on this queue: it ends first.
  ~FrameFeeder() {
    encoder_.StopEncoding();
    encoder_.SetFrameQueue(nullptr);
  }

  // One frame with capture time `time` and `samples` sample frames of a 1 kHz tone.
  void Push(double time, int samples, int index) {
    void* item = nullptr;
    for (int tries = 0; tries < 20000 && queue_.AcquireWrite(&item, 1, 1) != 0; ++tries) {
    }
    ASSERT_NE(item, nullptr) << "the encoder stopped taking frames";
    auto* frame = static_cast<recordOutputFrame*>(item);
    const int slot = static_cast<int>(frame->bufferIndex);
    Fill(slot, index);
    auto* pcm = reinterpret_cast<int16_t*>(audio_[slot].data());
    for (int s = 0; s < samples; ++s) {
      const int16_t v = static_cast<int16_t>(8000 * std::sin(2 * M_PI * 1000.0 * (samplesSoFar_ + s) / 48000.0));
      pcm[2 * s] = v;
      pcm[2 * s + 1] = v;
    }
    samplesSoFar_ += samples;
    frame->audio = audio_[slot].data();
    frame->audioSampleFrames = samples;
    frame->time = time;
    for (int p = 0; p < 4; ++p) frame->planes[p] = planes_[slot][p].empty() ? nullptr : planes_[slot][p].data();
    queue_.ReleaseWrite(false);
  }

  // `count` frames at the stream's rate with the matching audio (29.97 alternates 1601/1602).
  void PushSeconds(int count, double rate, int first = 0) {
    const double exact = 48000.0 / rate;
    for (int k = first; k < first + count; ++k) {
      const int samples = static_cast<int>(std::floor((k + 1) * exact) - std::floor(k * exact));
      Push(k / rate, samples, k);
    }
  }

  // Waits (real time, bounded) until the encoder consumed every queued frame (the last one it may
  // hold, encoded, for the repeats the next frame's time asks of it).
  bool Drain() {
    for (int i = 0; i < 20000; ++i) {
      const int32_t count = queue_.GetCount();
      if (count == 0 || (count == 1 && encoder_.HoldsAFrame())) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
  }

  const zeEncoderFrameLayout& Layout() const { return layout_; }

 private:
  void Fill(int slot, int index) {
    // A gradient that moves one pixel per frame; chroma mid-grey.
    for (int p = 0; p < layout_.planeCount; ++p) {
      auto& plane = planes_[slot][p];
      const int rows = layout_.rows[p];
      const int pitch = layout_.kind == 1 ? layout_.pitch[p] * 4 : layout_.pitch[p];
      const bool wide = layout_.kind == 7 || layout_.kind == 8;
      for (int y = 0; y < rows; ++y) {
        uint8_t* row = plane.data() + static_cast<size_t>(y) * pitch;
        if (wide) {
          auto* r16 = reinterpret_cast<uint16_t*>(row);
          for (int x = 0; x < pitch / 2; ++x) r16[x] = static_cast<uint16_t>(p == 0 ? 64 + ((x + y + index) % 800) : 512);
          if (p == 3) std::fill(r16, r16 + pitch / 2, 1023);
        } else if (layout_.kind == 1) {
          for (int x = 0; x < pitch; ++x) row[x] = static_cast<uint8_t>((x + y + index) & 0xFF);
        } else {
          for (int x = 0; x < pitch; ++x) row[x] = static_cast<uint8_t>(p == 0 ? 16 + ((x + y + index) % 220) : 128);
        }
      }
    }
  }

  zeMediaEncoder& encoder_;
  zeEncoderFrameLayout layout_;
  zeBufferQueue queue_;
  recordOutputFrame slots_[16];
  std::vector<std::vector<uint8_t>> planes_[16];
  std::vector<uint8_t> audio_[16];
  int64_t samplesSoFar_ = 0;
};

// key=value lines of ffprobe for one stream (default writer, no wrappers).
inline std::map<std::string, std::string> Probe(const std::string& path, const std::string& stream,
                                                const std::string& entries) {
  const auto result = tavtest::RunCommand("ffprobe -v error -count_frames -select_streams " + stream +
                                          " -show_entries stream=" + entries + " -of default=nw=1 '" + path + "'");
  std::map<std::string, std::string> values;
  std::istringstream in(result.output);
  std::string line;
  while (std::getline(in, line)) {
    const auto eq = line.find('=');
    if (eq != std::string::npos && !values.count(line.substr(0, eq))) values[line.substr(0, eq)] = line.substr(eq + 1);
  }
  return values;
}

// The movie header's declared duration in seconds, as mediainfo reads it (milliseconds).
inline double DeclaredSeconds(const std::string& path) {
  const auto ms = tavtest::RunCommand("mediainfo --Inform='General;%Duration%' '" + path + "'").output;
  return ms.empty() ? 0.0 : std::atof(ms.c_str()) / 1000.0;
}

// GStreamer's discoverer: the duration it reports ("0:00:03.000000000") in seconds, 0 when none.
inline double DiscoveredSeconds(const std::string& path) {
  const auto out = tavtest::RunCommand("gst-discoverer-1.0 '" + path + "' 2>&1 | sed -n 's/^ *Duration: //p'").output;
  int h = 0, m = 0;
  double s = 0;
  return std::sscanf(out.c_str(), "%d:%d:%lf", &h, &m, &s) == 3 ? h * 3600 + m * 60 + s : 0.0;
}

}  // namespace recordtest
