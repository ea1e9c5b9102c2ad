#pragma once
// The file a MOV or MP4 destination writes through: FFmpeg's output goes to it in whole fragments
// (the muxer flushes after every packet), and after each write that reached the file whole the
// file's length is a point a reader can stop at. A write that fails (the volume full or gone) takes
// the file back to that point and lets no later byte reach it, so a recording cut short reads up
// to its last whole fragment instead of ending inside one.
#include <atomic>
#include <cstdint>
#include <string>

#include "zeapi/record/zeMovIndex.h"

struct AVDictionary;
struct AVIOContext;

// The mov muxer's options for a recording's file: fragments of a second cut by time whatever the
// codec (every frame of an intra-only codec is a key frame), the header written with the first. A
// clean stop then gives the file its plain index (zeMovIndex.h), so no fragment index goes at its end.
void zeSetRecordFileOptions(AVDictionary** options);

class zeRecordFile {
 public:
  // A test's full volume: every file opened from now on takes at most `bytes` (negative: no limit),
  // the write that crosses it writing what fits and failing with ENOSPC, as a full disk's does.
  static void LimitBytesForTesting(int64_t bytes);

  zeRecordFile() = default;
  ~zeRecordFile();
  zeRecordFile(const zeRecordFile&) = delete;
  zeRecordFile& operator=(const zeRecordFile&) = delete;

  // Creates (or empties) the file: 0, or FFmpeg's code of the failure.
  int Open(const std::string& path);
  // The muxer's output (a custom context: never closed with avio_closep).
  AVIOContext* Context() const { return context_; }
  // What was written so far is whole: the length a failure goes back to. Its new bytes start on their
  // way to the disk (without waiting for them).
  void Commit();
  // After a failed write: the file ends at the last commit, and nothing more is written.
  void Fail();
  bool Failed() const { return failed_; }
  // The errno of the write that failed (0: none).
  int Error() const { return error_; }
  int64_t Committed() const { return committed_; }
  // Whether `path` still names the file written (not so once its volume went from under it).
  bool StillAtItsPath(const std::string& path) const;
  // Flushes what is buffered (unless failed) and closes: 0, or FFmpeg's code of the failure.
  int Close();

 private:
  static int Write(void* opaque, uint8_t* data, int size);
  static int64_t Seek(void* opaque, int64_t offset, int whence);
  int WriteAt(const uint8_t* data, int size);

  int fd_ = -1;
  AVIOContext* context_ = nullptr;
  int64_t position_ = 0;
  int64_t end_ = 0;
  int64_t committed_ = 0;
  int64_t limit_ = -1;
  int error_ = 0;
  bool failed_ = false;
  std::unique_ptr<zeRunningLength> length_;
  static std::atomic<int64_t> testLimit_;
};
