// The end of a Matroska or WebM track whose header does not say it. A file written as a stream (to a
// pipe, by a live encoder or a browser's recorder) has no segment duration, no per-track DURATION tag
// and no cues; FFmpeg would read the whole file to find its end. Players read the last clusters
// instead: the latest block of the track there, its time and its length, is where the track ends.
#include <algorithm>
#include <cstdint>
#include <vector>

#include "zeapi/base/zeFile.h"
#include "zeapi/player/zeMediaFFmpeg.h"

namespace {

constexpr uint32_t kEbml = 0x1A45DFA3, kSegment = 0x18538067, kTracks = 0x1654AE6B, kTrackEntry = 0xAE,
                   kTrackNumber = 0xD7, kTrackType = 0x83, kCluster = 0x1F43B675, kTimestamp = 0xE7,
                   kSimpleBlock = 0xA3, kBlockGroup = 0xA0, kBlock = 0xA1, kBlockDuration = 0x9B;
constexpr uint64_t kVideoTrack = 1;
// The track list lies before the first cluster, within the file's first bytes.
constexpr size_t kHeadBytes = 1 << 20;
// The last bytes read: a window, four times larger each time it holds no block of the track, up to
// the largest (a cluster of FFmpeg's muxer holds at most 5 MiB, and sound may run on past the picture).
constexpr uint64_t kFirstWindow = 1 << 20, kLargestWindow = 16 << 20;
constexpr uint64_t kUnknownSize = ~uint64_t{0};

// Reads EBML's variable-length integers out of a block of bytes; any read past its end fails.
class Reader {
 public:
  Reader(const uint8_t* data, size_t size) : p_(data), end_(data + size) {}
  bool AtEnd() const { return p_ >= end_; }
  size_t Left() const { return static_cast<size_t>(end_ - p_); }
  const uint8_t* Here() const { return p_; }
  void Skip(size_t n) { p_ += n; }

  // An element ID keeps its length marker; at most 4 bytes.
  bool Id(uint32_t* id) {
    if (AtEnd() || *p_ == 0) return false;
    const int length = __builtin_clz(uint32_t{*p_}) - 23;
    if (length > 4 || Left() < static_cast<size_t>(length)) return false;
    uint32_t value = 0;
    for (int i = 0; i < length; ++i) value = (value << 8) | *p_++;
    *id = value;
    return true;
  }
  // A size or a track number loses its marker; all value bits set is an unknown size.
  bool Number(uint64_t* number) {
    if (AtEnd() || *p_ == 0) return false;
    const int length = __builtin_clz(uint32_t{*p_}) - 23;
    if (Left() < static_cast<size_t>(length)) return false;
    uint64_t value = *p_++ & (0xFFu >> length);
    bool allSet = value == (0xFFu >> length);
    for (int i = 1; i < length; ++i) {
      allSet = allSet && *p_ == 0xFF;
      value = (value << 8) | *p_++;
    }
    *number = allSet ? kUnknownSize : value;
    return true;
  }

