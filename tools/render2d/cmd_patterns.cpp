// render2d thumbnail / pattern / avsync-audio: the built-in test patterns as the library draws
// them, their thumbnails, and the audio/video sync pattern's tone as a WAV file.
#include <strings.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>

#include "Command.h"
#include "tavcore/render2d/BH2D.h"
#include "tavcore/render2d/patterns/Composite.h"
#include "tavcore/render2d/patterns/Definitions.h"
#include "tavcore/render2d/raster/PngEncoder.h"

namespace render2d_tool {
namespace {

using bh2d::renderer::test_pattern::Composite;

struct Named {
  const char* name;
  int index;  // in the definition list
};
constexpr Named kNames[] = {{"VideoSync", 0}, {"BlendGrid", 1}, {"ColorBars", 2}, {"Focus", 3}, {"Grayscale", 4},
                            {"Lines", 5},     {"LogoBounce", 6}, {"Radar", 7},     {"Color", 8}, {"Text", 9}};

double Number(const Arguments& args, const std::string& name, double fallback) {
  auto it = args.options.find(name);
  if (it == args.options.end()) return fallback;
  char* end = nullptr;
  const double value = std::strtod(it->second.c_str(), &end);
  if (!end || *end) throw UsageError(name + " is a number");
  return value;
}

// A pattern by its class name (any case) or its UUID; anything else is taken as a UUID as it stands.
bh::data::TestPatternRenderSettings Settings(const Arguments& args, const std::string& name) {
  bh::data::TestPatternRenderSettings settings;
  const auto definitions = bh2d::renderer::test_pattern::MakeTestPatternDefinitions();
  settings.mutable_pattern()->mutable_uuid()->set_string(name);
  for (const Named& n : kNames)
    if (strcasecmp(n.name, name.c_str()) == 0) *settings.mutable_pattern() = definitions[n.index];
  for (const auto& d : definitions)
    if (strcasecmp(d.uuid().string().c_str(), name.c_str()) == 0) *settings.mutable_pattern() = d;
  if (auto it = args.options.find("--logo"); it != args.options.end()) {
    if (it->second == "builtin") {
      settings.set_logo_type(bh::data::LOGO_TYPE_TAVIMO);
    } else if (it->second != "none") {
      settings.set_logo_type(bh::data::LOGO_TYPE_USER);
      settings.set_logo_file(it->second);
    }
  }
  if (auto it = args.options.find("--render"); it != args.options.end()) {
    const auto [w, h] = ParseSize(it->second);
    settings.set_render_width(w);
    settings.set_render_height(h);
  }
  if (args.options.count("--fps")) settings.add_outputs()->set_frame_rate(Number(args, "--fps", 60));
  settings.set_enable_audio(true);
  return settings;
}

bool WriteBytes(const std::string& path, const void* data, size_t size) {
  std::ofstream out(path, std::ios::binary);
  out.write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
  return static_cast<bool>(out);
}

int Thumbnail(const Arguments& args) {
  if (args.positional.size() != 2) throw UsageError("a pattern name or UUID and a size");
  const auto [w, h] = ParseSize(args.positional[1]);
  const std::string out = args.Require("-o");
  auto library = MakeLibrary(args, false);
  const auto png = library->RenderTestPatternThumbnail(Settings(args, args.positional[0]), w, h);
  if (!WriteBytes(out, png.data(), png.size())) {
    std::fprintf(stderr, "render2d thumbnail: cannot write %s\n", out.c_str());
    return 1;
  }
  if (png.empty()) {
    std::fprintf(stderr, "render2d thumbnail: no pattern drawn for %s\n", args.positional[0].c_str());
    return 3;
  }
  return 0;
}

int Pattern(const Arguments& args) {
  if (args.positional.size() != 2) throw UsageError("a pattern name or UUID and a size");
  const auto [w, h] = ParseSize(args.positional[1]);
  const std::string out = args.Require("-o");
  auto library = MakeLibrary(args, false);
  Composite composite(static_cast<bh2d::IBH2DInternal*>(library.get()));
  composite.ApplySettings(Settings(args, args.positional[0]));
  if (!composite.Init(bh2d::kRenderEngineSoftware, nullptr, nullptr, w, h, 0)) {
    std::fprintf(stderr, "render2d pattern: no pattern drawn for %s\n", args.positional[0].c_str());
    return 3;
  }
  composite.Render(Number(args, "--time", 0), 0, true, 0);
  auto image = composite.GetRasterImage(0);
  composite.ReleaseResources(0);
  if (!image || !bh2d::raster::WritePng(image->pixels(), out)) {
    std::fprintf(stderr, "render2d pattern: cannot write %s\n", out.c_str());
    return 1;
  }
  return 0;
}

void Put16(std::string& out, uint16_t v) { out.append({static_cast<char>(v & 0xFF), static_cast<char>(v >> 8)}); }
void Put32(std::string& out, uint32_t v) {
  Put16(out, static_cast<uint16_t>(v & 0xFFFF));
  Put16(out, static_cast<uint16_t>(v >> 16));
}

// The tone the engine would receive, frame by frame at the output's rate, as 16-bit mono at 48 kHz.
int AvSyncAudio(const Arguments& args) {
  const double fps = Number(args, "--fps", 60);
  const int frames = static_cast<int>(Number(args, "--frames", 600));
  const std::string out = args.Require("-o");
  int skipFirst = -1, skipLast = -2;
  if (auto it = args.options.find("--skip"); it != args.options.end() &&
                                             std::sscanf(it->second.c_str(), "%d-%d", &skipFirst, &skipLast) != 2)
    throw UsageError("--skip is FIRST-LAST");
  if (!(fps > 0) || frames < 0) throw UsageError("--fps above 0, --frames not negative");
  auto library = MakeLibrary(args, false);
  Composite composite(static_cast<bh2d::IBH2DInternal*>(library.get()));
  bh::data::TestPatternRenderSettings settings = Settings(args, "VideoSync");
  settings.clear_outputs();
  settings.add_outputs()->set_frame_rate(fps);
  composite.ApplySettings(settings);
  if (!composite.Init(bh2d::kRenderEngineSoftware, nullptr, nullptr, 320, 180, 0)) {
    std::fprintf(stderr, "render2d avsync-audio: the pattern needs Roboto-Regular.ttf in --fonts\n");
    return 3;
  }
  std::string samples;
  const bh2d::AudioCallback collect = [&samples](const double* data, int count, int) {
    for (int i = 0; i < count; ++i)
      Put16(samples, static_cast<uint16_t>(static_cast<int16_t>(std::lround(std::clamp(data[i], -1.0, 1.0) * 32767))));
  };
  for (int frame = 0; frame < frames; ++frame) {
    if (frame >= skipFirst && frame <= skipLast) continue;
    const double time = frame / fps;
    composite.Render(time, 0, true, 0);
    composite.RenderAudio(time, 0, collect);
  }
  composite.ReleaseResources(0);
  std::string wav = "RIFF";
  Put32(wav, static_cast<uint32_t>(36 + samples.size()));
  wav += "WAVEfmt ";
  Put32(wav, 16);
  Put16(wav, 1);
  Put16(wav, 1);
  Put32(wav, 48000);
  Put32(wav, 96000);
  Put16(wav, 2);
  Put16(wav, 16);
  wav += "data";
  Put32(wav, static_cast<uint32_t>(samples.size()));
  wav += samples;
  if (!WriteBytes(out, wav.data(), wav.size())) {
    std::fprintf(stderr, "render2d avsync-audio: cannot write %s\n", out.c_str());
    return 1;
  }
  return 0;
}

}  // namespace

RENDER2D_COMMAND(thumbnail, "thumbnail", "NAME|UUID WxH [--logo builtin|none|FILE] [--fonts DIR] -o OUT.png",
                 Thumbnail);
RENDER2D_COMMAND(pattern, "pattern",
                 "NAME|UUID WxH [--time S] [--render WxH] [--fps F] [--logo builtin|none|FILE] [--fonts DIR] -o OUT.png",
                 Pattern);
RENDER2D_COMMAND(avsync_audio, "avsync-audio", "--fps F --frames N [--skip FIRST-LAST] [--fonts DIR] -o OUT.wav",
                 AvSyncAudio);

}  // namespace render2d_tool
