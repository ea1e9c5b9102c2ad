#include "platform/audio/AsioDriver.h"

#include <pthread.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/clock/Clock.h"

namespace tavplatform::audio::asio {

namespace {

constexpr int kRate = 48000;
constexpr size_t kPlayedFramesKept = 60 * kRate;
constexpr int32_t kUnspecifiedError = static_cast<int32_t>(0x80004005u);

struct Layout {
  int bytes = 4;
  bool isFloat = false;
  double scale = 1.0;  // full scale of the integer held
  int heldBits = 32;   // significant bits in an integer container
  bool bigEndian = false;
};

Layout LayoutOf(int32_t type) {
  Layout layout;
  if (type < 0 || type > 27 || (type > 4 && type < 8) || (type > 11 && type < 16) || (type > 20 && type < 24)) {
    return layout;  // DSD and unknown types: 32-bit words the driver leaves silent
  }
  layout.bigEndian = type < 16;
  switch (type & 15) {
    case 0: layout = {2, false, 32767.0, 16, layout.bigEndian}; break;
    case 1: layout = {3, false, 8388607.0, 24, layout.bigEndian}; break;
    case 2: layout = {4, false, 2147483647.0, 32, layout.bigEndian}; break;
    case 3: layout = {4, true, 1.0, 32, layout.bigEndian}; break;
    case 4: layout = {8, true, 1.0, 64, layout.bigEndian}; break;
    case 8: layout = {4, false, 32767.0, 16, layout.bigEndian}; break;
    case 9: layout = {4, false, 131071.0, 18, layout.bigEndian}; break;
    case 10: layout = {4, false, 524287.0, 20, layout.bigEndian}; break;
    default: layout = {4, false, 8388607.0, 24, layout.bigEndian}; break;
  }
  return layout;
}

bool KnownType(int32_t type) {
  return (type >= 0 && type <= 4) || (type >= 8 && type <= 11) || (type >= 16 && type <= 20) || (type >= 24 && type <= 27);
}

std::string DefaultClsid(size_t position) {
  char text[48];
  std::snprintf(text, sizeof text, "{A51D0000-0000-4000-8000-%012X}", static_cast<unsigned>(position + 1) & 0xFFFFu);
  return text;
}

long FieldNumber(const std::string& text, long fallback) {
  long value = fallback;
  const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
  return result.ec == std::errc() && result.ptr == text.data() + text.size() ? value : fallback;
}

std::vector<std::string> Split(const std::string& text, char separator) {
  std::vector<std::string> parts;
  size_t from = 0;
  for (;;) {
    const size_t at = text.find(separator, from);
    parts.push_back(text.substr(from, at == std::string::npos ? std::string::npos : at - from));
    if (at == std::string::npos) return parts;
    from = at + 1;
  }
}

// Drivers of the setting: "name=..,in=..,out=..,type=..,frames=..,clsid=..,source=..;...".
std::optional<std::vector<DriverSpec>> SettingDrivers() {
  const char* setting = std::getenv(kDriversVariable);
  if (!setting) return std::nullopt;
  std::vector<DriverSpec> drivers;
  for (const std::string& entry : Split(setting, ';')) {
    if (entry.empty()) continue;
    DriverSpec spec;
    for (const std::string& field : Split(entry, ',')) {
      const size_t equals = field.find('=');
      if (equals == std::string::npos) continue;
      const std::string key = field.substr(0, equals);
      const std::string value = field.substr(equals + 1);
      if (key == "name") spec.description = value;
      if (key == "in") spec.inputs = static_cast<int>(FieldNumber(value, spec.inputs));
      if (key == "out") spec.outputs = static_cast<int>(FieldNumber(value, spec.outputs));
      if (key == "type") spec.sampleType = static_cast<int32_t>(FieldNumber(value, spec.sampleType));
      if (key == "frames") spec.preferredFrames = FieldNumber(value, spec.preferredFrames);
      if (key == "clsid") spec.clsid = value;
      if (key == "source") spec.sourcePath = value;
    }
    drivers.push_back(spec);
  }
  return drivers;
}

struct DriverSet {
  std::mutex mutex;
  bool installed = false;
  std::vector<DriverSpec> specs;
  std::vector<std::shared_ptr<VirtualDriver>> created;
};

DriverSet& Set() {
  static DriverSet set;
  return set;
}

// The listed drivers with their class identifiers filled in; null without the registry key.
std::optional<std::vector<DriverSpec>> CurrentSpecs(DriverSet& set) {
  std::optional<std::vector<DriverSpec>> specs = set.installed ? std::optional(set.specs) : SettingDrivers();
  if (specs) {
    for (size_t i = 0; i < specs->size(); ++i) {
      if ((*specs)[i].clsid.empty()) (*specs)[i].clsid = DefaultClsid(i);
    }
  }
  return specs;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

bool ParseClsid(const std::string& text, Guid* out) {
  static constexpr char kShape[] = "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}";
  if (text.size() != sizeof kShape - 1) return false;
  Guid guid;
  int nibble = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if (kShape[i] != 'X') {
      if (text[i] != kShape[i]) return false;
      continue;
    }
    const int digit = HexDigit(text[i]);
    if (digit < 0) return false;
    guid.bytes[nibble / 2] = static_cast<uint8_t>(guid.bytes[nibble / 2] | (digit << (nibble % 2 ? 0 : 4)));
    ++nibble;
  }
  if (out) *out = guid;
  return true;
}

int SampleBytes(int32_t type) { return LayoutOf(type).bytes; }

void EncodeSample(double x, int32_t type, uint8_t* out) {
  const Layout layout = LayoutOf(type);
  uint8_t little[8] = {};
  if (!KnownType(type)) {
    std::memset(out, 0, static_cast<size_t>(layout.bytes));
    return;
  }
  if (layout.isFloat && layout.bytes == 4) {
    const float value = static_cast<float>(x);
    std::memcpy(little, &value, 4);
  } else if (layout.isFloat) {
    std::memcpy(little, &x, 8);
  } else {
    const double bottom = -layout.scale - 1.0;
    const auto value = static_cast<int64_t>(std::clamp(std::round(x * layout.scale), bottom, layout.scale));
    for (int i = 0; i < layout.bytes; ++i) little[i] = static_cast<uint8_t>(static_cast<uint64_t>(value) >> (8 * i));
  }
  for (int i = 0; i < layout.bytes; ++i) out[i] = little[layout.bigEndian ? layout.bytes - 1 - i : i];
}

double DecodeSample(const uint8_t* in, int32_t type) {
  const Layout layout = LayoutOf(type);
  if (!KnownType(type)) return 0.0;
  uint8_t little[8] = {};
  for (int i = 0; i < layout.bytes; ++i) little[i] = in[layout.bigEndian ? layout.bytes - 1 - i : i];
  if (layout.isFloat && layout.bytes == 4) {
    float value;
    std::memcpy(&value, little, 4);
    return value;
  }
  if (layout.isFloat) {
    double value;
    std::memcpy(&value, little, 8);
    return value;
  }
  uint64_t word = 0;
  for (int i = 0; i < layout.bytes; ++i) word |= static_cast<uint64_t>(little[i]) << (8 * i);
  const int unused = 64 - layout.heldBits;
  const auto value = static_cast<int64_t>(word << unused) >> unused;
  return static_cast<double>(value) / layout.scale;
}

void Drivers::Install(const std::vector<DriverSpec>& drivers) {
  std::lock_guard<std::mutex> lock(Set().mutex);
  Set().installed = true;
  Set().specs = drivers;
}

void Drivers::Reset() {
  std::vector<std::shared_ptr<VirtualDriver>> created;
  {
    std::lock_guard<std::mutex> lock(Set().mutex);
    Set().installed = false;
    Set().specs.clear();
    created.swap(Set().created);
  }
  for (const auto& driver : created) driver->stop();
}

std::optional<std::vector<RegistryKey>> Drivers::ReadRegistry() {
  std::lock_guard<std::mutex> lock(Set().mutex);
  const auto specs = CurrentSpecs(Set());
  if (!specs) return std::nullopt;
  std::vector<RegistryKey> keys;
  for (const DriverSpec& spec : *specs) {
    RegistryKey key;
    key.name = spec.description;
    if (spec.hasClsid) key.clsid = spec.clsid;
    if (spec.hasDescription) key.description = spec.description;
    keys.push_back(key);
  }
  return keys;
}

int32_t Drivers::CreateInstance(const Guid& clsid, IASIO** out) {
  *out = nullptr;
  std::lock_guard<std::mutex> lock(Set().mutex);
  const auto specs = CurrentSpecs(Set());
  if (!specs) return kClassNotRegistered;
  for (const DriverSpec& spec : *specs) {
    Guid guid;
    if (!ParseClsid(spec.clsid, &guid) || !(guid == clsid)) continue;
    if (spec.fail == Step::kCreate) return kUnspecifiedError;
    auto driver = std::make_shared<VirtualDriver>(spec);
    Set().created.push_back(driver);
    *out = driver.get();
    return 0;
  }
  return kClassNotRegistered;
}

std::string Drivers::ErrorText(int32_t code) {
  if (code == kClassNotRegistered) return "Class not registered";
  if (code == kUnspecifiedError) return "Unspecified error";
  char text[48];
  std::snprintf(text, sizeof text, "Unknown error 0x%08X", static_cast<uint32_t>(code));
  return text;
}

std::shared_ptr<VirtualDriver> Drivers::Latest(const std::string& description) {
  std::lock_guard<std::mutex> lock(Set().mutex);
  for (auto it = Set().created.rbegin(); it != Set().created.rend(); ++it) {
    if ((*it)->Spec().description == description) return *it;
  }
  return nullptr;
}

int Drivers::CreatedCount(const std::string& description) {
  std::lock_guard<std::mutex> lock(Set().mutex);
  return static_cast<int>(std::count_if(Set().created.begin(), Set().created.end(),
                                        [&](const auto& driver) { return driver->Spec().description == description; }));
}

VirtualDriver::VirtualDriver(const DriverSpec& spec) : spec_(spec) {}

VirtualDriver::~VirtualDriver() { stop(); }

bool VirtualDriver::init(void*) {
  if (spec_.fail == Step::kInit) return false;
  initialised_ = true;
  return true;
}

ASIOError VirtualDriver::getChannels(long* inputs, long* outputs) {
  if (spec_.fail == Step::kGetChannels || !initialised_) return kASENotPresent;
  *inputs = spec_.inputs;
  *outputs = spec_.outputs;
  return kASEOk;
}

int32_t VirtualDriver::TypeOf(bool input, int channel) const {
  return input && spec_.lastInputType >= 0 && channel == spec_.inputs - 1 ? spec_.lastInputType : spec_.sampleType;
}

ASIOError VirtualDriver::getChannelInfo(ChannelInfo* info) {
  if (spec_.fail == Step::kChannelInfo) return kASENotPresent;
  if (!info || info->channel < 0 || info->channel >= (info->isInput ? spec_.inputs : spec_.outputs)) {
    return kASEInvalidMode;
  }
  info->isActive = false;
  info->channelGroup = 0;
  info->type = TypeOf(info->isInput, info->channel);
  std::snprintf(info->name, sizeof info->name, "%s %d", info->isInput ? "In" : "Out", info->channel + 1);
  return kASEOk;
}

ASIOError VirtualDriver::setSampleRate(double rate) {
  if (spec_.fail == Step::kSetSampleRate) return kASENoClock;
  rate_ = rate;
  return kASEOk;
}

ASIOError VirtualDriver::getBufferSize(long* minimum, long* maximum, long* preferred, long* granularity) {
  if (spec_.fail == Step::kGetBufferSize) return kASENotPresent;
  *minimum = std::min(32L, spec_.preferredFrames);
  *maximum = std::max(4096L, spec_.preferredFrames);
  *preferred = spec_.preferredFrames;
  *granularity = -1;
  return kASEOk;
}

ASIOError VirtualDriver::createBuffers(BufferInfo* infos, long count, long frames, Callbacks* callbacks) {
  if (spec_.fail == Step::kCreateBuffers || !infos || !callbacks || frames <= 0) return kASEInvalidMode;
  std::lock_guard<std::mutex> lock(mutex_);
  if (started_) return kASEInvalidMode;
  channels_.clear();
  for (long i = 0; i < count; ++i) {
    BufferInfo& info = infos[i];
    if (info.channelNum < 0 || info.channelNum >= (info.isInput ? spec_.inputs : spec_.outputs)) {
      channels_.clear();
      return kASEInvalidMode;
    }
    Channel channel;
    channel.isInput = info.isInput;
    channel.channel = info.channelNum;
    channel.type = TypeOf(info.isInput, info.channelNum);
    for (auto& half : channel.halves) half.assign(static_cast<size_t>(frames) * SampleBytes(channel.type), 0);
    channels_.push_back(std::move(channel));
  }
  for (long i = 0; i < count; ++i) {
    for (int h = 0; h < 2; ++h) infos[i].buffers[h] = channels_[static_cast<size_t>(i)].halves[h].data();
  }
  frames_ = frames;
  callbacks_ = *callbacks;
  haveCallbacks_ = true;
  return kASEOk;
}

ASIOError VirtualDriver::start() {
  if (spec_.fail == Step::kStart) return kASEHWMalfunction;
  std::lock_guard<std::mutex> lock(mutex_);
  if (!haveCallbacks_) return kASEInvalidMode;
  if (started_) return kASEOk;
  started_ = true;
  stopping_ = false;
  switches_ = 0;
  source_ = WavSource(spec_.sourcePath.empty() ? SourcePathFor(spec_.description) : spec_.sourcePath);
  sink_.Open("asio", spec_.outputs, 32, true);
  thread_ = std::thread([this] { Run(); });
  return kASEOk;
}

ASIOError VirtualDriver::stop() {
  std::thread thread;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!started_) return kASEOk;
    stopping_ = true;
    thread.swap(thread_);
  }
  changed_.notify_all();
  if (thread.joinable()) thread.join();
  std::lock_guard<std::mutex> lock(mutex_);
  started_ = false;
  sink_.Close();
  return kASEOk;
}

