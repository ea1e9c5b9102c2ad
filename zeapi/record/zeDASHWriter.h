#pragma once
// The encoder's own DASH writer: "<base>_init.mp4" declaring one H.264 track, then numbered
// fragmented-MP4 segments "<base>_%04d.m4s" (styp, sidx, moof, mdat). A segment's header is written
// as a placeholder when it opens and rewritten with the final sizes when it is finished.
#include <cstdint>
#include <string>
#include <vector>

#include "zeapi/record/zeStreamWriter.h"

class zeDASHWriter : public zeStreamWriter {
 public:
  static constexpr int32_t kMaxBasePath = 4095;

  zeDASHWriter() = default;
  ~zeDASHWriter() override;

  int Open(const char* basePath, int32_t width, int32_t height, double frameRate, int32_t fieldOrder,
           double durationSeconds, int32_t unused, int32_t audioChannels, int32_t maxFrameSize) override;
  void WriteVideoFrame(const uint8_t* data, int32_t size, double time, bool keyFrame) override;
  void WriteAudio(const uint8_t* data, int32_t bytes, int64_t unused) override;
  void Close() override;

  int WriteInitSegment();
  void OpenSegment();
  void FinishSegment();

  void SetSegmentLength(int32_t seconds) { segmentLength_ = seconds; }
  int32_t SegmentNumber() const { return segmentNumber_; }
  std::string InitFileName() const;
  std::string SegmentFileName(int32_t number) const;

  // Frame-rate dependent constants of the boxes.
  static uint32_t VideoTimeScale(double frameRate);
  int32_t RoundedRate() const { return static_cast<int32_t>(frameRate_ + 0.5); }
  int32_t SampleCount() const { return RoundedRate() * segmentLength_; }

 private:
  std::vector<uint8_t> BuildSegmentHeader(int32_t sampleCount) const;
  std::vector<uint8_t> BuildInit() const;
  uint32_t DefaultSampleDuration() const;

  std::string base_;
  int32_t segmentNumber_ = 0;
  int32_t segmentLength_ = 2;
  int32_t segmentSize_ = 10000;
  int64_t framesBefore_ = 0;  // frames of the finished segments
  int32_t headerCount_ = 0;   // sample count of the header on disk
  bool segmentOpen_ = false;
};
