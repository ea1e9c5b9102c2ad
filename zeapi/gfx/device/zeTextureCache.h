#pragma once
// Released textures of one device, kept for reuse by a later request with the same size and
// format; bounded in bytes by the device's trim.
#include <cstdint>
#include <list>

#include "zeapi/gfx/device/textureDesc.h"
#include "zeapi/base/zeCriticalSection.h"

class zeTexture;

class zeTextureCache {
 public:
  struct Key {
    int32_t width, height, size, uploadFormat, format, access, sampleMode, wrapMode;
    static Key Of(const textureDesc& desc);
    bool operator==(const Key& other) const;
  };

  ~zeTextureCache();
  bool Add(zeTexture* texture);
  // The oldest matching texture, prepared for the request with its Update; null on a miss.
  zeTexture* Take(textureDesc* props, int flags);
  void Trim(int64_t limit);
  // The entries' textures are left alone: EmptyTextureCache deletes them through Clear.
  void Clear();
  float GetSizeMB() const { return static_cast<float>(totalBytes.load()) / 1048576.0f; }
  size_t GetCount();
  int64_t GetTotalBytes() const { return totalBytes.load(); }
  int32_t GetHits() const { return hits.load(); }
  int32_t GetRequests() const { return requests.load(); }

 private:
  struct Entry {
    Key key;
    zeTexture* texture;
  };
  void Evict(std::list<Entry>::iterator entry);

  std::list<Entry> entries;
  std::atomic<int64_t> totalBytes{0};
  std::atomic<int32_t> hits{0};
  std::atomic<int32_t> requests{0};
  zeCriticalSection lock;
};
