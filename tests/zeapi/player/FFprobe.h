#pragma once
// ffprobe's answers about a file, one "key=value" line each ("streams.stream.0.width=160"), for
// tests that hold the engine's metadata against it.
#include <strings.h>

#include <string>
#include <utility>
#include <vector>

#include "support/Command.h"

namespace playertest {

struct FFprobe {
  static constexpr const char* kEntries =
      "-show_entries stream=codec_type,codec_name,width,height,avg_frame_rate,channels:stream_side_data=rotation:"
      "format=duration";
  // `show` names what ffprobe reports ("-show_streams -show_format" for everything).
  explicit FFprobe(const std::string& file, const std::string& show = kEntries) {
    const std::string out = tavtest::RunCommand("ffprobe -v error " + show + " -of flat '" + file + "'").output;
    for (size_t at = 0; at < out.size();) {
      size_t end = out.find('\n', at);
      if (end == std::string::npos) end = out.size();
      const std::string line = out.substr(at, end - at);
      const size_t equals = line.find('=');
      if (equals != std::string::npos) {
        std::string value = line.substr(equals + 1);
        if (value.size() >= 2 && value.front() == '"') value = value.substr(1, value.size() - 2);
        values.emplace_back(line.substr(0, equals), value);
      }
      at = end + 1;
    }
  }
  std::string Get(const std::string& key) const {
    for (const auto& [k, v] : values)
      if (k == key) return v;
    return "";
  }
  // The value of `field` in every stream of the type, in order.
  std::vector<std::string> OfType(const std::string& type, const std::string& field) const {
    std::vector<std::string> found;
    for (int i = 0; !Get("streams.stream." + std::to_string(i) + ".codec_type").empty(); ++i)
      if (Get("streams.stream." + std::to_string(i) + ".codec_type") == type)
        found.push_back(Get("streams.stream." + std::to_string(i) + "." + field));
    return found;
  }
  // The first container tag whose key begins with `prefix`, any case ("" when none).
  std::string Tag(const std::string& prefix) const {
    const std::string tags = "format.tags.";
    for (const auto& [k, v] : values)
      if (k.rfind(tags, 0) == 0 && strncasecmp(k.c_str() + tags.size(), prefix.c_str(), prefix.size()) == 0) return v;
    return "";
  }
  int AudioChannels() const {
    int channels = 0;
    for (const std::string& each : OfType("audio", "channels")) channels += std::stoi(each);
    return channels;
  }
  std::vector<std::pair<std::string, std::string>> values;
};

}  // namespace playertest
