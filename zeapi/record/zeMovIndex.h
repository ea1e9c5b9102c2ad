#pragma once
// The plain form of a finished MOV or MP4 recording, made in place. While it records, the file is
// written in fragments (an empty moov with mvex, then moof/mdat pairs), so whatever reached the
// disk reads up to its last whole fragment. At a clean stop this appends one moov that indexes every
// sample where it already lies and declares the durations, turns the first moov into a free box and
// the fragments' region into one mdat, and gives the file the type of a plain one: no media byte moves,
// nothing is copied, and editing programs get the file they expect. Each step leaves a file that every
// reader reads whole and alike, should the stop itself be cut short.
#include <cstdint>
#include <memory>
#include <string>

struct zePlainIndexResult {
  int32_t error = 0;        // 0, or the errno (or -1: not a fragmented file of the muxer's form; -2: a test's cut)
  std::string why;          // what went wrong, for the log
  int64_t samples = 0;      // samples indexed, every track
  int64_t fragments = 0;    // moof boxes read
  int64_t indexBytes = 0;   // the new moov's size
  int64_t declareBytes = 0;   // the first write: the fragmented moov's movie length
  int64_t appendedBytes = 0;  // then the new moov, behind the media
  int64_t joinBytes = 0;      // the one write that then makes the file plain
  bool alreadyPlain = false;
};

zePlainIndexResult zeWritePlainIndex(const std::string& path);

// A test's killed process: the index's writes stop once `bytes` of them reached the file, and nothing
// follows (error -2); negative: no cut.
void zeCutPlainIndexForTesting(int64_t bytes);

// A running recording's declared length: after each whole fragment its fragmented moov's mvhd says how
// far the fragments reach, so a reader that keeps to the first moov (GStreamer's, which otherwise takes
// the first fragment's length) reads a recording cut short as long as the others do. One per file, on
// the thread that writes it; a file not of the muxer's form is left alone.
class zeRunningLength {
 public:
  zeRunningLength();
  ~zeRunningLength();
  zeRunningLength(const zeRunningLength&) = delete;
  zeRunningLength& operator=(const zeRunningLength&) = delete;
  // The bytes [from, to) of the file just became whole fragments.
  void Declare(int fd, uint64_t from, uint64_t to);

 private:
  struct Reader;
  std::unique_ptr<Reader> reader_;
  bool broken_ = false;
};
