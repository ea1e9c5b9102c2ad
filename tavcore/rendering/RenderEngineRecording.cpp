// Recording and streaming of a screen's picture: the engine's stream record made from a request,
// the streams that run, their status for the host and the watch over the disk they fill.
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <numeric>

#include "recording.pb.h"
#include "tavCore.pb.h"
#include "tavcore/rendering/RenderEngineController.h"
#include "tavcore/runtime/CoreUrlResolver.h"
#include "tavcore/runtime/DocumentStateStore.h"
#include "tavcore/runtime/HostDoor.h"
#include "tavcore/runtime/Log.h"
#include "tavcore/runtime/RuntimeStateStore.h"
#include "tavcore/runtime/Uuid.h"
#include "zeapi/public/IBHRender.h"
#include "zeapi/public/zeRecordTypes.h"
#include "zeapi/public/zeSaturate.h"

namespace rendering {

namespace {

constexpr TavResult kNoRoomToRecord = -10;
constexpr uint64_t kRoomyBytes = 5ull << 30;
constexpr uint64_t kAmpleBytes = 10ull << 30;
constexpr uint64_t kLeastBytes = 100ull << 20;
constexpr double kRoomySeconds = 300.0, kAmpleSeconds = 600.0;
constexpr size_t kLossWindows = 11;
constexpr double kLossWindowSeconds = 5.0, kSpaceCheckSeconds = 3.0, kCautionAfterSeconds = 60.0;
// How long the volume queries of a recording may fail in a row before its file counts as gone.
constexpr double kFailingQuerySeconds = 10.0;
constexpr double kCautionLossRatio = 0.1;
constexpr int32_t kStartKindFile = 0, kStartKindRtmp = 1;
constexpr size_t kCopiedTextLimit = 4096;

double SecondsOfSpace(uint64_t freeBytes, double videoBitrate) {
  return static_cast<double>(freeBytes) / (videoBitrate / 8.0);
}

bool DiskRuleAccepts(const DiskSpace& space, double seconds) {
  return (space.freeBytes >= kRoomyBytes && seconds >= kRoomySeconds) ||
         (space.freeBytes >= kLeastBytes && !space.onSystemDrive);
}

// 0 none, 1 low, 2 critical.
int32_t DiskWarningOf(const DiskSpace& space, double seconds) {
  if (space.freeBytes >= kRoomyBytes && seconds >= kRoomySeconds)
    return space.freeBytes < kAmpleBytes || seconds < kAmpleSeconds ? 1 : 0;
  if (space.freeBytes < kLeastBytes || space.onSystemDrive) return 2;
  return 1;
}

// The field keeps its terminator even when the text fills the limit.
template <size_t N>
void CopyRecordingText(char (&field)[N], const std::string& text) {
  const size_t count = std::min({text.size(), kCopiedTextLimit, N - 1});
  std::memcpy(field, text.data(), count);
  field[count] = '\0';
}

std::string RecordingFileName(std::string screen, std::time_t now, const char* extension) {
  for (char& c : screen)
    if (c != '\0' && std::strchr("<>:\\/|?*\"", c)) c = '_';
  std::tm local{};
  localtime_r(&now, &local);
  char stamp[64] = {};
  std::strftime(stamp, sizeof stamp, "%F %I.%M.%S", &local);
  return screen + " " + stamp + (local.tm_hour < 12 ? " AM." : " PM.") + extension;
}

// The capture action names the working folder it made by its path, which no URL rule takes.
bool ExistingFolder(const std::string& path, std::string* folder) {
  std::error_code error;
  if (path.empty() || !std::filesystem::path(path).is_absolute() || !std::filesystem::is_directory(path, error))
    return false;
  *folder = path;
  return true;
}

int32_t EncoderTypeOfRequest(int codec, IBHRender& engine) {
  if (codec != bh::data::Recording_Stream::CODEC_AUTOMATIC) return EncoderTypeFromRecordingCodec(codec);
  const std::vector<zeEncoderType> offered = engine.GetAvailableCodecs();
  for (zeEncoderType type : {kEncoderH264, kEncoderH265, kEncoderH264Software, kEncoderH265Software})
    if (std::find(offered.begin(), offered.end(), type) != offered.end()) return type;
  return kEncoderH264;
}

// The record is 200 KB: it lives on the heap.
std::unique_ptr<zeOutputStreamProps> StreamPropsOf(const bh::data::Recording_Stream_Encoder& encoder,
                                                   int32_t encoderType) {
  auto props = std::make_unique<zeOutputStreamProps>();
  props->videoBitrate = static_cast<int32_t>(encoder.video_bitrate());
  const float rate = static_cast<float>(props->videoBitrate);
  props->bufferSize = zeSaturatedInt32(rate * 1.3f);
  props->minRate = zeSaturatedInt32(rate * 0.8f);
  props->maxRate = zeSaturatedInt32(rate * 1.5f);
  props->audioBitrate = encoder.audio_bitrate() != 0 ? static_cast<int32_t>(encoder.audio_bitrate()) : 128000;
  props->encoderType = static_cast<zeEncoderType>(encoderType);
  props->width = static_cast<int32_t>(encoder.video_width());
  props->height = static_cast<int32_t>(encoder.video_height());
  props->frameRate = FrameRateFromRecording(encoder.framerate());
  props->writerFlag = encoder.is_interlaced() ? 1 : 0;
  props->gopSize = static_cast<int32_t>(2.0 * props->frameRate);
  props->segmentDuration = 2000000.0;
  return props;
}

// Each output channel takes, in map order, every source channel mapped onto it.
void RouteRecordingAudio(zeOutputStreamProps& props,
                         const google::protobuf::RepeatedPtrField<bh::data::DigitalAudio_Device_Map>& map,
                         int32_t channels) {
  const int32_t used = std::clamp<int32_t>(channels, 0, std::size(props.audioRouting));
  for (int32_t output = 0; output < used; ++output) {
    _audioChannelRouting& routing = props.audioRouting[output];
    int32_t count = 0;
    for (const auto& entry : map) {
      const auto& mapped = entry.mapped_indices();
      if (count < static_cast<int32_t>(std::size(routing.channels)) &&
          std::find(mapped.begin(), mapped.end(), static_cast<uint32_t>(output)) != mapped.end())
        routing.channels[count++] = static_cast<int32_t>(entry.channel_index());
    }
    routing.count = count;
  }
}

const InstalledScreen* FindRecordedScreen(const std::vector<InstalledScreen>& screens,
                                          const bh::data::Recording_Stream_OutputScreenSource& source) {
  TavUUID id{};
  if (tav::uuid::FromMessage(source.screen_id(), &id))
    for (const InstalledScreen& screen : screens)
      if (screen.uuid == id) return &screen;
  for (const InstalledScreen& screen : screens)
    if (screen.name == source.screen_name()) return &screen;
  return nullptr;
}

// The stored preset whose streams hold the stream; nil when none does.
TavUUID PresetHoldingStream(const TavUUID& stream) {
  return ::DocumentStateStore::Instance().record_settings.Read(
      [&](const bh::data::Recording_SettingsDocument& doc) {
        for (const auto& preset : doc.presets())
          for (const auto& candidate : preset.streams()) {
            TavUUID id{};
            if (tav::uuid::FromMessage(candidate.id(), &id) && id == stream) {
              TavUUID found{};
              tav::uuid::FromMessage(preset.id(), &found);
              return found;
            }
          }
        return TavUUID{};
      });
}

// The engine's stream state when its first destination failed.
constexpr int32_t kEngineStreamFailed = 5;

int32_t CaptureStatusOfEngineState(int32_t state) {
  if (state == 1 || state == 2) return 1;
  if (state >= 3 && state <= 5) return 3;
  return 0;
}

}  // namespace

void RenderEngineController::SetRecordingEnvironment(RecordingEnvironment environment) {
  std::lock_guard lock(recordingMutex_);
  recordingEnvironment_ = std::move(environment);
}

std::vector<ActiveStream> RenderEngineController::ActiveStreams() {
  std::lock_guard lock(recordingMutex_);
  return activeStreams_;
}

ActiveStream* RenderEngineController::FindStream(const TavUUID& id) {
  for (ActiveStream& stream : activeStreams_)
    if (stream.id == id) return &stream;
  return nullptr;
}

TavResult RenderEngineController::StartScreenCapture(const bh::data::RecordRequest& request, int32_t* out,
                                                     const ClientContextRecord&, StartStopFunction callback) {
  return StartOutputRecording(request, out, nullptr, callback);
}

TavResult RenderEngineController::StartOutputRecording(const bh::data::RecordRequest& request, int32_t* out,
                                                       IURLResolver* resolver,
                                                       const StartStopFunction& callback) {
  if (out) *out = 0;
  const bh::data::Recording_Stream& stream = request.stream();
  TavUUID id{};
  if (!tav::uuid::FromMessage(stream.id(), &id) || !stream.has_output_screen()) return tav::kBadMessage;
  IBHRender* engine = Engine();
  if (!engine) return tav::kNoEngine;
  // Without one of the caller's, URLs resolve by the core's rules.
  const tav::url::CoreUrlResolver coreResolver;
  const IURLResolver& urls = resolver ? *resolver : static_cast<const IURLResolver&>(coreResolver);

  // The screens before the recording lock: applying a workspace holds the configuration's lock while it
  // calls the compositor, whose frame thread reports stream statuses under the recording lock.
  const auto screens = Screens();
  std::lock_guard lock(recordingMutex_);
  const InstalledScreen* screen = FindRecordedScreen(*screens, stream.output_screen());
  if (!screen) return tav::kNoEngine;

  const int codec = stream.encoder().codec();
  std::unique_ptr<zeOutputStreamProps> props =
      StreamPropsOf(stream.encoder(), EncoderTypeOfRequest(codec, *engine));
  RouteRecordingAudio(*props, stream.audio_map(), GetOutputChannelCount());
  const std::time_t now = recordingEnvironment_.now ? recordingEnvironment_.now() : std::time(nullptr);
  const auto querySpace = [&](const std::string& path) {
    return recordingEnvironment_.diskSpace ? recordingEnvironment_.diskSpace(path)
                                           : GetDiskSpace(path.c_str());
  };

  ActiveStream active;
  active.id = id;
  active.screen = *screen;
  active.frameRate = props->frameRate;
  active.videoBitrate = props->videoBitrate;
  StartStopData notice;
  // The disk rule for a resolved folder; false ends the start.
  const auto roomFor = [&](const std::string& folder) {
    const DiskSpace space = querySpace(folder);
    if (!space.error.empty()) {
      tav::LogError("Recording: the volume of %s cannot be queried: %s", folder.c_str(), space.error.c_str());
      return false;
    }
    active.space = space;
    active.space.onSystemDrive = false;  // only the status checks set it
    active.spaceKnown = true;
    active.freeSeconds = SecondsOfSpace(space.freeBytes, active.videoBitrate);
    if (DiskRuleAccepts(space, active.freeSeconds)) return true;
    tav::LogWarning("Recording: not enough space on the volume of %s", folder.c_str());
    return false;
  };

  for (const auto& destination : stream.destinations()) {
    if (props->destinationCount >= zeOutputStreamProps::kMaxDestinations) break;
    zeOutputDestination& slot = props->destinations[props->destinationCount];
    switch (destination.Destination_case()) {
      case bh::data::Recording_Stream_Destination::kDisk: {
        notice.kind = kStartKindFile;
        const char* extension = "mp4";
        int32_t kind = kDestinationMp4;
        if (codec >= bh::data::Recording_Stream::CODEC_PRORES_422_PROXY &&
            codec <= bh::data::Recording_Stream::CODEC_HAP_Q_ALPHA) {
          kind = kDestinationMov, extension = "mov";
        } else if (destination.disk().container() == bh::data::Recording_Stream::CONTAINER_MOV) {
          kind = kDestinationMov, extension = "mov";
        } else if (destination.disk().container() != bh::data::Recording_Stream::CONTAINER_MP4) {
          tav::ReportHandledException("Unknown stream container");
        }
        std::string folder;
        if (!tav::url::ResolveWithoutRaising(urls, destination.disk().location(), &folder)) {
          // Left out of the stream, which records nothing without it: the log says which folder.
          tav::LogError("Recording: the folder %s cannot be resolved",
                        destination.disk().location().absolute_string().c_str());
          break;
        }
        if (!roomFor(folder)) return kNoRoomToRecord;
        // Only a destination that records is watched: one left out has no volume to watch.
        ++active.localCount;
        active.location = folder;
        active.outputPath =
            (std::filesystem::path(folder) / RecordingFileName(screen->name, now, extension)).string();
        // The engine creates the file with the stream: the watch follows the file, whose volume the
        // folder's path stops naming once it goes (unmounted under the recording, the path is the
        // parent volume's).
        active.watchesFile = true;
        slot.kind = kind;
        CopyRecordingText(slot.url, active.outputPath);
        ++props->destinationCount;
        break;
      }
      case bh::data::Recording_Stream_Destination::kRtmp:
        notice.kind = kStartKindRtmp;
        slot.kind = kDestinationRtmp;
        CopyRecordingText(slot.url, destination.rtmp().address());
        CopyRecordingText(slot.name, destination.rtmp().key());
        ++props->destinationCount;
        break;
      case bh::data::Recording_Stream_Destination::kResi: {
        notice.kind = kResiStream;
        if (!request.has_resi() || !request.has_working_directory()) return tav::kBadMessage;
        const auto& resi = request.resi();
        props->gopSize = static_cast<int32_t>(resi.gop());
        props->segmentDuration = resi.segmentsize();
        props->bufferSize = static_cast<int32_t>(resi.bufsize() * 1000u);
        props->minRate = static_cast<int32_t>(resi.minrate() * 1000u);
        props->maxRate = static_cast<int32_t>(resi.maxrate() * 1000u);
        std::string folder;
        if (!tav::url::ResolveWithoutRaising(urls, request.working_directory(), &folder) &&
            !ExistingFolder(request.working_directory().absolute_string(), &folder))
          break;
        notice.folder = folder;
        notice.first = resi.destinationgroupid();
        notice.second = resi.eventname();
        notice.third = resi.social_description();
        if (!roomFor(folder)) return kNoRoomToRecord;
        // Only a destination that records is watched: one left out has no volume to watch.
        ++active.localCount;
        active.location = folder;
        active.watchesFile = false;  // its manifest comes with the first segment
        active.outputPath = (std::filesystem::path(folder) / "Manifest.mpd").string();
        std::replace(active.outputPath.begin(), active.outputPath.end(), '\\', '/');
        slot.kind = kDestinationDash;
        CopyRecordingText(slot.url, active.outputPath);
        ++props->destinationCount;
        break;
      }
      default:
        tav::ReportHandledException("recording stream with destination but no data for field");
        break;
    }
  }
  active.slotCount = props->destinationCount;
  active.startKind = notice.kind;

  const int32_t handle = engine->CreateTargetStream(&screen->target, props.get(), this, &OnStreamStatus);
  if (handle < 0) {
    if (out) *out = handle;
    return tav::kNoEngineObject;
  }
  if (ActiveStream* running = FindStream(id)) {
    const int32_t old = running->handle;
    engine->StopStream(old);
    StartStopData stopped = notice;
    stopped.started = false;
    if (callback) callback(stopped);
  }
  active.handle = handle;
  active.callback = callback;
  activeStreams_.push_back(std::move(active));
  engine->StartStream(handle);
  notice.started = true;
  if (callback) callback(notice);
  return tav::kOk;
}

void RenderEngineController::StopStream(const ActiveStream& stream, const StartStopFunction& callback) {
  const int32_t handle = stream.handle;
  for (ActiveStream& listed : activeStreams_)
    if (listed.handle == handle) listed.stopAsked = true;
  StartStopData notice;
  notice.kind = stream.startKind;
  // The engine may report the stop at once, which removes the entry.
  if (IBHRender* engine = Engine()) engine->StopStream(handle);
  if (callback) callback(notice);
}

TavResult RenderEngineController::StopScreenCapture(const TavUUID& id, StartStopFunction callback) {
  std::lock_guard lock(recordingMutex_);
  const ActiveStream* stream = FindStream(id);
  if (!stream) return tav::kNotAsAsked;
  StopStream(ActiveStream(*stream), callback);
  return tav::kOk;
}

TavResult RenderEngineController::StopLocalScreenCapture(const TavUUID& id) {
  std::lock_guard lock(recordingMutex_);
  const ActiveStream* stream = FindStream(id);
  if (!stream) return tav::kNotAsAsked;
  if (IBHRender* engine = Engine()) engine->StopLocalStreams(stream->handle);
  return tav::kOk;
}

void RenderEngineController::StopAllOutputRecordings(const StartStopFunction& callback) {
  std::lock_guard lock(recordingMutex_);
  const std::vector<ActiveStream> running = activeStreams_;
  for (const ActiveStream& stream : running) StopStream(stream, callback);
}

bool RenderEngineController::IsOutputRecording() {
  std::lock_guard lock(recordingMutex_);
  return !activeStreams_.empty();
}

void RenderEngineController::OnStreamStatus(const void* self, int handle, _streamStatus* status) {
  auto* controller = const_cast<RenderEngineController*>(static_cast<const RenderEngineController*>(self));
  if (!controller || !status) return;
  std::lock_guard lock(controller->recordingMutex_);
  auto& streams = controller->activeStreams_;
  auto found =
      std::find_if(streams.begin(), streams.end(), [&](const ActiveStream& s) { return s.handle == handle; });
  if (found == streams.end()) return;

  CaptureStatusRecord record;
  record.stream = found->id;
  record.status = CaptureStatusOfEngineState(status->state);
  record.engineState = status->state >= 1 && status->state <= 5 ? status->state : 0;
  record.elapsed = status->elapsed;
  record.lostFrames = status->repeated + status->dropped;
  record.preset = PresetHoldingStream(found->id);
  // Taken first: a stop from the watch removes the entry, and its last status still names the file.
  const std::string outputPath = found->outputPath;
  controller->WatchStream(*found, *status, record);

  // A stop from the watch may have removed the entry already.
  found =
      std::find_if(streams.begin(), streams.end(), [&](const ActiveStream& s) { return s.handle == handle; });
  record.outputPath = outputPath.c_str();
  if (status->state == 0) record.status = found != streams.end() ? found->stopStatus : 0;
  bh::data::TriggerTransferRenderState_CaptureState state;
  state.set_status(
      static_cast<bh::data::TriggerTransferRenderState_CaptureState_Status>(std::min(record.status, 3)));
  state.set_time(static_cast<float>(record.elapsed));
  ::RuntimeStateStore::Instance().capture.Set(state);
  if (controller->notices_.screenCaptureStatus) controller->notices_.screenCaptureStatus(&record);

  if (status->state != 0 || found == streams.end()) return;
  if (IBHRender* engine = controller->Engine()) engine->ReleaseStream(handle);
  *found = std::move(streams.back());
  streams.pop_back();
}

// A network share can fail one query and answer the next: a failure keeps the last answer and only
// failures that go on for several seconds, or the file no longer at its path, end the recording.
bool RenderEngineController::QueryWatchedVolume(ActiveStream& stream, const std::string& watched, double elapsed) {
  const DiskSpace space = recordingEnvironment_.diskSpace ? recordingEnvironment_.diskSpace(watched)
                                                          : GetDiskSpace(watched.c_str());
  if (space.error.empty()) {
    stream.failingSince = -1.0;
    stream.space = space;
    stream.freeSeconds = SecondsOfSpace(space.freeBytes, stream.videoBitrate);
    if (!stream.watchesFile || !space.identified) return false;
    if (!stream.fileSeen) {
      stream.fileSeen = true;
      stream.fileDevice = space.device;
      stream.fileInode = space.inode;
      return false;
    }
    if (space.device == stream.fileDevice && space.inode == stream.fileInode) return false;
    tav::LogError("Recording: another file than the recording's is at %s", watched.c_str());
    return true;
  }
  tav::LogError("Recording: the volume of %s cannot be queried: %s", watched.c_str(), space.error.c_str());
  if (stream.failingSince < 0.0) stream.failingSince = elapsed;
  return (stream.watchesFile && space.missing) || elapsed - stream.failingSince >= kFailingQuerySeconds;
}

void RenderEngineController::WatchStream(ActiveStream& stream, const _streamStatus& status,
                                         CaptureStatusRecord& record) {
  const double elapsed = status.elapsed;
  const double rate = stream.frameRate;
  bool fileGone = false;
  if (elapsed > 0.0) {
    const int32_t lost = record.lostFrames;
    if (rate > 0.0) record.lostRatio = lost / (elapsed * rate);
    stream.windowLost += lost - stream.lastLost;
    stream.lastLost = lost;
    const double window = elapsed - stream.windowStart;
    const double windowRatio = rate > 0.0 && window > 0.0 ? stream.windowLost / (rate * window) : 0.0;
    const double earlier = std::accumulate(stream.windowRatios.begin(), stream.windowRatios.end(), 0.0);
    const double mean = (windowRatio + earlier) / static_cast<double>(stream.windowRatios.size() + 1);
    if (window > kLossWindowSeconds) {
      stream.windowStart = elapsed;
      stream.windowLost = 0;
      stream.windowRatios.push_back(windowRatio);
      if (stream.windowRatios.size() > kLossWindows) stream.windowRatios.erase(stream.windowRatios.begin());
    }
    // Caution tells of an active stream that loses frames; it never hides an error.
    if (mean > kCautionLossRatio && elapsed > kCautionAfterSeconds && record.status == 1) record.status = 2;
    // A stream without file or Resi destinations has no volume to watch.
    if (!stream.location.empty() && (window > kSpaceCheckSeconds || !stream.spaceKnown)) {
      const std::string& watched = stream.watchesFile ? stream.outputPath : stream.location;
      fileGone = QueryWatchedVolume(stream, watched, elapsed);
      stream.spaceKnown = true;
    }
  }
  record.videoBitrate = stream.videoBitrate;
  record.freeBytes = stream.space.freeBytes;
  record.totalBytes = stream.space.totalBytes;
  if (stream.localCount <= 0) return;
  if (status.state == kEngineStreamFailed && stream.stopAsked) {
    // The stop's files did not end whole (a trailer or an index not written, the volume full or
    // gone): the stop is an error, and the engine's log says why.
    tav::LogError("Recording: the stop left no whole file at %s", stream.outputPath.c_str());
    stream.stopStatus = 3;
    return;
  }
  if (fileGone) {
    const bool allLocal = stream.localCount-- == stream.slotCount;
    tav::LogError("Recording: %s is gone from its volume: %s", stream.outputPath.c_str(),
                  allLocal ? "the recording stops" : "its files stop, its other outputs go on");
    const ActiveStream copy = stream;  // the stop may remove the entry
    if (allLocal) {
      record.status = 3;
      stream.stopStatus = 3;
      StopStream(copy, copy.callback ? copy.callback : StartStopFunction([](const StartStopData&) {}));
    } else if (IBHRender* engine = Engine()) {
      engine->StopLocalStreams(copy.handle);
    }
    return;
  }
  if (status.state == kEngineStreamFailed && stream.localCount == stream.slotCount) {
    // The recording's file takes no more (its volume filled up or went): the recording stops, its
    // stop's status says error, and so does the host's last word of it, this failure.
    stream.stopStatus = 3;
    const ActiveStream copy = stream;  // the stop removes the entry
    StopStream(copy, copy.callback ? copy.callback : StartStopFunction([](const StartStopData&) {}));
    return;
  }
  record.diskWarning = DiskWarningOf(stream.space, stream.freeSeconds);
  if (record.diskWarning != 2) return;
  const bool allLocal = stream.localCount-- == stream.slotCount;
  tav::LogError("Recording: the volume of %s has %llu bytes free, too few to go on: %s", stream.location.c_str(),
                static_cast<unsigned long long>(stream.space.freeBytes),
                allLocal ? "the recording stops" : "its files stop, its other outputs go on");
  // A recording the full volume ended did not end as asked: the host hears an error, not a stop.
  if (allLocal) stream.stopStatus = 3;
  const ActiveStream copy = stream;  // the stop may remove the entry
  if (allLocal) {
    StopStream(copy, copy.callback ? copy.callback : StartStopFunction([](const StartStopData&) {}));
    record.status = 3;
  } else if (IBHRender* engine = Engine()) {
    engine->StopLocalStreams(copy.handle);
  }
}

std::optional<std::vector<uint32_t>> RenderEngineController::AvailableCodecs() {
  IBHRender* engine = Engine();
  if (!engine) return std::nullopt;
  std::vector<uint32_t> codecs;
  for (zeEncoderType type : engine->GetAvailableCodecs())
    codecs.push_back(static_cast<uint32_t>(HostCodecFromEncoderType(type)));
  return codecs;
}

TavResult RenderEngineController::ValidateEncoder(const bh::data::Recording_Stream_Encoder& encoder,
                                                  int32_t messageId) {
  IBHRender* engine = Engine();
  if (!engine) return tav::kNoEngineObject;
  std::shared_ptr<zeOutputStreamProps> props =
      StreamPropsOf(encoder, EncoderTypeFromRecordingCodec(encoder.codec()));
  auto send = notices_.sendDataResponse;
  // Joined before the engine goes (EndRecordings), so the check never outlives it.
  std::lock_guard lock(validationsMutex_);
  // The answer goes to the host that asked.
  validations_.emplace_back(tav::BoundToStartersDoor([engine, props, send, messageId] {
    bh::data::SendDataResponse response;
    response.set_message_id(messageId);
    response.mutable_validate_encoder_response()->set_is_valid(engine->ValidateEncoder(*props));
    if (send) send(response);
  }));
  return tav::kOk;
}

void RenderEngineController::EndRecordings() {
  {
    std::lock_guard lock(recordingMutex_);
    const std::vector<ActiveStream> running = activeStreams_;
    // The callbacks' owners are going too: the host hears the stops through the status only.
    for (const ActiveStream& stream : running) StopStream(stream, nullptr);
    IBHRender* engine = Engine();
    for (const ActiveStream& stream : activeStreams_)
      if (engine) engine->ReleaseStream(stream.handle);
    activeStreams_.clear();
  }
  std::vector<std::thread> validations;
  {
    std::lock_guard lock(validationsMutex_);
    validations.swap(validations_);
  }
  for (std::thread& validation : validations) validation.join();
}

}  // namespace rendering
