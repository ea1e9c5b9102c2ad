// render2d preview: a still picture of a cue's slide as a slide-image element shows it. Thumbnail
// requests print one line each ("request KEY WxH") and are answered from --thumbnails DIR:
// KEY.png (an encoded picture) or KEY.WxH.bgra (raw unpremultiplied rows, 4 x W bytes each).
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>

#include "Command.h"
#include "bh2d.pb.h"
#include "tavcore/render2d/BH2D.h"
#include "tavcore/render2d/raster/PngEncoder.h"

namespace render2d_tool {

bool ReadJsonMessage(const std::string& path, google::protobuf::Message* message);
void InitFonts();

namespace {

std::string ReadAll(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

bool Answer(const std::filesystem::path& folder, const bh::data::MediaPreview& record, bh2d::IMediaPreview* preview) {
  const std::string key = record.has_media() ? record.media().uuid().string() : record.action().uuid().string();
  std::printf("request %s %dx%d\n", key.c_str(), preview->GetWidthHint(), preview->GetHeightHint());
  std::unique_ptr<bh2d::IMediaPreview> owned(preview);
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
    const std::string name = entry.path().filename().string();
    if (name == key + ".png") {
      const std::string bytes = ReadAll(entry.path());
      owned->SetImage(0, 0, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), 0);
      return true;
    }
    int w = 0, h = 0;
    if (name.rfind(key + ".", 0) == 0 &&
        std::sscanf(name.c_str() + key.size() + 1, "%dx%d.bgra", &w, &h) == 2) {
      const std::string bytes = ReadAll(entry.path());
      owned->SetImage(w, h, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), uint64_t(w) * 4);
      return true;
    }
  }
  owned->SetImage(0, 0, nullptr, 0, 0);
  return true;
}

int RunPreview(const Arguments& args) {
  if (args.positional.size() != 1) throw UsageError("one SlidePreview JSON file");
  int width = 0, height = 0;
  if (std::sscanf(args.Require("--size").c_str(), "%dx%d", &width, &height) != 2 || width < 1 || height < 1)
    throw UsageError("--size is WIDTHxHEIGHT");
  const std::string out = args.Require("-o");
  const auto it = args.options.find("--thumbnails");
  const std::filesystem::path folder = it == args.options.end() ? "" : it->second;
  bh::data::SlidePreview record;
  if (!ReadJsonMessage(args.positional[0], &record)) return 1;
  InitFonts();
  bh2d::CreateInfo info;
  if (!folder.empty())
    info.mediaPreviewCallback = [folder](const bh::data::MediaPreview& r, bh2d::IMediaPreview* p) {
      return Answer(folder, r, p);
    };
  std::unique_ptr<bh2d::IBH2D> library(bh2d::Create(info));
  auto renderer = library->CreateSlidePreviewRenderer(record);
  if (!renderer || !renderer->ExternalInit(width, height, 0)) return 1;
  auto picture = renderer->GetRasterImage(0);
  renderer->ExternalReleaseResources(0);
  if (!picture || !bh2d::raster::WritePng(picture->pixels(), out)) {
    std::fprintf(stderr, "render2d preview: cannot write %s\n", out.c_str());
    return 1;
  }
  std::fflush(stdout);
  return 0;
}

}  // namespace

RENDER2D_COMMAND(preview, "preview", "PREVIEW.json --size WxH [--thumbnails DIR] -o OUT.png", RunPreview);

}  // namespace render2d_tool
