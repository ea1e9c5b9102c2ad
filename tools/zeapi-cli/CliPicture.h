#pragma once
// Pictures of the commands: planes converted to RGBA by the engine's input shader, written as PNG.
#include <string>

#include "zeapi/gfx/device/uploadProps.h"

class zeGfxDevice;
class zeTexture;

// Draws the planes through an input shader for `props` into a width x height RGBA target and writes
// it as PNG. Throws std::runtime_error on failure.
void ConvertToPng(zeGfxDevice* device, const uploadProps& props, zeTexture* const* planes, int planeCount,
                  int width, int height, const std::string& pngPath);

// Reads a render texture's RGBA picture back and writes it as PNG. Throws std::runtime_error.
void WriteTexturePng(zeTexture* texture, const std::string& pngPath);

// "WxH" as two positive ints; throws CliUsageError otherwise.
void ParseSize(const std::string& text, int* width, int* height);
