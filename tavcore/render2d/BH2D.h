#pragma once
// The 2D renderer library's entry: its options and the library instance. The drawing itself comes
// with the renderer; until then an instance is made and owns nothing.
#include <cstdint>
#include <functional>
#include <string>

#include "bh2d.pb.h"
#include "testPattern.pb.h"
#include "url.pb.h"

namespace bh2d {

class IMediaPreview {
 public:
  virtual ~IMediaPreview() = default;
  virtual int32_t WidthHint() = 0;
  virtual int32_t HeightHint() = 0;
  virtual void DeliverThumbnail(int32_t width, int32_t height, const uint8_t* pixels, uint64_t count,
                                uint64_t stride) = 0;
};

using LogHook = void (*)(const char* format, ...);

struct LibraryOptions {
  std::u16string fontsFolder;
  std::function<bool(const bh::data::URL&, std::string*)> urlResolver;
  LogHook info = nullptr;
  LogHook warning = nullptr;
  LogHook error = nullptr;
  LogHook fourth = nullptr;  // empty: the library's default
  std::function<bool(const bh::data::MediaPreview&, IMediaPreview*)> mediaPreview;
  std::u16string webCacheFolder;
  int32_t backEnd = 0;  // 1, 2 or 4 for the modes 0, 1 and 2; 0 otherwise
};

class IBH2D {
 public:
  virtual ~IBH2D() = default;
  virtual const LibraryOptions& Options() const = 0;
  virtual void GetTestPatternDefinitions(google::protobuf::RepeatedPtrField<bh::data::TestPatternDefinition>* out) = 0;
  virtual void RenderTestPatternThumbnail(std::string* out, const bh::data::TestPatternRenderSettings& settings,
                                          uint32_t width, uint32_t height) = 0;
};

// The new library instance, or null when it cannot be made; logs "Library initialized".
IBH2D* Create(const LibraryOptions& options);

}  // namespace bh2d
