#include "zeapi/gfx/device/GfxObjectLocker.h"

#include <algorithm>
#include <iomanip>
#include <map>
#include <sstream>
#include <stdexcept>

#include "zeapi/gfx/device/zeTexture.h"
#include "zeapi/base/zeMessage.h"

const std::string& GfxObjectKindName(int kind) {
  static const std::map<int, std::string> kNames = {{0, "TexObj"}, {1, "Texture"},  {2, "RenderTexture"},
                                                    {3, "Font"},   {4, "TriStrip"}, {5, "BlendGroup"},
                                                    {6, "BHFX"},   {7, "Shader"}};
  auto it = kNames.find(kind);
  if (it == kNames.end()) throw std::out_of_range("invalid map<K, T> key");
  return it->second;
}

void GfxObjectLocker::LockerItem::Unlock() const {
  if (lock.try_lock()) {
    ZE_ASSERT(false, "must already be locked");
  }
  lock.unlock();
}

std::string GfxObjectLocker::LockerItem::Dump() const {
  std::ostringstream out;
  out << "GfxLockerItem"
      << "\ttype: " << std::left << std::setw(15) << GfxObjectKindName(kind) << "\thandle: " << std::setw(20)
      << handle << std::setw(0) << "\tallocation: " << allocation << ":" << line;
  return out.str();
}

GfxObjectLocker::LockerItem* GfxObjectLocker::Find(void* handle) {
  for (const auto& item : items) {
    if (item->handle == handle) return item.get();
  }
  return nullptr;
}

bool GfxObjectLocker::AddObject(void* handle, int kind, std::string allocation, int line) {
  if (!handle) return false;
  std::lock_guard<std::mutex> guard(itemsLock);
  if (Find(handle)) return false;
  auto item = std::make_unique<LockerItem>();
  item->handle = handle;
  item->kind = kind;
  item->allocation = std::move(allocation);
  item->line = line;
  items.push_back(std::move(item));
  return true;
}

bool GfxObjectLocker::RemoveObject(void* handle) {
  if (!handle) return false;
  std::lock_guard<std::mutex> guard(itemsLock);
  auto it =
      std::find_if(items.begin(), items.end(), [&](const auto& item) { return item->handle == handle; });
  if (it == items.end()) {
    ZE_ASSERT(false, "Attempted to remove an object that isn't tracked");
    return false;
  }
  items.erase(it);
  return true;
}

void* GfxObjectLocker::LockObject(void* handle) {
  if (!handle) return nullptr;
  std::lock_guard<std::mutex> guard(itemsLock);
  LockerItem* item = Find(handle);
  if (!item) {
    ZE_ASSERT(false, "Attempted to lock an object that isn't tracked");
    return nullptr;
  }
  return item->lock.try_lock() ? handle : nullptr;
}

void GfxObjectLocker::UnlockObject(void* handle) {
  if (!handle) return;
  std::lock_guard<std::mutex> guard(itemsLock);
  LockerItem* item = Find(handle);
  if (!item) {
    ZE_ASSERT(false, "Attempted to unlock an object that isn't tracked");
    return;
  }
  item->Unlock();
}

zeTexObj* GfxObjectLocker::GetObject(void* handle) {
  if (!handle) return nullptr;
  std::lock_guard<std::mutex> guard(itemsLock);
  LockerItem* item = Find(handle);
  if (!item) {
    ZE_ASSERT(false, "Attempted to get an object that isn't tracked");
    return nullptr;
  }
  if (item->kind != kGfxObjectTexObj) {
    ZE_ASSERT(false, "object is not a TexObj: " + std::to_string(item->kind));
  }
  return static_cast<zeTexObj*>(handle);
}

size_t GfxObjectLocker::GetCount() {
  std::lock_guard<std::mutex> guard(itemsLock);
  return items.size();
}

size_t GfxObjectLocker::GetCountOfKind(int kind) {
  std::lock_guard<std::mutex> guard(itemsLock);
  return static_cast<size_t>(
      std::count_if(items.begin(), items.end(), [&](const auto& item) { return item->kind == kind; }));
}

int64_t GfxObjectLocker::GetTextureBytes() {
  std::lock_guard<std::mutex> guard(itemsLock);
  int64_t total = 0;
  for (const auto& item : items) {
    if (item->kind == kGfxObjectTexture) total += static_cast<const zeTexture*>(item->handle)->desc.size;
  }
  return total;
}

void GfxObjectLocker::RemoveAllOfKind(int kind) {
  std::lock_guard<std::mutex> guard(itemsLock);
  std::erase_if(items, [&](const auto& item) { return item->kind == kind; });
}

void GfxObjectLocker::Clear() {
  std::lock_guard<std::mutex> guard(itemsLock);
  items.clear();
}

std::string GfxObjectLocker::Dump(int kind) {
  std::lock_guard<std::mutex> guard(itemsLock);
  std::ostringstream out;
  out << "GfxObjectLocker -- " << std::left << std::setw(15) << GfxObjectKindName(kind) << "\n";
  size_t written = 0;
  for (const auto& item : items) {
    if (item->kind != kind) continue;
    out << item->Dump() << "\n";
    ++written;
  }
  out << "Total Items: " << written;
  return out.str();
}

std::string GfxObjectLocker::DumpAll() {
  std::lock_guard<std::mutex> guard(itemsLock);
  std::ostringstream out;
  out << "GfxObjectLocker -- All\n";
  for (const auto& item : items) out << item->Dump() << "\n";
  out << "Total Items: " << items.size();
  return out.str();
}
