#include "zeapi/devices/ndi/zeNDIInput.h"

#include <cstring>
#include <deque>

#include "platform/clock/Clock.h"
#include "zeapi/base/zeMessage.h"
#include "zeapi/base/zeThread.h"
#include "zeapi/devices/ndi/zeNDIHelper.h"

const char* const zeNDIInput::kPreferredFormats =
    "<ndi_format>\n"
    "   <video_format xres=\"1920\" yres=\"1080\" frame_rate_n=\"60000\" frame_rate_d=\"1001\" aspect_ratio=\"1.77778\" "
    "progressive=\"true\"/>\n"
    "   <video_format xres=\"1280\" yres=\"720\" frame_rate_n=\"60000\" frame_rate_d=\"1001\" aspect_ratio=\"1.77778\" "
    "progressive=\"true\"/>\n"
    "</ndi_format>";
const char* const zeNDIInput::kProductDescription =
    "<ndi_product long_name=\"BH_NDI_RECV\"              short_name=\"BH_NDI_RECV\"              "
    "manufacturer=\"Brenhollow, inc.\"              version=\"1.200.000\"              session=\"default\"              "
    "model_name=\"\"              serial=\"\"/>";

namespace {

zeIOPixelFormat PixelFormatOf(uint32_t fourCC) {
  if (fourCC == kNdiFourCCRGBA || fourCC == kNdiFourCCRGBX) return kPixelBGRA32;
  if (fourCC == kNdiFourCCBGRA || fourCC == kNdiFourCCBGRX) return kPixelRGBA32;
  if (fourCC == kNdiFourCCUYVA) return kPixelYUVA;
  if (fourCC == kNdiFourCCUYVY) return kPixelUYVY;
  return kPixelUnknown;
}

}  // namespace

zeNDIInput::Packet::~Packet() {
  if (receiver && video.data) NDIlib_recv_free_video_v2(receiver, &video);
}

zeNDIInput::zeNDIInput(std::string_view sourceName, std::weak_ptr<zeNDIHelper::FindInstance> finder)
    : zeBaseAVInput(kInputNDI), finder_(std::move(finder)) {
  audioChannelCount_ = 16;
  formatDetection_ = true;
  if (GetNumModes() == 0) {
    AddMode(1920, 1080, 60.0f, kFieldProgressive, "", kPixelUYVY);
    SetMode(0);
  }
  CreateReceiver(sourceName, finder_);
}

zeNDIInput::~zeNDIInput() {
  runState_.store(kEnd);
  bool ended = true;
  if (thread_) ended = thread_->WaitForExit(kThreadWaitMs) == 0;
  // Also when no thread ever ran: the receiver is this input's either way.
  if (ended && receiver_) NDIlib_recv_destroy(std::exchange(receiver_, nullptr));
  thread_.reset();
}

int zeNDIInput::CreateReceiver(std::string_view sourceName, const std::weak_ptr<zeNDIHelper::FindInstance>& finder) {
  const std::shared_ptr<zeNDIHelper::FindInstance> search = finder.lock();
  if (!search) return -1;
  for (const zeNDIHelper::Source& source : search->GetCurrentSources()) {
    if (source.name != sourceName) continue;
    receiverName_ = source.name;
    NDIlib_recv_create_v3_t settings;
    settings.source = {source.name.c_str(), source.address.c_str()};
    settings.colorFormat = 100;
    settings.bandwidth = audioOnly_.load() ? 10 : 100;
    settings.allowVideoFields = true;
    settings.name = receiverName_.c_str();
    receiver_ = NDIlib_recv_create_v3(&settings);
    for (const char* text : {kPreferredFormats, kProductDescription}) {
      NDIlib_metadata_frame_t metadata{static_cast<int32_t>(std::strlen(text)), kNdiSynthesizeTimecode,
                                       const_cast<char*>(text)};
      NDIlib_recv_add_connection_metadata(receiver_, &metadata);
    }
    const NDIlib_tally_t tally{true, false};
    NDIlib_recv_set_tally(receiver_, &tally);
    return 0;
  }
  return -1;
}

int zeNDIInput::StartInput() {
  runState_.store(kRunning);
  if (!thread_) {
    thread_ = std::make_unique<zeThread>(
        30, this, [](void* self) { static_cast<zeNDIInput*>(self)->CaptureLoop(); }, "ndiVideoInput:Video:" + GetName());
  }
  return 0;
}

int zeNDIInput::StopInput() {
  runState_.store(kStopped);
  return 0;
}

void zeNDIInput::RefreshSource() {
  StopInput();
  SetAvailable(false);
  const std::shared_ptr<zeNDIHelper::FindInstance> search = finder_.lock();
  if (!search) return;
  for (const zeNDIHelper::Source& source : search->GetCurrentSources()) {
    if (source.name != receiverName_ || receiverName_.empty()) continue;
    StartInput();
    SetAvailable(true);
    return;
  }
}

uint8_t* zeNDIInput::CombineFields(std::vector<uint8_t>& destination, const Packet& first, const Packet& second) {
  const char* signature = "uint8_t *zeNDIInput::CombineFields(std::vector<uint8_t> &, VideoFrame, VideoFrame)";
  if (first.video.stride != second.video.stride) {
    zeMessage(kMessageTypeError, std::string("ZE_ASSERT ") + signature + ": " + "stride mismatch: " +
                                     std::to_string(first.video.stride) + " " + std::to_string(second.video.stride));
    return nullptr;
  }
  if (first.video.yres != second.video.yres) {
    zeMessage(kMessageTypeError, std::string("ZE_ASSERT ") + signature + ": " + "height mismatch: " +
                                     std::to_string(first.video.yres) + " " + std::to_string(second.video.yres));
    return nullptr;
  }
  const size_t stride = static_cast<size_t>(std::max(0, first.video.stride));
  const size_t lines = static_cast<size_t>(std::max(0, first.video.yres));
  destination.assign(2 * stride * lines, 0);
  for (size_t i = 0; i < lines && first.video.data && second.video.data; ++i) {
    std::memcpy(&destination[2 * i * stride], first.video.data + i * stride, stride);
    std::memcpy(&destination[(2 * i + 1) * stride], second.video.data + i * stride, stride);
  }
  return destination.data();
}

