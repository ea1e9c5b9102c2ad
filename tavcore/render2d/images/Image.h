#pragma once
// Still pictures of slides, previews and fills, opened through the library instance's image
// cache: at most 16 files, decoded pixels held under a byte budget, one decode per new file.
#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <unordered_map>

#include "tavcore/render2d/BH2D.h"
#include "tavcore/render2d/images/MediaPlacement.h"
#include "tavcore/render2d/raster/Canvas.h"

namespace bh::data {
class Media;
class Media_DrawingProperties;
}  // namespace bh::data

namespace bh2d {

class Image;

struct MediaImage {
  std::shared_ptr<Image> image;
  bool has_effects = true;
};

class Image {
 public:
  class Cache;

  virtual ~Image() = default;
  virtual MediaPlacement GetMediaMatrix(const raster::Rect& frame,
                                        const bh::data::Media_DrawingProperties& drawing) const = 0;
  virtual bool LoadFile(const std::filesystem::path& path) = 0;
  // The picture to draw under `matrix`; a clip (picture coordinates) asks only for that part and
  // moves the matrix to the part's corner. Null when nothing can be drawn.
  virtual std::shared_ptr<raster::Image> MakeImage(raster::Canvas* canvas, raster::Matrix* matrix,
                                                   const raster::Rect* clip) = 0;
  virtual void Draw(raster::Canvas& canvas) = 0;
  virtual raster::Rect GetBounds() const = 0;
  virtual bool IsVector() const = 0;

  std::shared_ptr<raster::Image> MakeScaledImage(raster::Canvas* canvas, float scale, const raster::Rect* clip);
  // Draws the picture placed in the frame: its media matrix, clipped to the crop.
  void DrawInFrame(raster::Canvas& canvas, const raster::Rect& frame, const bh::data::Media_DrawingProperties& drawing);

  // Decoded pixels held now, and whether they can be dropped and decoded again later.
  virtual size_t DecodedBytes() const { return 0; }
  virtual void DropDecoded() {}
  int64_t LastDrawn() const { return lastDrawn_.load(); }

  static std::shared_ptr<Image> Load(const std::filesystem::path& path, IBH2DInternal* library);
  static MediaImage LoadForMedia(const bh::data::Media& media, IBH2DInternal* library);
  static void ClearCache(IBH2DInternal* library);

 protected:
  void NoteDrawn();
  std::atomic<int64_t> lastDrawn_{0};
  // Called after pixels were decoded, outside the image's own lock.
  std::function<void(const Image*)> onDecoded_;
  friend class Cache;
};

class Image::Cache {
 public:
  static constexpr size_t kMaxEntries = 16;
  static constexpr size_t kDefaultByteBudget = size_t{512} << 20;

  std::shared_ptr<Image> Load(const std::filesystem::path& path);
  void Clear();
  // Drops decoded pixels of the least recently drawn images until the rest fit the budget.
  void TrimDecoded(const Image* keep);
  void SetByteBudget(size_t bytes) { budget_.store(bytes); }
  size_t size();

 private:
  struct Entry {
    std::shared_ptr<Image> image;
    int64_t lastUse = 0;
  };
  std::mutex mutex_;
  std::condition_variable loaded_;
  std::unordered_map<std::string, Entry> entries_;
  // Paths being read and decoded outside the lock; others asking for them wait.
  std::set<std::string> inFlight_;
  std::atomic<size_t> budget_{kDefaultByteBudget};
};

}  // namespace bh2d
