#include "tavcore/render2d/images/Codecs.h"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gif_lib.h>
#include <libheif/heif.h>
#include <png.h>
#include <turbojpeg.h>
#include <webp/decode.h>

#include <cstring>
#include <vector>

namespace bh2d {
namespace {

using raster::Image;
using raster::kMaxPixels;

bool SizeAllowed(int64_t width, int64_t height) { return width > 0 && height > 0 && width * height <= kMaxPixels; }

bool StartsWith(std::string_view bytes, std::string_view magic, size_t at = 0) {
  return bytes.size() >= at + magic.size() && bytes.substr(at, magic.size()) == magic;
}

std::shared_ptr<Image> DecodePng(std::string_view bytes) {
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, bytes.data(), bytes.size())) return nullptr;
  if (!SizeAllowed(image.width, image.height)) {
    png_image_free(&image);
    return nullptr;
  }
  image.format = PNG_FORMAT_BGRA;
  std::vector<uint8_t> pixels(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr)) {
    png_image_free(&image);
    return nullptr;
  }
  return Image::FromUnpremultiplied(pixels.data(), image.width, image.height, PNG_IMAGE_ROW_STRIDE(image) , false);
}

std::shared_ptr<Image> DecodeJpeg(std::string_view bytes) {
  tjhandle handle = tjInitDecompress();
  if (!handle) return nullptr;
  int width = 0, height = 0, subsampling = 0, colorspace = 0;
  auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
  std::shared_ptr<Image> result;
  if (tjDecompressHeader3(handle, data, bytes.size(), &width, &height, &subsampling, &colorspace) == 0 &&
      SizeAllowed(width, height)) {
    raster::PixelBuffer buffer;
    // Opaque pixels are their own premultiplied form.
    if (buffer.Allocate(width, height) &&
        tjDecompress2(handle, data, bytes.size(), buffer.data.data(), width, static_cast<int>(buffer.stride), height,
                      TJPF_BGRA, TJFLAG_STOPONWARNING) == 0)
      result = Image::Make(std::move(buffer));
  }
  tjDestroy(handle);
  return result;
}

std::shared_ptr<Image> DecodeWebP(std::string_view bytes) {
  int width = 0, height = 0;
  auto* data = reinterpret_cast<const uint8_t*>(bytes.data());
  if (!WebPGetInfo(data, bytes.size(), &width, &height) || !SizeAllowed(width, height)) return nullptr;
  std::vector<uint8_t> pixels(static_cast<size_t>(width) * height * 4);
  if (!WebPDecodeBGRAInto(data, bytes.size(), pixels.data(), pixels.size(), width * 4)) return nullptr;
  return Image::FromUnpremultiplied(pixels.data(), width, height, static_cast<size_t>(width) * 4, false);
}

struct GifReader {
  std::string_view bytes;
  size_t offset = 0;
};

std::shared_ptr<Image> DecodeGif(std::string_view bytes) {
  GifReader reader{bytes};
  int error = 0;
  GifFileType* gif = DGifOpen(&reader, [](GifFileType* g, GifByteType* out, int length) -> int {
    auto* r = static_cast<GifReader*>(g->UserData);
    const size_t n = std::min(static_cast<size_t>(std::max(length, 0)), r->bytes.size() - r->offset);
    std::memcpy(out, r->bytes.data() + r->offset, n);
    r->offset += n;
    return static_cast<int>(n);
  }, &error);
  if (!gif) return nullptr;
  std::shared_ptr<Image> result;
  if (SizeAllowed(gif->SWidth, gif->SHeight) && DGifSlurp(gif) == GIF_OK && gif->ImageCount > 0) {
    const SavedImage& frame = gif->SavedImages[0];
    const ColorMapObject* map = frame.ImageDesc.ColorMap ? frame.ImageDesc.ColorMap : gif->SColorMap;
    GraphicsControlBlock gcb{};
    gcb.TransparentColor = NO_TRANSPARENT_COLOR;
    DGifSavedExtensionToGCB(gif, 0, &gcb);
    raster::PixelBuffer buffer;
    if (map && buffer.Allocate(gif->SWidth, gif->SHeight)) {
      const auto& d = frame.ImageDesc;
      for (int y = 0; y < d.Height; ++y) {
        if (y + d.Top < 0 || y + d.Top >= buffer.height) continue;
        raster::Pixel* row = buffer.Row(y + d.Top);
        for (int x = 0; x < d.Width; ++x) {
          if (x + d.Left < 0 || x + d.Left >= buffer.width) continue;
          const int index = frame.RasterBits[static_cast<size_t>(y) * d.Width + x];
          if (index == gcb.TransparentColor || index >= map->ColorCount) continue;
          const GifColorType c = map->Colors[index];
          row[x + d.Left] = {c.Blue, c.Green, c.Red, 255};
        }
      }
      result = Image::Make(std::move(buffer));
    }
  }
  DGifCloseFile(gif, &error);
  return result;
}

