// audio-mix: runs the audio engine on the manual clock from a JSON fixture: one output, clients fed
// generated blocks, devices, and commands at given passes. Base-class devices write every block they
// receive to a raw file; the output's own wave device plays into TAV_AUDIO_SINK.
//
// {
//   "passes": 180,                   (or "seconds": 3)
//   "channels": 16,                  mix channels
//   "device": "default",             slot 0 ("none" leaves it empty)
//   "idle": false,                   true: the output is never started
//   "devices": [{"format": "int16", "channels": 2, "kind": 6, "out": "rec.raw"}],
//   "clients": [{"channels": 2, "level": 1.0, "packet": 800,
//                "signal": "constant", "values": [0.5, -0.25]        (per channel)
//                 | "sine", "frequency": 440, "amplitude": 0.5
//                 | "ramp" (sample = ((frame % 100) - 50) / 40 * (channel + 1)),
//                "routes": [{"level": 1.0, "targets": [0, 1]}]}],     (else the default map)
//   "commands": [{"pass": 0, "op": "EnableTones", "slot": 0, "physical": 1, "channels": [0], "enable": 1}]
// }
// Commands: SetScale, AdjustScale (scale), EnableTones, EnableMute (physical, channels, enable),
// SetToneState, SetMuteState (physical, states), SetV2PMapping (routing: [[outputs], ...]),
// SetDelay (seconds), MuteAll (flag). Each runs before the pass it names.
#include <rapidjson/document.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "CliAudioFeed.h"
#include "CliCommand.h"
#include "platform/audio/WaveOut.h"
#include "platform/clock/Clock.h"
#include "zeapi/afx/zeAudioClient.h"
#include "zeapi/afx/zeAudioOut.h"
#include "zeapi/afx/zeAudioOutDevice.h"
#include "zeapi/afx/zeAudioOutDeviceWaveOut.h"

namespace {

namespace clk = tavplatform::clock;

class FixtureError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class RawDevice : public zeAudioOutDevice {
 public:
  RawDevice(int channels, zeAudioOutputFormat format, int kind, const std::string& path)
      : zeAudioOutDevice(Record(channels, kind), nullptr), file_(path, std::ios::binary) {
    channels_ = channels;
    format_ = format;
    if (!file_) throw FixtureError("cannot write " + path);
  }
  // The block the last pass wrote.
  void Dump() {
    const int written = GetWritePos() == 0 ? kRingFrames - kBlockFrames : GetWritePos() - kBlockFrames;
    file_.write(reinterpret_cast<const char*>(Ring() + static_cast<size_t>(written) * BytesPerFrame()),
                static_cast<std::streamsize>(kBlockFrames) * BytesPerFrame());
  }

 private:
  static _audioDeviceInfo Record(int channels, int kind) {
    _audioDeviceInfo info;
    info.channelCount = channels;
    info.deviceKind = kind;
    zeCopyText(info.name, "audio-mix device");
    return info;
  }
  std::ofstream file_;
};

// One client and the generator that keeps its queue filled.
class FedClient {
 public:
  FedClient(zeAudioOut& out, const rapidjson::Value& spec, int index)
      : channels_(Checked(Int(spec, "channels", 2))),
        signal_(spec.HasMember("signal") ? spec["signal"].GetString() : "constant"),
        frequency_(Number(spec, "frequency", 440.0)),
        amplitude_(Number(spec, "amplitude", 0.5)),
        feed_(out, channels_, Packet(Int(spec, "packet", 800)), "client " + std::to_string(index),
              [this](long frame, int channel) { return Sample(frame, channel); }) {
    if (spec.HasMember("values")) {
      for (const auto& v : spec["values"].GetArray()) values_.push_back(v.GetDouble());
    }
    values_.resize(channels_, 0.0);
    zeAudioClient& client = feed_.Client();
    if (spec.HasMember("routes")) {
      std::vector<_audioChannelInfo> records;
      for (const auto& route : spec["routes"].GetArray()) {
        _audioChannelInfo record;
        record.level = static_cast<float>(Number(route, "level", 1.0));
        for (const auto& target : route["targets"].GetArray()) {
          if (record.outputCount < 64) record.outputs[record.outputCount++] = target.GetInt();
        }
        records.push_back(record);
      }
      client.SetChannelInfo(records.data(), static_cast<int>(records.size()));
    } else {
      client.ResetChannelMap();
    }
    client.SetLevel(Number(spec, "level", 1.0));
    client.Start();
  }

