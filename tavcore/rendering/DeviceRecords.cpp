#include "tavcore/rendering/DeviceRecords.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <string>

#include "tavcore/runtime/Log.h"
#include "zeapi/public/zeEngine.h"
#include "zeapi/public/zeEnums.h"

namespace rendering {
namespace {

constexpr int32_t kModeRoom = 128;

template <size_t N>
void CopyString(char (&field)[N], const std::string& text) {
  CopyText(field, text.data(), text.size());
}

// The host's output type for an engine output kind.
int32_t OutputDeviceType(int32_t kind) {
  switch (kind) {
    case 1: return 1;
    case 2: case 3: case 6: return 2;
    case 4: return 3;
    case 5: return 4;
    default: return 0;
  }
}

// The host's video input type for an engine input kind.
int32_t VideoInputDeviceType(int32_t kind) {
  switch (kind) {
    case 2: case 3: return 2;
    case 5: return 4;
    case 6: return 3;
    case 12: return 6;
    default: return 0;
  }
}

// The host's audio input type for an engine input kind.
int32_t AudioInputDeviceType(int32_t kind) {
  switch (kind) {
    case 2: return 4;
    case 4: return 6;
    case 6: return 5;
    case 12: return 7;
    default: return 0;
  }
}

TavAudioFormatInfo FormatEntry(const zeAudioFormat& format) {
  return {format.sampleRate, format.bitsPerSample, format.isFloat == 0 || format.isFloat == 1 ? format.isFloat : -1};
}

// Filled formats, then zeros up to 32.
void FillFormats(TavAudioFormatInfo (&entries)[32], const zeAudioFormat* formats, int count) {
  for (int i = 0; i < 32; ++i) entries[i] = i < count ? FormatEntry(formats[i]) : TavAudioFormatInfo{0, 0, 0};
}

// An input's first `channels` channel names and its formats, zeros after them; the count of formats.
int32_t FillSound(char (&names)[64][256], TavAudioFormatInfo (&formats)[32], const zeInputDescription& input,
                  int32_t channels) {
  for (int c = 0; c < 64; ++c) {
    if (c < channels && c < static_cast<int>(input.channelNames.size())) {
      CopyString(names[c], input.channelNames[static_cast<size_t>(c)]);
    } else {
      std::memset(names[c], 0, sizeof names[c]);
    }
  }
  const int32_t count = std::min(static_cast<int>(input.formats.size()), 32);
  FillFormats(formats, input.formats.data(), count);
  return count;
}

// A video record's kind, identifier, name and display name (the same text as the name).
void FillVideoIdentity(TavDeviceInfo& record, int32_t kind, const std::string& id, const std::string& name) {
  record.kind = kind;
  CopyString(record.uniqueId, id);
  CopyString(record.name, name);
  CopyString(record.video.displayName, name);
}

// The filled mode entries (at most the record's 128), zeros after them; their count.
int32_t FillModes(TavDeviceInfo& record, const std::vector<zeIOMode>& modes) {
  const int32_t count = std::clamp(static_cast<int32_t>(modes.size()), 0, kModeRoom);
  for (int32_t i = 0; i < count; ++i) ModeInfoFromMode(&record.video.modes[i], &modes[static_cast<size_t>(i)]);
  std::memset(&record.video.modes[count], 0, sizeof(TavDeviceModeInfo) * static_cast<size_t>(kModeRoom - count));
  return count;
}

}  // namespace

void DeviceInfoFromAudioOutput(TavDeviceInfo& record, const _audioDeviceInfo& device) {
  record.kind = 1;
  CopyText(record.uniqueId, device.id, sizeof device.id);
  CopyText(record.name, device.name, sizeof device.name);
  record.count = std::clamp(device.channelCount, 0, 64);
  for (int c = 0; c < 64; ++c) {
    if (c < record.count) {
      CopyText(record.audio.channelNames[c], device.channelNames[c], sizeof device.channelNames[c]);
    } else {
      std::memset(record.audio.channelNames[c], 0, sizeof record.audio.channelNames[c]);
    }
  }
  record.current = std::clamp(device.formatCount, 0, 32);
  FillFormats(record.audio.formats, device.formats, record.current);
  if (device.deviceKind >= 0 && device.deviceKind <= 3) record.deviceType = device.deviceKind;
  else if (device.deviceKind <= 6) record.deviceType = 0;
}

void DeviceInfoFromAudioInput(TavDeviceInfo& record, zeBaseInput* input, int32_t maxChannels) {
  const zeInputDescription description = zeDescribeInput(input);
  record.kind = 3;
  CopyString(record.uniqueId, description.uuid);
  CopyString(record.name, description.name);
  record.count = std::clamp(description.channelCount, 0, std::min(maxChannels, 64));
  record.current = FillSound(record.audio.channelNames, record.audio.formats, description, record.count);
  record.deviceType = AudioInputDeviceType(description.kind);
}

void DeviceInfoFromVideoInput(TavDeviceInfo& record, zeBaseInput* engineInput) {
  const zeInputDescription input = zeDescribeInput(engineInput);
  FillVideoIdentity(record, kVideoInputRecord, input.uuid, input.name);
  record.video.vendor[0] = record.video.model[0] = record.video.serial[0] = '\0';
  record.deviceType = VideoInputDeviceType(input.kind);
  record.count = FillModes(record, input.modes);
  record.current = input.currentMode;
  TavVideoInputTail& tail = record.video.input;
  tail.available = input.available ? 1 : 0;
  tail.signal = input.signal ? 1 : 0;
  tail.detectsFormat = input.detectsFormat ? 1 : 0;
  tail.alpha = input.alpha ? 1 : 0;
  tail.hasAudio = input.channelCount != 0 ? 1 : 0;
  tail.channelCount = tail.formatCount = 0;
  // An input without sound leaves its format and channel-name areas as they were.
  if (input.channelCount == 0) return;
  tail.channelCount = std::clamp(input.channelCount, 0, 64);
  tail.formatCount = FillSound(tail.channelNames, tail.formats, input, tail.channelCount);
}

void ModeInfoFromMode(TavDeviceModeInfo* entry, const zeIOMode* mode) {
  if (!entry || !mode) return;
  entry->width = mode->width;
  entry->height = mode->height;
  entry->frameRate = mode->frameRate;
  switch (static_cast<int32_t>(mode->fieldDominance)) {
    case kFieldUnknown:
      entry->interlaced = 0;
      tav::ReportHandledException("Unknown field dominance\u2026\u00a0will default to non-interlaced");
      break;
    case kFieldProgressive:
      entry->interlaced = 0;
      break;
    case kFieldLowerFirst:
    case kFieldUpperFirst:
      entry->interlaced = 1;
      break;
    case kFieldSegmentedFrame:
      entry->interlaced = 0;
      tav::ReportHandledException(
          "Assuming segmented frame works with progressive render path\u2026 test and confirm assumption or report "
          "to engine dev");
      break;
    default:
      break;  // no answer to give: the entry keeps what it held
  }
  CopyString(entry->name, mode->name);
}

namespace {
std::atomic<OutputDescriber> outputDescriber{&zeDescribeOutput};
}  // namespace

zeOutputDescription DescribeOutput(zeBaseOutput* output) { return outputDescriber.load()(output); }

OutputDescriber SetOutputDescriber(OutputDescriber describer) {
  return outputDescriber.exchange(describer ? describer : &zeDescribeOutput);
}

void DeviceInfoFromVideoOutput(TavDeviceInfo& record, zeBaseOutput* engineOutput) {
  DeviceInfoFromOutputDescription(record, DescribeOutput(engineOutput));
}

void DeviceInfoFromOutputDescription(TavDeviceInfo& record, const zeOutputDescription& output) {
  FillVideoIdentity(record, kVideoOutputRecord, output.uuid, output.name);
  CopyString(record.video.vendor, output.manufacturer);
  CopyString(record.video.model, output.modelName);
  record.video.serial[0] = '\0';  // outputs carry no serial number
  record.deviceType = OutputDeviceType(output.type);
  record.count = FillModes(record, output.modes);
  record.current = output.currentMode;
  TavVideoOutputTail& tail = record.video.output;
  tail.primary = output.primary ? 1 : 0;
  tail.left = static_cast<float>(output.windowX);
  tail.top = static_cast<float>(output.windowY);
  tail.width = static_cast<float>(output.width);
  tail.height = static_cast<float>(output.height);
  tail.further = output.deviceIndex;
  tail.capabilityOne = tail.capabilityThree = tail.internalKeying = tail.externalKeying = 0;
  for (const auto& [code, flag] : output.keyModes) {
    if (code == 1) tail.capabilityOne = flag == 1 ? 1 : 0;
    if (code == 3) tail.capabilityThree = flag == 1 ? 1 : 0;
    if (code == 2 && flag == 1) tail.internalKeying = 1;
    if (code == 2 && flag == 0) tail.externalKeying = 1;
  }
}

}  // namespace rendering
