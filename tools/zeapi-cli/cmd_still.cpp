// still: a still picture decoded as the engine's players open it (JPEG planes, HEIF, or a PNG or
// TGA through the image loader), converted to RGBA by the input shader and written as PNG.
#include <cstdio>
#include <memory>
#include <stdexcept>

#include "CliCommand.h"
#include "CliGL.h"
#include "CliPicture.h"
#include "zeapi/base/zeFile.h"
#include "zeapi/gfx/device/zeTexture.h"
#include "zeapi/gfx/device/zeGfxDevice.h"
#include "zeapi/gfx/image/zeCanvasSize.h"
#include "zeapi/gfx/image/zeHEIC.h"
#include "zeapi/gfx/image/zeICCProfileInfo.h"
#include "zeapi/gfx/image/zeJPG.h"

namespace {

// A picture the device cannot hold as one texture is not cut to the limit: it fails with the reason.
void RefuseCanvas(zeGfxDevice* device, const std::string& path, int width, int height) {
  const std::string refusal = ze::CanvasRefusal(width, height, device->GetMaxTextureSize());
  if (!refusal.empty()) throw std::runtime_error(path + " does not decode: " + refusal);
}

int RunStill(CliArgs& args) {
  const std::string glslDir = args.GlslDir();
  const std::string out = args.Option("--out").value_or("");
  const std::optional<std::string> max = args.Option("--max");
  const std::string path = args.Positional(1, 1)[0];
  if (out.empty()) throw CliUsageError("--out is required");
  int maxWidth = 16384, maxHeight = 16384;
  if (max) ParseSize(*max, &maxWidth, &maxHeight);

  zeFile file(path, std::ios::in | std::ios::binary);
  if (!file.IsOpen()) throw std::runtime_error("cannot open " + path);
  uint8_t head[12] = {};
  const size_t got = file.Read(head, sizeof(head));
  file.Seek(0, std::ios::beg);
  CliGL gl(glslDir);
  uploadProps props;
  int width = 0, height = 0, outWidth = 0, outHeight = 0;
  if (got >= 3 && head[0] == 0xFF && head[1] == 0xD8 && head[2] == 0xFF) {
    zeJPG jpeg(gl.device(), &file, maxWidth, maxHeight);
    if (!jpeg.ReadHeader(&width, &height, &outWidth, &outHeight, max.has_value()))
      throw std::runtime_error(path + " does not decode");
    RefuseCanvas(gl.device(), path, outWidth, outHeight);
    if (!jpeg.DecodeBody(&props)) throw std::runtime_error(path + " does not decode");
    ConvertToPng(gl.device(), props, jpeg.planeTextures, jpeg.planeCount, outWidth, outHeight, out);
  } else if (got == 12 && zeHEIC::CheckFileType(head)) {
    zeHEIC heif(gl.device(), &file, maxWidth, maxHeight);
    if (!heif.DecodeBody(&props, &width, &height, &outWidth, &outHeight))
      throw std::runtime_error(path + " does not decode");
    ConvertToPng(gl.device(), props, heif.planeTextures, heif.planeCount, outWidth, outHeight, out);
  } else {
    std::unique_ptr<zeTexture> texture(zeTexture::Alloc(gl.device(), __FILE__, __LINE__));
    zeICCProfileInfo profile;
    int rotation = 0;
    const int32_t loaded = texture->LoadImage(&file, &rotation, 255, &profile);
    if (loaded == zeTexture::kCanvasTooLarge) RefuseCanvas(gl.device(), path, texture->desc.width, texture->desc.height);
    if (loaded != 0) throw std::runtime_error(path + " does not decode");
    textureDesc desc = texture->desc;
    if (desc.format == texturePixelFormatR8) {
      props.formatKind = kUploadKindLuma;
      props.formatCode = kUploadPlain8;
      props.fullRange = true;
    } else {
      props.formatKind = kUploadKindRGB;
      props.formatCode = desc.hasAlpha ? kUploadRGBA : kUploadRGBX;
      props.hasAlpha = desc.hasAlpha != 0;
    }
    props.colorProfile = profile.colorProfile;
    desc.canCache = 0;
    texture->Create(desc, 0);
    width = outWidth = desc.width;
    height = outHeight = desc.height;
    zeTexture* planes[1] = {texture.get()};
    ConvertToPng(gl.device(), props, planes, 1, outWidth, outHeight, out);
  }
  std::printf("size %dx%d decoded %dx%d kind %d planes %d colorProfile %d\n", width, height, outWidth, outHeight,
              props.formatKind, props.planeCount, props.colorProfile);
  return 0;
}

}  // namespace

ZE_CLI_COMMAND(still, "still", "<file> --out PNG [--max WxH] [--glsl-dir DIR]",
               "decodes a still as the engine does, converts it to RGBA on the GPU and writes it as PNG", RunStill);