ASIOError VirtualDriver::disposeBuffers() {
  stop();
  std::lock_guard<std::mutex> lock(mutex_);
  channels_.clear();
  haveCallbacks_ = false;
  return kASEOk;
}

ASIOError VirtualDriver::outputReady() {
  outputReady_.fetch_add(1);
  return kASEOk;
}

unsigned long VirtualDriver::AddRef() { return ++references_; }

unsigned long VirtualDriver::Release() {
  const unsigned long left = references_ > 0 ? --references_ : 0;
  return left + static_cast<unsigned long>(spec_.leftoverReferences);
}

long VirtualDriver::SendMessage(long selector, long value) {
  Callbacks callbacks;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!haveCallbacks_) return 0;
    callbacks = callbacks_;
  }
  return callbacks.asioMessage ? callbacks.asioMessage(selector, value, nullptr, nullptr) : 0;
}

void VirtualDriver::ChangeSampleRate(double rate) {
  Callbacks callbacks;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    rate_ = rate;
    if (!haveCallbacks_) return;
    callbacks = callbacks_;
  }
  if (callbacks.sampleRateDidChange) callbacks.sampleRateDidChange(rate);
}

bool VirtualDriver::Started() {
  std::lock_guard<std::mutex> lock(mutex_);
  return started_;
}

