// fnt-writer FACE.ttf OUT.fnt SIZE... : writes a family file of the engine's bitmap fonts, one body
// per pixel size, with the printable ASCII characters (32 to 126) rendered by FreeType.
#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace {

constexpr int kFirst = 32, kLast = 126;

void Put16(std::vector<uint8_t>& out, size_t at, int value) {
  out[at] = static_cast<uint8_t>(value & 0xFF);
  out[at + 1] = static_cast<uint8_t>((value >> 8) & 0xFF);
}

// One font body: glyphs side by side in a bitmap of the line's height; a glyph's cell holds its
// whole ink, and the trims take the cell back to the pen advance.
std::vector<uint8_t> Body(FT_Face face, int size) {
  FT_Set_Pixel_Sizes(face, 0, static_cast<FT_UInt>(size));
  const int ascender = static_cast<int>((face->size->metrics.ascender + 63) >> 6);
  const int height = static_cast<int>((face->size->metrics.ascender - face->size->metrics.descender + 63) >> 6);
  struct Cell {
    int width, leftTrim, rightTrim, x;
    std::vector<uint8_t> pixels;  // height x width
  };
  std::vector<Cell> cells;
  int bitmapWidth = 0;
  for (int c = kFirst; c <= kLast; ++c) {
    FT_Load_Char(face, static_cast<FT_ULong>(c), FT_LOAD_RENDER | FT_LOAD_TARGET_NORMAL);
    const FT_GlyphSlot slot = face->glyph;
    const int advance = static_cast<int>((slot->advance.x + 32) >> 6);
    const int left = slot->bitmap_left, ink = static_cast<int>(slot->bitmap.width);
    const int start = std::min(0, left);
    const int width = std::max(advance, left + ink) - start;
    Cell cell{width, -start, width - advance + start, bitmapWidth, std::vector<uint8_t>(size_t(height) * width)};
    for (int row = 0; row < static_cast<int>(slot->bitmap.rows); ++row) {
      const int y = ascender - slot->bitmap_top + row;
      if (y < 0 || y >= height) continue;
      for (int col = 0; col < ink; ++col) {
        cell.pixels[size_t(y) * width + (left - start + col)] = slot->bitmap.buffer[row * slot->bitmap.pitch + col];
      }
    }
    bitmapWidth += width;
    cells.push_back(std::move(cell));
  }
  std::vector<uint8_t> body(2196 + size_t(height) * bitmapWidth);
  Put16(body, 132, kLast - kFirst + 1);
  Put16(body, 134, kFirst);
  Put16(body, 136, height);
  Put16(body, 138, bitmapWidth);
  for (size_t g = 0; g < cells.size(); ++g) {
    const Cell& cell = cells[g];
    Put16(body, 142 + 4 * g, cell.x);
    Put16(body, 144 + 4 * g, cell.width);
    body[1172 + g] = static_cast<uint8_t>(static_cast<int8_t>(cell.leftTrim));
    body[1684 + g] = static_cast<uint8_t>(static_cast<int8_t>(cell.rightTrim));
    for (int row = 0; row < height; ++row) {
      std::copy_n(cell.pixels.begin() + row * cell.width, cell.width, body.begin() + 2196 + size_t(row) * bitmapWidth + cell.x);
    }
  }
  return body;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: fnt-writer FACE.ttf OUT.fnt SIZE...\n");
    return 2;
  }
  FT_Library library;
  FT_Face face;
  if (FT_Init_FreeType(&library) || FT_New_Face(library, argv[1], 0, &face)) {
    std::fprintf(stderr, "fnt-writer: cannot read %s\n", argv[1]);
    return 1;
  }
  const int n = argc - 3;
  std::vector<uint8_t> file(5 + 5 * size_t(n));
  file[0] = 0x01, file[1] = 0x01;  // version 257
  file[4] = static_cast<uint8_t>(n);
  for (int i = 0; i < n; ++i) {
    const int size = std::atoi(argv[3 + i]);
    if (size < 1 || size > 127) {
      std::fprintf(stderr, "fnt-writer: size %s out of range\n", argv[3 + i]);
      return 2;
    }
    file[5 + i] = static_cast<uint8_t>(size);
    const uint32_t offset = static_cast<uint32_t>(file.size());
    for (int b = 0; b < 4; ++b) file[5 + n + 4 * i + b] = static_cast<uint8_t>(offset >> (8 * b));
    const std::vector<uint8_t> body = Body(face, size);
    file.insert(file.end(), body.begin(), body.end());
  }
  FT_Done_Face(face);
  FT_Done_FreeType(library);
  std::ofstream out(argv[2], std::ios::binary);
  out.write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
  return out ? 0 : 1;
}