std::shared_ptr<Image> DecodePixbuf(std::string_view bytes) {
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
  // Refuse oversized claims before the loader allocates the picture.
  g_signal_connect(loader, "size-prepared", G_CALLBACK(+[](GdkPixbufLoader* l, int w, int h, gpointer) {
                     if (!SizeAllowed(w, h)) gdk_pixbuf_loader_set_size(l, 1, 1);
                   }),
                   nullptr);
  std::shared_ptr<Image> result;
  GError* error = nullptr;
  const bool written = gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(bytes.data()), bytes.size(), &error);
  if (error) g_clear_error(&error);
  const bool closed = gdk_pixbuf_loader_close(loader, &error);
  if (error) g_clear_error(&error);
  GdkPixbuf* pixbuf = written && closed ? gdk_pixbuf_loader_get_pixbuf(loader) : nullptr;
  if (pixbuf && gdk_pixbuf_get_bits_per_sample(pixbuf) == 8) {
    const int w = gdk_pixbuf_get_width(pixbuf), h = gdk_pixbuf_get_height(pixbuf);
    const int channels = gdk_pixbuf_get_n_channels(pixbuf);
    const int rowstride = gdk_pixbuf_get_rowstride(pixbuf);
    const guchar* pixels = gdk_pixbuf_read_pixels(pixbuf);
    if (SizeAllowed(w, h) && (w > 1 || h > 1)) {
      std::vector<uint8_t> rgba(static_cast<size_t>(w) * h * 4);
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
          const guchar* p = pixels + static_cast<size_t>(y) * rowstride + static_cast<size_t>(x) * channels;
          uint8_t* o = &rgba[(static_cast<size_t>(y) * w + x) * 4];
          o[0] = p[0], o[1] = p[1], o[2] = p[2], o[3] = channels == 4 ? p[3] : 255;
        }
      result = Image::FromUnpremultiplied(rgba.data(), w, h, static_cast<size_t>(w) * 4, true);
    }
  }
  g_object_unref(loader);
  return result;
}

}  // namespace

ImageFormat SniffFormat(std::string_view b) {
  if (StartsWith(b, "\x89PNG\r\n\x1a\n")) return ImageFormat::Png;
  if (StartsWith(b, "\xff\xd8\xff")) return ImageFormat::Jpeg;
  if (StartsWith(b, "RIFF") && StartsWith(b, "WEBP", 8)) return ImageFormat::WebP;
  if (StartsWith(b, "GIF87a") || StartsWith(b, "GIF89a")) return ImageFormat::Gif;
  if (StartsWith(b, "BM")) return ImageFormat::Bmp;
  if (StartsWith(b, std::string_view("\0\0\1\0", 4)) || StartsWith(b, std::string_view("\0\0\2\0", 4)))
    return ImageFormat::Ico;
  if (StartsWith(b, "ftyp", 4)) return ImageFormat::Heif;
  return ImageFormat::Unknown;
}

std::shared_ptr<Image> DecodeImage(std::string_view bytes) {
  switch (SniffFormat(bytes)) {
    case ImageFormat::Png: return DecodePng(bytes);
    case ImageFormat::Jpeg: return DecodeJpeg(bytes);
    case ImageFormat::WebP: return DecodeWebP(bytes);
    case ImageFormat::Gif: return DecodeGif(bytes);
    case ImageFormat::Bmp:
    case ImageFormat::Ico: return DecodePixbuf(bytes);
    case ImageFormat::Heif:
    case ImageFormat::Unknown: return nullptr;
  }
  return nullptr;
}

std::shared_ptr<Image> DecodeHeif(std::string_view bytes) {
  auto* data = reinterpret_cast<const uint8_t*>(bytes.data());
  const heif_filetype_result type = heif_check_filetype(data, static_cast<int>(std::min<size_t>(bytes.size(), 1 << 20)));
  if (type != heif_filetype_yes_supported && type != heif_filetype_maybe) return nullptr;
  heif_init(nullptr);
  std::shared_ptr<Image> result;
  heif_context* context = heif_context_alloc();
  heif_image_handle* handle = nullptr;
  heif_image* image = nullptr;
  heif_item_id id = 0;
  if (heif_context_read_from_memory_without_copy(context, data, bytes.size(), nullptr).code == heif_error_Ok &&
      heif_context_get_primary_image_ID(context, &id).code == heif_error_Ok &&
      heif_context_get_image_handle(context, id, &handle).code == heif_error_Ok &&
      SizeAllowed(heif_image_handle_get_width(handle), heif_image_handle_get_height(handle)) &&
      heif_decode_image(handle, &image, heif_colorspace_RGB, heif_chroma_interleaved_RGBA, nullptr).code ==
          heif_error_Ok) {
    const int w = heif_image_get_width(image, heif_channel_interleaved);
    const int h = heif_image_get_height(image, heif_channel_interleaved);
    int stride = 0;
    const uint8_t* plane = heif_image_get_plane_readonly(image, heif_channel_interleaved, &stride);
    if (plane && SizeAllowed(w, h)) result = Image::FromUnpremultiplied(plane, w, h, stride, true);
  }
  if (image) heif_image_release(image);
  if (handle) heif_image_handle_release(handle);
  heif_context_free(context);
  heif_deinit();
  return result;
}

}  // namespace bh2d
