#include "zeapi/record/zeDASHWriter.h"

#include <unistd.h>

#include <cmath>
#include <cstring>
#include <ctime>
#include <memory>

#include "zeapi/base/zeMessage.h"
#include "zeapi/record/zeAtom.h"

namespace {

constexpr uint32_t kMatrix[9] = {0x00010000, 0, 0, 0, 0x00010000, 0, 0, 0, 0x40000000};
constexpr int32_t kStypSize = 24;
constexpr int32_t kSidxSize = 44;

// Boxes of one tree, freed together.
struct AtomPool {
  std::vector<std::unique_ptr<zeAtom>> atoms;
  zeAtom* Make(const char* type, zeAtom* parent = nullptr) {
    atoms.push_back(std::make_unique<zeAtom>(type));
    if (parent) parent->AddChild(atoms.back().get());
    return atoms.back().get();
  }
};

void AddMatrix(zeAtom* atom) {
  for (uint32_t value : kMatrix) atom->Add32(value);
}

std::vector<uint8_t> Serialise(zeAtom* root) {
  std::vector<uint8_t> bytes(static_cast<size_t>(root->Layout(nullptr, false)));
  root->Layout(bytes.data(), true);
  return bytes;
}

// Start of the next start code (3 or 4 bytes) at or after `from`, with its length.
size_t FindStartCode(const uint8_t* data, size_t size, size_t from, size_t* codeLength) {
  for (size_t i = from; i + 3 <= size; ++i) {
    if (data[i] == 0 && data[i + 1] == 0) {
      if (data[i + 2] == 1) {
        *codeLength = (i > from && data[i - 1] == 0) ? 4 : 3;
        return (*codeLength == 4) ? i - 1 : i;
      }
    }
  }
  *codeLength = 0;
  return size;
}

bool StartsWithStartCode(const uint8_t* data, int32_t size) {
  return (size >= 3 && data[0] == 0 && data[1] == 0 && data[2] == 1) ||
         (size >= 4 && data[0] == 0 && data[1] == 0 && data[2] == 0 && data[3] == 1);
}

// Annex B to 4-byte length prefixes, the form an avc1 track carries.
std::vector<uint8_t> ToLengthPrefixed(const uint8_t* data, int32_t size) {
  std::vector<uint8_t> out;
  out.reserve(static_cast<size_t>(size) + 16);
  size_t codeLength = 0;
  size_t start = FindStartCode(data, static_cast<size_t>(size), 0, &codeLength);
  while (start < static_cast<size_t>(size)) {
    const size_t payload = start + (codeLength == 4 ? 4 : 3);
    size_t nextLength = 0;
    size_t next = FindStartCode(data, static_cast<size_t>(size), payload, &nextLength);
    size_t end = next;
    while (end > payload && data[end - 1] == 0 && next < static_cast<size_t>(size)) --end;  // trailing zeros
    const uint32_t n = static_cast<uint32_t>(end - payload);
    for (int i = 3; i >= 0; --i) out.push_back(static_cast<uint8_t>(n >> (8 * i)));
    out.insert(out.end(), data + payload, data + end);
    start = next;
    codeLength = nextLength;
  }
  return out;
}

}  // namespace

zeDASHWriter::~zeDASHWriter() = default;

std::string zeDASHWriter::InitFileName() const { return base_ + "_init.mp4"; }

std::string zeDASHWriter::SegmentFileName(int32_t number) const {
  char suffix[32];
  std::snprintf(suffix, sizeof(suffix), "_%04d.m4s", number);
  return base_ + suffix;
}

uint32_t zeDASHWriter::VideoTimeScale(double f) {
  if (f >= 59.93 && f <= 59.95) return 60000;
  if (f >= 29.96 && f <= 29.98) return 30000;
  if (f >= 23.97 && f <= 23.99) return 24000;
  if (f == 30.0) return 30000;
  if (f == 60.0) return 60000;
  if (f == 24.0) return 24000;
  if (f == 25.0) return 25000;
  if (f == 50.0) return 50000;
  return 60000;
}

uint32_t zeDASHWriter::DefaultSampleDuration() const {
  return static_cast<uint32_t>(std::lround(VideoTimeScale(frameRate_) / frameRate_));
}

int zeDASHWriter::Open(const char* basePath, int32_t width, int32_t height, double frameRate, int32_t fieldOrder,
                       double durationSeconds, int32_t /*unused*/, int32_t audioChannels, int32_t /*maxFrameSize*/) {
  if (!basePath || std::strlen(basePath) > static_cast<size_t>(kMaxBasePath)) return -1;
  base_ = basePath;
  width_ = width;
  height_ = height;
  frameRate_ = frameRate;
  fieldOrder_ = fieldOrder;
  fixedDuration_ = durationSeconds != 0.0;
  duration_ = fixedDuration_ ? durationSeconds : 10.0;
  if (audioChannels > 0) audioChannels_ = audioChannels;
  AllocateTables();
  if (frameCapacity_ < SampleCount()) {
    frameCapacity_ = SampleCount();
    frameSizes_.resize(static_cast<size_t>(frameCapacity_), 0);
  }
  if (!OpenFile(InitFileName(), base_)) return -1;
  writePosition_ = 0;
  framesWritten_ = 0;
  audioFill_ = 0;
  return 0;
}

