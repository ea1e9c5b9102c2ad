// The example host: loads libTavCore.so the way the host application does, creates an instance,
// hands it preferences, a countdown timer, a message, a recording preset and a workspace with one
// audience screen, puts a cue on air that shows a slide, starts the countdown and shows the message
// (whose slide the host makes when the core asks), saves the first frame its sidebar view presented
// with the slide and the message as a PNG, records the screen for a moment with a capture cue and a
// stop cue, and destroys the instance, printing the core's log lines and both files' paths.
//   tavhost [libTavCore.so]   (TAVHOST_FRAME names the PNG, TAVHOST_RECORDING the recording's folder;
//                              the sample folder by default)
//   tavhost --migrate <kind> <input> <output>   converts one legacy document and prints the result
#include <dlfcn.h>
#include <png.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "tavcore/TavCoreExport.h"
#include "tavcore/TavCoreTypes.h"
#include "tavcore/TavExportTypes.h"

namespace {

using CreateInstance = TavResult (*)(const TavCoreInstanceCreateInfo*, const char*, TavCoreInstance**);
using DestroyInstance = void (*)(TavCoreInstance*);
using SendData = TavResult (*)(TavCoreInstance*, const uint8_t*, int32_t);
using MigrateDocument = TavResult (*)(TavCoreInstance*, const char*, const char*, int32_t);
using AcquireTriggerHandle = int64_t (*)(TavCoreInstance*);
using TriggerWorkspace = TavResult (*)(TavCoreInstance*, TavTriggerHandle, const uint8_t*, int32_t, TavClientContext);
using TriggerPrerollCue = TavResult (*)(TavCoreInstance*, TavTriggerHandle, const uint8_t*, int32_t, const uint8_t*,
                                        int32_t, TavClientContext);
using TriggerActivate = TavResult (*)(TavCoreInstance*, TavTriggerHandle);
using SetSidebarPreviewScreen = TavResult (*)(TavCoreInstance*, const TavUUID*);
using CreateRenderView = void* (*)(TavCoreInstance*, int32_t, void*, void*);
using DestroyRenderView = TavResult (*)(TavCoreInstance*, void*);
using DataTransferAlloc = void* (*)(uint32_t);

constexpr int32_t kReady = 1, kActive = 2, kCompleted = 3;
constexpr auto kPatience = std::chrono::seconds(20);

std::filesystem::path DefaultLibraryPath() {
  char self[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", self, sizeof(self) - 1);
  if (n <= 0) return "libTavCore.so";
  self[n] = '\0';
  return std::filesystem::path(self).parent_path().parent_path() / "lib" / "libTavCore.so";
}

// The host speaks the wire format directly: it must not carry a second copy of the core's schema.
class Writer {
 public:
  Writer& Varint(uint64_t value) {
    while (value >= 0x80) {
      bytes_.push_back(static_cast<char>(value | 0x80));
      value >>= 7;
    }
    bytes_.push_back(static_cast<char>(value));
    return *this;
  }
  Writer& Field(uint32_t number, const std::string& payload) {
    Varint(number << 3 | 2).Varint(payload.size());
    bytes_ += payload;
    return *this;
  }
  Writer& Number(uint32_t number, uint64_t value) { return Varint(number << 3).Varint(value); }
  const std::string& Bytes() const { return bytes_; }

 private:
  std::string bytes_;
};

void OnLog(int32_t level, const char* text, void*) {
  static const char* const kLevels[] = {"info", "warning", "error"};
  std::printf("[%s] %s\n", level >= 0 && level <= 2 ? kLevels[level] : "?", text);
}

void OnSendDataResponse(void*, const uint8_t*, int32_t length) {
  std::printf("tavhost: the core sent a message of %d bytes\n", length);
}

// What the core said about the operations: the last state of each handle, and the handles that
// became ready, which a host activates.
class Operations {
 public:
  static void OnStateChanged(void* operation, int32_t state, void* user) {
    uint64_t handle = 0;  // the last field of the 48-byte client context
    std::memcpy(&handle, static_cast<const uint8_t*>(operation) + 40, sizeof(handle));
    auto* self = static_cast<Operations*>(user);
    std::lock_guard lock(self->mutex_);
    self->states_[handle] = state;
    if (state == kReady) self->ready_.push_back(handle);
    self->changed_.notify_all();
  }
  // The next operation that became ready; none when the core stays silent.
  std::optional<uint64_t> NextReady() {
    std::unique_lock lock(mutex_);
    if (!changed_.wait_for(lock, kPatience, [&] { return !ready_.empty(); })) return std::nullopt;
    const uint64_t handle = ready_.front();
    ready_.pop_front();
    return handle;
  }
  bool WaitFor(uint64_t handle, int32_t state) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, kPatience, [&] {
      const auto found = states_.find(handle);
      return found != states_.end() && found->second >= state;
    });
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::map<uint64_t, int32_t> states_;
  std::deque<uint64_t> ready_;
};

std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The core's requests for what the host makes. The sample answers one: the message action's slide
// (request 6). Replies go in buffers from tavDataTransferAlloc, which the core frees.
class HostRequests {
 public:
  DataTransferAlloc alloc = nullptr;
  std::string messageSlide;
  std::string message;  // the reply's message: the sample's, by UUID

