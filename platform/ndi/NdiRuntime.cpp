#include "platform/ndi/NdiRuntime.h"

#include <algorithm>
#include <cctype>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <set>

#include "platform/clock/Clock.h"

struct NdiSender {
  std::string name;
  std::string address;
  std::set<std::string> groups;
  bool clockVideo = true;
  bool local = true;
  int64_t nextDueNs = -1;
  int64_t videoFrames = 0, audioFrames = 0;
  NDIlib_video_frame_v2_t lastVideo;
  std::vector<uint8_t> lastVideoBytes;
  std::vector<float> audio;
  int32_t audioChannels = 0;
};

namespace {

// One received frame: the record handed out, and the bytes it points at once handed out.
struct NdiPacket {
  NDIlib_frame_type_e type = NDIlib_frame_type_none;
  NDIlib_video_frame_v2_t video;
  NDIlib_audio_frame_v3_t audio;
  std::vector<uint8_t> bytes;
};

constexpr size_t kMaxQueuedVideo = 8;
constexpr size_t kMaxQueuedAudio = 256;
constexpr size_t kKeptAudioSamples = 48000 * 16 * 10;

std::string Lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
  return text;
}

// Comma-separated, case-free; none given is the public group.
std::set<std::string> ParseGroups(const char* text) {
  std::set<std::string> groups;
  const std::string all = text ? text : "";
  size_t start = 0;
  while (start <= all.size()) {
    const size_t comma = std::min(all.find(',', start), all.size());
    std::string group = all.substr(start, comma - start);
    const size_t first = group.find_first_not_of(" \t");
    const size_t last = group.find_last_not_of(" \t");
    if (first != std::string::npos) groups.insert(Lower(group.substr(first, last - first + 1)));
    start = comma + 1;
  }
  if (groups.empty()) groups.insert("public");
  return groups;
}

// Bytes a video record's data covers.
size_t VideoBytes(const NDIlib_video_frame_v2_t& frame) {
  if (frame.xres <= 0 || frame.yres <= 0) return 0;
  size_t stride = frame.stride > 0 ? static_cast<size_t>(frame.stride) : 0;
  if (stride == 0) {
    const bool fourBytes = frame.fourCC == kNdiFourCCBGRA || frame.fourCC == kNdiFourCCBGRX ||
                           frame.fourCC == kNdiFourCCRGBA || frame.fourCC == kNdiFourCCRGBX;
    stride = static_cast<size_t>(frame.xres) * (fourBytes ? 4 : 2);
  }
  size_t size = stride * static_cast<size_t>(frame.yres);
  // The alpha plane follows the 4:2:2 plane.
  if (frame.fourCC == kNdiFourCCUYVA) size += static_cast<size_t>(frame.xres) * static_cast<size_t>(frame.yres);
  return size;
}

}  // namespace

struct NdiReceiver {
  std::string source;
  int32_t bandwidth = 100;
  NDIlib_tally_t tally;
  std::vector<std::string> metadata;
  std::deque<std::unique_ptr<NdiPacket>> queue;
  // Handed out by a capture, until freed.
  std::vector<std::unique_ptr<NdiPacket>> out;
};

struct NdiFinder {
  bool showLocal = true;
  std::set<std::string> groups;
  uint64_t seen = 0;
  // Set by EndWaits: its waits return at once.
  bool waitsEnded = false;
  // The last fetch: replaced by the next one.
  std::deque<std::string> texts;
  std::vector<NDIlib_source_t> records;
};

namespace {

struct NdiRuntime {
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<NdiSender*> senders;
  std::vector<NdiReceiver*> receivers;
  uint64_t generation = 1;
  int32_t nextPort = 5961;
  int32_t waitingSends = 0;
  bool creationFails = false;