std::vector<uint8_t> zeDASHWriter::BuildInit() const {
  const uint32_t now = static_cast<uint32_t>(static_cast<uint64_t>(std::time(nullptr)) + 2082844800ull);
  const uint32_t scale = VideoTimeScale(frameRate_);
  AtomPool pool;
  zeAtom* moov = pool.Make("moov");

  zeAtom* mvhd = pool.Make("mvhd", moov);
  mvhd->Add32(0);
  mvhd->Add32(now);
  mvhd->Add32(now);
  mvhd->Add32(scale);
  mvhd->Add32(0);
  mvhd->Add32(0x00010000);
  mvhd->Add16(0x0100);
  mvhd->Add16(0);
  mvhd->Add32(0);
  mvhd->Add32(0);
  AddMatrix(mvhd);
  for (int i = 0; i < 6; ++i) mvhd->Add32(0);
  mvhd->Add32(4);

  zeAtom* trak = pool.Make("trak", moov);
  zeAtom* tkhd = pool.Make("tkhd", trak);
  tkhd->Add32(0x0000000F);
  tkhd->Add32(now);
  tkhd->Add32(now);
  tkhd->Add32(1);
  tkhd->Add32(0);
  tkhd->Add32(0);
  tkhd->Add32(0);
  tkhd->Add32(0);
  tkhd->Add16(0);
  tkhd->Add16(0);
  tkhd->Add16(0x0100);
  tkhd->Add16(0);
  AddMatrix(tkhd);
  tkhd->Add32(static_cast<uint32_t>(width_) << 16);
  tkhd->Add32(static_cast<uint32_t>(height_) << 16);

  zeAtom* mdia = pool.Make("mdia", trak);
  zeAtom* mdhd = pool.Make("mdhd", mdia);
  mdhd->Add32(0);
  mdhd->Add32(now);
  mdhd->Add32(now);
  mdhd->Add32(scale);
  mdhd->Add32(0);
  mdhd->Add16(0);
  mdhd->Add16(0);
  zeAtom* hdlr = pool.Make("hdlr", mdia);
  hdlr->Add32(0);
  hdlr->AddType("mhlr");
  hdlr->AddType("vide");
  hdlr->AddType("appl");
  hdlr->Add32(0);
  hdlr->Add32(0);
  static const char kHandler[] = "Apple Video Media Handler";
  hdlr->Add8(sizeof(kHandler) - 1);
  hdlr->AddMem(reinterpret_cast<const uint8_t*>(kHandler), sizeof(kHandler) - 1);

  zeAtom* minf = pool.Make("minf", mdia);
  zeAtom* vmhd = pool.Make("vmhd", minf);
  vmhd->Add32(1);
  for (int i = 0; i < 4; ++i) vmhd->Add16(0);
  zeAtom* dinf = pool.Make("dinf", minf);
  zeAtom* dref = pool.Make("dref", dinf);
  dref->Add32(0);
  dref->Add32(1);
  pool.Make("url ", dref)->Add32(1);

  zeAtom* stbl = pool.Make("stbl", minf);
  zeAtom* stsd = pool.Make("stsd", stbl);
  stsd->Add32(0);
  stsd->Add32(1);
  zeAtom* avc1 = pool.Make("avc1", stsd);
  avc1->Add32(0);
  avc1->Add32(1);
  avc1->Add32(0);
  avc1->AddType("appl");
  avc1->Add32(0);
  avc1->Add32(0);
  avc1->Add16(static_cast<uint16_t>(width_));
  avc1->Add16(static_cast<uint16_t>(height_));
  avc1->Add32(0x00480000);
  avc1->Add32(0x00480000);
  avc1->Add32(0);
  avc1->Add16(1);
  const std::string compressor = to_string(codecKind_);
  uint8_t name[32] = {};
  name[0] = static_cast<uint8_t>(std::min<size_t>(compressor.size(), 31));
  std::memcpy(name + 1, compressor.data(), name[0]);
  avc1->AddMem(name, 32);
  avc1->Add16(10);
  avc1->Add16(0xFFFF);
  // The software H.264 type writes the same stream as the hardware one.
  if (codecKind_ == kEncoderH264 || codecKind_ == kEncoderH264Software) {
    zeAtom* avcC = pool.Make("avcC", avc1);
    avcC->Add8(1);
    avcC->Add8(77);
    avcC->Add8(0);
    avcC->Add8(40);
    avcC->Add8(0xFF);  // frames carry 4-byte NAL lengths
    avcC->Add8(0xE1);
    avcC->Add16(static_cast<uint16_t>(sps_.size()));
    avcC->AddMem(sps_.data(), static_cast<int32_t>(sps_.size()));
    avcC->Add8(1);
    avcC->Add16(static_cast<uint16_t>(pps_.size()));
    avcC->AddMem(pps_.data(), static_cast<int32_t>(pps_.size()));
  }
  for (const char* type : {"stts", "stsc", "stco"}) {
    zeAtom* table = pool.Make(type, stbl);
    table->Add32(0);
    table->Add32(0);
  }
  zeAtom* stsz = pool.Make("stsz", stbl);
  stsz->Add32(0);
  stsz->Add32(0);
  stsz->Add32(0);

  // Fragments need mvex; trex gives every sample one frame period and marks all but a fragment's
  // first as non-key.
  zeAtom* mvex = pool.Make("mvex", moov);
  zeAtom* trex = pool.Make("trex", mvex);
  trex->Add32(0);
  trex->Add32(1);
  trex->Add32(1);
  trex->Add32(DefaultSampleDuration());
  trex->Add32(0);
  trex->Add32(0x00010000);

  std::vector<uint8_t> out = {0, 0, 0, 28, 'f', 't', 'y', 'p', 'i', 's', 'o', '5', 0, 0, 0, 1,
                              'a', 'v', 'c', '1', 'd', 'a', 's', 'h', 'i', 's', 'o', '5'};
  const std::vector<uint8_t> moovBytes = Serialise(moov);
  out.insert(out.end(), moovBytes.begin(), moovBytes.end());
  return out;
}

