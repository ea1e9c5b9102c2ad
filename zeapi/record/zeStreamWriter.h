#pragma once
// Base of the encoder's own stream writers: the open file, the per-frame size table, the audio
// buffer and the H.264 parameter sets. The DASH writer is the one kind there is.
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "zeapi/base/zeCriticalSection.h"
#include "zeapi/base/zeEnums.h"

class zeStreamWriter {
 public:
  zeStreamWriter() = default;
  virtual ~zeStreamWriter();
  zeStreamWriter(const zeStreamWriter&) = delete;
  zeStreamWriter& operator=(const zeStreamWriter&) = delete;

  virtual int Open(const char* basePath, int32_t width, int32_t height, double frameRate, int32_t fieldOrder,
                   double durationSeconds, int32_t unused, int32_t audioChannels, int32_t maxFrameSize) = 0;
  // Annex B (start codes) or already length-prefixed NAL units.
  virtual void WriteVideoFrame(const uint8_t* data, int32_t size, double time, bool keyFrame) = 0;
  // `bytes` of 16-bit interleaved audio.
  virtual void WriteAudio(const uint8_t* data, int32_t bytes, int64_t unused) = 0;
  // No frame is written after this; the writer finishes what it holds open.
  virtual void Close();

  void SetCodecKind(zeEncoderType kind) { codecKind_ = kind; }
  zeEncoderType CodecKind() const { return codecKind_; }
  void SetStartCodeLength(int32_t length) { startCodeLength_ = length; }
  void SetSequenceParameterSet(const uint8_t* data, int32_t length) { sps_.assign(data, data + length); }
  void SetPictureParameterSet(const uint8_t* data, int32_t length) { pps_.assign(data, data + length); }
  bool HasPictureParameterSet() const { return !pps_.empty(); }
  bool IsClosed() const { return closed_; }
  int32_t FramesWritten() const { return framesWritten_; }
  int32_t AudioFill() const { return audioFill_; }

 protected:
  void AllocateTables();
  // Creates (or truncates) the file and makes it current; false (logged) when it cannot be opened.
  bool OpenFile(const std::string& path, const std::string& reportName);
  void CloseFile();

  std::string fileName_;
  FILE* file_ = nullptr;
  zeCriticalSection frameLock_;
  zeEncoderType codecKind_ = kEncoderZivRes422LT;
  bool closed_ = false;
  int32_t width_ = 0;
  int32_t height_ = 0;
  int32_t fieldOrder_ = 0;
  double frameRate_ = 60.0;
  double duration_ = 10.0;
  bool fixedDuration_ = false;
  int32_t frameCapacity_ = 0;
  int32_t framesWritten_ = 0;
  int64_t writePosition_ = 0;
  std::vector<uint32_t> frameSizes_;
  int32_t audioChannels_ = 2;
  double audioSampleRate_ = 48000.0;
  bool audioEnabled_ = false;
  std::vector<uint8_t> audio_;
  int32_t audioFill_ = 0;
  int32_t startCodeLength_ = 4;
  std::vector<uint8_t> sps_;
  std::vector<uint8_t> pps_;
};