  NdiSender* FindLocked(const std::string& name) {
    for (NdiSender* sender : senders) {
      if (sender->name == name) return sender;
    }
    return nullptr;
  }
  bool Visible(const NdiFinder& finder, const NdiSender& sender) const {
    if (sender.local && !finder.showLocal) return false;
    return std::any_of(sender.groups.begin(), sender.groups.end(),
                       [&](const std::string& group) { return finder.groups.count(group) != 0; });
  }
  void Deliver(const NdiSender& sender, const std::unique_ptr<NdiPacket>& packet) {
    for (NdiReceiver* receiver : receivers) {
      if (receiver->source != sender.name) continue;
      if (packet->type == NDIlib_frame_type_video && receiver->bandwidth == 10) continue;
      const NDIlib_frame_type_e type = packet->type;
      const size_t limit = type == NDIlib_frame_type_video ? kMaxQueuedVideo : kMaxQueuedAudio;
      const auto ofType = [type](const std::unique_ptr<NdiPacket>& queued) { return queued->type == type; };
      if (static_cast<size_t>(std::count_if(receiver->queue.begin(), receiver->queue.end(), ofType)) >= limit) {
        receiver->queue.erase(std::find_if(receiver->queue.begin(), receiver->queue.end(), ofType));
      }
      auto copy = std::make_unique<NdiPacket>(*packet);
      receiver->queue.push_back(std::move(copy));
    }
    changed.notify_all();
  }
};

// Lives as long as the process: senders and receivers of threads still ending may call it at exit.
NdiRuntime& Runtime() {
  static NdiRuntime* runtime = new NdiRuntime;
  return *runtime;
}

NdiSender* MakeSender(const std::string& name, const std::string& groups, bool clockVideo, bool local) {
  NdiRuntime& runtime = Runtime();
  std::lock_guard lock(runtime.mutex);
  auto* sender = new NdiSender;
  sender->name = name;
  sender->groups = ParseGroups(groups.c_str());
  sender->clockVideo = clockVideo;
  sender->local = local;
  sender->address = "127.0.0.1:" + std::to_string(runtime.nextPort++);
  runtime.senders.push_back(sender);
  ++runtime.generation;
  runtime.changed.notify_all();
  return sender;
}

template <typename Frame>
void ReleasePacket(NdiReceiver* receiver, const Frame* frame, uint8_t* data) {
  if (!receiver || !frame || !data) return;
  NdiRuntime& runtime = Runtime();
  std::lock_guard lock(runtime.mutex);
  auto& out = receiver->out;
  out.erase(std::remove_if(out.begin(), out.end(),
                           [data](const std::unique_ptr<NdiPacket>& packet) { return packet->bytes.data() == data; }),
            out.end());
}

}  // namespace

const char* NDIlib_version() { return "NDI virtual runtime 1.0 (loopback)"; }

NDIlib_send_instance_t NDIlib_send_create(const NDIlib_send_create_t* settings) {
  if (!settings || !settings->name || !*settings->name) return nullptr;
  {
    NdiRuntime& runtime = Runtime();
    std::lock_guard lock(runtime.mutex);
    if (runtime.creationFails) return nullptr;
  }
  return MakeSender(settings->name, settings->groups ? settings->groups : "", settings->clockVideo, true);
}

void NDIlib_send_destroy(NDIlib_send_instance_t sender) {
  if (!sender) return;
  NdiRuntime& runtime = Runtime();
  {
    std::lock_guard lock(runtime.mutex);
    auto& senders = runtime.senders;
    senders.erase(std::remove(senders.begin(), senders.end(), sender), senders.end());
    ++runtime.generation;
    runtime.changed.notify_all();
  }
  delete sender;
}

