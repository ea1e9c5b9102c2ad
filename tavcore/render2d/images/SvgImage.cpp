#include "tavcore/render2d/images/SvgImage.h"

#include <librsvg/rsvg.h>

#include <cmath>
#include <fstream>
#include <iterator>
#include <limits>

#include "graphicsData.pb.h"
#include "tavcore/render2d/raster/Surface.h"
#include "tavcore/render2d/svg/StyleInliner.h"

namespace bh2d {
namespace {

raster::Rect ReadBounds(RsvgHandle* handle) {
  gdouble width = 0, height = 0;
  if (rsvg_handle_get_intrinsic_size_in_pixels(handle, &width, &height) && width > 0 && height > 0)
    return raster::Rect::MakeWH(static_cast<float>(width), static_cast<float>(height));
  gboolean hasWidth = FALSE, hasHeight = FALSE, hasViewBox = FALSE;
  RsvgLength w{}, h{};
  RsvgRectangle viewBox{};
  rsvg_handle_get_intrinsic_dimensions(handle, &hasWidth, &w, &hasHeight, &h, &hasViewBox, &viewBox);
  // Neither a size nor a viewBox: nothing to place, so nothing is drawn.
  if (!hasViewBox) return {};
  return raster::Rect::MakeXYWH(static_cast<float>(viewBox.x), static_cast<float>(viewBox.y),
                                static_cast<float>(viewBox.width), static_cast<float>(viewBox.height));
}

}  // namespace

SvgImage::~SvgImage() {
  if (dom_) g_object_unref(dom_);
}

MediaPlacement SvgImage::GetMediaMatrix(const raster::Rect& frame,
                                        const bh::data::Media_DrawingProperties& drawing) const {
  const raster::Rect bounds = GetBounds();
  return MakeMediaMatrix(frame, bounds.width(), bounds.height(), drawing, 0);
}

bool SvgImage::LoadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return false;
  const std::string folder = path.has_parent_path() ? path.parent_path().string() : ".";
  const std::string text = svg::InlineStyles(bytes, std::make_shared<svg::FolderResourceProvider>(folder));
  if (text.empty()) return false;

  // The rewritten text keeps the file as its base: relative images come from the file's folder.
  GInputStream* stream = g_memory_input_stream_new_from_data(text.data(), static_cast<gssize>(text.size()), nullptr);
  GFile* base = g_file_new_for_path(path.c_str());
  GError* error = nullptr;
  RsvgHandle* handle = rsvg_handle_new_from_stream_sync(stream, base, RSVG_HANDLE_FLAGS_NONE, nullptr, &error);
  g_object_unref(base);
  g_object_unref(stream);
  if (error) g_error_free(error);
  if (!handle) return false;
  rsvg_handle_set_dpi(handle, kDpi);

  std::lock_guard lock(mutex_);
  if (dom_) g_object_unref(dom_);
  dom_ = handle;
  bounds_ = ReadBounds(handle);
  return true;
}

raster::Rect SvgImage::GetBounds() const {
  std::lock_guard lock(mutex_);
  return dom_ ? bounds_ : raster::Rect{};
}

void SvgImage::Render(raster::Canvas& canvas) {
  std::lock_guard lock(mutex_);
  if (!dom_ || bounds_.isEmpty()) return;
  // The document fills a viewport of the bounds' size at the origin, as a container of that size.
  const RsvgRectangle viewport{0, 0, bounds_.width(), bounds_.height()};
  cairo_t* cr = canvas.cairo();
  cairo_save(cr);
  GError* error = nullptr;
  rsvg_handle_render_document(dom_, cr, &viewport, &error);
  if (error) g_error_free(error);
  cairo_restore(cr);
}

void SvgImage::Draw(raster::Canvas& canvas) {
  NoteDrawn();
  Render(canvas);
}

std::shared_ptr<raster::Image> SvgImage::MakeImage(raster::Canvas* canvas, raster::Matrix* matrix,
                                                   const raster::Rect* clip) {
  const raster::Rect bounds = GetBounds();
  if (bounds.isEmpty()) return nullptr;
  const raster::Rect device = matrix ? matrix->mapRect(bounds) : bounds;
  const double width = std::ceil(device.width()), height = std::ceil(device.height());
  constexpr double kLargest = std::numeric_limits<int32_t>::max();
  if (!(width >= 1 && height >= 1 && width <= kLargest && height <= kLargest)) return nullptr;
  // Every canvas here draws into memory, so a memory surface is the compatible one; the pixel
  // limit of surfaces refuses what cannot be allocated.
  (void)canvas;
  std::unique_ptr<raster::Surface> surface =
      raster::Surface::Make(static_cast<int32_t>(width), static_cast<int32_t>(height));
  if (!surface) return nullptr;
  raster::Matrix toSurface = matrix ? *matrix : raster::Matrix();
  toSurface.postTranslate(-device.left, -device.top);
  raster::Canvas& target = surface->getCanvas();
  target.concat(toSurface);
  if (clip) target.clipRect(*clip, false);
  if (matrix) *matrix = raster::Matrix::Translate(device.left, device.top);
  NoteDrawn();
  Render(target);
  return surface->makeImageSnapshot();
}

}  // namespace bh2d
