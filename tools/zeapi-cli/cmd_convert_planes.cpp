// convert-planes: a raw frame as ffmpeg writes it (-f rawvideo) uploaded plane by plane and
// converted to RGBA by the engine's input shader.
#include <fstream>
#include <iterator>
#include <memory>
#include <stdexcept>
#include <vector>

#include "CliCommand.h"
#include "CliGL.h"
#include "CliPicture.h"
#include "zeapi/gfx/device/zeTexture.h"

namespace {

struct PlaneShape {
  int32_t format;  // texture pixel format
  int widthShift, heightShift;
  int columnsPerTexel = 1;  // pixels a texel carries (packed 4:2:2 holds two)
};

struct RawLayout {
  const char* name;
  int32_t kind, code;
  bool fullRange, hasAlpha;
  std::vector<PlaneShape> planes;
};

const std::vector<RawLayout>& Layouts() {
  using F = texturePixelFormat;
  static const PlaneShape Y8{F::texturePixelFormatR8, 0, 0}, Y16{F::texturePixelFormatR16, 0, 0};
  static const std::vector<RawLayout> layouts = {
      {"yuv420p", kUploadKindPlanar, kUploadPlain8, false, false, {Y8, {0, 1, 1}, {0, 1, 1}}},
      {"yuvj420p", kUploadKindPlanar, kUploadPlain8, true, false, {Y8, {0, 1, 1}, {0, 1, 1}}},
      {"yuv422p", kUploadKindPlanar, kUploadPlain8, false, false, {Y8, {0, 1, 0}, {0, 1, 0}}},
      {"yuvj422p", kUploadKindPlanar, kUploadPlain8, true, false, {Y8, {0, 1, 0}, {0, 1, 0}}},
      {"yuv444p", kUploadKindPlanar, kUploadPlain8, false, false, {Y8, Y8, Y8}},
      {"yuvj444p", kUploadKindPlanar, kUploadPlain8, true, false, {Y8, Y8, Y8}},
      {"yuv440p", kUploadKindPlanar, kUploadPlain8, false, false, {Y8, {0, 0, 1}, {0, 0, 1}}},
      {"yuv420p10le", kUploadKindPlanar, kUploadPlain10, false, false, {Y16, {1, 1, 1}, {1, 1, 1}}},
      {"yuv444p10le", kUploadKindPlanar, kUploadPlain10, false, false, {Y16, Y16, Y16}},
      {"yuv420p12le", kUploadKindPlanar, kUploadPlain12, false, false, {Y16, {1, 1, 1}, {1, 1, 1}}},
      {"yuv444p12le", kUploadKindPlanar, kUploadPlain12, false, false, {Y16, Y16, Y16}},
      {"yuva444p", kUploadKindPlanarAlpha, kUploadPlain8, false, true, {Y8, Y8, Y8, Y8}},
      {"yuva420p", kUploadKindPlanarAlpha, kUploadPlain8, false, true, {Y8, {0, 1, 1}, {0, 1, 1}, Y8}},
      {"nv12", kUploadKindBiPlanar, kUploadPlain8, false, false, {Y8, {F::texturePixelFormatRG8, 1, 1}}},
      {"yuyv422", kUploadKindPacked422, kUploadYUYV, false, false, {{F::texturePixelFormatRGBA, 1, 0, 2}}},
      {"uyvy422", kUploadKindPacked422, kUploadUYVY, false, false, {{F::texturePixelFormatRGBA, 1, 0, 2}}},
      {"gray", kUploadKindLuma, kUploadPlain8, true, false, {Y8}},
      {"rgb24", kUploadKindRGB, kUploadRGBA, false, false, {{F::texturePixelFormatRGB, 0, 0}}},
      {"bgr24", kUploadKindRGB, kUploadBGRA, false, false, {{F::texturePixelFormatRGB, 0, 0}}},
      {"rgba", kUploadKindRGB, kUploadRGBA, false, true, {{F::texturePixelFormatRGBA, 0, 0}}},
      {"bgra", kUploadKindRGB, kUploadBGRA, false, true, {{F::texturePixelFormatRGBA, 0, 0}}},
      {"argb", kUploadKindRGB, kUploadARGB, false, true, {{F::texturePixelFormatRGBA, 0, 0}}},
      {"abgr", kUploadKindRGB, kUploadABGR, false, true, {{F::texturePixelFormatRGBA, 0, 0}}},
      {"rgb0", kUploadKindRGB, kUploadRGBX, false, false, {{F::texturePixelFormatRGBA, 0, 0}}},
      {"bgr0", kUploadKindRGB, kUploadBGRX, false, false, {{F::texturePixelFormatRGBA, 0, 0}}},
  };
  return layouts;
}

int RunConvertPlanes(CliArgs& args) {
  const std::string glslDir = args.GlslDir();
  const std::string pixFmt = args.Option("--pix-fmt").value_or("");
  const std::string sizeText = args.Option("--size").value_or("");
  const std::string out = args.Option("--out").value_or("");
  const bool stacked = args.Flag("--stacked");
  const std::vector<std::string> positional = args.Positional(1, 1);
  if (out.empty()) throw CliUsageError("--out is required");
  int width = 0, height = 0;
  ParseSize(sizeText, &width, &height);
  const RawLayout* layout = nullptr;
  for (const RawLayout& l : Layouts())
    if (pixFmt == l.name) layout = &l;
  if (!layout) throw CliUsageError("unknown --pix-fmt: " + pixFmt);
  if (stacked && pixFmt != "yuv420p") throw CliUsageError("--stacked takes a yuv420p frame");

  std::ifstream file(positional[0], std::ios::binary);
  const std::vector<uint8_t> raw((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  CliGL gl(glslDir, width, height);
  uploadProps props;
  props.formatKind = stacked ? kUploadKindStacked420 : layout->kind;
  props.formatCode = layout->code;
  props.fullRange = layout->fullRange;
  props.hasAlpha = layout->hasAlpha;

  // Plane sizes as ffmpeg lays them out: chroma rounded up, packed texels two pixels wide.
  std::vector<PlaneShape> shapes = layout->planes;
  if (stacked) shapes = {{texturePixelFormatR8, 0, 0}};
  std::vector<std::unique_ptr<zeTexture>> textures;
  size_t offset = 0;
  for (size_t i = 0; i < shapes.size(); ++i) {
    const PlaneShape& shape = shapes[i];
    int w = -((-width) >> shape.widthShift), h = -((-height) >> shape.heightShift);
    if (shape.columnsPerTexel > 1) w = (width + 1) / 2;
    if (stacked) h = height + (height + 1) / 2;
    if (i == 1) {
      props.chromaWidthScale = shape.columnsPerTexel > 1 ? 0.5f : 1.0f / static_cast<float>(1 << shape.widthShift);
      props.chromaHeightScale = 1.0f / static_cast<float>(1 << shape.heightShift);
    }
    if (shape.columnsPerTexel > 1) props.chromaWidthScale = 0.5f;
    textureDesc desc;
    desc.width = w;
    desc.height = h;
    desc.pitch = w * BytesPerPixel(shape.format);
    desc.size = desc.pitch * h;
    desc.format = desc.uploadFormat = shape.format;
    desc.canCache = 0;
    desc.sampleMode = 1;
    if (offset + static_cast<size_t>(desc.size) > raw.size())
      throw std::runtime_error(positional[0] + " is shorter than one " + pixFmt + " frame");
    desc.buffer = const_cast<uint8_t*>(raw.data() + offset);
    offset += static_cast<size_t>(desc.size);
    textures.emplace_back(gl.device()->CreateTexture(&desc, 0, __FILE__, __LINE__));
  }
  props.planeCount = static_cast<int32_t>(textures.size());
  props.bytesPerSample = BytesPerPixel(shapes[0].format);
  std::vector<zeTexture*> planes;
  for (auto& texture : textures) planes.push_back(texture.get());
  ConvertToPng(gl.device(), props, planes.data(), static_cast<int>(planes.size()), width, height, out);
  return 0;
}

}  // namespace

ZE_CLI_COMMAND(convert_planes, "convert-planes",
               "<raw> --pix-fmt NAME --size WxH --out PNG [--stacked] [--glsl-dir DIR]",
               "converts a raw ffmpeg frame to RGBA with the engine's input shader and writes it as PNG", RunConvertPlanes);
