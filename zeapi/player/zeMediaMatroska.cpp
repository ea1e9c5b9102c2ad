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
// What a cluster holds besides its time and blocks: silent tracks, its position, the size of the one
// before, an encrypted block, a checksum, void.
constexpr uint32_t kInCluster[] = {0x5854, 0xA7, 0xAB, 0xAF, 0xBF, 0xEC};
// A segment's own elements, or the next file's start (streams written one after another), end a
// cluster of unknown size too.
constexpr uint32_t kTopLevel[] = {kEbml, kSegment, 0x1549A966, kTracks};
// The track list is longer than any a muxer writes past this: the file is damaged.
constexpr uint64_t kLargestTrackList = 16 << 20;
// The last bytes read: a window, four times larger each time it holds no plausible block of the track,
// up to the largest (a picture that ends early under a long sound lies far before the file's end).
constexpr uint64_t kFirstWindow = 1 << 20, kLargestWindow = 64 << 20;
// A block's time is its cluster's plus a signed 16-bit offset, so a muxer opens a new cluster at least
// that often: the next cluster of a stream without gaps starts within twice that span of the last one.
// A block said to last longer than that is no frame of a picture or a sound.
constexpr int64_t kClusterSpan = int64_t{1} << 16;
// A cluster of damaged times departs from the clusters around it and the next ones come back: the runs
// of times looked back over for one a cluster joins again.
constexpr size_t kRunsLookedBack = 4;
constexpr uint64_t kUnknownSize = ~uint64_t{0};
constexpr size_t kLongestHeader = 12;  // a 4-byte ID and an 8-byte size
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
// A cluster of unknown size whose content reaches an element that does not read is damaged: it ends
// there, and what follows is found by its IDs. A time past any media clock (its microseconds past
// 2^63) is no time: its blocks count for nothing.
struct TailCluster {
  uint64_t time = 0;
  size_t next = 0;
  bool holdsTrack = false;
  int64_t end = 0;
  bool damaged = false;
  bool timeless = false;
};