bool VirtualDriver::Disposed() {
  std::lock_guard<std::mutex> lock(mutex_);
  return !haveCallbacks_;
}

int64_t VirtualDriver::Switches() {
  std::lock_guard<std::mutex> lock(mutex_);
  return switches_;
}

std::vector<float> VirtualDriver::Played() {
  std::lock_guard<std::mutex> lock(mutex_);
  return played_;
}

// Each switch is due when its frames have passed since the start, counted from one origin so the
// switches never drift.
void VirtualDriver::Run() {
  pthread_setname_np(pthread_self(), "asio driver");
  std::unique_lock<std::mutex> lock(mutex_);
  const int64_t origin = clock::NowNs();
  int64_t done = 0;
  while (!stopping_) {
    const int64_t due = origin + ((done + 1) * frames_ * 1'000'000'000 + kRate - 1) / kRate;
    clock::WaitUntil(lock, changed_, due, [this] { return stopping_; });
    if (stopping_) break;
    if (clock::NowNs() < due) continue;
    const int half = static_cast<int>(done % 2);
    for (Channel& channel : channels_) {
      if (!channel.isInput) continue;
      const int bytes = SampleBytes(channel.type);
      for (long f = 0; f < frames_; ++f) {
        EncodeSample(source_.Sample(channel.channel) , channel.type,
                     channel.halves[half].data() + static_cast<size_t>(f) * bytes);
        source_.Advance(1);
      }
      source_.Advance(static_cast<int>(-frames_));
    }
    source_.Advance(static_cast<int>(frames_));
    const Callbacks callbacks = callbacks_;
    lock.unlock();
    if (callbacks.bufferSwitch) callbacks.bufferSwitch(half, false);
    lock.lock();
    SwitchBuffers(half);
    ++done;
    ++switches_;
  }
}

// What the host wrote into the outputs' half is played: decoded into the record and the sink.
void VirtualDriver::SwitchBuffers(int half) {
  std::vector<float> block(static_cast<size_t>(frames_) * static_cast<size_t>(spec_.outputs), 0.0f);
  for (const Channel& channel : channels_) {
    if (channel.isInput) continue;
    const int bytes = SampleBytes(channel.type);
    for (long f = 0; f < frames_; ++f) {
      block[static_cast<size_t>(f) * spec_.outputs + channel.channel] =
          static_cast<float>(DecodeSample(channel.halves[half].data() + static_cast<size_t>(f) * bytes, channel.type));
    }
  }
  const size_t room = kPlayedFramesKept * static_cast<size_t>(spec_.outputs) - std::min(played_.size(), kPlayedFramesKept * static_cast<size_t>(spec_.outputs));
  played_.insert(played_.end(), block.begin(), block.begin() + static_cast<std::ptrdiff_t>(std::min(room, block.size())));
  sink_.Write(reinterpret_cast<const uint8_t*>(block.data()), static_cast<uint32_t>(block.size() * sizeof(float)));
}

}  // namespace tavplatform::audio::asio