int zeDASHWriter::WriteInitSegment() {
  audioEnabled_ = true;
  if (!file_) return -1;
  const std::vector<uint8_t> init = BuildInit();
  const bool ok = std::fwrite(init.data(), 1, init.size(), file_) == init.size() && std::fflush(file_) == 0;
  segmentNumber_ = 0;
  OpenSegment();
  return ok ? 0 : -1;
}

std::vector<uint8_t> zeDASHWriter::BuildSegmentHeader(int32_t count) const {
  const int32_t rate = RoundedRate();
  const uint32_t ticksPerFrame = 4;  // the segment time scale is four ticks per frame
  const uint32_t T = static_cast<uint32_t>(4 * rate);
  const int32_t moofSize = 88 + 4 * count;
  AtomPool pool;
  std::vector<uint8_t> out = {0, 0, 0, 24, 's', 't', 'y', 'p', 'm', 's', 'd', 'h', 0, 0, 0, 0,
                              'm', 's', 'd', 'h', 'm', 's', 'i', 'x'};
  zeAtom* sidx = pool.Make("sidx");
  sidx->Add32(0);
  sidx->Add32(1);
  sidx->Add32(T);
  sidx->Add32(static_cast<uint32_t>(framesBefore_ * ticksPerFrame));
  sidx->Add32(0);
  sidx->Add32(1);
  sidx->Add32(static_cast<uint32_t>(segmentSize_ - kStypSize - kSidxSize) & 0x7FFFFFFFu);
  sidx->Add32(static_cast<uint32_t>(count) * ticksPerFrame);
  sidx->Add32(0x90000000u);
  const std::vector<uint8_t> sidxBytes = Serialise(sidx);
  out.insert(out.end(), sidxBytes.begin(), sidxBytes.end());

  zeAtom* moof = pool.Make("moof");
  zeAtom* mfhd = pool.Make("mfhd", moof);
  mfhd->Add32(0);
  mfhd->Add32(static_cast<uint32_t>(segmentNumber_));
  zeAtom* traf = pool.Make("traf", moof);
  zeAtom* tfhd = pool.Make("tfhd", traf);
  tfhd->Add32(0x00020000);
  tfhd->Add32(1);
  zeAtom* tfdt = pool.Make("tfdt", traf);
  tfdt->Add32(0);
  // In the track's own time scale, where decoders read it.
  tfdt->Add32(static_cast<uint32_t>(framesBefore_ * DefaultSampleDuration()));
  zeAtom* trun = pool.Make("trun", traf);
  trun->Reserve(48 + 4 * count);
  trun->Add32(0x00000205);
  trun->Add32(static_cast<uint32_t>(count));
  trun->Add32(static_cast<uint32_t>(moofSize + 8));
  trun->Add32(0);
  for (int32_t i = 0; i < count; ++i) {
    trun->Add32(i < static_cast<int32_t>(frameSizes_.size()) ? frameSizes_[static_cast<size_t>(i)] : 0);
  }
  const std::vector<uint8_t> moofBytes = Serialise(moof);
  out.insert(out.end(), moofBytes.begin(), moofBytes.end());

  const uint32_t mdatSize = static_cast<uint32_t>(segmentSize_ - kStypSize - kSidxSize - moofSize);
  for (int i = 3; i >= 0; --i) out.push_back(static_cast<uint8_t>(mdatSize >> (8 * i)));
  out.insert(out.end(), {'m', 'd', 'a', 't'});
  return out;
}

