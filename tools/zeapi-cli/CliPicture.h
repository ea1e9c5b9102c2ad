#pragma once
// Pictures of the commands: planes converted to RGBA by the engine's input shader, written as PNG.
#include <cstdint>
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

// What a picture's rows (top row first, width x 4 bytes) hold: the engine's pictures (textures,
// composed frames, presented ones) hold premultiplied colour, a thumbnail asked with its alpha
// divided (and a PNG) straight colour.
enum class PngRows { kPremultipliedBGRA, kPremultipliedRGBA, kStraightRGBA };

// Every PNG the tool writes goes through here, straight colour whatever the rows hold. Throws
// std::runtime_error when the file is not written.
void WritePng(const std::string& pngPath, const uint8_t* pixels, int width, int height, PngRows rows);

// "WxH" as two positive ints; throws CliUsageError otherwise.
void ParseSize(const std::string& text, int* width, int* height);
