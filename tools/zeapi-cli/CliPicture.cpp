#include "CliPicture.h"

#include <fstream>
#include <memory>
#include <stdexcept>

#include "CliCommand.h"
#include "zeapi/gfx/device/zeGfxDevice.h"
#include "zeapi/gfx/device/zeRenderTexture.h"
#include "zeapi/gfx/device/zeTexture.h"
#include "zeapi/gfx/image/zePNGDecompress.h"
#include "zeapi/gfx/shader/zeInputConversion.h"

void ConvertToPng(zeGfxDevice* device, const uploadProps& props, zeTexture* const* planes, int planeCount,
                  int width, int height, const std::string& pngPath) {
  const std::unique_ptr<zeRenderTexture> target =
      ze::ConvertStillPlanes(device, props, planes, planeCount, width, height);
  if (!target) throw std::runtime_error("the conversion drew nothing");
  WriteTexturePng(target->GetTexture(0), pngPath);
}

void WriteTexturePng(zeTexture* texture, const std::string& pngPath) {
  const uint8_t* bgra = texture ? texture->ReadLock() : nullptr;
  if (!bgra) throw std::runtime_error("the converted picture could not be read back");
  // Encoded from the read-back rows: a huge picture is not copied once more.
  try {
    WritePng(pngPath, bgra, texture->desc.width, texture->desc.height, PngRows::kPremultipliedBGRA);
  } catch (...) {
    texture->ReadUnlock();
    throw;
  }
  texture->ReadUnlock();
}

void WritePng(const std::string& pngPath, const uint8_t* pixels, int width, int height, PngRows rows) {
  const auto save = [&](const std::string& png) {
    std::ofstream(pngPath, std::ios::binary).write(png.data(), static_cast<std::streamsize>(png.size()));
  };
  const bool written = rows == PngRows::kStraightRGBA
                           ? zePNGDecompress::EncodeRGBA(pixels, width, height, save)
                           : zePNGDecompress::EncodePremultiplied(pixels, width, height,
                                                                  rows == PngRows::kPremultipliedBGRA, save);
  if (!written || !std::ifstream(pngPath)) throw std::runtime_error("could not write " + pngPath);
}

void ParseSize(const std::string& text, int* width, int* height) {
  const size_t x = text.find('x');
  try {
    if (x == std::string::npos) throw std::invalid_argument(text);
    *width = std::stoi(text.substr(0, x));
    *height = std::stoi(text.substr(x + 1));
  } catch (const std::exception&) {
    throw CliUsageError("a size is WxH: " + text);
  }
  if (*width <= 0 || *height <= 0) throw CliUsageError("a size is WxH: " + text);
}
