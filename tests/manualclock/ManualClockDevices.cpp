// The virtual NDI runtime and DeckLink cards as a ctypes host reaches them: senders and receivers
// of its own, what a sender saw (tally, connection texts, sound), cards added and removed, and what
// a card showed and played. Plain records and caller-owned buffers: no C++ crosses the boundary.
#include <algorithm>
#include <cstring>
#include <string>

#include "platform/decklink/DeckLink.h"
#include "platform/ndi/NdiRuntime.h"

#define MANUAL_CLOCK_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

namespace dl = tavplatform::decklink;

// Copies what fits; the full size either way.
template <typename T>
int64_t CopyOut(const T* from, size_t count, T* to, int64_t capacity) {
  if (to != nullptr && capacity > 0) std::copy_n(from, std::min(count, static_cast<size_t>(capacity)), to);
  return static_cast<int64_t>(count);
}

dl::IDeckLink* Card(void* card) { return static_cast<dl::IDeckLink*>(card); }

}  // namespace

struct TavtestNdiSenderView {
  int32_t exists, onProgram, onPreview, connections;
  int64_t videoFrames, audioFrames;
  int32_t audioChannels, metadataCount;
};

struct TavtestNdiVideo {
  int32_t width, height, stride;
  uint32_t fourCC;
  int32_t rateN, rateD, formatType, reserved;
  int64_t bytes;
};

MANUAL_CLOCK_EXPORT void* tavtest_NdiCreateSender(const char* name, const char* groups, int32_t clockVideo,
                                                  int32_t local) {
  if (name == nullptr) return nullptr;
  return tavplatform::ndi::CreateSender(name, groups ? groups : "", clockVideo != 0, local != 0);
}

MANUAL_CLOCK_EXPORT void tavtest_NdiDestroySender(void* sender) {
  NDIlib_send_destroy(static_cast<NDIlib_send_instance_t>(sender));
}

MANUAL_CLOCK_EXPORT void tavtest_NdiSendVideo(void* sender, int32_t width, int32_t height, uint32_t fourCC,
                                              int32_t stride, const uint8_t* data) {
  NDIlib_video_frame_v2_t frame;
  frame.xres = width;
  frame.yres = height;
  frame.fourCC = fourCC;
  frame.rateN = 30000;
  frame.rateD = 1000;
  frame.stride = stride;
  frame.data = const_cast<uint8_t*>(data);
  NDIlib_send_send_video_v2(static_cast<NDIlib_send_instance_t>(sender), &frame);
}

MANUAL_CLOCK_EXPORT int32_t tavtest_NdiViewSender(const char* name, TavtestNdiSenderView* out) {
  if (name == nullptr || out == nullptr) return -1;
  const tavplatform::ndi::SenderView view = tavplatform::ndi::ViewSender(name);
  *out = {view.exists, view.tally.onProgram, view.tally.onPreview, view.connections, view.videoFrames,
          view.audioFrames, view.audioChannels, static_cast<int32_t>(view.connectionMetadata.size())};
  return view.exists ? 0 : 1;
}

// Connection text `index` the sender's receivers announced; its length (-1 when there is none).
MANUAL_CLOCK_EXPORT int64_t tavtest_NdiSenderMetadata(const char* name, int32_t index, char* buffer,
                                                      int64_t capacity) {
  if (name == nullptr || index < 0) return -1;
  const tavplatform::ndi::SenderView view = tavplatform::ndi::ViewSender(name);
  if (static_cast<size_t>(index) >= view.connectionMetadata.size()) return -1;
  const std::string& text = view.connectionMetadata[static_cast<size_t>(index)];
  return CopyOut(text.data(), text.size(), buffer, capacity);
}

// The last seconds of sound the sender sent, interleaved; the count of samples kept.
MANUAL_CLOCK_EXPORT int64_t tavtest_NdiSenderAudio(const char* name, float* samples, int64_t capacity) {
  if (name == nullptr) return -1;
  const tavplatform::ndi::SenderView view = tavplatform::ndi::ViewSender(name);
  return CopyOut(view.audio.data(), view.audio.size(), samples, capacity);
}

MANUAL_CLOCK_EXPORT void* tavtest_NdiCreateReceiver(const char* source) {
  NDIlib_recv_create_v3_t create;
  create.source.name = source;
  create.name = "Python receiver";
  return NDIlib_recv_create_v3(&create);
}

MANUAL_CLOCK_EXPORT void tavtest_NdiDestroyReceiver(void* receiver) {
  NDIlib_recv_destroy(static_cast<NDIlib_recv_instance_t>(receiver));
}

