#pragma once
// The register of a device's live GPU objects (shared with its clones): validates handles handed
// in from outside, lets one thread claim a texture object, and counts and dumps what is alive.
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class zeTexObj;

enum GfxObjectKind : int32_t {
  kGfxObjectTexObj = 0,
  kGfxObjectTexture = 1,
  kGfxObjectRenderTexture = 2,
  kGfxObjectFont = 3,
  kGfxObjectTriStrip = 4,
  kGfxObjectBlendGroup = 5,
  kGfxObjectBHFX = 6,
  kGfxObjectShader = 7,
};

// The printed name of a kind; throws std::out_of_range for a kind outside 0 to 7.
const std::string& GfxObjectKindName(int kind);

class GfxObjectLocker {
 public:
  struct LockerItem {
    mutable std::mutex lock;
    void* handle = nullptr;
    int kind = 0;
    std::string allocation;
    int line = 0;

    void Unlock() const;
    std::string Dump() const;
  };

  bool AddObject(void* handle, int kind, std::string allocation, int line);
  bool RemoveObject(void* handle);
  // The handle when it was free to claim; null when claimed already or not tracked.
  void* LockObject(void* handle);
  void UnlockObject(void* handle);
  zeTexObj* GetObject(void* handle);
  size_t GetCount();
  size_t GetCountOfKind(int kind);
  int64_t GetTextureBytes();
  void RemoveAllOfKind(int kind);
  void Clear();
  std::string Dump(int kind);
  std::string DumpAll();

 private:
  LockerItem* Find(void* handle);

  std::mutex itemsLock;
  std::vector<std::unique_ptr<LockerItem>> items;  // in insertion order
};