void zeDASHWriter::OpenSegment() {
  segmentOpen_ = false;
  if (!OpenFile(SegmentFileName(segmentNumber_), SegmentFileName(segmentNumber_))) return;
  framesWritten_ = 0;
  audioFill_ = 0;
  headerCount_ = SampleCount();
  const std::vector<uint8_t> header = BuildSegmentHeader(headerCount_);
  std::fwrite(header.data(), 1, header.size(), file_);
  writePosition_ = static_cast<int64_t>(header.size());
  segmentOpen_ = true;
}

void zeDASHWriter::FinishSegment() {
  if (!file_ || !segmentOpen_) return;
  const int64_t oldHeader = 68 + 88 + 4 * static_cast<int64_t>(headerCount_) + 8;
  const int32_t count = framesWritten_;
  const int64_t newHeader = 68 + 88 + 4 * static_cast<int64_t>(count) + 8;
  segmentSize_ = static_cast<int32_t>(writePosition_ - oldHeader + newHeader);
  const std::vector<uint8_t> header = BuildSegmentHeader(count);
  if (count != headerCount_) {
    // The header lists exactly the frames written, so the data moves behind it.
    std::vector<uint8_t> data(static_cast<size_t>(writePosition_ - oldHeader));
    std::fseek(file_, static_cast<long>(oldHeader), SEEK_SET);
    const size_t got = std::fread(data.data(), 1, data.size(), file_);
    data.resize(got);
    std::fseek(file_, 0, SEEK_SET);
    std::fwrite(header.data(), 1, header.size(), file_);
    std::fwrite(data.data(), 1, data.size(), file_);
    std::fflush(file_);
    if (ftruncate(fileno(file_), static_cast<off_t>(header.size() + data.size())) != 0) {
      zeMessage(kMessageTypeWarning, "Couldn't truncate %s", fileName_.c_str());
    }
  } else {
    std::fseek(file_, 0, SEEK_SET);
    std::fwrite(header.data(), 1, header.size(), file_);
  }
  std::fflush(file_);
  std::fseek(file_, 0, SEEK_END);
  writePosition_ = segmentSize_;
  framesBefore_ += count;
  headerCount_ = count;
  segmentOpen_ = false;
  ++segmentNumber_;
}

void zeDASHWriter::WriteVideoFrame(const uint8_t* data, int32_t size, double /*time*/, bool /*keyFrame*/) {
  if (!file_ || !segmentOpen_ || !data || size <= 0) return;
  if (framesWritten_ >= frameCapacity_) {
    duration_ += 10.0;
    frameCapacity_ = static_cast<int32_t>(duration_ * frameRate_ + 0.5);
    frameSizes_.resize(static_cast<size_t>(frameCapacity_), 0);
  }
  std::vector<uint8_t> converted;
  if (StartsWithStartCode(data, size)) {
    converted = ToLengthPrefixed(data, size);
    data = converted.data();
    size = static_cast<int32_t>(converted.size());
  }
  std::lock_guard<zeCriticalSection> hold(frameLock_);
  if (closed_) return;
  frameSizes_[static_cast<size_t>(framesWritten_)] = static_cast<uint32_t>(size);
  writePosition_ += size;
  std::fwrite(data, 1, static_cast<size_t>(size), file_);
  ++framesWritten_;
}

void zeDASHWriter::WriteAudio(const uint8_t* data, int32_t bytes, int64_t /*unused*/) {
  if (bytes <= 0 || !audioEnabled_ || !file_ || !data) return;
  if (audioFill_ + bytes > static_cast<int32_t>(audio_.size())) {
    zeMessage(kMessageTypeDebug, "AudioOverflow");
    return;
  }
  std::memcpy(audio_.data() + audioFill_, data, static_cast<size_t>(bytes));
  audioFill_ += bytes;
}

void zeDASHWriter::Close() {
  std::lock_guard<zeCriticalSection> hold(frameLock_);
  if (closed_) return;
  zeStreamWriter::Close();
  if (!segmentOpen_) return;
  if (framesWritten_ > 0) {
    FinishSegment();
  } else {
    // A segment opened after the last cut holds no frame: leave no unreadable file behind.
    const std::string name = fileName_;
    CloseFile();
    segmentOpen_ = false;
    std::remove(name.c_str());
  }
}