// The next video frame the receiver holds, without waiting (its sound is let go): 1 and the frame
// (its bytes copied as far as they fit), or 0 when none came.
MANUAL_CLOCK_EXPORT int32_t tavtest_NdiCaptureVideo(void* receiver, TavtestNdiVideo* info, uint8_t* buffer,
                                                    int64_t capacity) {
  auto* from = static_cast<NDIlib_recv_instance_t>(receiver);
  NDIlib_video_frame_v2_t frame;
  if (from == nullptr || info == nullptr ||
      NDIlib_recv_capture_v3(from, &frame, nullptr, nullptr, 0) != NDIlib_frame_type_video)
    return 0;
  const size_t size = frame.data ? static_cast<size_t>(frame.stride) * static_cast<size_t>(frame.yres) : 0;
  *info = {frame.xres, frame.yres, frame.stride, frame.fourCC, frame.rateN, frame.rateD, frame.formatType, 0,
           CopyOut(frame.data, size, buffer, capacity)};
  NDIlib_recv_free_video_v2(from, &frame);
  return 1;
}

struct TavtestCardView {
  int32_t present, playing, shown, completions;
  int64_t audioSamples, audioPulls;
  int32_t audioChannels, enables, keyerCalls, reserved;
};

struct TavtestShownFrame {
  int64_t displayTime;
  int32_t width, height, rowBytes;
  uint32_t pixelFormat;
  int64_t bytes;
};

// A card with an output (and a keyer when asked) in one progressive mode.
MANUAL_CLOCK_EXPORT void* tavtest_DeckLinkAddCard(const char* displayName, int64_t persistentId, int32_t width,
                                                  int32_t height, int64_t frameDuration, int64_t timeScale,
                                                  int32_t keyer) {
  dl::CardSpec spec;
  spec.displayName = displayName ? displayName : "";
  spec.modelName = spec.displayName;
  spec.persistentId = persistentId;
  spec.hasKeyer = keyer != 0;
  if (spec.hasKeyer) spec.flags = {dl::kInternalKeying, dl::kExternalKeying};
  dl::DisplayMode mode;
  mode.name = std::to_string(height) + "p";
  mode.width = width;
  mode.height = height;
  mode.frameDuration = frameDuration;
  mode.timeScale = timeScale;
  mode.code = dl::FourCC('t', 's', 't', '1');
  spec.modes = {mode};
  return dl::Discovery::Instance().AddCard(spec);
}

MANUAL_CLOCK_EXPORT void tavtest_DeckLinkRemoveCard(void* card) { dl::Discovery::Instance().RemoveCard(Card(card)); }

MANUAL_CLOCK_EXPORT int32_t tavtest_DeckLinkView(void* card, TavtestCardView* out) {
  if (card == nullptr || out == nullptr) return -1;
  const dl::CardView view = dl::Discovery::Instance().View(Card(card));
  *out = {view.present, view.playing, static_cast<int32_t>(view.shown.size()),
          static_cast<int32_t>(view.completions.size()), static_cast<int64_t>(view.audio.size()), view.audioPulls,
          static_cast<int32_t>(view.audioChannels), static_cast<int32_t>(view.enables.size()),
          static_cast<int32_t>(view.keyer.size()), 0};
  return 0;
}

// Frame `index` of those the card keeps (the last few shown, oldest first); its size in bytes, or -1.
MANUAL_CLOCK_EXPORT int64_t tavtest_DeckLinkShownFrame(void* card, int32_t index, TavtestShownFrame* info,
                                                       uint8_t* buffer, int64_t capacity) {
  if (card == nullptr || info == nullptr || index < 0) return -1;
  const dl::CardView view = dl::Discovery::Instance().View(Card(card));
  if (static_cast<size_t>(index) >= view.shown.size()) return -1;
  const dl::ShownFrame& shown = view.shown[static_cast<size_t>(index)];
  *info = {shown.displayTime, shown.width, shown.height, shown.rowBytes, shown.pixelFormat,
           CopyOut(shown.bytes.data(), shown.bytes.size(), buffer, capacity)};
  return info->bytes;
}

// The completion results reported so far, in order; their count.
MANUAL_CLOCK_EXPORT int64_t tavtest_DeckLinkCompletions(void* card, uint32_t* results, int64_t capacity) {
  if (card == nullptr) return -1;
  const dl::CardView view = dl::Discovery::Instance().View(Card(card));
  return CopyOut(view.completions.data(), view.completions.size(), results, capacity);
}

// The last seconds of 32-bit sound written to the card, interleaved; the count kept.
MANUAL_CLOCK_EXPORT int64_t tavtest_DeckLinkAudio(void* card, int32_t* samples, int64_t capacity) {
  if (card == nullptr) return -1;
  const dl::CardView view = dl::Discovery::Instance().View(Card(card));
  return CopyOut(view.audio.data(), view.audio.size(), samples, capacity);
}

// Keyer call `index` ("enable internal", "level N", ...); its length, or -1.
MANUAL_CLOCK_EXPORT int64_t tavtest_DeckLinkKeyerCall(void* card, int32_t index, char* buffer, int64_t capacity) {
  if (card == nullptr || index < 0) return -1;
  const dl::CardView view = dl::Discovery::Instance().View(Card(card));
  if (static_cast<size_t>(index) >= view.keyer.size()) return -1;
  const std::string& call = view.keyer[static_cast<size_t>(index)];
  return CopyOut(call.data(), call.size(), buffer, capacity);
}
