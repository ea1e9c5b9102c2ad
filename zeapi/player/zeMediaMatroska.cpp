// The end of a Matroska or WebM track whose header does not say it. A file written as a stream (to a
// pipe, by a live encoder or a browser's recorder) has no segment duration, no per-track DURATION tag
// and no cues; FFmpeg would read the whole file to find its end. Players read the last clusters
// instead: the latest block of the track there, its time and its length, is where the track ends.
// Only where they hold no plausible block of it does FFmpeg's demuxer read the file's packets.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <limits>
#include <vector>

#include "zeapi/base/zeFile.h"
#include "zeapi/player/zeMediaFFmpeg.h"

namespace {

constexpr uint32_t kEbml = 0x1A45DFA3, kSegment = 0x18538067, kTracks = 0x1654AE6B, kTrackEntry = 0xAE,
                   kTrackNumber = 0xD7, kTrackType = 0x83, kCodecDelay = 0x56AA, kCluster = 0x1F43B675,
                   kTimestamp = 0xE7, kSimpleBlock = 0xA3, kBlockGroup = 0xA0, kBlock = 0xA1,
                   kBlockDuration = 0x9B, kDiscardPadding = 0x75A2;
// What may follow the last cluster at the top level: cues, tags, chapters, attachments, a seek head, void.
constexpr uint32_t kAfterClusters[] = {0x1C53BB6B, 0x1254C367, 0x1043A770, 0x1941A469, 0x114D9B74, 0xEC};
// The track list is longer than any a muxer writes past this: the file is damaged.
constexpr uint64_t kLargestTrackList = 16 << 20;
// The last bytes read: a window, four times larger each time it holds no plausible block of the track,
// up to the largest (a picture that ends early under a long sound lies far before the file's end).
constexpr uint64_t kFirstWindow = 1 << 20, kLargestWindow = 64 << 20;
// A block's time is its cluster's plus a signed 16-bit offset, so a muxer opens a new cluster at least
// that often: the next cluster of a stream without gaps starts within twice that span of the last one.
// A block said to last longer than that is no frame of a picture or a sound.
constexpr int64_t kClusterSpan = int64_t{1} << 16;
constexpr uint64_t kUnknownSize = ~uint64_t{0};
// Where the last clusters say nothing plausible, FFmpeg's demuxer reads the file's packets, up to this
// many bytes: an open waits for it.
constexpr uint64_t kLargestDemuxedRead = uint64_t{512} << 20;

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

// A block's track and time against its cluster's, and the bytes of its one frame (0 when laced).
bool ReadBlockHeader(const uint8_t* p, size_t size, uint64_t* track, int16_t* relative, size_t* payload) {
  Reader r(p, size);
  if (!r.Number(track) || r.Left() < 3) return false;
  *relative = static_cast<int16_t>((r.Here()[0] << 8) | r.Here()[1]);
  const bool laced = (r.Here()[2] & 0x06) != 0;
  *payload = laced ? 0 : r.Left() - 3;
  return true;
}

// The track whose end is read: its number and what FFmpeg takes off its blocks' times.
struct TailTrack {
  uint64_t number = 0;
  int64_t codecDelay = 0;  // in the track's ticks
  int64_t frameLength = 0;  // a block's length where it says none
  double tickNs = 0.0;      // a tick in nanoseconds (discard padding is given in those)
  double bytesPerTick = 0.0;  // uncompressed sound: a block lasts as long as its bytes
};

// One cluster of the window: its time, where the element after it starts (from the cluster's own
// start), and the end of the track's latest block in it (in the track's ticks) where it holds one.
struct TailCluster {
  uint64_t time = 0;
  size_t next = 0;
  bool holdsTrack = false;
  int64_t end = 0;
};

// A block's start, false where it is no time at all: a cluster time past what a signed tick count
// holds, or a sum that overflows (a damaged cluster time near 2^63).
bool BlockStart(uint64_t clusterTime, int16_t relative, int64_t* start) {
  return clusterTime <= static_cast<uint64_t>(std::numeric_limits<int64_t>::max()) &&
         !__builtin_add_overflow(static_cast<int64_t>(clusterTime), int64_t{relative}, start);
}

// The cluster whose ID starts `p`; false where its bytes do not read as one (a match inside some
// frame's data).
bool ReadCluster(const uint8_t* p, size_t size, const TailTrack& track, TailCluster* cluster) {
  Reader r(p, size);
  uint32_t id = 0;
  uint64_t length = 0;
  if (!r.Id(&id) || id != kCluster || !r.Number(&length)) return false;
  const size_t header = static_cast<size_t>(r.Here() - p);
  const bool sized = length != kUnknownSize;
  // A cluster cut by the file's end ends there.
  cluster->next = sized ? header + static_cast<size_t>(std::min<uint64_t>(length, r.Left())) : size;
  Reader content(r.Here(), cluster->next - header);
  bool timed = false;
  // The start of the track's block before, for a sound whose blocks say no length: one lasts until
  // the next begins.
  int64_t previous = 0;
  bool hasPrevious = false;
  while (!content.AtEnd()) {
    const size_t at = static_cast<size_t>(content.Here() - p);
    if (!content.Id(&id) || !content.Number(&length)) break;
    // A cluster of unknown size ends where the next top-level element starts.
    if (!sized && (id == kCluster || length == kUnknownSize)) {
      cluster->next = at;
      break;
    }
    if (length == kUnknownSize || length > content.Left()) break;  // cut inside an element
    const uint8_t* body = content.Here();
    content.Skip(static_cast<size_t>(length));
    if (id == kTimestamp && length <= 8) {
      cluster->time = Unsigned(body, static_cast<size_t>(length));
      timed = true;
      continue;
    }
    if (id != kSimpleBlock && id != kBlockGroup) {
      if (!sized && std::find(std::begin(kAfterClusters), std::end(kAfterClusters), id) != std::end(kAfterClusters)) {
        cluster->next = at;
        break;
      }
      continue;
    }
    // A cluster's time comes before its blocks.
    if (!timed) return false;
    uint64_t number = 0;
    int16_t relative = 0;
    int64_t blockLength = track.frameLength, padding = 0;
    size_t payload = 0;
    if (id == kSimpleBlock) {
      if (!ReadBlockHeader(body, static_cast<size_t>(length), &number, &relative, &payload)) return false;
    } else {
      Reader group(body, static_cast<size_t>(length));
      bool block = false;
      uint32_t child = 0;
      uint64_t childLength = 0;
      while (group.Id(&child) && group.Number(&childLength) && childLength <= group.Left()) {
        const uint8_t* field = group.Here();
        group.Skip(static_cast<size_t>(childLength));
        const uint64_t value = childLength <= 8 ? Unsigned(field, static_cast<size_t>(childLength)) : 0;
        if (child == kBlock) {
          block = ReadBlockHeader(field, static_cast<size_t>(childLength), &number, &relative, &payload);
        } else if (child == kBlockDuration && childLength <= 8 && value <= static_cast<uint64_t>(kClusterSpan)) {
          // A longer one is no frame's: the frame's own length stands.
          blockLength = static_cast<int64_t>(value);
        } else if (child == kDiscardPadding && childLength >= 1 && childLength <= 8 && track.tickNs > 0.0) {
          // Signed nanoseconds of the block's sound that are not played.
          const int shift = static_cast<int>(64 - 8 * childLength);
          const auto nanoseconds = static_cast<int64_t>(value << shift) >> shift;
          padding = static_cast<int64_t>(std::llround(static_cast<double>(nanoseconds) / track.tickNs));
        }
      }
      if (!block) continue;
    }
    if (number != track.number) continue;
    int64_t start = 0, end = 0;
    if (!BlockStart(cluster->time, relative, &start)) continue;
    if (blockLength == 0 && track.bytesPerTick > 0.0 && payload > 0)
      blockLength = std::llround(static_cast<double>(payload) / track.bytesPerTick);
    if (blockLength == 0 && hasPrevious && start > previous && start - previous <= kClusterSpan)
      blockLength = start - previous;
    previous = start;
    hasPrevious = true;
    if (padding > 0 && padding < blockLength) blockLength -= padding;
    if (__builtin_add_overflow(start, blockLength, &end)) continue;
    // Frames stored out of order (B-frames) end where the latest of them does.
    cluster->end = cluster->holdsTrack ? std::max(cluster->end, end) : end;
    cluster->holdsTrack = true;
  }
  return timed;
}

// The clusters from the one at `at` to the end of the bytes, each starting where the one before it
// ends (or after the elements that may stand between and after them); false where a step lands on
// anything else, so that a match inside a frame's data starts no chain.
bool ReadClusterChain(const std::vector<uint8_t>& bytes, size_t at, const TailTrack& track,
                      std::vector<TailCluster>* clusters) {
  clusters->clear();
  while (at < bytes.size()) {
    Reader r(&bytes[at], bytes.size() - at);
    uint32_t id = 0;
    uint64_t length = 0;
    if (!r.Id(&id)) return false;
    if (id == kCluster) {
      TailCluster cluster;
      if (!ReadCluster(&bytes[at], bytes.size() - at, track, &cluster) || cluster.next == 0) return false;
      clusters->push_back(cluster);
      at += cluster.next;
      continue;
    }
    // Anything else ends a chain of two clusters or more (bytes appended after the last one): a match
    // inside a frame's data does not lead to two clusters in a row.
    if (std::find(std::begin(kAfterClusters), std::end(kAfterClusters), id) == std::end(kAfterClusters) ||
        !r.Number(&length))
      return clusters->size() >= 2;
    // Cues, tags and the like of unknown size run to the end.
    if (length == kUnknownSize || length >= r.Left()) break;
    at += static_cast<size_t>(r.Here() - &bytes[at]) + static_cast<size_t>(length);
  }
  return !clusters->empty();
}

// The end of the track's blocks in a chain of clusters, judged on their times. A muxer may store a
// cluster after others later than it (FFmpeg's interleaving, writing to a pipe, leaves a picture's
// last frames behind seconds of sound), but it opens one at least as often as a block's offset spans:
// sorted by time, a file's clusters lie within twice that span of each other. Those in the largest
// such run are the file's; a cluster outside it has a damaged time (0, all ones, one near 2^63) and
// its blocks count for nothing.
bool ChainTrackEnd(const std::vector<TailCluster>& clusters, int64_t* end) {
  std::vector<uint64_t> times;
  for (const TailCluster& cluster : clusters) times.push_back(cluster.time);
  std::sort(times.begin(), times.end());
  uint64_t low = 0, high = 0;
  size_t best = 0;
  for (size_t first = 0, at = 0; at < times.size(); ++at) {
    if (at > 0 && times[at] - times[at - 1] > static_cast<uint64_t>(2 * kClusterSpan)) first = at;
    // The later run of two as long.
    if (at - first + 1 >= best) {
      best = at - first + 1;
      low = times[first];
      high = times[at];
    }
  }
  bool found = false;
  for (const TailCluster& cluster : clusters) {
    if (!cluster.holdsTrack || cluster.time < low || cluster.time > high) continue;
    *end = found ? std::max(*end, cluster.end) : cluster.end;
    found = true;
  }
  return found;
}

// An element's ID and size at `at`, read from the file; `body` is where its content starts.
bool ReadElementHeader(zeFile* file, uint64_t at, uint32_t* id, uint64_t* size, uint64_t* body) {
  uint8_t header[12] = {};
  file->Seek(static_cast<std::streamoff>(at), std::ios::beg);
  Reader r(header, file->Read(header, sizeof header));
  if (!r.Id(id) || !r.Number(size)) return false;
  *body = at + static_cast<uint64_t>(r.Here() - header);
  return true;
}

// The `ordinal`-th track (from 0) of the type in the track list, found by stepping over the segment's
// elements before its first cluster (a seek head, the segment's information, a long void or
// attachments: the list may lie anywhere before the clusters). FFmpeg makes a stream of each track in
// the order of that list.
bool FindTrack(zeFile* file, uint64_t fileLength, uint64_t type, int ordinal, TailTrack* track) {
  uint32_t id = 0;
  uint64_t length = 0, at = 0;
  if (!ReadElementHeader(file, 0, &id, &length, &at) || id != kEbml || at > fileLength || length > fileLength - at)
    return false;
  if (!ReadElementHeader(file, at + length, &id, &length, &at) || id != kSegment) return false;
  while (at < fileLength && ReadElementHeader(file, at, &id, &length, &at)) {
    // A size past the file's end is no element's: the steps would run off it.
    if (id == kCluster || at > fileLength || length > fileLength - at) return false;
    if (id != kTracks) {
      at += length;
      continue;
    }
    if (length > kLargestTrackList) return false;
    std::vector<uint8_t> bytes(static_cast<size_t>(length));
    file->Seek(static_cast<std::streamoff>(at), std::ios::beg);
    bytes.resize(file->Read(bytes.data(), bytes.size()));
    Reader tracks(bytes.data(), bytes.size());
    while (tracks.Id(&id) && tracks.Number(&length) && length <= tracks.Left()) {
      Reader entry(tracks.Here(), static_cast<size_t>(length));
      tracks.Skip(static_cast<size_t>(length));
      if (id != kTrackEntry) continue;
      uint64_t number = 0, kind = 0, delay = 0, fieldLength = 0;
      uint32_t field = 0;
      // Longer fields (the codec's name, its private data) are passed over.
      while (entry.Id(&field) && entry.Number(&fieldLength) && fieldLength <= entry.Left()) {
        const uint64_t value =
            fieldLength <= 8 ? Unsigned(entry.Here(), static_cast<size_t>(fieldLength)) : 0;
        if (field == kTrackNumber) number = value;
        if (field == kTrackType) kind = value;
        if (field == kCodecDelay) delay = value;
        entry.Skip(static_cast<size_t>(fieldLength));
      }
      if (kind != type || ordinal-- != 0) continue;
      track->number = number;
      if (track->tickNs > 0.0 && delay < (uint64_t{1} << 40))
        track->codecDelay = static_cast<int64_t>(std::llround(static_cast<double>(delay) / track->tickNs));
      return number != 0;
    }
    return false;
  }
  return false;
}

// The file as FFmpeg's demuxer reads it, counting the bytes read.
struct DemuxedFile {
  zeFile* file;
  uint64_t read = 0;
};

int ReadDemuxed(void* opaque, uint8_t* buffer, int size) {
  auto* source = static_cast<DemuxedFile*>(opaque);
  if (size <= 0 || source->read >= kLargestDemuxedRead) return AVERROR_EOF;
  const size_t got = source->file->Read(buffer, static_cast<size_t>(size));
  source->read += got;
  return got == 0 ? AVERROR_EOF : static_cast<int>(got);
}

int64_t SeekDemuxed(void* opaque, int64_t offset, int whence) {
  zeFile* file = static_cast<DemuxedFile*>(opaque)->file;
  if (whence == AVSEEK_SIZE) return static_cast<int64_t>(file->GetLength(false));
  const std::ios::seekdir from = whence == SEEK_CUR ? std::ios::cur : whence == SEEK_END ? std::ios::end : std::ios::beg;
  return static_cast<int64_t>(file->Seek(offset, from));
}

// The end of the stream's packets as FFmpeg's demuxer reads them from the file's start, judged on
// their times as clusters are (a packet of a damaged cluster counts for nothing).
bool DemuxedStreamEnd(zeFile* file, int streamIndex, int64_t* end) {
  DemuxedFile source{file};
  file->Seek(0, std::ios::beg);
  constexpr int kBufferSize = 1 << 16;
  auto* buffer = static_cast<uint8_t*>(av_malloc(kBufferSize));
  AVIOContext* io = buffer ? avio_alloc_context(buffer, kBufferSize, 0, &source, ReadDemuxed, nullptr, SeekDemuxed)
                           : nullptr;
  if (!io) {
    av_free(buffer);
    return false;
  }
  AVFormatContext* format = avformat_alloc_context();
  std::vector<TailCluster> packets;
  if (format) {
    format->pb = io;
    format->flags |= AVFMT_FLAG_CUSTOM_IO;
    if (avformat_open_input(&format, nullptr, nullptr, nullptr) == 0) {
      AVPacket* packet = av_packet_alloc();
      while (packet && av_read_frame(format, packet) >= 0) {
        TailCluster times;
        // Times in their order as unsigned numbers: the sign bit turned over.
        times.time = static_cast<uint64_t>(packet->pts) ^ (uint64_t{1} << 63);
        times.holdsTrack = packet->stream_index == streamIndex && packet->pts != AV_NOPTS_VALUE &&
                           !__builtin_add_overflow(packet->pts, std::max<int64_t>(packet->duration, 0), &times.end) &&
                           times.end > 0;
        if (times.holdsTrack) packets.push_back(times);
        av_packet_unref(packet);
      }
      av_packet_free(&packet);
    }
    avformat_close_input(&format);
  }
  av_freep(&io->buffer);
  avio_context_free(&io);
  return ChainTrackEnd(packets, end);
}

}  // namespace