void NDIlib_send_send_video_v2(NDIlib_send_instance_t sender, const NDIlib_video_frame_v2_t* frame) {
  if (!sender || !frame) return;
  NdiRuntime& runtime = Runtime();
  std::unique_lock lock(runtime.mutex);
  if (sender->clockVideo && frame->rateN > 0 && frame->rateD > 0) {
    const int64_t period = static_cast<int64_t>(1'000'000'000.0 * frame->rateD / frame->rateN);
    const int64_t now = tavplatform::clock::NowNs();
    // A sender that fell a frame behind (or starts) is due now; otherwise frames go a period apart.
    if (sender->nextDueNs < 0 || now - sender->nextDueNs > period) sender->nextDueNs = now;
    const int64_t due = sender->nextDueNs;
    ++runtime.waitingSends;
    tavplatform::clock::WaitUntil(lock, runtime.changed, due, [] { return false; });
    --runtime.waitingSends;
    sender->nextDueNs = due + period;
  }
  auto packet = std::make_unique<NdiPacket>();
  packet->type = NDIlib_frame_type_video;
  packet->video = *frame;
  const size_t size = VideoBytes(*frame);
  if (frame->data && size > 0) packet->bytes.assign(frame->data, frame->data + size);
  packet->video.data = nullptr;
  packet->video.metadata = nullptr;
  ++sender->videoFrames;
  sender->lastVideo = packet->video;
  sender->lastVideoBytes = packet->bytes;
  sender->lastVideo.data = sender->lastVideoBytes.data();
  runtime.Deliver(*sender, packet);
}

void NDIlib_send_send_audio_v2(NDIlib_send_instance_t sender, const NDIlib_audio_frame_v2_t* frame) {
  if (!sender || !frame || frame->channels <= 0 || frame->samples <= 0) return;
  NdiRuntime& runtime = Runtime();
  std::lock_guard lock(runtime.mutex);
  auto packet = std::make_unique<NdiPacket>();
  packet->type = NDIlib_frame_type_audio;
  packet->audio.sampleRate = frame->sampleRate;
  packet->audio.channels = frame->channels;
  packet->audio.samples = frame->samples;
  packet->audio.timecode = frame->timecode;
  packet->audio.channelStride = frame->samples * static_cast<int32_t>(sizeof(float));
  packet->bytes.resize(static_cast<size_t>(frame->channels) * static_cast<size_t>(packet->audio.channelStride));
  sender->audioChannels = frame->channels;
  // What tests read back is the last few seconds.
  if (sender->audio.size() > kKeptAudioSamples) sender->audio.erase(sender->audio.begin(), sender->audio.begin() + sender->audio.size() / 2);
  const size_t first = sender->audio.size();
  sender->audio.resize(first + static_cast<size_t>(frame->channels) * static_cast<size_t>(frame->samples));
  for (int32_t channel = 0; channel < frame->channels; ++channel) {
    const auto* from = frame->data ? reinterpret_cast<const float*>(reinterpret_cast<const uint8_t*>(frame->data) +
                                                                    static_cast<size_t>(channel) * frame->channelStride)
                                   : nullptr;
    auto* to = reinterpret_cast<float*>(packet->bytes.data() + static_cast<size_t>(channel) * packet->audio.channelStride);
    for (int32_t i = 0; i < frame->samples; ++i) {
      to[i] = from ? from[i] : 0.0f;
      sender->audio[first + static_cast<size_t>(i) * frame->channels + channel] = to[i];
    }
  }
  ++sender->audioFrames;
  runtime.Deliver(*sender, packet);
}

NDIlib_find_instance_t NDIlib_find_create_v2(const NDIlib_find_create_t* settings) {
  auto* finder = new NdiFinder;
  if (settings) {
    finder->showLocal = settings->showLocalSources;
    finder->groups = ParseGroups(settings->groups);
  } else {
    finder->groups = ParseGroups(nullptr);
  }
  return finder;
}

void NDIlib_find_destroy(NDIlib_find_instance_t finder) { delete finder; }

bool NDIlib_find_wait_for_sources(NDIlib_find_instance_t finder, uint32_t timeoutMs) {
  if (!finder) return false;
  NdiRuntime& runtime = Runtime();
  std::unique_lock lock(runtime.mutex);
  tavplatform::clock::WaitForMs(lock, runtime.changed, timeoutMs,
                                [&] { return runtime.generation != finder->seen || finder->waitsEnded; });
  const bool changed = runtime.generation != finder->seen;
  finder->seen = runtime.generation;
  return changed;
}

const NDIlib_source_t* NDIlib_find_get_current_sources(NDIlib_find_instance_t finder, uint32_t* count) {
  if (count) *count = 0;
  if (!finder) return nullptr;
  NdiRuntime& runtime = Runtime();
  std::lock_guard lock(runtime.mutex);
  // The records of the previous fetch die here, as the runtime promises nothing longer.
  std::deque<std::string> texts;
  std::vector<NDIlib_source_t> records;
  for (const NdiSender* sender : runtime.senders) {
    if (!runtime.Visible(*finder, *sender)) continue;
    texts.push_back(sender->name);
    const char* name = texts.back().c_str();
    texts.push_back(sender->address);
    records.push_back({name, texts.back().c_str()});
  }
  finder->texts.swap(texts);
  finder->records.swap(records);
  if (count) *count = static_cast<uint32_t>(finder->records.size());
  return finder->records.empty() ? nullptr : finder->records.data();
}

NDIlib_recv_instance_t NDIlib_recv_create_v3(const NDIlib_recv_create_v3_t* settings) {
  if (!settings || !settings->source.name) return nullptr;
  auto* receiver = new NdiReceiver;
  receiver->source = settings->source.name;
  receiver->bandwidth = settings->bandwidth;
  NdiRuntime& runtime = Runtime();
  std::lock_guard lock(runtime.mutex);
  runtime.receivers.push_back(receiver);
  return receiver;
}

void NDIlib_recv_destroy(NDIlib_recv_instance_t receiver) {
  if (!receiver) return;
  NdiRuntime& runtime = Runtime();
  {
    std::lock_guard lock(runtime.mutex);
    auto& receivers = runtime.receivers;
    receivers.erase(std::remove(receivers.begin(), receivers.end(), receiver), receivers.end());
  }
  delete receiver;
}

NDIlib_frame_type_e NDIlib_recv_capture_v3(NDIlib_recv_instance_t receiver, NDIlib_video_frame_v2_t* video,
                                           NDIlib_audio_frame_v3_t* audio, NDIlib_metadata_frame_t* /*metadata*/,
                                           uint32_t timeoutMs) {
  if (!receiver) return NDIlib_frame_type_none;
  NdiRuntime& runtime = Runtime();
  std::unique_lock lock(runtime.mutex);
  // Kinds the caller gave no record for are let go unread.
  const auto drop = [&] {
    auto& queue = receiver->queue;
    queue.erase(std::remove_if(queue.begin(), queue.end(),
                               [&](const std::unique_ptr<NdiPacket>& packet) {
                                 return (packet->type == NDIlib_frame_type_video && !video) ||
                                        (packet->type == NDIlib_frame_type_audio && !audio);
                               }),
                queue.end());
    return !queue.empty();
  };
  if (!tavplatform::clock::WaitForMs(lock, runtime.changed, timeoutMs, drop)) return NDIlib_frame_type_none;
  std::unique_ptr<NdiPacket> packet = std::move(receiver->queue.front());
  receiver->queue.pop_front();
  const NDIlib_frame_type_e type = packet->type;
  if (type == NDIlib_frame_type_video) {
    *video = packet->video;
    video->data = packet->bytes.empty() ? nullptr : packet->bytes.data();
  } else {
    *audio = packet->audio;
    audio->data = packet->bytes.empty() ? nullptr : packet->bytes.data();
  }
  if (!packet->bytes.empty()) receiver->out.push_back(std::move(packet));
  return type;
}

void NDIlib_recv_free_video_v2(NDIlib_recv_instance_t receiver, const NDIlib_video_frame_v2_t* frame) {
  ReleasePacket(receiver, frame, frame ? frame->data : nullptr);
}

void NDIlib_recv_free_audio_v3(NDIlib_recv_instance_t receiver, const NDIlib_audio_frame_v3_t* frame) {
  ReleasePacket(receiver, frame, frame ? frame->data : nullptr);
}

void NDIlib_recv_free_metadata(NDIlib_recv_instance_t, const NDIlib_metadata_frame_t*) {}

bool NDIlib_recv_set_tally(NDIlib_recv_instance_t receiver, const NDIlib_tally_t* tally) {
  if (!receiver || !tally) return false;
  NdiRuntime& runtime = Runtime();
  std::lock_guard lock(runtime.mutex);
  receiver->tally = *tally;
  return true;
}

bool NDIlib_recv_add_connection_metadata(NDIlib_recv_instance_t receiver, const NDIlib_metadata_frame_t* frame) {
  if (!receiver || !frame || !frame->data) return false;
  NdiRuntime& runtime = Runtime();
  std::lock_guard lock(runtime.mutex);
  const size_t length = frame->length > 0 ? static_cast<size_t>(frame->length) : std::strlen(frame->data);
  receiver->metadata.emplace_back(frame->data, length);
  return true;
}

namespace tavplatform::ndi {

NDIlib_send_instance_t CreateSender(const std::string& name, const std::string& groups, bool clockVideo, bool local) {
  return MakeSender(name, groups, clockVideo, local);
}

void SetSenderCreationFails(bool fails) {
  NdiRuntime& runtime = Runtime();
  std::lock_guard lock(runtime.mutex);
  runtime.creationFails = fails;
}

NDIlib_send_instance_t FindSender(const std::string& name) {
  NdiRuntime& runtime = Runtime();
  std::lock_guard lock(runtime.mutex);
  return runtime.FindLocked(name);
}

SenderView ViewSender(const std::string& name) {
  NdiRuntime& runtime = Runtime();
  std::lock_guard lock(runtime.mutex);
  SenderView view;
  const NdiSender* sender = runtime.FindLocked(name);
  if (!sender) return view;
  view.exists = true;
  for (const NdiReceiver* receiver : runtime.receivers) {
    if (receiver->source != name) continue;
    ++view.connections;
    view.tally.onProgram = view.tally.onProgram || receiver->tally.onProgram;
    view.tally.onPreview = view.tally.onPreview || receiver->tally.onPreview;
    view.connectionMetadata.insert(view.connectionMetadata.end(), receiver->metadata.begin(), receiver->metadata.end());
  }
  view.videoFrames = sender->videoFrames;
  view.audioFrames = sender->audioFrames;
  view.lastVideo = sender->lastVideo;
  view.lastVideoBytes = sender->lastVideoBytes;
  view.lastVideo.data = view.lastVideoBytes.empty() ? nullptr : view.lastVideoBytes.data();
  view.audio = sender->audio;
  view.audioChannels = sender->audioChannels;
  return view;
}

int32_t LiveReceivers() {
  NdiRuntime& runtime = Runtime();
  std::lock_guard lock(runtime.mutex);
  return static_cast<int32_t>(runtime.receivers.size());
}

void EndWaits(NDIlib_find_instance_t finder) {
  if (!finder) return;
  NdiRuntime& runtime = Runtime();
  {
    std::lock_guard lock(runtime.mutex);
    finder->waitsEnded = true;
  }
  runtime.changed.notify_all();
}

int32_t WaitingSends() {
  NdiRuntime& runtime = Runtime();
  std::lock_guard lock(runtime.mutex);
  return runtime.waitingSends;
}

}  // namespace tavplatform::ndi
