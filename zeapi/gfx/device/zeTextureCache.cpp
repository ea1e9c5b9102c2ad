#include "zeapi/gfx/device/zeTextureCache.h"

#include "zeapi/gfx/device/zeTexture.h"

zeTextureCache::Key zeTextureCache::Key::Of(const textureDesc& d) {
  return Key{d.width, d.height, d.size, d.uploadFormat, d.format, d.access, d.sampleMode, d.wrapMode};
}

bool zeTextureCache::Key::operator==(const Key& o) const {
  return size == o.size && width == o.width && height == o.height && uploadFormat == o.uploadFormat &&
         format == o.format && access == o.access && sampleMode == o.sampleMode && wrapMode == o.wrapMode;
}

zeTextureCache::~zeTextureCache() = default;

bool zeTextureCache::Add(zeTexture* texture) {
  lock.Lock([&] {
    entries.push_back(Entry{Key::Of(texture->desc), texture});
    totalBytes += texture->desc.size;
  });
  return true;
}

zeTexture* zeTextureCache::Take(textureDesc* props, int flags) {
  return lock.Lock([&]() -> zeTexture* {
    ++requests;
    const Key wanted = Key::Of(*props);
    for (auto it = entries.begin(); it != entries.end(); ++it) {
      if (!(it->key == wanted)) continue;
      zeTexture* texture = it->texture;
      texture->Update(*props, flags);
      totalBytes -= props->size;
      ++hits;
      entries.erase(it);
      return texture;
    }
    return nullptr;
  });
}

void zeTextureCache::Evict(std::list<Entry>::iterator entry) {
  totalBytes -= entry->texture->desc.size;
  entry->texture->desc.canCache = 0;  // its destructor must release, not come back here
  delete entry->texture;
  entries.erase(entry);
}

void zeTextureCache::Trim(int64_t limit) {
  if (totalBytes.load() < limit) return;
  lock.Lock([&] {
    while (!entries.empty()) {
      Evict(entries.begin());
      if (totalBytes.load() < limit) break;
    }
  });
}

void zeTextureCache::Clear() {
  lock.Lock([&] {
    while (!entries.empty()) Evict(entries.begin());
  });
}

size_t zeTextureCache::GetCount() {
  return lock.Lock([&] { return entries.size(); });
}