namespace ze::media {

bool MatroskaTrackEnd(zeFile* file, bool video, int ordinal, int streamIndex, int64_t frameLength, double tick,
                      double bytesPerSecond, int64_t* end) {
  const size_t kept = file->Tell();
  const uint64_t fileLength = file->GetLength(false);
  TailTrack track;
  track.frameLength = frameLength;
  track.tickNs = tick * 1e9;
  track.bytesPerTick = bytesPerSecond * tick;
  bool found = false;
  if (FindTrack(file, fileLength, video ? 1 : 2, ordinal, &track)) {
    std::vector<uint8_t> bytes;
    std::vector<TailCluster> clusters;
    for (uint64_t window = kFirstWindow; !found; window *= 4) {
      const uint64_t from = fileLength > window ? fileLength - window : 0;
      bytes.resize(static_cast<size_t>(fileLength - from));
      file->Seek(static_cast<std::streamoff>(from), std::ios::beg);
      bytes.resize(file->Read(bytes.data(), bytes.size()));
      // The window's first cluster that starts a chain to the file's end.
      bool chained = false;
      for (size_t at = 0; at + 4 <= bytes.size() && !chained; ++at)
        chained = Unsigned(&bytes[at], 4) == kCluster && ReadClusterChain(bytes, at, track, &clusters);
      // One cluster alone has no neighbour to judge its time by, unless it is the file's only one.
      if (chained && (clusters.size() >= 2 || from == 0)) found = ChainTrackEnd(clusters, end);
      if (from == 0 || window >= kLargestWindow) break;
    }
  }
  if (found) *end -= track.codecDelay;
  if (!found) found = DemuxedStreamEnd(file, streamIndex, end);
  // The demuxer reads on from where it stood.
  file->Seek(static_cast<std::streamoff>(kept), std::ios::beg);
  return found;
}

}  // namespace ze::media
