// Loading the bitmap fonts of the resource archives, and the diagnostic drawing built on them.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "zeapi/base/zeARKMan.h"
#include "zeapi/base/zeFile.h"
#include "zeapi/base/zeMessage.h"
#include "zeapi/base/zeStrings.h"
#include "zeapi/gfx/device/GfxObjectLocker.h"
#include "zeapi/gfx/device/zeGfxDevice.h"
#include "zeapi/gfx/device/zeGfxObjectFactory.h"
#include "zeapi/gfx/device/zePrimitive.h"
#include "zeapi/gfx/font/zeFont.h"

namespace {

constexpr int32_t kFamilyVersion = 0x101;

std::vector<uint8_t> ReadAll(zeFile& file) {
  std::vector<uint8_t> bytes(file.GetLength(false));
  if (!bytes.empty()) bytes.resize(file.Read(bytes.data(), bytes.size()));
  return bytes;
}

int32_t Int32(const std::vector<uint8_t>& bytes, size_t at) {
  uint32_t v = 0;
  std::memcpy(&v, bytes.data() + at, 4);
  return static_cast<int32_t>(v);
}

// Reads the requested font from its family file, else from the single-size file of its full name.
// 0 read; -1 nothing readable.
int ReadFont(zeGfxDevice& device, zeFont& font, const std::string& name, const zeFontSpec& spec,
             const std::string& archive) {
  if (!device.archiveManager) return -1;
  if (auto file = device.archiveManager->GetFile(spec.family + ".fnt", archive)) {
    const std::vector<uint8_t> bytes = ReadAll(*file);
    if (bytes.size() >= 5) {
      const int32_t version = Int32(bytes, 0);
      const int n = static_cast<int8_t>(bytes[4]);
      if (version != kFamilyVersion) {
        zeMessage(kMessageTypeError, "Font family file %s is wrong version.  %x vs. 101", (spec.family + ".fnt").c_str(),
                  static_cast<unsigned>(version));
      } else if (n > 0 && bytes.size() >= 5 + 5 * static_cast<size_t>(n)) {
        const int wanted = static_cast<int>(spec.size);
        int chosen = n - 1;
        for (int i = 0; i < n; ++i) {
          if (static_cast<int8_t>(bytes[5 + i]) >= wanted) {
            chosen = i;
            break;
          }
        }
        const int size = static_cast<int8_t>(bytes[5 + chosen]);
        const int32_t offset = Int32(bytes, 5 + static_cast<size_t>(n) + 4 * static_cast<size_t>(chosen));
        const float scale = size > 0 ? spec.size / static_cast<float>(size) : 1.0f;
        if (offset >= 0 && static_cast<size_t>(offset) < bytes.size() &&
            font.Load(bytes.data() + offset, bytes.size() - static_cast<size_t>(offset), scale, scale) == 0)
          return 0;
      }
    }
  }
  if (auto file = device.archiveManager->GetFile(name + ".fnt", archive)) {
    const std::vector<uint8_t> bytes = ReadAll(*file);
    if (font.Load(bytes.data(), bytes.size(), 1.0f, 1.0f) == 0) return 0;
  }
  zeMessage(kMessageTypeError, "Could not load font %s", name.c_str());
  return -1;
}

// Fills a rectangle primitive's slot with coloured vertices (type 3) of the corners, in strip order.
template <size_t N>
void ColouredStrip(zeGfxDevice* device, zePrimitive** slot, const float (&corners)[N][2], const float colour[4],
                   int line) {
  float vertices[N * 7];
  for (size_t i = 0; i < N; ++i) {
    float* v = vertices + i * 7;
    v[0] = corners[i][0], v[1] = corners[i][1], v[2] = 0.0f;
    std::memcpy(v + 3, colour, 4 * sizeof(float));
  }
  if (!*slot) *slot = zePrimitive::Alloc(kPrimitiveTriangleStrip, device, "Sources\\gfx\\zeGFXDevice", line);
  if (*slot) (*slot)->Create("basicPC", zePrimitive::kVertexPosColor, vertices, static_cast<int>(N), 1, nullptr);
}

}  // namespace