  void Feed() { feed_.Feed(); }
  void Consumed() { feed_.Consumed(); }
  void Release() { feed_.Release(); }

  static int Int(const rapidjson::Value& v, const char* name, int fallback) {
    return v.HasMember(name) ? v[name].GetInt() : fallback;
  }
  static double Number(const rapidjson::Value& v, const char* name, double fallback) {
    return v.HasMember(name) ? v[name].GetDouble() : fallback;
  }

 private:
  static int Checked(int channels) {
    if (channels < 1 || channels > 64) throw FixtureError("client channels must be 1 to 64");
    return channels;
  }
  static int Packet(int frames) {
    if (frames < 1) throw FixtureError("client packets need frames");
    return frames;
  }
  double Sample(long frame, int channel) const {
    if (signal_ == "sine") return amplitude_ * std::sin(2.0 * M_PI * frequency_ * frame / 48000.0);
    if (signal_ == "ramp") return ((frame % 100) - 50) / 40.0 * (channel + 1);
    return values_[channel];
  }

  const int channels_;
  const std::string signal_;
  const double frequency_;
  const double amplitude_;
  std::vector<double> values_;
  CliAudioFeed feed_;  // last: its generator reads the fields above
};

zeAudioOutputFormat ParseFormat(const std::string& name) {
  if (name == "int16") return kAudioOutputInt16;
  if (name == "int32") return kAudioOutputInt32;
  if (name == "float") return kAudioOutputFloat32;
  if (name == "planar") return kAudioOutputFloat32Planar;
  throw FixtureError("unknown format " + name);
}

std::vector<int> Ints(const rapidjson::Value& spec, const char* name) {
  std::vector<int> values;
  if (spec.HasMember(name)) {
    for (const auto& v : spec[name].GetArray()) values.push_back(v.GetInt());
  }
  return values;
}

void RunCommand(zeAudioOut& out, const rapidjson::Value& command) {
  const std::string op = command["op"].GetString();
  const int slot = FedClient::Int(command, "slot", 0);
  const int physical = FedClient::Int(command, "physical", 0);
  if (op == "SetScale") {
    out.SetScale(slot, command["scale"].GetDouble());
  } else if (op == "AdjustScale") {
    out.AdjustScale(slot, command["scale"].GetDouble());
  } else if (op == "EnableTones" || op == "EnableMute") {
    const auto channels = Ints(command, "channels");
    const int enable = FedClient::Int(command, "enable", 1);
    if (op == "EnableTones") {
      out.EnableTones(slot, physical, static_cast<int>(channels.size()), channels.data(), enable);
    } else {
      out.EnableMute(slot, physical, static_cast<int>(channels.size()), channels.data(), enable);
    }
  } else if (op == "SetToneState" || op == "SetMuteState") {
    const auto states = Ints(command, "states");
    if (op == "SetToneState") {
      out.SetToneState(slot, physical, static_cast<int>(states.size()), states.data());
    } else {
      out.SetMuteState(slot, physical, static_cast<int>(states.size()), states.data());
    }
  } else if (op == "SetV2PMapping") {
    std::vector<_audioChannelRouting> routing;
    for (const auto& outputs : command["routing"].GetArray()) {
      _audioChannelRouting record;
      for (const auto& o : outputs.GetArray()) {
        if (record.count < 64) record.channels[record.count] = o.GetInt();
        ++record.count;
      }
      routing.push_back(record);
    }
    out.SetV2PMapping(slot, static_cast<int>(routing.size()), routing.data());
  } else if (op == "SetDelay") {
    out.SetDelay(slot, command["seconds"].GetDouble());
  } else if (op == "MuteAll") {
    out.MuteAll(FedClient::Int(command, "flag", 1));
  } else {
    throw FixtureError("unknown command " + op);
  }
}

// Waits until the wave device has played everything due and has its six headers queued again.
void AwaitWaveDevice(zeAudioOut& out, int64_t framesDue) {
  auto* device = dynamic_cast<zeAudioOutDeviceWaveOut*>(out.GetDevice(0));
  if (!device || !device->GetWaveOut()) return;
  tavplatform::audio::WaveOut* wave = device->GetWaveOut();
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (wave->FramesPlayed() < framesDue || wave->QueuedCount() < zeAudioOutDeviceWaveOut::kHeaderCount) {
    if (std::chrono::steady_clock::now() > end) throw FixtureError("the wave device stopped playing");
    std::this_thread::yield();
  }
}

int RunAudioMix(CliArgs& args) {
  const auto positional = args.Positional(1, 1);
  std::ifstream file(positional[0]);
  if (!file) throw CliUsageError("cannot read " + positional[0]);
  std::stringstream text;
  text << file.rdbuf();
  rapidjson::Document fixture;
  if (fixture.Parse(text.str().c_str()).HasParseError() || !fixture.IsObject()) {
    throw CliUsageError(positional[0] + " is not a JSON object");
  }
  try {
    clk::ScopedManualClock clock;
    const int64_t origin = clk::NowNs();
    const int passes = fixture.HasMember("passes") ? fixture["passes"].GetInt()
                                                   : static_cast<int>(std::lround(FedClient::Number(fixture, "seconds", 1.0) * 60));
    const std::string deviceId = fixture.HasMember("device") ? fixture["device"].GetString() : "default";
    const bool idle = fixture.HasMember("idle") && fixture["idle"].GetBool();
    zeAudioOut out;
    out.Init(deviceId == "none" ? "asio:{none}" : deviceId.c_str(), 48000, FedClient::Int(fixture, "channels", 16));
    std::vector<std::unique_ptr<RawDevice>> devices;
    if (fixture.HasMember("devices")) {
      for (const auto& spec : fixture["devices"].GetArray()) {
        devices.push_back(std::make_unique<RawDevice>(FedClient::Int(spec, "channels", 2),
                                                      ParseFormat(spec.HasMember("format") ? spec["format"].GetString() : "int16"),
                                                      FedClient::Int(spec, "kind", 6), spec["out"].GetString()));
        if (out.AddDevice(devices.back().get()) < 0) throw FixtureError("no slot left for a device");
        if (idle) devices.back()->Start();
      }
    }
    std::vector<std::unique_ptr<FedClient>> clients;
    if (fixture.HasMember("clients")) {
      int index = 0;
      for (const auto& spec : fixture["clients"].GetArray()) clients.push_back(std::make_unique<FedClient>(out, spec, index++));
    }
    if (!idle) out.StartWithoutThread();
    for (int pass = 0; pass < passes; ++pass) {
      if (fixture.HasMember("commands")) {
        for (const auto& command : fixture["commands"].GetArray()) {
          if (FedClient::Int(command, "pass", 0) == pass) RunCommand(out, command);
        }
      }
      for (auto& client : clients) client->Feed();
      for (auto& client : clients) client->Consumed();
      out.RunPass();
      for (auto& device : devices) device->Dump();
      // Time moves by exactly the pass's frames, so the wave device plays one header per pass.
      const int64_t frames = static_cast<int64_t>(pass + 1) * zeAudioOut::kPassFrames;
      clock->AdvanceTo(origin + (frames * 1'000'000'000 + 47'999) / 48'000);
      if (!idle) AwaitWaveDevice(out, frames);
    }
    std::string sink;
    if (auto* wave = dynamic_cast<zeAudioOutDeviceWaveOut*>(out.GetDevice(0)); wave && wave->GetWaveOut()) {
      sink = wave->GetWaveOut()->SinkPath();
    }
    for (auto& client : clients) client->Release();
    out.Shutdown();
    std::printf("{\"passes\": %d, \"frames\": %d, \"sink\": \"%s\"}\n", passes, passes * zeAudioOut::kPassFrames,
                sink.c_str());
  } catch (const FixtureError& error) {
    std::fprintf(stderr, "audio-mix: %s\n", error.what());
    return 1;
  }
  return 0;
}

}  // namespace

ZE_CLI_COMMAND(audio_mix, "audio-mix", "<fixture.json>",
               "mixes a JSON fixture of clients, devices and commands on the manual clock", RunAudioMix);
