// Streams: recording outputs fed by target previews, in eight slots; encoder checks for the core.
#include <algorithm>
#include <iterator>
#include <utility>
#include <vector>

#include "zeapi/afx/zeAudioOut.h"
#include "zeapi/base/zeMessage.h"
#include "zeapi/facade/zeBHRender.h"
#include "zeapi/facade/zeFacadeCompositor.h"
#include "zeapi/facade/zeRetired.h"
#include "zeapi/gfx/gl/zeGLContext.h"
#include "zeapi/record/zeMediaEncoder.h"
#include "zeapi/record/zeRecordOutput.h"

namespace {

constexpr int kStreamPreviewType = 3;

// What the codec list is checked with.
zeOutputStreamProps ProbeRecord(zeEncoderType type) {
  zeOutputStreamProps props;
  props.videoBitrate = 500000;
  props.bufferSize = 650000;
  props.minRate = 400000;
  props.maxRate = 750000;
  props.audioBitrate = 100000;
  props.encoderType = type;
  props.width = 1280;
  props.height = 720;
  props.frameRate = 30.0;
  props.gopSize = 60;
  props.segmentDuration = 2000000.0;
  return props;
}

}  // namespace

zeRecordOutput* zeBHRender::StreamAt(int index) {
  if (index < 0 || index >= kMaxStreams) return nullptr;
  return streams_[index].output;
}

zeRecordOutput* zeBHRender::StreamOutput(int index) {
  std::lock_guard lock(streamLock_);
  return StreamAt(index);
}

int zeBHRender::CreateTargetStream(zeTarget const* target, zeOutputStreamProps const* props, void* context,
                                   zeStreamStatusCallback status) {
  if (!target || !props) {
    zeMessage(kMessageTypeError, "CreateTargetStream - no target or no stream record");
    return -1;
  }
  if (!Created()) return -1;
  std::lock_guard lock(streamLock_);
  const auto free = std::find_if(std::begin(streams_), std::end(streams_),
                                 [](const StreamSlot& slot) { return slot.output == nullptr; });
  if (free == std::end(streams_)) return -1;
  const int index = static_cast<int>(free - std::begin(streams_));
  auto output = std::make_unique<zeRecordOutput>();
  output->Bind(compositor_->GfxDevice(), compositor_.get(), 0);
  output->AddMode(props->width, props->height, static_cast<float>(props->frameRate), kFieldProgressive);
  output->SetMode(0);
  const int result = output->SetupEncoder(*props, mainAudioOut_.get());
  if (result < 0) return result;
  output->SetStatusCallback(status, context, index);
  const int preview =
      compositor_->CreateTargetPreview(zefacade::ToTargetProps(*target), output.get(), kStreamPreviewType);
  if (preview == 0) {
    // Never a stream: the core hears nothing of it.
    output->SetStatusCallback(nullptr, nullptr, index);
    return -1;
  }
  *free = {output.release(), preview};
  return index;
}

void zeBHRender::MoveTargetStream(int index, zeTarget const& target) {
  std::lock_guard lock(streamLock_);
  if (!StreamAt(index) || !compositor_) return;
  compositor_->MoveTargetPreview(streams_[index].preview, zefacade::ToTargetProps(target));
}

bool zeBHRender::ValidateEncoder(zeOutputStreamProps const& props) const {
  zeMediaEncoder encoder(compositor_ ? compositor_->GfxDevice() : nullptr);
  return encoder.Validate(props) == 0;
}

std::vector<zeEncoderType> zeBHRender::GetAvailableCodecs() {
  std::vector<zeEncoderType> codecs{kEncoderZivRes422Proxy, kEncoderZivRes422LT, kEncoderZivRes422,
                                    kEncoderZivRes422HQ};
  zeMediaEncoder encoder(compositor_ ? compositor_->GfxDevice() : nullptr);
  // The hardware encoder, else the software one in its place.
  for (const auto& [hardware, software] :
       {std::pair{kEncoderH264, kEncoderH264Software}, std::pair{kEncoderH265, kEncoderH265Software}}) {
    if (encoder.Validate(ProbeRecord(hardware)) == 0) {
      codecs.push_back(hardware);
    } else if (encoder.Validate(ProbeRecord(software)) == 0) {
      codecs.push_back(software);
    }
  }
  codecs.insert(codecs.end(), {kEncoderHAP, kEncoderHAPAlpha, kEncoderHAPQ});
  return codecs;
}

void zeBHRender::StartStream(int index) {
  std::lock_guard lock(streamLock_);
  if (zeRecordOutput* output = StreamAt(index)) output->StartStream();
}

void zeBHRender::StopStream(int index) {
  std::lock_guard lock(streamLock_);
  if (zeRecordOutput* output = StreamAt(index)) output->StopStream(index);
}

void zeBHRender::StopLocalStreams(int index) {
  std::lock_guard lock(streamLock_);
  if (zeRecordOutput* output = StreamAt(index)) output->StopLocalStreams();
}

void zeBHRender::ReleaseStream(int index) {
  std::lock_guard lock(streamLock_);
  zeRecordOutput* output = StreamAt(index);
  if (!output) return;
  if (compositor_) compositor_->RemoveTargetPreview(streams_[index].preview);
  streams_[index] = {};
  std::lock_guard retired(retiredStreamLock_);
  retiredStreams_.push_back({output, framesStarted_.load()});
  retiredStreamCount_.store(retiredStreams_.size());
}

void zeBHRender::DeleteRetiredStreams(bool all) {
  if (retiredStreamCount_.load() == 0) return;
  const int64_t now = framesStarted_.load();
  const std::vector<RetiredStream> doomed = zefacade::TakeRetired(
      retiredStreamLock_, retiredStreams_, retiredStreamCount_,
      [&](const RetiredStream& stream) { return !all && now < stream.retiredAt + zefacade::kRetireFrames; });
  // Outside the lock: deleting ends the encoder's threads. Out of the compositor's table first, as a
  // retired view.
  for (const RetiredStream& stream : doomed) {
    if (compositor_) compositor_->ForgetOutput(stream.output);
    delete stream.output;
  }
}

void zeBHRender::DetachStreamsFromMixer() {
  {
    std::lock_guard lock(streamLock_);
    for (int i = 0; i < kMaxStreams; ++i) {
      if (streams_[i].output) streams_[i].output->DetachMixer();
    }
  }
  std::lock_guard retired(retiredStreamLock_);
  for (const RetiredStream& stream : retiredStreams_) stream.output->DetachMixer();
}

// Streams are outputs the facade owns: their threads end before the compositor goes.
void zeBHRender::StopStreams() {
  std::vector<zeRecordOutput*> outputs;
  {
    // Out of their slots before they go: a stop's status, which its end sends, may be answered by
    // releasing the stream (the core does), which would retire it to be deleted a second time.
    std::lock_guard lock(streamLock_);
    for (StreamSlot& slot : streams_)
      if (zeRecordOutput* output = std::exchange(slot, {}).output) outputs.push_back(output);
  }
  // Their buffers are freed on the context they were made in; no display thread holds it now. Deleted
  // outside the lock: the stop's status is told under the receiver's own lock (the core's recording lock),
  // which a start holds while it makes a stream under this one.
  if ((!outputs.empty() || retiredStreamCount_.load() > 0) && mainContext_) MakeContextCurrent(mainContext_);
  for (zeRecordOutput* output : outputs) {
    if (compositor_) compositor_->ForgetOutput(output);
    delete output;
  }
  DeleteRetiredStreams(true);
}