int64_t zeNDIInput::Deliver(const Packet& packet) {
  const float fps = static_cast<float>(packet.video.rateN) / static_cast<float>(packet.video.rateD);
  const uint8_t* pixels = packet.combined ? packet.combined : packet.video.data;
  if (pixels) {
    const zeIOPixelFormat format = PixelFormatOf(packet.video.fourCC);
    // Combined pairs and interleaved frames hold both fields; progressive frames are whole.
    const bool paired = packet.combined != nullptr;
    const bool interleaved = packet.video.formatType == NDIlib_frame_format_type_interleaved;
    const int height = paired ? 2 * packet.video.yres : packet.video.yres;
    const zeIOFieldDominance dominance = paired || interleaved ? kFieldUpperFirst : kFieldProgressive;
    UpdateActiveMode(packet.video.xres, height, fps, dominance);
    if (format != kPixelUnknown) {
      SubmitVideoFrame(pixels, packet.video.xres, height, packet.video.stride, format, frameCounter_++, false);
    }
  }
  for (const auto& audio : packet.audio) {
    audioChannelCount_ = audio->channels;
    std::vector<const uint8_t*> planes;
    for (int32_t channel = 0; channel < audio->channels; ++channel) {
      planes.push_back(audio->data + static_cast<size_t>(audio->channelStride) * channel);
    }
    SubmitAudio(planes.data(), audio->samples, audio->channels, AUDIO_IN_FORMAT_FLOAT_P, audio->channelStride,
                audio->sampleRate);
  }
  return static_cast<int64_t>(1'000'000'000.0f / fps);
}

void zeNDIInput::CaptureLoop() {
  std::deque<std::shared_ptr<Packet>> queue;
  std::vector<std::shared_ptr<NDIlib_audio_frame_v3_t>> pending;
  std::shared_ptr<Packet> waitingField;
  int64_t period = 16'666'666;
  int64_t deadline = tavplatform::clock::NowNs();
  const auto freeAudio = [this](NDIlib_audio_frame_v3_t* frame) {
    if (frame->data) NDIlib_recv_free_audio_v3(receiver_, frame);
    delete frame;
  };
  while (runState_.load() != kEnd) {
    deadline += period;
    // A loop that fell a period behind starts again from now rather than spinning through the
    // periods it missed without receiving.
    if (const int64_t now = tavplatform::clock::NowNs(); deadline <= now) deadline = now + period;
    if (runState_.load() == kStopped) {
      tavplatform::clock::SleepUntil(deadline);
      continue;
    }
    while (runState_.load() != kEnd) {
      const int64_t left = deadline - tavplatform::clock::NowNs();
      if (left <= 0) break;
      auto packet = std::make_shared<Packet>();
      std::shared_ptr<NDIlib_audio_frame_v3_t> audio(new NDIlib_audio_frame_v3_t, freeAudio);
      if (!receiver_) {
        tavplatform::clock::SleepUntil(deadline);
        break;
      }
      // Rounded up: a wait of 0 ms returns at once, and the last part of a millisecond would spin.
      const auto waitMs = static_cast<uint32_t>((left + 999'999) / 1'000'000);
      const NDIlib_frame_type_e type = NDIlib_recv_capture_v3(receiver_, &packet->video, audio.get(), nullptr, waitMs);
      if (type == NDIlib_frame_type_audio) {
        pending.push_back(audio);
        continue;
      }
      if (type != NDIlib_frame_type_video || audioOnly_.load()) {
        if (type == NDIlib_frame_type_video) packet->receiver = receiver_;
        continue;
      }
      packet->receiver = receiver_;
      if (packet->video.formatType == NDIlib_frame_format_type_field_1) {
        if (!waitingField) continue;
        packet->combined = CombineFields(packet->combinedBytes, *waitingField, *packet);
        waitingField.reset();
        // A pair that did not weave would show one field at twice its height: it is dropped.
        if (!packet->combined) continue;
      } else if (packet->video.formatType == NDIlib_frame_format_type_field_0) {
        waitingField = packet;
        continue;
      } else {
        waitingField.reset();
      }
      while (static_cast<int>(queue.size()) > maxQueued_.load()) queue.pop_front();
      queue.push_back(packet);
    }
    if (queue.empty() && !pending.empty()) {
      auto audioOnly = std::make_shared<Packet>();
      audioOnly->video.rateN = audioOnly->video.rateD = 0;
      for (const auto& audio : pending) {
        audioOnly->video.rateN += audio->sampleRate;
        audioOnly->video.rateD += audio->samples;
      }
      queue.push_back(audioOnly);
    }
    if (queue.empty()) continue;
    std::shared_ptr<Packet> next = queue.front();
    queue.pop_front();
    next->audio = std::move(pending);
    pending.clear();
    // A period without frames or sound keeps the last period.
    if (next->video.rateN > 0 && next->video.rateD > 0) {
      period = Deliver(*next);
    } else {
      Deliver(*next);
    }
  }
}