 private:
  const uint8_t* p_;
  const uint8_t* end_;
};

uint64_t Unsigned(const uint8_t* p, size_t size) {
  uint64_t value = 0;
  for (size_t i = 0; i < size; ++i) value = (value << 8) | p[i];
  return value;
}

// A block's track and time against its cluster's.
bool ReadBlockHeader(const uint8_t* p, size_t size, uint64_t* track, int16_t* relative) {
  Reader r(p, size);
  if (!r.Number(track) || r.Left() < 2) return false;
  *relative = static_cast<int16_t>((r.Here()[0] << 8) | r.Here()[1]);
  return true;
}

// The end of the track's latest block in the cluster whose ID starts `p`, in the cluster's time units;
// false where it holds none of the track's blocks, or is no cluster (its bytes do not read as one: a
// match inside some frame's data).
bool ClusterTrackEnd(const uint8_t* p, size_t size, uint64_t track, int64_t frameLength, int64_t* end) {
  Reader r(p, size);
  uint32_t id = 0;
  uint64_t length = 0;
  if (!r.Id(&id) || id != kCluster || !r.Number(&length)) return false;
  Reader content(r.Here(), length == kUnknownSize ? r.Left() : std::min<uint64_t>(length, r.Left()));
  bool timed = false, found = false;
  int64_t clusterTime = 0;
  while (!content.AtEnd()) {
    if (!content.Id(&id) || !content.Number(&length) || length == kUnknownSize || length > content.Left())
      break;  // the file's end, cut inside an element, or the next top-level element of unknown size
    const uint8_t* body = content.Here();
    content.Skip(static_cast<size_t>(length));
    if (id == kTimestamp && length <= 8) {
      clusterTime = static_cast<int64_t>(Unsigned(body, static_cast<size_t>(length)));
      timed = true;
      continue;
    }
    if (id == kCluster) break;
    if (id != kSimpleBlock && id != kBlockGroup) continue;
    // A cluster's time comes before its blocks.
    if (!timed) return false;
    uint64_t number = 0;
    int16_t relative = 0;
    int64_t blockLength = frameLength;
    if (id == kSimpleBlock) {
      if (!ReadBlockHeader(body, static_cast<size_t>(length), &number, &relative)) return false;
    } else {
      Reader group(body, static_cast<size_t>(length));
      bool block = false;
      uint32_t child = 0;
      uint64_t childLength = 0;
      while (group.Id(&child) && group.Number(&childLength) && childLength <= group.Left()) {
        const uint8_t* at = group.Here();
        group.Skip(static_cast<size_t>(childLength));
        if (child == kBlock)
          block = ReadBlockHeader(at, static_cast<size_t>(childLength), &number, &relative);
        else if (child == kBlockDuration && childLength <= 8)
          blockLength = static_cast<int64_t>(Unsigned(at, static_cast<size_t>(childLength)));
      }
      if (!block) continue;
    }
    if (number != track) continue;
    // Frames stored out of order (B-frames) end where the latest of them does.
    const int64_t blockEnd = clusterTime + relative + blockLength;
    *end = found ? std::max(*end, blockEnd) : blockEnd;
    found = true;
  }
  return found;
}

// The number of the `ordinal`-th video track (from 0) in the track list at the file's head, 0 where
// it has none such. FFmpeg makes a stream of each track in the order of that list.
uint64_t VideoTrackNumber(zeFile* file, int ordinal) {
  std::vector<uint8_t> bytes(kHeadBytes);
  file->Seek(0, std::ios::beg);
  bytes.resize(file->Read(bytes.data(), bytes.size()));
  Reader r(bytes.data(), bytes.size());
  uint32_t id = 0;
  uint64_t length = 0;
  if (!r.Id(&id) || id != kEbml || !r.Number(&length) || length > r.Left()) return 0;
  r.Skip(static_cast<size_t>(length));
  if (!r.Id(&id) || id != kSegment || !r.Number(&length)) return 0;
  while (r.Id(&id) && r.Number(&length) && length != kUnknownSize && length <= r.Left()) {
    const uint8_t* body = r.Here();
    r.Skip(static_cast<size_t>(length));
    if (id == kCluster) return 0;
    if (id != kTracks) continue;
    Reader tracks(body, static_cast<size_t>(length));
    while (tracks.Id(&id) && tracks.Number(&length) && length <= tracks.Left()) {
      Reader entry(tracks.Here(), static_cast<size_t>(length));
      tracks.Skip(static_cast<size_t>(length));
      if (id != kTrackEntry) continue;
      uint64_t number = 0, type = 0, fieldLength = 0;
      uint32_t field = 0;
      // Longer fields (the codec's name, its private data) are passed over.
      while (entry.Id(&field) && entry.Number(&fieldLength) && fieldLength <= entry.Left()) {
        const uint64_t value =
            fieldLength <= 8 ? Unsigned(entry.Here(), static_cast<size_t>(fieldLength)) : 0;
        if (field == kTrackNumber) number = value;
        if (field == kTrackType) type = value;
        entry.Skip(static_cast<size_t>(fieldLength));
      }
      if (type == kVideoTrack && ordinal-- == 0) return number;
    }
    return 0;
  }
  return 0;
}

}  // namespace

namespace ze::media {

bool MatroskaVideoEnd(zeFile* file, int ordinal, int64_t frameLength, int64_t* end) {
  const size_t kept = file->Tell();
  const uint64_t track = VideoTrackNumber(file, ordinal);
  const uint64_t fileLength = file->GetLength(false);
  bool found = false;
  std::vector<uint8_t> bytes;
  for (uint64_t window = kFirstWindow; track != 0 && !found; window *= 4) {
    const uint64_t from = fileLength > window ? fileLength - window : 0;
    bytes.resize(static_cast<size_t>(fileLength - from));
    file->Seek(static_cast<std::streamoff>(from), std::ios::beg);
    bytes.resize(file->Read(bytes.data(), bytes.size()));
    // The latest cluster that holds a block of the track: clusters follow in time, so it ends the track.
    for (size_t at = bytes.size() >= 4 ? bytes.size() - 4 : 0; bytes.size() >= 4 && !found; --at) {
      if (Unsigned(&bytes[at], 4) == kCluster)
        found = ClusterTrackEnd(&bytes[at], bytes.size() - at, track, frameLength, end);
      if (at == 0) break;
    }
    if (from == 0 || window >= kLargestWindow) break;
  }
  // The demuxer reads on from where it stood.
  file->Seek(static_cast<std::streamoff>(kept), std::ios::beg);
  return found;
}

}  // namespace ze::media
