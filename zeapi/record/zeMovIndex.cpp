#include "zeapi/record/zeMovIndex.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <limits>
#include <vector>

extern "C" {
#include <libavutil/mathematics.h>
}

namespace {

uint32_t Read32(const uint8_t* p) {
  return (static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) |
         (static_cast<uint32_t>(p[2]) << 8) | p[3];
}
uint64_t Read64(const uint8_t* p) { return (static_cast<uint64_t>(Read32(p)) << 32) | Read32(p + 4); }

// One box inside a buffer read from the file.
struct Piece {
  char type[5] = {};
  size_t start = 0;   // of its header, in the buffer
  size_t header = 8;  // 8, or 16 with a 64-bit size
  size_t size = 0;    // header included
  bool Is(const char* t) const { return std::memcmp(type, t, 4) == 0; }
  size_t Body() const { return start + header; }
  size_t End() const { return start + size; }
};

// The boxes laid end to end in [begin, end) of the buffer; false when one overruns it.
bool ChildrenOf(const std::vector<uint8_t>& data, size_t begin, size_t end, std::vector<Piece>* out) {
  out->clear();
  for (size_t at = begin; at + 8 <= end;) {
    Piece piece;
    piece.start = at;
    uint64_t size = Read32(&data[at]);
    std::memcpy(piece.type, &data[at + 4], 4);
    if (size == 1) {
      if (at + 16 > end) return false;
      size = Read64(&data[at + 8]);
      piece.header = 16;
    } else if (size == 0) {
      size = end - at;
    }
    if (size < piece.header || size > end - at) return false;
    piece.size = static_cast<size_t>(size);
    out->push_back(piece);
    at += piece.size;
  }
  return true;
}

const Piece* Find(const std::vector<Piece>& pieces, const char* type) {
  for (const Piece& p : pieces)
    if (p.Is(type)) return &p;
  return nullptr;
}

// Big-endian output with boxes whose sizes are filled in when they close.
class BoxOut {
 public:
  void Put(uint64_t value, int bytes) {
    for (int i = bytes - 1; i >= 0; --i) data.push_back(static_cast<uint8_t>(value >> (8 * i)));
  }
  void Copy(const uint8_t* from, size_t count) { data.insert(data.end(), from, from + count); }
  size_t Open(const char* type) {
    const size_t at = data.size();
    Put(0, 4);
    Copy(reinterpret_cast<const uint8_t*>(type), 4);
    return at;
  }
  void OpenFull(const char* type, int version, uint32_t flags, size_t* at) {
    *at = Open(type);
    Put(static_cast<uint64_t>(version), 1);
    Put(flags, 3);
  }
  void Close(size_t at) {
    const auto size = static_cast<uint32_t>(data.size() - at);
    for (int i = 0; i < 4; ++i) data[at + i] = static_cast<uint8_t>(size >> (24 - 8 * i));
  }
  // A box read from the file, as it was (header rewritten to 32 bits).
  void CopyBox(const std::vector<uint8_t>& from, const Piece& box) {
    const size_t at = Open(box.type);
    Copy(&from[box.Body()], box.size - box.header);
    Close(at);
  }
  std::vector<uint8_t> data;
};

constexpr uint32_t kNonSyncSample = 0x00010000;

struct MovChunk {
  uint64_t offset;
  uint32_t count;
  uint32_t description;
};

// One track: what the first moov says of it, and every sample the fragments hold.
struct MovTrack {
  uint32_t id = 0;
  uint32_t timescale = 0;
  Piece trak;
  uint32_t defaultDescription = 1, defaultDuration = 0, defaultSize = 0, defaultFlags = 0;
  std::vector<uint32_t> durations, sizes, syncs;
  std::vector<int32_t> offsets;
  bool anyOffset = false, negativeOffset = false;
  std::vector<MovChunk> chunks;
  uint64_t nextTime = 0;
  bool timed = false;
  uint64_t Duration() const {
    uint64_t total = 0;
    for (uint32_t d : durations) total += d;
    return total;
  }
  // Where the last sample shown ends, in media time: the decode times shifted by the composition
  // offsets (reordered video shows its samples later than it decodes them).
  uint64_t PresentationEnd() const {
    int64_t end = 0, time = 0;
    for (size_t i = 0; i < durations.size(); ++i) {
      end = std::max(end, time + offsets[i] + static_cast<int64_t>(durations[i]));
      time += durations[i];
    }
    return static_cast<uint64_t>(end);
  }
};

MovTrack* TrackOf(std::vector<MovTrack>& tracks, uint32_t id) {
  for (MovTrack& t : tracks)
    if (t.id == id) return &t;
  return nullptr;
}

// The samples of one traf; `dataEnd` is where the fragment's previous traf's data ended.
bool ReadTraf(const std::vector<uint8_t>& moof, const Piece& traf, uint64_t moofOffset, uint32_t trafNumber,
              uint64_t fileSize, std::vector<MovTrack>& tracks, uint64_t* dataEnd, int64_t* samples) {
  std::vector<Piece> parts;
  if (!ChildrenOf(moof, traf.Body(), traf.End(), &parts)) return false;
  const Piece* tfhd = Find(parts, "tfhd");
  if (!tfhd || tfhd->size < tfhd->header + 8) return false;
  const uint8_t* h = &moof[tfhd->Body()];
  const uint32_t tf = Read32(h) & 0xFFFFFF;
  MovTrack* track = TrackOf(tracks, Read32(h + 4));
  if (!track) return false;
  size_t at = 8;
  const size_t tfhdBody = tfhd->size - tfhd->header;
  auto field = [&](int bytes) -> uint64_t {
    if (at + static_cast<size_t>(bytes) > tfhdBody) return 0;
    const uint64_t v = bytes == 8 ? Read64(h + at) : Read32(h + at);
    at += static_cast<size_t>(bytes);
    return v;
  };
  const bool firstTraf = trafNumber == 1;
  uint64_t base = (tf & 0x1) ? field(8) : ((tf & 0x20000) || firstTraf ? moofOffset : *dataEnd);
  const uint32_t description = (tf & 0x2) ? static_cast<uint32_t>(field(4)) : track->defaultDescription;
  const uint32_t duration = (tf & 0x8) ? static_cast<uint32_t>(field(4)) : track->defaultDuration;
  const uint32_t size = (tf & 0x10) ? static_cast<uint32_t>(field(4)) : track->defaultSize;
  const uint32_t flags = (tf & 0x20) ? static_cast<uint32_t>(field(4)) : track->defaultFlags;
  if (const Piece* tfdt = Find(parts, "tfdt"); tfdt && tfdt->size - tfdt->header >= 12) {
    const uint8_t* t = &moof[tfdt->Body()];
    const uint64_t time = t[0] == 1 ? Read64(t + 4) : Read32(t + 4);
    // A hole in the track's time lengthens the sample before it (a plain index has no holes).
    if (track->timed && time > track->nextTime && !track->durations.empty()) {
      track->durations.back() += static_cast<uint32_t>(time - track->nextTime);
    }
    track->nextTime = std::max(track->nextTime, time);
  }
  track->timed = true;
  uint64_t cursor = base;
  for (const Piece& trun : parts) {
    if (!trun.Is("trun")) continue;
    const uint8_t* r = &moof[trun.Body()];
    const size_t end = trun.size - trun.header;
    if (end < 8) return false;
    const int version = r[0];
    const uint32_t rf = Read32(r) & 0xFFFFFF;
    const uint32_t count = Read32(r + 4);
    size_t p = 8;
    uint64_t start = cursor;
    if (rf & 0x1) {
      if (p + 4 > end) return false;
      start = base + static_cast<uint64_t>(static_cast<int64_t>(static_cast<int32_t>(Read32(r + p))));
      p += 4;
    }
    uint32_t firstFlags = flags;
    const bool hasFirstFlags = (rf & 0x4) != 0;
    if (hasFirstFlags) {
      if (p + 4 > end) return false;
      firstFlags = Read32(r + p);
      p += 4;
    }
    const size_t perSample = 4u * (((rf >> 8) & 1) + ((rf >> 9) & 1) + ((rf >> 10) & 1) + ((rf >> 11) & 1));
    if (count > 0 && (end - p) / std::max<size_t>(perSample, 1) < (perSample ? count : 0)) return false;
    uint64_t bytes = 0;
    for (uint32_t s = 0; s < count; ++s) {
      uint32_t d = duration, z = size, f = (s == 0 && hasFirstFlags) ? firstFlags : flags;
      int32_t o = 0;
      if (rf & 0x100) d = Read32(r + p), p += 4;
      if (rf & 0x200) z = Read32(r + p), p += 4;
      if (rf & 0x400) {
        const uint32_t given = Read32(r + p);
        p += 4;
        if (!(s == 0 && hasFirstFlags)) f = given;
      }
      if (rf & 0x800) {
        const uint32_t given = Read32(r + p);
        p += 4;
        o = version == 0 ? static_cast<int32_t>(std::min<uint32_t>(given, INT32_MAX)) : static_cast<int32_t>(given);
      }
      track->durations.push_back(d);
      track->sizes.push_back(z);
      track->offsets.push_back(o);
      track->anyOffset |= o != 0;
      track->negativeOffset |= o < 0;
      if (!(f & kNonSyncSample)) track->syncs.push_back(static_cast<uint32_t>(track->durations.size()));
      track->nextTime += d;
      bytes += z;
    }
    if (count == 0) continue;
    if (start + bytes > fileSize) return false;
    track->chunks.push_back({start, count, description});
    *samples += count;
    cursor = start + bytes;
  }
  *dataEnd = cursor;
  return true;
}

uint64_t InMovieTime(uint64_t value, uint32_t from, uint32_t to) {
  if (from == 0) return 0;
  return static_cast<uint64_t>(av_rescale(static_cast<int64_t>(value), to, from));
}

// mvhd, tkhd and mdhd: creation, modification, a field or two, then the duration, each as wide as
// the version says. Written back with the duration, as version 1 only where it must be.
void PutTimeHeader(BoxOut& out, const std::vector<uint8_t>& from, const Piece& box, size_t middle,
                   uint64_t duration) {
  const uint8_t* b = &from[box.Body()];
  const size_t body = box.size - box.header;
  const int width = b[0] == 1 ? 8 : 4;
  const size_t rest = 4 + 3 * static_cast<size_t>(width) + middle;
  if (body < rest) {
    out.CopyBox(from, box);
    return;
  }
  auto read = [&](size_t at) { return width == 8 ? Read64(b + at) : Read32(b + at); };
  const uint64_t created = read(4), modified = read(4 + width);
  const bool wide = std::max({created, modified, duration}) > std::numeric_limits<uint32_t>::max();
  const int w = wide ? 8 : 4;
  size_t at;
  out.OpenFull(box.type, wide ? 1 : 0, Read32(b) & 0xFFFFFF, &at);
  out.Put(created, w);
  out.Put(modified, w);
  out.Copy(b + 4 + 2 * width, middle);
  out.Put(duration, w);
  out.Copy(b + rest, body - rest);
  out.Close(at);
}

struct EditEntry {
  uint64_t duration;
  int64_t mediaTime;
  uint32_t rate;
};

// The track's edits as the first moov has them, the open-ended one (duration 0) given the rest of
// the track as it is shown; returns the track's length in the movie's time scale.
uint64_t PutEdits(BoxOut& out, const std::vector<uint8_t>& from, const Piece* edts, const MovTrack& track,
                  uint32_t movieScale) {
  const uint64_t media = track.Duration();
  const uint64_t shown = track.PresentationEnd();
  std::vector<Piece> parts;
  const Piece* elst = nullptr;
  if (edts && ChildrenOf(from, edts->Body(), edts->End(), &parts)) elst = Find(parts, "elst");
  if (!elst) return InMovieTime(media, track.timescale, movieScale);
  const size_t body = elst->size - elst->header;
  if (body < 8) return InMovieTime(media, track.timescale, movieScale);
  const uint8_t* e = &from[elst->Body()];
  const int version = e[0];
  const size_t each = version == 1 ? 20 : 12;
  const uint32_t count = Read32(e + 4);
  std::vector<EditEntry> entries;
  for (uint32_t i = 0; i < count && 8 + (i + 1) * each <= body; ++i) {
    const uint8_t* x = e + 8 + i * each;
    EditEntry entry{version == 1 ? Read64(x) : Read32(x),
                    version == 1 ? static_cast<int64_t>(Read64(x + 8)) : static_cast<int32_t>(Read32(x + 4)),
                    Read32(x + (version == 1 ? 16 : 8))};
    if (entry.duration == 0 && entry.mediaTime >= 0) {
      const uint64_t from0 = static_cast<uint64_t>(entry.mediaTime);
      entry.duration = InMovieTime(shown > from0 ? shown - from0 : 0, track.timescale, movieScale);
    }
    entries.push_back(entry);
  }
  uint64_t total = 0;
  bool wide = false;
  for (const EditEntry& entry : entries) {
    total += entry.duration;
    wide |= entry.duration > std::numeric_limits<uint32_t>::max() || entry.mediaTime > INT32_MAX ||
            entry.mediaTime < INT32_MIN;
  }
  const size_t edtsAt = out.Open("edts");
  size_t at;
  out.OpenFull("elst", wide ? 1 : 0, 0, &at);
  out.Put(entries.size(), 4);
  for (const EditEntry& entry : entries) {
    out.Put(entry.duration, wide ? 8 : 4);
    out.Put(static_cast<uint64_t>(entry.mediaTime), wide ? 8 : 4);
    out.Put(entry.rate, 4);
  }
  out.Close(at);
  out.Close(edtsAt);
  return total;
}

// Run lengths of a table: (count, value) pairs.
template <typename T>
std::vector<std::pair<uint32_t, T>> Runs(const std::vector<T>& values) {
  std::vector<std::pair<uint32_t, T>> runs;
  for (const T& v : values) {
    if (!runs.empty() && runs.back().second == v) {
      ++runs.back().first;
    } else {
      runs.emplace_back(1, v);
    }
  }
  return runs;
}

void PutSampleTables(BoxOut& out, const MovTrack& t) {
  size_t at;
  const auto times = Runs(t.durations);
  out.OpenFull("stts", 0, 0, &at);
  out.Put(times.size(), 4);
  for (const auto& [count, value] : times) {
    out.Put(count, 4);
    out.Put(value, 4);
  }
  out.Close(at);
  if (t.syncs.size() != t.durations.size()) {
    out.OpenFull("stss", 0, 0, &at);
    out.Put(t.syncs.size(), 4);
    for (uint32_t s : t.syncs) out.Put(s, 4);
    out.Close(at);
  }
  if (t.anyOffset) {
    const auto shifts = Runs(t.offsets);
    out.OpenFull("ctts", t.negativeOffset ? 1 : 0, 0, &at);
    out.Put(shifts.size(), 4);
    for (const auto& [count, value] : shifts) {
      out.Put(count, 4);
      out.Put(static_cast<uint32_t>(value), 4);
    }
    out.Close(at);
  }
  out.OpenFull("stsc", 0, 0, &at);
  const size_t countAt = out.data.size();
  out.Put(0, 4);
  uint32_t entries = 0;
  for (size_t c = 0; c < t.chunks.size(); ++c) {
    if (c > 0 && t.chunks[c].count == t.chunks[c - 1].count && t.chunks[c].description == t.chunks[c - 1].description)
      continue;
    out.Put(c + 1, 4);
    out.Put(t.chunks[c].count, 4);
    out.Put(t.chunks[c].description, 4);
    ++entries;
  }
  for (int i = 0; i < 4; ++i) out.data[countAt + i] = static_cast<uint8_t>(entries >> (24 - 8 * i));
  out.Close(at);
  const bool oneSize = !t.sizes.empty() && std::all_of(t.sizes.begin(), t.sizes.end(), [&](uint32_t s) {
    return s == t.sizes.front();
  });
  out.OpenFull("stsz", 0, 0, &at);
  out.Put(oneSize ? t.sizes.front() : 0, 4);
  out.Put(t.sizes.size(), 4);
  if (!oneSize)
    for (uint32_t s : t.sizes) out.Put(s, 4);
  out.Close(at);
  const bool wide = !t.chunks.empty() && t.chunks.back().offset > std::numeric_limits<uint32_t>::max();
  out.OpenFull(wide ? "co64" : "stco", 0, 0, &at);
  out.Put(t.chunks.size(), 4);
  for (const MovChunk& c : t.chunks) out.Put(c.offset, wide ? 8 : 4);
  out.Close(at);
}

bool IsSampleTable(const Piece& p) {
  for (const char* t : {"stts", "ctts", "cslg", "stss", "stps", "stsc", "stsz", "stz2", "stco", "co64", "sdtp", "sbgp",
                        "sgpd", "subs", "saiz", "saio"})
    if (p.Is(t)) return true;
  return false;
}

// The track's trak with its durations and every sample; false when its boxes are not as expected.
bool PutTrack(BoxOut& out, const std::vector<uint8_t>& moov, const MovTrack& t, uint32_t movieScale,
              uint64_t* movieDuration) {
  std::vector<Piece> parts, media, info, table;
  if (!ChildrenOf(moov, t.trak.Body(), t.trak.End(), &parts)) return false;
  const Piece* mdia = Find(parts, "mdia");
  if (!mdia || !ChildrenOf(moov, mdia->Body(), mdia->End(), &media)) return false;
  const Piece* minf = Find(media, "minf");
  if (!minf || !ChildrenOf(moov, minf->Body(), minf->End(), &info)) return false;
  const Piece* stbl = Find(info, "stbl");
  if (!stbl || !ChildrenOf(moov, stbl->Body(), stbl->End(), &table)) return false;
  // The edits first: they give the track's length in the movie, which its header declares.
  BoxOut edits;
  const uint64_t length = PutEdits(edits, moov, Find(parts, "edts"), t, movieScale);
  *movieDuration = std::max(*movieDuration, length);
  const size_t trakAt = out.Open("trak");
  for (const Piece& p : parts) {
    if (p.Is("tkhd")) {
      PutTimeHeader(out, moov, p, 8, length);
      out.Copy(edits.data.data(), edits.data.size());
    } else if (p.Is("mdia")) {
      const size_t mdiaAt = out.Open("mdia");
      for (const Piece& m : media) {
        if (m.Is("mdhd")) {
          PutTimeHeader(out, moov, m, 4, t.Duration());
        } else if (m.Is("minf")) {
          const size_t minfAt = out.Open("minf");
          for (const Piece& i : info) {
            if (!i.Is("stbl")) {
              out.CopyBox(moov, i);
              continue;
            }
            const size_t stblAt = out.Open("stbl");
            for (const Piece& s : table)
              if (!IsSampleTable(s)) out.CopyBox(moov, s);
            PutSampleTables(out, t);
            out.Close(stblAt);
          }
          out.Close(minfAt);
        } else {
          out.CopyBox(moov, m);
        }
      }
      out.Close(mdiaAt);
    } else if (!p.Is("edts")) {
      out.CopyBox(moov, p);
    }
  }
  out.Close(trakAt);
  return true;
}

bool ReadAt(int fd, uint64_t offset, size_t size, std::vector<uint8_t>* into) {
  into->resize(size);
  size_t done = 0;
  while (done < size) {
    const ssize_t n = ::pread(fd, into->data() + done, size - done, static_cast<off_t>(offset + done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

bool WriteAt(int fd, uint64_t offset, const uint8_t* data, size_t size) {
  size_t done = 0;
  while (done < size) {
    const ssize_t n = ::pwrite(fd, data + done, size - done, static_cast<off_t>(offset + done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

struct TopBox {
  char type[5] = {};
  uint64_t offset = 0;
  uint64_t size = 0;
  bool Is(const char* t) const { return std::memcmp(type, t, 4) == 0; }
};

std::atomic<int64_t> testCut{-1};

class PlainIndexWriter {
 public:
  explicit PlainIndexWriter(zePlainIndexResult& result) : result_(result) {}

  bool Fail(int32_t error, const std::string& why) {
    result_.error = error;
    result_.why = why;
    return false;
  }

  bool Run(const std::string& path) {
    fd_ = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
    if (fd_ < 0) return Fail(errno, "cannot open it");
    struct stat st {};
    if (::fstat(fd_, &st) != 0) return Fail(errno, "cannot read its size");
    size_ = static_cast<uint64_t>(st.st_size);
    if (!ReadTopLevel()) return false;
    const TopBox* moov = nullptr;
    for (const TopBox& b : top_)
      if (b.Is("moov")) {
        moov = &b;
        break;
      }
    if (!moov) return Fail(-1, "it has no moov");
    if (moov->size > (64u << 20) || !ReadAt(fd_, moov->offset, static_cast<size_t>(moov->size), &moov_))
      return Fail(-1, "its moov cannot be read");
    if (!ReadMovie()) return false;
    if (!hasMvex_) {
      result_.alreadyPlain = true;
      return true;
    }
    if (!ReadFragments()) return false;
    BoxOut index;
    if (!PutMovie(index)) return false;
    return Rewrite(*moov, index.data);
  }

  ~PlainIndexWriter() {
    if (fd_ >= 0 && ownsFd_) ::close(fd_);
  }

  // A running recording's file (not owned): its moov's tracks and where its mvhd keeps the duration.
  bool ReadRunning(int fd) {
    fd_ = fd;
    ownsFd_ = false;
    struct stat st {};
    if (::fstat(fd_, &st) != 0) return Fail(errno, "cannot read its size");
    size_ = static_cast<uint64_t>(st.st_size);
    if (!ReadTopLevel()) return false;
    for (const TopBox& b : top_) {
      if (!b.Is("moov")) continue;
      if (b.size > (64u << 20) || !ReadAt(fd_, b.offset, static_cast<size_t>(b.size), &moov_))
        return Fail(-1, "its moov cannot be read");
      if (!ReadMovie() || !hasMvex_) return Fail(-1, "it is not fragmented");
      const Piece* mvhd = Find(parts_, "mvhd");
      lengthWide_ = moov_[mvhd->Body()] == 1;
      lengthAt_ = b.offset + mvhd->Body() + 4 + (lengthWide_ ? 16 : 8) + 4;
      return true;
    }
    return Fail(-1, "it has no moov");
  }

  // Reads the moofs among the top-level boxes of [from, to) and declares, in the first moov, the length
  // the tracks' fragments reach.
  bool DeclareRunning(uint64_t from, uint64_t to) {
    std::vector<uint8_t> header, moof;
    std::vector<Piece> parts;
    for (uint64_t at = from; at + 8 <= to;) {
      if (!ReadAt(fd_, at, static_cast<size_t>(std::min<uint64_t>(16, to - at)), &header)) return false;
      uint64_t size = Read32(header.data());
      if (size == 1 && header.size() == 16) size = Read64(header.data() + 8);
      if (size < 8 || size > to - at) return false;
      if (std::memcmp(header.data() + 4, "moof", 4) == 0) {
        if (size > (64u << 20) || !ReadAt(fd_, at, static_cast<size_t>(size), &moof)) return false;
        if (!ChildrenOf(moof, 8, moof.size(), &parts)) return false;
        uint64_t dataEnd = at;
        uint32_t number = 0;
        int64_t samples = 0;
        for (const Piece& traf : parts)
          if (traf.Is("traf") && !ReadTraf(moof, traf, at, ++number, to, tracks_, &dataEnd, &samples)) return false;
      }
      at += size;
    }
    uint64_t length = 0;
    for (MovTrack& t : tracks_) {
      // Only where each track's time has reached is kept.
      t.durations.clear(), t.sizes.clear(), t.syncs.clear(), t.offsets.clear(), t.chunks.clear();
      length = std::max(length, InMovieTime(t.nextTime, t.timescale, movieScale_));
    }
    BoxOut value;
    value.Put(lengthWide_ ? length : std::min<uint64_t>(length, std::numeric_limits<uint32_t>::max()), lengthWide_ ? 8 : 4);
    return WriteAt(fd_, lengthAt_, value.data.data(), value.data.size());
  }

 private:
  bool ReadTopLevel() {
    uint8_t h[16];
    for (uint64_t at = 0; at + 8 <= size_;) {
      std::vector<uint8_t> header;
      if (!ReadAt(fd_, at, std::min<uint64_t>(16, size_ - at), &header)) return Fail(errno, "cannot read it");
      std::memcpy(h, header.data(), header.size());
      TopBox box;
      box.offset = at;
      std::memcpy(box.type, h + 4, 4);
      uint64_t size = Read32(h);
      if (size == 1 && header.size() == 16) size = Read64(h + 8);
      if (size == 0) size = size_ - at;
      if (size < 8 || size > size_ - at) return Fail(-1, "a box runs past its end");
      box.size = size;
      top_.push_back(box);
      at += size;
    }
    return true;
  }

  // Whether an mvhd, tkhd or mdhd holds its times and the field after them (`middle` bytes).
  bool HoldsTimes(const Piece& box, size_t middle) const {
    if (box.size - box.header < 4) return false;
    const size_t width = moov_[box.Body()] == 1 ? 8 : 4;
    return box.size - box.header >= 4 + 3 * width + middle;
  }

  bool ReadMovie() {
    std::vector<Piece> parts;
    if (!ChildrenOf(moov_, 8, moov_.size(), &parts)) return Fail(-1, "its moov is damaged");
    parts_ = parts;
    const Piece* mvhd = Find(parts, "mvhd");
    if (!mvhd || !HoldsTimes(*mvhd, 4)) return Fail(-1, "its moov has no mvhd");
    const uint8_t* m = &moov_[mvhd->Body()];
    movieScale_ = Read32(m + 4 + (m[0] == 1 ? 16 : 8));
    for (const Piece& p : parts) {
      if (p.Is("mvex")) {
        hasMvex_ = true;
        std::vector<Piece> extends;
        if (!ChildrenOf(moov_, p.Body(), p.End(), &extends)) return Fail(-1, "its mvex is damaged");
        trex_ = extends;
      }
      if (!p.Is("trak")) continue;
      MovTrack track;
      track.trak = p;
      std::vector<Piece> inner, media;
      if (!ChildrenOf(moov_, p.Body(), p.End(), &inner)) return Fail(-1, "a trak is damaged");
      const Piece* tkhd = Find(inner, "tkhd");
      const Piece* mdia = Find(inner, "mdia");
      if (!tkhd || !HoldsTimes(*tkhd, 8) || !mdia || !ChildrenOf(moov_, mdia->Body(), mdia->End(), &media))
        return Fail(-1, "a trak is damaged");
      const uint8_t* k = &moov_[tkhd->Body()];
      track.id = Read32(k + 4 + (k[0] == 1 ? 16 : 8));
      const Piece* mdhd = Find(media, "mdhd");
      if (!mdhd || !HoldsTimes(*mdhd, 4)) return Fail(-1, "a trak has no mdhd");
      const uint8_t* d = &moov_[mdhd->Body()];
      track.timescale = Read32(d + 4 + (d[0] == 1 ? 16 : 8));
      tracks_.push_back(track);
    }
    for (const Piece& x : trex_) {
      if (!x.Is("trex") || x.size - x.header < 24) continue;
      const uint8_t* r = &moov_[x.Body()];
      if (MovTrack* t = TrackOf(tracks_, Read32(r + 4))) {
        t->defaultDescription = Read32(r + 8);
        t->defaultDuration = Read32(r + 12);
        t->defaultSize = Read32(r + 16);
        t->defaultFlags = Read32(r + 20);
      }
    }
    return true;
  }

  bool ReadFragments() {
    std::vector<uint8_t> moof;
    std::vector<Piece> parts;
    for (const TopBox& b : top_) {
      if (b.Is("mdat")) regionEnd_ = std::max(regionEnd_, b.offset + b.size);
      if (!b.Is("moof")) continue;
      if (!firstMoof_) firstMoof_ = &b;
      regionEnd_ = std::max(regionEnd_, b.offset + b.size);
      if (b.size > (64u << 20) || !ReadAt(fd_, b.offset, static_cast<size_t>(b.size), &moof))
        return Fail(-1, "a moof cannot be read");
      if (!ChildrenOf(moof, 8, moof.size(), &parts)) return Fail(-1, "a moof is damaged");
      uint64_t dataEnd = b.offset;
      uint32_t number = 0;
      for (const Piece& traf : parts) {
        if (!traf.Is("traf")) continue;
        if (!ReadTraf(moof, traf, b.offset, ++number, size_, tracks_, &dataEnd, &result_.samples))
          return Fail(-1, "a fragment's samples lie outside the file");
      }
      ++result_.fragments;
    }
    return true;
  }

  bool PutMovie(BoxOut& out) {
    BoxOut tracks;
    uint64_t duration = 0;
    for (const MovTrack& t : tracks_)
      if (!PutTrack(tracks, moov_, t, movieScale_, &duration)) return Fail(-1, "a trak is not as expected");
    movieDuration_ = duration;
    const size_t at = out.Open("moov");
    for (const Piece& p : parts_) {
      if (p.Is("mvhd")) {
        PutTimeHeader(out, moov_, p, 4, duration);
        out.Copy(tracks.data.data(), tracks.data.size());
      } else if (!p.Is("trak") && !p.Is("mvex")) {
        out.CopyBox(moov_, p);
      }
    }
    out.Close(at);
    result_.indexBytes = static_cast<int64_t>(out.data.size());
    return true;
  }

  // The sample entry formats of the tracks (stsd's first entry each).
  bool AnyTrackOf(const char* format) const {
    for (const MovTrack& t : tracks_) {
      std::vector<Piece> parts, media, info, table;
      if (!ChildrenOf(moov_, t.trak.Body(), t.trak.End(), &parts)) continue;
      const Piece* mdia = Find(parts, "mdia");
      if (!mdia || !ChildrenOf(moov_, mdia->Body(), mdia->End(), &media)) continue;
      const Piece* minf = Find(media, "minf");
      if (!minf || !ChildrenOf(moov_, minf->Body(), minf->End(), &info)) continue;
      const Piece* stbl = Find(info, "stbl");
      if (!stbl || !ChildrenOf(moov_, stbl->Body(), stbl->End(), &table)) continue;
      const Piece* stsd = Find(table, "stsd");
      if (stsd && stsd->size >= stsd->header + 16 && std::memcmp(&moov_[stsd->Body() + 12], format, 4) == 0) return true;
    }
    return false;
  }

  // The file type of the plain form: an MP4 written in fragments names their brands (iso5, iso6); the
  // plain file names those FFmpeg gives one it writes whole for the same codecs. A QuickTime file's
  // type is the same in both forms.
  std::vector<uint8_t> PlainFileType(const std::vector<uint8_t>& ftyp) const {
    if (ftyp.size() < 16 || std::memcmp(&ftyp[8], "iso5", 4) != 0) return ftyp;
    BoxOut out;
    const size_t at = out.Open("ftyp");
    out.Copy(reinterpret_cast<const uint8_t*>("isom"), 4);
    out.Put(512, 4);
    std::string brands = "isomiso2";
    if (AnyTrackOf("avc1") || AnyTrackOf("avc3")) brands += "avc1";
    brands += "mp41";
    out.Copy(reinterpret_cast<const uint8_t*>(brands.data()), brands.size());
    out.Close(at);
    return out.data;
  }

  // A test's kill: the writes stop once `cut` bytes reached the file, and nothing follows them.
  bool Put(uint64_t offset, const uint8_t* data, size_t size) {
    const int64_t cut = testCut.load();
    size_t allowed = size;
    if (cut >= 0) allowed = static_cast<size_t>(std::clamp<int64_t>(cut - written_, 0, static_cast<int64_t>(size)));
    if (allowed > 0 && !WriteAt(fd_, offset, data, allowed)) return false;
    written_ += static_cast<int64_t>(allowed);
    if (allowed < size) killed_ = true;
    return !killed_;
  }
  bool Killed() {
    const int64_t cut = testCut.load();
    if (cut >= 0 && written_ >= cut) killed_ = true;
    if (killed_) Fail(-2, "cut short for testing");
    return killed_;
  }

  // First the fragmented moov declares the movie's length (a reader that keeps to the first moov,
  // GStreamer's, otherwise takes the first fragment's for it); then the index goes behind the media
  // and reaches the disk; only then does one write at the file's start give the plain file its type,
  // make the first moov a free box and the first moof the mdat around every fragment (the muxer
  // writes them end to end). Killed after any of these writes, the file reads whole and alike in every
  // reader: the fragmented file, its length declared, then the plain one.
  bool Rewrite(const TopBox& moov, const std::vector<uint8_t>& index) {
    const uint64_t at = firstMoof_ ? regionEnd_ : size_;
    if (const Piece* mvhd = Find(parts_, "mvhd"); mvhd && firstMoof_) {
      const bool wide = moov_[mvhd->Body()] == 1;
      BoxOut length;
      length.Put(wide ? movieDuration_ : std::min<uint64_t>(movieDuration_, std::numeric_limits<uint32_t>::max()),
                 wide ? 8 : 4);
      result_.declareBytes = static_cast<int64_t>(length.data.size());
      if (Killed()) return false;
      if (!Put(moov.offset + mvhd->Body() + 4 + (wide ? 16 : 8) + 4, length.data.data(), length.data.size()))
        return killed_ ? Fail(-2, "cut short for testing") : Fail(errno, "cannot declare its length");
    }
    result_.appendedBytes = static_cast<int64_t>(index.size());
    if (Killed()) return false;
    if (!Put(at, index.data(), index.size())) {
      if (killed_) return Fail(-2, "cut short for testing");
      const int error = errno ? errno : ENOSPC;
      // What did fit goes: the file is the fragmented one it was, whole.
      while (::ftruncate(fd_, static_cast<off_t>(at)) != 0 && errno == EINTR) {
      }
      return Fail(error, "the index does not fit");
    }
    if (::ftruncate(fd_, static_cast<off_t>(at + index.size())) != 0) return Fail(errno, "cannot end it");
    if (::fdatasync(fd_) != 0) return Fail(errno, "cannot sync it");
    BoxOut header;
    if (firstMoof_) {
      const uint64_t span = regionEnd_ - firstMoof_->offset;
      if (span <= std::numeric_limits<uint32_t>::max()) {
        header.Put(span, 4);
        header.Copy(reinterpret_cast<const uint8_t*>("mdat"), 4);
      } else {
        header.Put(1, 4);
        header.Copy(reinterpret_cast<const uint8_t*>("mdat"), 4);
        header.Put(span, 8);
      }
    }
    const bool adjoining = firstMoof_ && firstMoof_->offset == moov.offset + moov.size;
    const TopBox& first = top_.front();
    std::vector<uint8_t> join;
    uint64_t joinAt = moov.offset + 4;
    if (adjoining && first.Is("ftyp") && moov.offset == first.offset + first.size && first.size <= 256) {
      // From the file's start: the plain file's type, then a free box over the rest of the first moov.
      std::vector<uint8_t> ftyp;
      if (!ReadAt(fd_, 0, static_cast<size_t>(first.size), &ftyp)) return Fail(errno, "cannot read its type");
      join = PlainFileType(ftyp);
      const uint64_t freeSize = firstMoof_->offset - join.size();
      if (join.size() + 8 > firstMoof_->offset || freeSize > std::numeric_limits<uint32_t>::max())
        return Fail(-1, "its first moov is too small to free");
      BoxOut freed;
      freed.Put(freeSize, 4);
      freed.Copy(reinterpret_cast<const uint8_t*>("free"), 4);
      join.insert(join.end(), freed.data.begin(), freed.data.end());
      // The bytes between stay as they were (the first moov's), so one write covers the three.
      std::vector<uint8_t> was;
      if (!ReadAt(fd_, join.size(), static_cast<size_t>(firstMoof_->offset - join.size()), &was))
        return Fail(errno, "cannot read its first moov");
      join.insert(join.end(), was.begin(), was.end());
      joinAt = 0;
    } else {
      join.assign(moov_.begin() + 4, moov_.end());
      std::memcpy(join.data(), "free", 4);
    }
    if (adjoining) join.insert(join.end(), header.data.begin(), header.data.end());
    result_.joinBytes = static_cast<int64_t>(join.size());
    if (Killed()) return false;
    if (!Put(joinAt, join.data(), join.size()))
      return killed_ ? Fail(-2, "cut short for testing") : Fail(errno, "cannot free its first moov");
    if (firstMoof_ && !adjoining && !Put(firstMoof_->offset, header.data.data(), header.data.size()))
      return killed_ ? Fail(-2, "cut short for testing") : Fail(errno, "cannot join its fragments");
    if (::fdatasync(fd_) != 0) return Fail(errno, "cannot sync it");
    return true;
  }

  zePlainIndexResult& result_;
  int fd_ = -1;
  bool ownsFd_ = true;
  uint64_t lengthAt_ = 0;
  bool lengthWide_ = false;
  uint64_t size_ = 0;
  std::vector<TopBox> top_;
  std::vector<uint8_t> moov_;
  std::vector<Piece> parts_, trex_;
  std::vector<MovTrack> tracks_;
  uint32_t movieScale_ = 1000;
  bool hasMvex_ = false;
  const TopBox* firstMoof_ = nullptr;
  uint64_t regionEnd_ = 0;
  uint64_t movieDuration_ = 0;
  int64_t written_ = 0;
  bool killed_ = false;
};

}  // namespace

void zeCutPlainIndexForTesting(int64_t bytes) { testCut = bytes; }

struct zeRunningLength::Reader {
  zePlainIndexResult result;
  PlainIndexWriter writer{result};
};

zeRunningLength::zeRunningLength() = default;
zeRunningLength::~zeRunningLength() = default;

void zeRunningLength::Declare(int fd, uint64_t from, uint64_t to) {
  if (broken_) return;
  if (!reader_) {
    reader_ = std::make_unique<Reader>();
    if (!reader_->writer.ReadRunning(fd)) {
      broken_ = true;
      return;
    }
  }
  if (!reader_->writer.DeclareRunning(from, to)) broken_ = true;
}

zePlainIndexResult zeWritePlainIndex(const std::string& path) {
  zePlainIndexResult result;
  PlainIndexWriter writer(result);
  writer.Run(path);
  return result;
}