  static void OnTransfer(void*, void* record, void* user) {
    auto* self = static_cast<HostRequests*>(user);
    auto* bytes = static_cast<uint8_t*>(record);
    int32_t operation = 0;
    std::memcpy(&operation, bytes, sizeof operation);
    if (operation != 6 || self->alloc == nullptr) return;
    self->Give(self->messageSlide, bytes + 16, bytes + 24);
    self->Give(self->message, bytes + 32, bytes + 40);
  }

 private:
  void Give(const std::string& data, uint8_t* length, uint8_t* pointer) const {
    void* block = alloc(static_cast<uint32_t>(data.size()));
    if (block == nullptr) return;
    std::memcpy(block, data.data(), data.size());
    const auto size = static_cast<uint32_t>(data.size());
    std::memcpy(length, &size, sizeof size);
    std::memcpy(pointer, &block, sizeof block);
  }
};

// The capture statuses the core reports: the stream's state (1 recording, 0 stopped, 3 error), its
// file and the seconds recorded, read at their offsets in the status record.
class Captures {
 public:
  static void OnStatus(void* record, void* user) {
    const auto* bytes = static_cast<const uint8_t*>(record);
    int32_t status = 0;
    const char* path = nullptr;
    double elapsed = 0;
    std::memcpy(&status, bytes + 16, sizeof status);
    std::memcpy(&path, bytes + 32, sizeof path);
    std::memcpy(&elapsed, bytes + 40, sizeof elapsed);
    auto* self = static_cast<Captures*>(user);
    std::lock_guard lock(self->mutex_);
    if (status == 1) {
      self->started_ = true;
      self->reports_.push_back(elapsed);
    }
    // An error is the recording's end whatever follows: its file holds less than was asked, or nothing.
    if (status == 3) self->failed_ = true;
    if (status == 0 && self->started_ && !self->stopped_) {
      self->stopped_ = true;
      self->stoppedAt_ = elapsed;
    }
    if (path != nullptr && *path != '\0') self->path_ = path;
    self->elapsed_ = elapsed;
    self->changed_.notify_all();
  }
  // The stream time of the first status that reports `seconds` of it, within half of the second
  // between two reports (they come once a second, on the frame the second ends in, so the report of
  // 2 s may read just under it); none when none came or the recording failed first. The first such
  // report, even when a later one came before this thread woke: on a loaded machine reports come late
  // and close together.
  std::optional<double> WaitForRecorded(double seconds) {
    std::unique_lock lock(mutex_);
    const auto reached = [&] {
      return std::find_if(reports_.begin(), reports_.end(), [&](double at) { return at >= seconds - 0.5; });
    };
    if (!changed_.wait_for(lock, kPatience, [&] { return failed_ || reached() != reports_.end(); }) || failed_)
      return std::nullopt;
    return *reached();
  }
  // The stream times of the recording's reports so far.
  std::vector<double> Reports() {
    std::lock_guard lock(mutex_);
    return reports_;
  }
  struct Stop {
    std::string path;  // empty: the recording did not stop, or it failed
    double at = 0;     // the stream time its file ends at, as the stop's status reports it
    bool failed = false;
  };
  // How the recording ended, once it did (or the patience ran out).
  Stop WaitForStopped() {
    std::unique_lock lock(mutex_);
    if (!changed_.wait_for(lock, kPatience, [&] { return stopped_ || failed_; })) return {};
    if (failed_) return {{}, elapsed_, true};
    return {path_, stoppedAt_, false};
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool started_ = false, stopped_ = false, failed_ = false;
  double elapsed_ = 0, stoppedAt_ = 0;
  std::vector<double> reports_;
  std::string path_;
};

const uint8_t* Bytes(const std::string& data) { return reinterpret_cast<const uint8_t*>(data.data()); }

// The sidebar picture as the host receives it: BGRA rows from the top.
struct Picture {
  static constexpr int kWidth = 720, kHeight = 405;
  std::vector<uint8_t> bgra = std::vector<uint8_t>(kWidth * kHeight * 4);
  uint32_t Middle() const {
    const uint8_t* p = &bgra[(static_cast<size_t>(kHeight / 2) * kWidth + kWidth / 2) * 4];
    return uint32_t{p[2]} << 16 | uint32_t{p[1]} << 8 | p[0];
  }
  bool LightIn(int x, int y, int width, int height) const {
    for (int row = y; row < y + height; ++row)
      for (int column = x; column < x + width; ++column) {
        const uint8_t* p = &bgra[(static_cast<size_t>(row) * kWidth + column) * 4];
        if (p[0] > 200 && p[1] > 200 && p[2] > 200) return true;
      }
    return false;
  }
};

// The frames the sidebar view presents into the host's window, as the window's frame hook hears
// of them; the first that shows the slide and the message a second after the first such frame is
// kept: the countdown is running by then.
class PresentedFrames {
 public:
  void Written(const TavFrameSink* sink) {
    std::lock_guard lock(mutex_);
    ++presented_;
    if (kept_ || sink->width != Picture::kWidth || sink->height != Picture::kHeight) return;
    Picture frame;
    std::memcpy(frame.bgra.data(), sink->pixels, frame.bgra.size());
    // The slide's red in the middle: the frame shows the slide, not what was on air before it; and
    // light pixels below it where the message's text goes.
    if (frame.Middle() != 0xFF0000 || !frame.LightIn(225, 337, 450, 52)) return;
    const auto now = std::chrono::steady_clock::now();
    if (!firstShown_) firstShown_ = now;
    if (now - *firstShown_ < std::chrono::seconds(1)) return;
    kept_ = std::move(frame);
    changed_.notify_all();
  }
  // The kept frame, once there is one; none when no presented frame showed the slide in time.
  std::optional<Picture> WaitForSlide() {
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, kPatience, [&] { return kept_.has_value(); });
    return kept_;
  }
  uint64_t Presented() {
    std::lock_guard lock(mutex_);
    return presented_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::optional<Picture> kept_;
  std::optional<std::chrono::steady_clock::time_point> firstShown_;
  uint64_t presented_ = 0;
};

// What the sidebar view is given: the window's pixels and the frames' hook with its lock. The view uses
// them until its last word (its callback told of no frame), which frees them: that comes once the view is
// destroyed and no frame callback of it runs any more, on the view's thread or inside the destroy.
struct SidebarWindow {
  Picture window;
  PresentedFrames frames;
  static void OnFrameWritten(void* user, const TavFrameSink* sink) {
    auto* self = static_cast<SidebarWindow*>(user);
    if (sink == nullptr) {
      delete self;
      return;
    }
    self->frames.Written(sink);
  }
};

// Opaque: the view leaves the alpha of what nothing covers at 0.
bool WritePng(Picture picture, const std::filesystem::path& path) {
  for (size_t at = 3; at < picture.bgra.size(); at += 4) picture.bgra[at] = 0xFF;
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = Picture::kWidth;
  image.height = Picture::kHeight;
  image.format = PNG_FORMAT_BGRA;
  return png_image_write_to_file(&image, path.c_str(), 0, picture.bgra.data(), 0, nullptr) != 0;
}

// The sidebar shows the sample's one screen, which the workspace installed.
bool ShowInSidebar(TavCoreInstance* instance, SetSidebarPreviewScreen sidebar) {
  // 7a0e5c3d-4b2f-4c1a-9e8d-000000000001, its first three groups little-endian as the core keeps them.
  static constexpr TavUUID kScreen = {
      {0x3d, 0x5c, 0x0e, 0x7a, 0x2f, 0x4b, 0x1a, 0x4c, 0x9e, 0x8d, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01}};
  if (sidebar(instance, &kScreen) == 0) return true;
  std::printf("tavhost: the sidebar cannot show the sample's screen\n");
  return false;
}

template <typename Function>
Function Find(void* core, const char* name) {
  return reinterpret_cast<Function>(dlsym(core, name));
}

// SendData { recording_settings_document { presets { id, name, streams { <stream.bin>, a disk
// destination of MP4 files in the folder } } } }: the folder is known only when the host runs.
std::string RecordingSettings(const std::string& stream, const std::filesystem::path& folder) {
  Writer url;
  url.Field(1, "file://" + folder.string());
  Writer disk;
  disk.Field(1, url.Bytes()).Number(2, 2);
  Writer destination;
  destination.Field(1, disk.Bytes());
  Writer withDestination;
  withDestination.Field(4, destination.Bytes());
  Writer id;
  id.Field(1, "7a0e5c3d-4b2f-4c1a-9e8d-0000000000a1");
  Writer preset;
  preset.Field(1, id.Bytes()).Field(2, "Sample recording").Field(3, stream + withDestination.Bytes());
  Writer document;
  document.Field(2, preset.Bytes());
  Writer message;
  message.Field(15, document.Bytes());
  return message.Bytes();
}

// Records the screen with the sample's capture cues, stopped when the core reports two seconds of it
// (its reports come once a second), as a user presses stop on the time shown; the file's path, empty
// when there is none.
using CueOnAir = std::function<std::optional<uint64_t>(const std::string& cue, const char* what)>;
std::string Record(const CueOnAir& onAir, Operations& operations, Captures& captures) {
  const std::filesystem::path sample = TAVHOST_SAMPLE_DIR;
  const std::optional<uint64_t> start = onAir(ReadFile(sample / "capture-start.bin"), "capture start cue");
  const std::optional<double> reported =
      start && operations.WaitFor(*start, kCompleted) ? captures.WaitForRecorded(2.0) : std::nullopt;
  if (!reported) {
    std::printf("tavhost: the recording did not start, or it failed\n");
    return {};
  }
  std::printf("tavhost: stopping the recording when the core reports %.3f s of it (its reports:", *reported);
  for (const double at : captures.Reports()) std::printf(" %.3f", at);
  std::printf(")\n");
  if (!onAir(ReadFile(sample / "capture-stop.bin"), "capture stop cue")) return {};
  const Captures::Stop stop = captures.WaitForStopped();
  if (stop.failed) {
    std::printf("tavhost: the recording failed at %.3f s (see the core's log)\n", stop.at);
    return {};
  }
  if (stop.path.empty()) {
    std::printf("tavhost: the recording did not stop\n");
    return {};
  }
  std::printf("tavhost: the recording stopped at %.3f s\n", stop.at);
  return stop.path;
}

// Whether the stopped recording's file holds anything, once the core has gone (the encoder finishes
// the file after the stop's status, with the frames it still had; a write that fails then is told in
// the core's log, not in a status).
bool RecordingKept(const std::string& path) {
  std::error_code missing;
  if (std::filesystem::file_size(path, missing) == 0 || missing) {
    std::printf("tavhost: the recording failed: its file %s holds nothing\n", path.c_str());
    return false;
  }
  std::printf("tavhost: recorded the screen as %s\n", path.c_str());
  return true;
}

// The sample show: the documents and the workspace go on air, then the cue; the first frame the
// sidebar view presents with the slide and the message is saved, then the screen is recorded.
// False when a step did not happen.
// The stopped recording's file: empty when the sample failed before it or the recording failed.
std::string RunSample(void* core, TavCoreInstance* instance, Operations& operations, Captures& captures) {
  const auto acquire = Find<AcquireTriggerHandle>(core, "tavAcquireTriggerHandle");
  const auto workspace = Find<TriggerWorkspace>(core, "tavTriggerWorkspace");
  const auto preroll = Find<TriggerPrerollCue>(core, "tavTriggerPrerollCue");
  const auto activate = Find<TriggerActivate>(core, "tavTriggerActivateWithHandle");
  const auto sidebar = Find<SetSidebarPreviewScreen>(core, "tavSetSidebarPreviewScreenID");
  const auto createView = Find<CreateRenderView>(core, "tavCreateRenderView");
  const auto destroyView = Find<DestroyRenderView>(core, "tavDestroyRenderView");
  const auto send = Find<SendData>(core, "tavSendData");
  if (!acquire || !workspace || !preroll || !activate || !sidebar || !createView || !destroyView || !send) {
    std::printf("tavhost: the core lacks the trigger or view entry points\n");
    return {};
  }
  const std::filesystem::path sample = TAVHOST_SAMPLE_DIR;
  const char* recordingFolder = std::getenv("TAVHOST_RECORDING");
  const std::filesystem::path recordings =
      recordingFolder ? std::filesystem::path(recordingFolder) : sample / "recordings";
  std::error_code made;
  std::filesystem::create_directories(recordings, made);
  auto store = [&](const std::string& document) {
    if (send(instance, Bytes(document), static_cast<int32_t>(document.size())) == 0) return true;
    std::printf("tavhost: the core did not take the sample's documents\n");
    return false;
  };
  if (!store(ReadFile(sample / "timers.bin")) || !store(ReadFile(sample / "messages.bin"))) return {};
  const std::string workspaceBytes = ReadFile(sample / "workspace.bin");
  // Activates the next operation that becomes ready, which must be `handle`, and waits until it is on air.
  auto goesOnAir = [&](uint64_t handle, const char* what) {
    const std::optional<uint64_t> ready = operations.NextReady();
    if (!ready || *ready != handle || activate(instance, handle) != 0 || !operations.WaitFor(handle, kActive)) {
      std::printf("tavhost: the %s did not go on air\n", what);
      return false;
    }
    std::printf("tavhost: the %s is on air\n", what);
    return true;
  };

  auto* sidebarWindow = new SidebarWindow;
  TavFrameSink sink{};
  sink.width = Picture::kWidth, sink.height = Picture::kHeight, sink.pixels = sidebarWindow->window.bgra.data();
  sink.frameWritten = &SidebarWindow::OnFrameWritten, sink.user = sidebarWindow;
  void* view = createView(instance, 0, &sink, nullptr);
  if (!view) {
    std::printf("tavhost: the core made no sidebar view\n");
    delete sidebarWindow;  // no view, no last word
  }
  // Read until the view is destroyed, never after: its last word frees it.
  PresentedFrames& frames = sidebarWindow->frames;

  // Prerolls the cue, then as goesOnAir; its handle, none when it did not go on air.
  auto onAir = [&](const std::string& bytes, const char* what) -> std::optional<uint64_t> {
    const uint64_t handle = static_cast<uint64_t>(acquire(instance));
    if (preroll(instance, handle, Bytes(bytes), static_cast<int32_t>(bytes.size()), nullptr, 0, 0) != 0 ||
        !goesOnAir(handle, what))
      return std::nullopt;
    return handle;
  };

  bool shown = false;
  const uint64_t settings = static_cast<uint64_t>(acquire(instance));
  if (view &&
      workspace(instance, settings, Bytes(workspaceBytes), static_cast<int32_t>(workspaceBytes.size()), 0) ==
          0 &&
      goesOnAir(settings, "workspace") && ShowInSidebar(instance, sidebar) &&
      // After the workspace, which carries recording settings of its own.
      store(RecordingSettings(ReadFile(sample / "stream.bin"), std::filesystem::absolute(recordings)))) {
    if (onAir(ReadFile(sample / "cue.bin"), "slide cue") &&
        onAir(ReadFile(sample / "countdown.bin"), "cue of the countdown and the message")) {
      const std::optional<Picture> frame = frames.WaitForSlide();
      const char* named = std::getenv("TAVHOST_FRAME");
      const std::filesystem::path png = named ? std::filesystem::path(named) : sample / "presented-frame.png";
      if (!frame)
        std::printf(
            "tavhost: none of the %llu frames the sidebar view presented showed the slide and the message\n",
            static_cast<unsigned long long>(frames.Presented()));
      else if ((shown = WritePng(*frame, png)))
        std::printf(
            "tavhost: the sidebar preview shows the slide and the message; saved the %dx%d frame its view "
            "presented as %s\n",
            Picture::kWidth, Picture::kHeight, png.c_str());
      else
        std::printf("tavhost: could not write %s\n", png.c_str());
    }
  }
  std::string recording;
  if (shown) recording = Record(onAir, operations, captures);
  if (view) destroyView(instance, view);
  return recording;
}

}  // namespace

int main(int argc, char** argv) {
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  const bool migrate = argc > 1 && std::strcmp(argv[1], "--migrate") == 0;
  if (migrate && argc != 5) {
    std::fprintf(stderr, "usage: tavhost --migrate <kind> <input> <output>\n");
    return 2;
  }
  std::filesystem::path library = argc > 1 && !migrate ? std::filesystem::path(argv[1]) : DefaultLibraryPath();
  if (const char* env = std::getenv("TAV_CORE_LIBRARY")) library = env;

  void* core = dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!core) {
    std::fprintf(stderr, "tavhost: cannot load %s: %s\n", library.c_str(), dlerror());
    return 1;
  }
  auto create = reinterpret_cast<CreateInstance>(dlsym(core, "tavCreateInstance"));
  auto destroy = reinterpret_cast<DestroyInstance>(dlsym(core, "tavDestroyInstance"));
  auto send = reinterpret_cast<SendData>(dlsym(core, "tavSendData"));
  if (!create || !destroy || !send) {
    std::fprintf(stderr, "tavhost: %s lacks the instance entry points\n", library.c_str());
    return 1;
  }