std::shared_ptr<zeFont> zeGfxDevice::LoadFont(std::string_view fontName, std::string_view archive) {
  if (fontName.empty()) return nullptr;
  return fontLock.Lock([&]() -> std::shared_ptr<zeFont> {
    const std::string name(fontName);
    std::shared_ptr<zeFont> font = CreateFont();
    if (!font) return fonts.empty() ? nullptr : fonts.front();
    // OpenGL fonts are shared within the context they draw in.
    if (factory && factory->GetDeviceType() == kGfxDeviceOpenGL) {
      for (const auto& loaded : fonts) {
        if (loaded && ze::EqualsNoCase(loaded->name, name) && loaded->glContext == font->glContext) return loaded;
      }
    }
    const std::optional<zeFontSpec> spec = ze::ParseFontSpec(name);
    if (!spec || ReadFont(*this, *font, name, *spec, std::string(archive)) != 0)
      return fonts.empty() ? nullptr : fonts.front();
    font->name = name;
    fonts.push_back(font);
    return font;
  });
}

void zeGfxDevice::MakeFilledRect(zeGfxDevice* device, zePrimitive** slot, float left, float top, float right,
                                 float bottom, const float colour[4], float scaleX, float scaleY) {
  if (!slot) return;
  auto X = [&](float x) { return x * scaleX - 1.0f; };
  auto Y = [&](float y) { return 1.0f - y * scaleY; };
  const float corners[4][2] = {{X(right), Y(top)}, {X(left), Y(top)}, {X(right), Y(bottom)}, {X(left), Y(bottom)}};
  ColouredStrip(device, slot, corners, colour, 1459);
}

void zeGfxDevice::MakeRectOutline(zeGfxDevice* device, zePrimitive** slot, float left, float top, float right,
                                  float bottom, float thickness, const float colour[4], float scaleX, float scaleY) {
  if (!slot) return;
  const float L = left * scaleX - 1.0f, R = right * scaleX - 1.0f;
  const float T = 1.0f - top * scaleY, B = 1.0f - bottom * scaleY;
  const float tx = thickness * scaleX, ty = thickness * scaleY;
  // Four bands inside the rectangle in one strip; repeated vertices join them.
  const float corners[22][2] = {{R, T},      {L, T},      {R, T - ty}, {L, T - ty}, {L, T - ty}, {R, B + ty},
                                {R, B + ty}, {L, B + ty}, {R, B},      {L, B},      {L, B},      {L + tx, T},
                                {L + tx, T}, {L, T},      {L + tx, B}, {L, B},      {L, B},      {R, T},
                                {R, T},      {R - tx, T}, {R, B},      {R - tx, B}};
  ColouredStrip(device, slot, corners, colour, 1504);
}

void zeGfxDevice::DrawAllocationStats(std::shared_ptr<zeFont>* font, int* x, int* y) {
  if (!font || !*font || !x || !y) return;
  zeFont& f = **font;
  constexpr uint32_t kColour = 0x7FD0D0D0u;
  const int h = f.GetHeight();
  char line[1024];
  float px = static_cast<float>(*x), py = static_cast<float>(*y);
  f.DrawShadowedText(px, py, kColour, "Current Allocations", 1.0f);
  for (int kind = 0; kind < 8; ++kind) {
    py += static_cast<float>(h);
    const size_t count = objectLocker ? objectLocker->GetCountOfKind(kind) : 0;
    std::snprintf(line, sizeof line, "%s: %zu", GfxObjectKindName(kind).c_str(), count);
    f.DrawShadowedText(px + 2.0f * static_cast<float>(h), py, kColour, line, 1.0f);
  }
  py += 2.0f * static_cast<float>(h);
  std::snprintf(line, sizeof line, "Texture Cache Size: %5.2fM", static_cast<double>(textureCache.GetSizeMB()));
  f.DrawShadowedText(px, py, kColour, line, 1.0f);
  py += static_cast<float>(h);
  const int32_t requests = textureCache.GetRequests();
  const double rate = requests > 0 ? 100.0 * textureCache.GetHits() / requests : 0.0;
  std::snprintf(line, sizeof line, "Texture Cache Hit Rate: %2.2f%%", rate);
  f.DrawShadowedText(px, py, kColour, line, 1.0f);
  *y = static_cast<int>(py) + 2 * h;
}
