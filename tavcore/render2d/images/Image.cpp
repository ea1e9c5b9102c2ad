#include "tavcore/render2d/images/Image.h"

#include <algorithm>
#include <chrono>
#include <vector>

#include "graphicsData.pb.h"
#include "tavcore/render2d/images/BitmapImage.h"
#include "tavcore/render2d/images/SvgImage.h"
#include "url.pb.h"

namespace bh2d {
namespace {

int64_t Now() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

std::string LowerExtension(const std::filesystem::path& path) {
  std::string ext = path.extension().string();
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
  return ext;
}

}  // namespace

void Image::NoteDrawn() { lastDrawn_.store(Now()); }

std::shared_ptr<raster::Image> Image::MakeScaledImage(raster::Canvas* canvas, float scale, const raster::Rect* clip) {
  raster::Matrix matrix = raster::Matrix::Scale(scale, scale);
  return MakeImage(canvas, &matrix, clip);
}

void Image::DrawInFrame(raster::Canvas& canvas, const raster::Rect& frame,
                        const bh::data::Media_DrawingProperties& drawing) {
  const MediaPlacement placement = GetMediaMatrix(frame, drawing);
  const int saved = canvas.save();
  canvas.concat(placement.matrix);
  canvas.clipRect(placement.source_rect);
  Draw(canvas);
  canvas.restoreToCount(saved);
}

std::shared_ptr<Image> Image::Load(const std::filesystem::path& path, IBH2DInternal* library) {
  return library->Context<Cache>().Load(path);
}

void Image::ClearCache(IBH2DInternal* library) { library->Context<Cache>().Clear(); }

MediaImage Image::LoadForMedia(const bh::data::Media& media, IBH2DInternal* library) {
  const bool isImage = media.has_image();
  const bh::data::URL& url =
      isImage && media.image().has_file() ? media.image().file().local_url() : media.url();
  std::string path = url.has_absolute_string() ? url.absolute_string() : std::string();
  if (UrlResolver resolver = library->GetUrlResolver()) {
    std::string resolved;
    if (resolver(url, &resolved)) path = resolved;
  }
  MediaImage result;
  result.image = Load(std::filesystem::u8path(path), library);
  if (isImage) {
    const auto& drawing = media.image().drawing();
    if (!drawing.is_blurred() && drawing.effects_size() == 0)
      result.has_effects = !drawing.selected_effect_preset_uuid().string().empty();
  }
  return result;
}

std::shared_ptr<Image> Image::Cache::Load(const std::filesystem::path& path) {
  const std::string key = path.string();  // UTF-8 bytes on this system, unfolded
  {
    std::unique_lock lock(mutex_);
    for (;;) {
      if (auto it = entries_.find(key); it != entries_.end()) {
        it->second.lastUse = Now();
        return it->second.image;
      }
      if (!inFlight_.count(key)) break;
      loaded_.wait(lock);
    }
    inFlight_.insert(key);
  }
  // Read and decode outside the lock: other files are not held up by this one.
  std::shared_ptr<Image> image;
  const std::string ext = LowerExtension(path);
  // PDF pages are not pictures here.
  if (ext == ".svg") {
    image = std::make_shared<SvgImage>();
    if (!image->LoadFile(path)) image.reset();
  } else if (ext != ".pdf") {
    image = std::make_shared<BitmapImage>();
    image->onDecoded_ = [this](const Image* decoded) { TrimDecoded(decoded); };
    if (!image->LoadFile(path)) image.reset();
  }
  std::lock_guard lock(mutex_);
  inFlight_.erase(key);
  loaded_.notify_all();
  if (!image) return nullptr;
  if (entries_.size() >= kMaxEntries) {
    std::vector<std::pair<int64_t, std::string>> byAge;
    for (const auto& [k, e] : entries_) byAge.emplace_back(e.lastUse, k);
    std::sort(byAge.begin(), byAge.end());
    entries_.erase(byAge.front().second);
  }
  entries_[key] = {image, Now()};
  return image;
}

void Image::Cache::Clear() {
  std::unordered_map<std::string, Entry> gone;
  std::lock_guard lock(mutex_);
  gone.swap(entries_);
}

size_t Image::Cache::size() {
  std::lock_guard lock(mutex_);
  return entries_.size();
}

void Image::Cache::TrimDecoded(const Image* keep) {
  std::vector<std::shared_ptr<Image>> images;
  {
    std::lock_guard lock(mutex_);
    for (const auto& [k, e] : entries_) images.push_back(e.image);
  }
  size_t total = keep ? keep->DecodedBytes() : 0;
  for (const auto& image : images)
    if (image.get() != keep) total += image->DecodedBytes();
  std::sort(images.begin(), images.end(), [](const auto& a, const auto& b) { return a->LastDrawn() < b->LastDrawn(); });
  for (const auto& image : images) {
    if (total <= budget_.load()) break;
    if (image.get() == keep) continue;
    const size_t bytes = image->DecodedBytes();
    if (bytes == 0) continue;
    image->DropDecoded();
    total -= bytes;
  }
}

}  // namespace bh2d