  const std::string flags = ReadFile(std::filesystem::path(TAVHOST_SAMPLE_DIR) / "flags.bin");
  Operations operations;
  Captures captures;
  HostRequests requests;
  requests.alloc = reinterpret_cast<DataTransferAlloc>(dlsym(core, "tavDataTransferAlloc"));
  requests.messageSlide = ReadFile(std::filesystem::path(TAVHOST_SAMPLE_DIR) / "message-slide.bin");
  requests.message =
      Writer().Field(1, Writer().Field(1, "7a0e5c3d-4b2f-4c1a-9e8d-0000000000f1").Bytes()).Bytes();
  TavCoreInstanceCreateInfo info{};
  info.applicationVersion[0] = 1;
  info.mode = 0;
  info.log = &OnLog;
  info.sendDataResponse = &OnSendDataResponse;
  info.operationStateChanged = &Operations::OnStateChanged;
  info.operationStateChangedUser = &operations;
  info.triggerTransfer = &HostRequests::OnTransfer;
  info.triggerTransferUser = &requests;
  info.screenCaptureStatusChanged = &Captures::OnStatus;
  info.screenCaptureStatusChangedUser = &captures;
  info.featureFlags = Bytes(flags);
  info.featureFlagsLength = static_cast<int32_t>(flags.size());
  TavCoreInstance* instance = nullptr;
  const std::string installPath = library.parent_path().string();
  const TavResult created = create(&info, installPath.c_str(), &instance);
  if (created != 0) {
    std::fprintf(stderr, "tavhost: tavCreateInstance returned %d\n", created);
    return 1;
  }

  if (migrate) {
    auto migrateDocument = reinterpret_cast<MigrateDocument>(dlsym(core, "tavMigrateDocument"));
    const TavResult result =
        migrateDocument ? migrateDocument(instance, argv[3], argv[4], static_cast<int32_t>(std::atoi(argv[2]))) : -1;
    destroy(instance);
    dlclose(core);
    std::printf("%d\n", result);  // last, after the shut-down lines
    return 0;
  }

  // SendData { preferences { general { language "en" } } }
  Writer general;
  general.Field(5, "en");
  Writer preferences;
  preferences.Field(1, general.Bytes());
  Writer preferencesMessage;
  preferencesMessage.Field(23, preferences.Bytes());
  const std::string& bytes = preferencesMessage.Bytes();
  const TavResult sent = send(instance, Bytes(bytes), static_cast<int32_t>(bytes.size()));
  std::printf("tavhost: tavSendData (%zu bytes) returned %d\n", bytes.size(), sent);

  const std::string recording = RunSample(core, instance, operations, captures);
  destroy(instance);
  dlclose(core);
  return !recording.empty() && RecordingKept(recording) ? 0 : 1;
}