template <size_t N>
bool OneOf(uint32_t id, const uint32_t (&ids)[N]) {
  return std::find(std::begin(ids), std::end(ids), id) != std::end(ids);
}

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
  // Where an unknown-size cluster's content stops reading: its end, the rest found again by IDs.
  auto damagedAt = [cluster](size_t at) {
    cluster->next = at;
    cluster->damaged = true;
  };
  while (!content.AtEnd()) {
    const size_t at = static_cast<size_t>(content.Here() - p);
    // An element's header cut by the file's end ends the cluster there; any other that does not read
    // is damaged.
    if (!content.Id(&id) || !content.Number(&length)) {
      if (!sized && size - at >= kLongestHeader) damagedAt(at);
      break;
    }
    // A cluster of unknown size ends where the next top-level element starts.
    if (!sized &&
        (id == kCluster || length == kUnknownSize || OneOf(id, kAfterClusters) || OneOf(id, kTopLevel))) {
      cluster->next = at;
      break;
    }
    // In a cluster of unknown size nothing tells the end of an element no cluster holds.
    if (!sized && id != kTimestamp && id != kSimpleBlock && id != kBlockGroup && !OneOf(id, kInCluster)) {
      damagedAt(at);
      break;
    }
    // Cut inside an element: by the file's end, or (in a cluster of unknown size, where it reaches
    // for the rest of the bytes) by a damaged size.
    if (length == kUnknownSize || length > content.Left()) {
      if (!sized) damagedAt(at);
      break;
    }
    const uint8_t* body = content.Here();
    content.Skip(static_cast<size_t>(length));
    // A cluster has one time, before its blocks: another in a cluster of unknown size is damage.
    if (id == kTimestamp && timed && !sized) {
      damagedAt(at);
      break;
    }
    if (id == kTimestamp && length <= 8 && !timed) {
      cluster->time = Unsigned(body, static_cast<size_t>(length));
      cluster->timeless = static_cast<double>(cluster->time) * track.tickNs / 1e3 >= 0x1p63;
      timed = true;
      continue;
    }
    if (id != kSimpleBlock && id != kBlockGroup) continue;
    // A cluster's time comes before its blocks.
    if (!timed) return false;
    uint64_t number = 0;
    int16_t relative = 0;
    int64_t blockLength = track.frameLength, padding = 0;
    size_t payload = 0;
    if (id == kSimpleBlock) {
      if (!ReadBlockHeader(body, static_cast<size_t>(length), &number, &relative, &payload)) {
        if (sized) return false;
        damagedAt(at);
        break;
      }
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
    if (number != track.number || cluster->timeless) continue;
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

// Whether a cluster may end at `at`: the bytes end there, or another cluster or an element that may
// stand after the clusters starts there.
bool MayFollowCluster(const std::vector<uint8_t>& bytes, size_t at) {
  if (at >= bytes.size()) return true;
  Reader r(&bytes[at], bytes.size() - at);
  uint32_t id = 0;
  return r.Id(&id) && (id == kCluster || OneOf(id, kAfterClusters));
}

// The first cluster from `from` on whose bytes read as one, whole, up to an element that may follow
// it (a match inside some frame's data does not); the bytes' size where none does.
size_t NextWholeCluster(const std::vector<uint8_t>& bytes, size_t from, const TailTrack& track) {
  for (size_t at = from; at + 4 <= bytes.size(); ++at) {
    if (bytes[at] != 0x1F || Unsigned(&bytes[at], 4) != kCluster) continue;
    TailCluster cluster;
    if (ReadCluster(&bytes[at], bytes.size() - at, track, &cluster) && !cluster.damaged && cluster.next > 0 &&
        MayFollowCluster(bytes, at + cluster.next))
      return at;
  }
  return bytes.size();
}

// The clusters from the one at `at` to the end of the bytes, each starting where the one before it
// ends (or after the elements that may stand between and after them). A step that lands on anything
// else before one cluster has led to another is false: a match inside a frame's data starts no chain.
// Past that, such a step is a damaged size (a cluster's, or a block's in a cluster of unknown size):
// the chain goes on at the next cluster after the last one read that reads whole, and ends where none
// does (bytes appended after the last cluster, a cluster cut by the file's end). A new file's header
// ends it too.
bool ReadClusterChain(const std::vector<uint8_t>& bytes, size_t at, const TailTrack& track,
                      std::vector<TailCluster>* clusters) {
  clusters->clear();
  size_t last = 0;  // where the last cluster read starts
  bool led = false;
  while (at < bytes.size()) {
    Reader r(&bytes[at], bytes.size() - at);
    uint32_t id = 0;
    uint64_t length = 0;
    const bool read = r.Id(&id);
    if (read && id == kCluster) {
      TailCluster cluster;
      if (ReadCluster(&bytes[at], bytes.size() - at, track, &cluster) && cluster.next > 0) {
        led = led || !clusters->empty();
        clusters->push_back(cluster);
        last = at;
        at += cluster.next;
        if (!cluster.damaged) continue;
      }
    } else if (read && OneOf(id, kAfterClusters) && r.Number(&length)) {
      led = led || !clusters->empty();
      // Cues, tags and the like of unknown size run to the end.
      if (length == kUnknownSize || length >= r.Left()) break;
      at += static_cast<size_t>(r.Here() - &bytes[at]) + static_cast<size_t>(length);
      continue;
    } else if (read && id == kEbml && led) {
      break;
    }
    // A first cluster of unknown size cut by the end of the bytes is the last one.
    const bool first = !led && clusters->size() == 1 && clusters->back().damaged;
    if (!led && !first) return false;
    at = NextWholeCluster(bytes, last + 4, track);
    if (first && at < bytes.size()) return false;
  }
  return !clusters->empty();
}

// The end of the track's blocks in a chain of clusters, judged on their times in the file's order. A
// muxer opens a cluster at least as often as a block's offset spans, so each cluster's time lies
// within twice that span of the one before it; a muxer may store a cluster after others later than
// it (FFmpeg's interleaving, writing to a pipe, leaves a picture's last frames behind seconds of
// sound), within that span too. A larger step is a jump of the source's clock (a reconnected live
// source) and starts a new run of times, unless the clusters after it come back to a run before it:
// then the clusters between had damaged times (0, all ones, one near 2^63) and count for nothing. The
// track ends where it does in the last run that holds a block of it.
bool ChainTrackEnd(const std::vector<TailCluster>& clusters, int64_t* end) {
  struct Run {
    uint64_t last;
    bool holdsTrack;
    int64_t end;
  };
  std::vector<Run> runs;
  const auto within = [](uint64_t a, uint64_t b) {
    return (a > b ? a - b : b - a) <= static_cast<uint64_t>(2 * kClusterSpan);
  };
  for (const TailCluster& cluster : clusters) {
    if (cluster.timeless) continue;
    // The latest run the cluster joins (those after it dropped), else a new one.
    size_t joined = 0;
    for (size_t back = 1; back <= std::min(runs.size(), kRunsLookedBack) && joined == 0; ++back)
      if (within(runs[runs.size() - back].last, cluster.time)) joined = runs.size() - back + 1;
    if (joined > 0) {
      runs.resize(joined);
    } else {
      runs.push_back({cluster.time, false, 0});
      joined = runs.size();
    }
    Run& run = runs[joined - 1];
    run.last = cluster.time;
    if (!cluster.holdsTrack) continue;
    run.end = run.holdsTrack ? std::max(run.end, cluster.end) : cluster.end;
    run.holdsTrack = true;
  }
  for (auto run = runs.rbegin(); run != runs.rend(); ++run)
    if (run->holdsTrack) {
      *end = run->end;
      return true;
    }
  return false;
}

// An element's ID and size at `at`, read from the file; `body` is where its content starts.
bool ReadElementHeader(zeFile* file, uint64_t at, uint32_t* id, uint64_t* size, uint64_t* body) {
  uint8_t header[kLongestHeader] = {};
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
