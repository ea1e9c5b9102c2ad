#pragma once
// The encoder's per-destination state, shared by its set-up, frame loop, senders and shutdown.
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include "zeapi/record/zeDASHWriter.h"
#include "zeapi/record/zeMediaEncoder.h"
#include "zeapi/record/zeRecordFile.h"

struct zeMediaEncoder::SenderSlot {
  AVPacket* packet = nullptr;
  int64_t destination = 0;
};

struct zeMediaEncoder::Destination {
  int32_t kind = -1;
  AVFormatContext* context = nullptr;
  AVStream* audioStream = nullptr;
  AVStream* videoStream = nullptr;
  std::unique_ptr<zeDASHWriter> writer;
  // MOV and MP4: the file the muxer writes through (other kinds open their output with FFmpeg).
  std::unique_ptr<zeRecordFile> file;
  std::atomic<int32_t> status{0};  // 0 not open, 1 open, 2 reconnecting, 3 failed
  int32_t segmentSeconds = 2;
  double segmentStart = 0.0;
  std::string path;
  // Network senders.
  std::unique_ptr<zeBufferQueue> queue;
  std::unique_ptr<SenderSlot[]> slots;
  std::unique_ptr<zeThread> sender;
  double failureTime = 0.0;
  std::atomic<int32_t> dropEvents{0};
  std::atomic<int32_t> droppedVideo{0};
  std::atomic<int32_t> packetsSent{0};
};

// FFmpeg's text for an error code.
std::string zeAvError(int code);
