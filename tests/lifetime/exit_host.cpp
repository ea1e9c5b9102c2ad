// A host that leaves without shutting anything down: it starts one library's work, then returns
// from main or calls exit while the library's threads still run.
//   exit_host instance|engine|view|hub|busy <return|exit> [clip]
// Exits 0 when the process ended as the host asked; anything else (a signal, a sanitizer's report,
// a hang the driver cuts short) is the library's fault.
#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "hub/BHIPCCore.h"
#include "tavcore/TavCoreExport.h"
#include "tavcore/TavCoreTypes.h"
#include "zeapi/public/IBHRender.h"
#include "zeapi/output/zeHostFrameSink.h"
#include "zeapi/public/zeEngine.h"
#include "zeapi/public/zeRenderRecords.h"

extern "C" {
TavResult tavCreateInstance(const TavCoreInstanceCreateInfo*, const char*, TavCoreInstance**);
TavResult tavSendData(TavCoreInstance*, const uint8_t*, int32_t);
int64_t tavAcquireTriggerHandle(TavCoreInstance*);
TavResult tavShowOutputs(TavCoreInstance*, int32_t);
}

namespace {

using namespace std::chrono_literals;

void Quiet(int32_t, const char*, void*) {}
void QuietHub(const char*, ...) {}

// An instance with its controllers running (trigger loop, hub, watcher, analytics) and preferences just sent.
void Instance() {
  TavCoreInstanceCreateInfo info{};
  info.applicationVersion[0] = 1;
  info.mode = 3;  // the engine is the host's (none here): the engine host below covers it
  info.log = &Quiet;
  TavCoreInstance* instance = nullptr;
  if (tavCreateInstance(&info, "", &instance) != 0) std::exit(3);
  tavAcquireTriggerHandle(instance);
  // SendData { preferences { general { language "en" } } }
  const uint8_t bytes[] = {0xba, 0x01, 0x06, 0x0a, 0x04, 0x2a, 0x02, 'e', 'n'};
  for (int i = 0; i < 20; ++i) tavSendData(instance, bytes, sizeof bytes);
}

// Set once the busy host is on its way out. From then on it ends every thread of the library's that
// calls into it, where that thread stands, as a finalising Python interpreter ends the threads that
// take its lock: the thread unwinds by force through whatever of the library's it is in.
std::atomic<bool> g_leaving{false};
pthread_t g_mainThread;
void EndIfLeaving() {
  if (g_leaving.load() && !pthread_equal(pthread_self(), g_mainThread)) pthread_exit(nullptr);
}
void EndingLog(int32_t, const char*, void*) { EndIfLeaving(); }
void EndingTransfer(void*, void*, void*) { EndIfLeaving(); }
void EndingOperation(void*, int32_t, void*) { EndIfLeaving(); }
void EndingResource(void*, int32_t, void*, void*) { EndIfLeaving(); }

// An instance that made its own engine, its host's threads calling exports without a pause (a new
// workspace each time, which asks the host for a client context on the calling thread) and callbacks
// that end the calling thread once the host leaves.
void Busy() {
  g_mainThread = pthread_self();
  TavCoreInstanceCreateInfo info{};
  info.applicationVersion[0] = 1;
  info.mode = 0;
  info.log = &EndingLog;
  info.triggerTransfer = &EndingTransfer;
  info.operationStateChanged = &EndingOperation;
  info.resourceStateChanged = &EndingResource;
  static TavCoreInstance* instance = nullptr;
  if (tavCreateInstance(&info, EXIT_HOST_GLSL_DIR, &instance) != 0) std::exit(3);
  for (int t = 0; t < 4; ++t) {
    std::thread([t] {
      for (int i = 0;; ++i) {
        // SendData { workspace { tav_screens { uuid { string "<t><i>" } } } }
        const uint8_t workspace[] = {0x12,
                                     0x08,
                                     0x0a,
                                     0x06,
                                     0x3a,
                                     0x04,
                                     0x0a,
                                     0x02,
                                     static_cast<uint8_t>('a' + t),
                                     static_cast<uint8_t>('a' + i % 26)};
        tavSendData(instance, workspace, sizeof workspace);
        tavAcquireTriggerHandle(instance);
        tavShowOutputs(instance, i % 2);
      }
    }).detach();
  }
}

IBHRender* g_engine = nullptr;

// An engine composing, with an image and (given a clip) the clip's video and its sound playing on their
// layers: every kind of player's workers and the decoders' own threads run as the host leaves.
void Engine(const char* clip) {
  static std::vector<uint32_t> pixels(64 * 64, 0xff3366ffu);
  zeRenderCreateOptions options;
  options.installPath = EXIT_HOST_GLSL_DIR;
  options.blendGroups = false;
  IBHRender* engine = g_engine = zeCreateBHRender(options).release();
  if (engine->Startup() != kErrorNone) std::exit(3);
  engine->Restart();
  // As the core does: the layer count, then the targets of the layers drawn (the count's new layers
  // have none of their own).
  engine->SetNumLayers(23);
  zeTarget whole{};
  whole.srcRect[2] = whole.rect[2] = whole.srcSize[0] = 1920;
  whole.srcRect[3] = whole.rect[3] = whole.srcSize[1] = 1080;
  whole.scale = whole.opacity = 1.0f;
  engine->SetLayerTargets({{2, {whole}}, {3, {whole}}}, 0.0);
  _prerollImageProps image;
  image.pixels = reinterpret_cast<const uint8_t*>(pixels.data());
  image.width = image.height = 64;
  _triggerProps trigger;
  engine->TriggerObject(engine->AllocImagePlayer(&image), 3, 0, &trigger, std::nullopt, {});
  if (clip != nullptr) {
    _prerollVideoProps video;
    video.path = clip;
    if (zeTexObj* player = engine->AllocVideoPlayer(&video, nullptr))
      engine->TriggerObject(player, 2, 0, &trigger, std::nullopt, {});
    _prerollAudioProps audio;
    audio.path = clip;
    if (zeTexObj* player = engine->AllocAudioPlayer(&audio))
      engine->TriggerObject(player, 4, 0, &trigger, std::nullopt, {});
  }
}

// The engine above with a render view presenting its frames into the host's pixels, whose frame callback is
// under way as the host leaves and returns a while later (a host's callback that works). The exit's stop of
// the engine waits for the view's thread: once it has returned, no callback of the view runs, and the
// view's thread has ended its drawing rather than end it beside the GL libraries' exit-time destructors.
std::atomic<int> g_frames{0};
std::atomic<int> g_inside{0};
void ViewFrame(void*, const zeHostFrameSink* told) {
  if (told == nullptr) return;
  ++g_inside;
  ++g_frames;
  if (g_leaving.load()) std::this_thread::sleep_for(1500ms);
  --g_inside;
}
// Registered before the engine starts, so that the process's exit runs it after the engine's own stop.
void NoViewCallbackAfterTheEnginesStop() {
  if (g_inside.load() == 0) return;
  std::fprintf(stderr, "a view's frame callback still runs once the engine's exit stop is over\n");
  std::_Exit(4);
}
void View(const char* clip) {
  std::atexit(&NoViewCallbackAfterTheEnginesStop);
  Engine(clip);
  static std::vector<uint8_t> pixels(320 * 180 * 4);
  static zeHostFrameSink sink;
  sink.width = 320;
  sink.height = 180;
  sink.pixels = pixels.data();
  sink.frameWritten = &ViewFrame;
  zeRenderPreviewOptions options;
  options.location = kPreviewLeadingSidebar;
  options.parentView = &sink;
  if (g_engine->CreateRenderView(options) == nullptr) std::exit(3);
  const auto until = std::chrono::steady_clock::now() + 30s;
  while (g_frames.load() < 3)
    if (std::chrono::steady_clock::now() > until) std::exit(5);
}

// A hub with two clients of a channel, one writing to the other, and a TCP pair with bytes on the way.
void Hub() {
  tav_ipc_hub_start(nullptr, nullptr, &QuietHub, &QuietHub, &QuietHub);
  void* served = connect_to_hub(nullptr, 0, nullptr);
  static std::atomic<uint64_t> received{0};
  register_endpoint(
      served, 21,
      [](void*, endpoint_id_t, uint64_t, const char*, uint64_t length, void*) { received += length; },
      nullptr);
  void* writer = connect_to_hub(nullptr, 1, nullptr);
  const std::string payload(4096, 'x');
  for (int i = 0; i < 500; ++i)
    write_data(writer, 21, 7, payload.data(), static_cast<int32_t>(payload.size()));
  tcp_startup();
  const auto echo = [](void*, const char*, uint64_t, uint32_t) -> uint64_t { return 0; };
  for (int32_t port = 47000 + static_cast<int32_t>(getpid() % 2000), tries = 0; tries < 20; ++port, ++tries) {
    if (tcp_register_endpoint(port, 0, echo, nullptr) == nullptr) continue;
    void* client = tcp_connect_endpoint("127.0.0.1", port, echo, nullptr);
    for (int i = 0; i < 200; ++i) tcp_write_data(client, payload.data(), 1024, 0);
    break;
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: exit_host instance|engine|view|hub|busy return|exit [clip]\n");
    return 2;
  }
  const std::string what = argv[1];
  const bool viaExit = std::strcmp(argv[2], "exit") == 0;
  if (what == "instance")
    Instance();
  else if (what == "engine")
    Engine(argc > 3 ? argv[3] : nullptr);
  else if (what == "view")
    View(argc > 3 ? argv[3] : nullptr);
  else if (what == "hub")
    Hub();
  else if (what == "busy")
    Busy();
  else
    return 2;
  std::this_thread::sleep_for(100ms);
  g_leaving.store(true);
  // The view's next frame callback is under way as the host leaves.
  if (what == "view") {
    const auto until = std::chrono::steady_clock::now() + 30s;
    while (g_inside.load() == 0)
      if (std::chrono::steady_clock::now() > until) std::exit(5);
  }
  if (viaExit) std::exit(0);
  return 0;
}
