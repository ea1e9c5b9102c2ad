#include "tavcore/render2d/images/Codecs.h"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gif_lib.h>
#include <libheif/heif.h>
#include <png.h>
#include <turbojpeg.h>
#include <webp/decode.h>
#include <webp/demux.h>

#include <csetjmp>
#include <cstring>
#include <string>
#include <vector>

namespace bh2d {
namespace {

using raster::kMaxPixels;

bool SizeAllowed(int64_t width, int64_t height) { return width > 0 && height > 0 && width * height <= kMaxPixels; }

bool StartsWith(std::string_view bytes, std::string_view magic, size_t at = 0) {
  return bytes.size() >= at + magic.size() && bytes.substr(at, magic.size()) == magic;
}

void Say(std::string* why, std::string text) {
  if (why) *why = std::move(text);
}

struct PngProblem {
  std::string text;
  jmp_buf jump;
};

// Nothing with a destructor lives in the frame that sets the jump: libpng leaves it by longjmp.
// Rows are read one at a time so that a file cut short keeps what it had; the row count comes back.
int ReadPngRows(png_structp png, png_infop info, std::string_view* bytes, raster::PixelBuffer* rgba,
                PngProblem* problem) {
  volatile int rows = -1;
  if (setjmp(problem->jump)) return rows;
  png_set_read_fn(png, bytes, [](png_structp p, png_bytep out, png_size_t count) {
    auto* in = static_cast<std::string_view*>(png_get_io_ptr(p));
    if (count > in->size()) png_error(p, "file cut short");
    std::memcpy(out, in->data(), count);
    in->remove_prefix(count);
  });
  png_read_info(png, info);
  png_uint_32 width = 0, height = 0;
  int depth = 0, colour = 0, interlace = 0;
  png_get_IHDR(png, info, &width, &height, &depth, &colour, &interlace, nullptr, nullptr);
  if (!SizeAllowed(width, height)) png_error(png, "picture too large");
  // Samples as stored, without any gamma: 16 bits are scaled to 8, palettes and grey widened.
  png_set_expand(png);
  png_set_scale_16(png);
  png_set_gray_to_rgb(png);
  png_set_add_alpha(png, 0xFF, PNG_FILLER_AFTER);
  const int passes = png_set_interlace_handling(png);
  png_read_update_info(png, info);
  if (png_get_rowbytes(png, info) != size_t{width} * 4) png_error(png, "unexpected row layout");
  // Rows go straight into the picture's own buffer and are premultiplied there.
  if (!rgba->Allocate(int32_t(width), int32_t(height)) || rgba->stride != size_t{width} * 4)
    png_error(png, "unexpected row layout");
  rows = 0;
  for (int pass = 0; pass < passes; ++pass)
    for (png_uint_32 y = 0; y < height; ++y) {
      png_read_row(png, reinterpret_cast<png_bytep>(rgba->Row(int32_t(y))), nullptr);
      if (pass == passes - 1) rows = int(y) + 1;
    }
  png_read_end(png, nullptr);
  return rows;
}

std::shared_ptr<raster::Image> DecodePng(std::string_view bytes, std::string* why) {
  PngProblem problem;
  png_structp png = png_create_read_struct(
      PNG_LIBPNG_VER_STRING, &problem,
      [](png_structp p, png_const_charp text) {
        auto* problem = static_cast<PngProblem*>(png_get_error_ptr(p));
        problem->text = text;
        longjmp(problem->jump, 1);
      },
      [](png_structp p, png_const_charp text) {
        auto* problem = static_cast<PngProblem*>(png_get_error_ptr(p));
        if (problem->text.empty()) problem->text = text;
      });
  if (!png) return Say(why, "PNG: out of memory"), nullptr;
  png_infop info = png_create_info_struct(png);
  // A checksum error costs the chunk's trust, not the picture: its data is used and the error told.
  png_set_crc_action(png, PNG_CRC_WARN_USE, PNG_CRC_WARN_USE);
  raster::PixelBuffer rgba;
  const int rows = info ? ReadPngRows(png, info, &bytes, &rgba, &problem) : -1;
  png_destroy_read_struct(&png, info ? &info : nullptr, nullptr);
  if (rows <= 0 || rgba.data.empty()) return Say(why, "PNG: " + (problem.text.empty() ? "no pixels" : problem.text)), nullptr;
  if (!problem.text.empty()) Say(why, "PNG: " + problem.text);
  return raster::Image::FromUnpremultiplied(std::move(rgba), true);
}

// Ink values as libjpeg-turbo gives them (Adobe's inverted storage) to opaque colour, as
// ImageMagick shows a CMYK file without a profile transform.
void InksToPixels(const uint8_t* inks, raster::PixelBuffer* buffer) {
  for (int32_t y = 0; y < buffer->height; ++y) {
    raster::Pixel* row = buffer->Row(y);
    const uint8_t* p = inks + size_t(y) * buffer->width * 4;
    for (int32_t x = 0; x < buffer->width; ++x, p += 4) {
      const int k = p[3];
      row[x] = {uint8_t((p[2] * k + 127) / 255), uint8_t((p[1] * k + 127) / 255), uint8_t((p[0] * k + 127) / 255), 255};
    }
  }
}

std::shared_ptr<raster::Image> DecodeJpeg(std::string_view bytes, std::string* why) {
  tjhandle handle = tjInitDecompress();
  if (!handle) return Say(why, "JPEG: out of memory"), nullptr;
  int width = 0, height = 0, subsampling = 0, colorspace = 0;
  auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
  std::shared_ptr<raster::Image> result;
  if (tjDecompressHeader3(handle, data, bytes.size(), &width, &height, &subsampling, &colorspace) != 0) {
    Say(why, std::string("JPEG: ") + tjGetErrorStr2(handle));
  } else if (!SizeAllowed(width, height)) {
    Say(why, "JPEG: picture too large");
  } else {
    const bool inks = colorspace == TJCS_CMYK || colorspace == TJCS_YCCK;
    raster::PixelBuffer buffer;
    std::vector<uint8_t> cmyk(inks ? size_t(width) * height * 4 : 0);
    if (buffer.Allocate(width, height)) {
      // Opaque pixels are their own premultiplied form. A warning (a file cut short, say) keeps
      // what libjpeg made of the data; only a fatal error refuses the picture.
      const int failed =
          inks ? tjDecompress2(handle, data, bytes.size(), cmyk.data(), width, width * 4, height, TJPF_CMYK, 0)
               : tjDecompress2(handle, data, bytes.size(), buffer.data.data(), width, int(buffer.stride), height,
                               TJPF_BGRA, 0);
      if (failed) Say(why, std::string("JPEG: ") + tjGetErrorStr2(handle));
      if (!failed || tjGetErrorCode(handle) == TJERR_WARNING) {
        if (inks) InksToPixels(cmyk.data(), &buffer);
        result = raster::Image::Make(std::move(buffer));
      }
    }
  }
  tjDestroy(handle);
  return result;
}

// An animation's first frame as its canvas shows it. On a transparent canvas, blended or not, the
// first frame is its own pixels at its offset (libwebp's demuxer composes it so), so it is decoded
// straight into the picture's buffer: the animation decoder would hold two canvases of its own.
std::shared_ptr<raster::Image> DecodeWebPAnimation(const uint8_t* data, size_t size, std::string* why) {
  const WebPData whole{data, size};
  WebPDemuxer* demux = WebPDemux(&whole);
  if (!demux) return Say(why, "WebP: broken animation"), nullptr;
  std::shared_ptr<raster::Image> result;
  const uint32_t width = WebPDemuxGetI(demux, WEBP_FF_CANVAS_WIDTH), height = WebPDemuxGetI(demux, WEBP_FF_CANVAS_HEIGHT);
  WebPIterator frame{};
  raster::PixelBuffer canvas;
  if (!SizeAllowed(width, height) || !canvas.Allocate(int32_t(width), int32_t(height))) {
    Say(why, "WebP: animation too large");
  } else if (!WebPDemuxGetFrame(demux, 1, &frame) || frame.x_offset < 0 || frame.y_offset < 0 ||
             uint32_t(frame.x_offset + frame.width) > width || uint32_t(frame.y_offset + frame.height) > height) {
    Say(why, "WebP: the animation's first frame is broken or cut short");
  } else {
    const size_t at = size_t(frame.y_offset) * canvas.stride + size_t(frame.x_offset) * 4;
    if (WebPDecodeBGRAInto(frame.fragment.bytes, frame.fragment.size, canvas.data.data() + at,
                           canvas.data.size() - at, int(canvas.stride)))
      result = raster::Image::FromUnpremultiplied(std::move(canvas), false);
    else
      Say(why, "WebP: the animation's first frame is broken or cut short");
  }
  WebPDemuxReleaseIterator(&frame);
  WebPDemuxDelete(demux);
  return result;
}

std::shared_ptr<raster::Image> DecodeWebP(std::string_view bytes, std::string* why) {
  int width = 0, height = 0;
  auto* data = reinterpret_cast<const uint8_t*>(bytes.data());
  WebPBitstreamFeatures features;
  if (WebPGetFeatures(data, bytes.size(), &features) == VP8_STATUS_OK && features.has_animation)
    return DecodeWebPAnimation(data, bytes.size(), why);
  if (!WebPGetInfo(data, bytes.size(), &width, &height)) return Say(why, "WebP: unreadable header"), nullptr;
  if (!SizeAllowed(width, height)) return Say(why, "WebP: picture too large"), nullptr;
  raster::PixelBuffer pixels;
  if (!pixels.Allocate(width, height)) return Say(why, "WebP: picture too large"), nullptr;
  if (!WebPDecodeBGRAInto(data, bytes.size(), pixels.data.data(), pixels.data.size(), int(pixels.stride)))
    return Say(why, "WebP: broken or cut short"), nullptr;
  return raster::Image::FromUnpremultiplied(std::move(pixels), false);
}

struct GifReader {
  std::string_view bytes;
  size_t offset = 0;
};

std::shared_ptr<raster::Image> DecodeGif(std::string_view bytes, std::string* why) {
  GifReader reader{bytes};
  int error = 0;
  GifFileType* gif = DGifOpen(&reader, [](GifFileType* g, GifByteType* out, int length) -> int {
    auto* r = static_cast<GifReader*>(g->UserData);
    const size_t n = std::min(static_cast<size_t>(std::max(length, 0)), r->bytes.size() - r->offset);
    std::memcpy(out, r->bytes.data() + r->offset, n);
    r->offset += n;
    return static_cast<int>(n);
  }, &error);
  if (!gif) return Say(why, std::string("GIF: ") + GifErrorString(error)), nullptr;
  std::shared_ptr<raster::Image> result;
  if (!SizeAllowed(gif->SWidth, gif->SHeight)) {
    Say(why, "GIF: picture too large");
  } else if (DGifSlurp(gif) != GIF_OK || gif->ImageCount <= 0) {
    Say(why, std::string("GIF: ") + (gif->Error ? GifErrorString(gif->Error) : "no frame"));
  } else {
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
      result = raster::Image::Make(std::move(buffer));
    }
  }
  DGifCloseFile(gif, &error);
  return result;
}

std::shared_ptr<raster::Image> DecodePixbuf(std::string_view bytes, const char* type, std::string* why) {
  // TGA has no signature to sniff: its loader is named.
  GdkPixbufLoader* loader = type ? gdk_pixbuf_loader_new_with_type(type, nullptr) : gdk_pixbuf_loader_new();
  if (!loader) return Say(why, std::string("gdk-pixbuf: no loader for ") + type), nullptr;
  // Refuse oversized claims before the loader allocates the picture: it is told to make one pixel,
  // which is then no answer (a picture of one pixel of its own is).
  bool oversized = false;
  g_signal_connect(loader, "size-prepared", G_CALLBACK(+[](GdkPixbufLoader* l, int w, int h, gpointer refused) {
                     if (SizeAllowed(w, h)) return;
                     *static_cast<bool*>(refused) = true;
                     gdk_pixbuf_loader_set_size(l, 1, 1);
                   }),
                   &oversized);
  std::shared_ptr<raster::Image> result;
  GError* error = nullptr;
  const bool written = gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(bytes.data()), bytes.size(), &error);
  if (error) Say(why, std::string("gdk-pixbuf: ") + error->message), g_clear_error(&error);
  const bool closed = gdk_pixbuf_loader_close(loader, &error);
  if (error) Say(why, std::string("gdk-pixbuf: ") + error->message), g_clear_error(&error);
  GdkPixbuf* pixbuf = written && closed ? gdk_pixbuf_loader_get_pixbuf(loader) : nullptr;
  if (pixbuf && gdk_pixbuf_get_bits_per_sample(pixbuf) == 8) {
    const int w = gdk_pixbuf_get_width(pixbuf), h = gdk_pixbuf_get_height(pixbuf);
    const int channels = gdk_pixbuf_get_n_channels(pixbuf);
    const int rowstride = gdk_pixbuf_get_rowstride(pixbuf);
    const guchar* pixels = gdk_pixbuf_read_pixels(pixbuf);
    if (SizeAllowed(w, h) && !oversized) {
      raster::PixelBuffer rgba;
      if (rgba.Allocate(w, h)) {
        for (int y = 0; y < h; ++y) {
          uint8_t* o = reinterpret_cast<uint8_t*>(rgba.Row(y));
          for (int x = 0; x < w; ++x, o += 4) {
            const guchar* p = pixels + static_cast<size_t>(y) * rowstride + static_cast<size_t>(x) * channels;
            o[0] = p[0], o[1] = p[1], o[2] = p[2], o[3] = channels == 4 ? p[3] : 255;
          }
        }
        result = raster::Image::FromUnpremultiplied(std::move(rgba), true);
      }
    }
  }
  g_object_unref(loader);
  if (!result && why && why->empty()) Say(why, "gdk-pixbuf: no picture of a size allowed");
  return result;
}

}  // namespace

ImageFormat SniffFormat(std::string_view b) {
  if (StartsWith(b, "\x89PNG\r\n\x1a\n")) return ImageFormat::Png;
  if (StartsWith(b, "\xff\xd8\xff")) return ImageFormat::Jpeg;
  if (StartsWith(b, "RIFF") && StartsWith(b, "WEBP", 8)) return ImageFormat::WebP;
  if (StartsWith(b, "GIF87a") || StartsWith(b, "GIF89a")) return ImageFormat::Gif;
  if (StartsWith(b, "BM")) return ImageFormat::Bmp;
  // ICO and CUR hold at least one picture; a true-colour TGA begins the same way with a count of 0.
  if ((StartsWith(b, std::string_view("\0\0\1\0", 4)) || StartsWith(b, std::string_view("\0\0\2\0", 4))) &&
      b.size() >= 6 && (b[4] != 0 || b[5] != 0))
    return ImageFormat::Ico;
  if (StartsWith(b, "ftyp", 4)) return ImageFormat::Heif;
  // TGA: no colour map or a 24-bit one, a known image type (colour-mapped, true-colour or grey,
  // plain or run-length) and a pixel depth such files have.
  if (b.size() >= 18) {
    const auto at = [&b](size_t i) { return static_cast<uint8_t>(b[i]); };
    const bool map = at(1) == 1, mapped = (at(2) & 7) == 1;
    if (at(1) <= 1 && map == mapped && (at(2) & ~8) >= 1 && (at(2) & ~8) <= 3 &&
        (at(16) == 8 || at(16) == 15 || at(16) == 16 || at(16) == 24 || at(16) == 32))
      return ImageFormat::Tga;
  }
  return ImageFormat::Unknown;
}

std::shared_ptr<raster::Image> DecodeImage(std::string_view bytes, std::string* why) {
  if (why) why->clear();
  switch (SniffFormat(bytes)) {
    case ImageFormat::Png: return DecodePng(bytes, why);
    case ImageFormat::Jpeg: return DecodeJpeg(bytes, why);
    case ImageFormat::WebP: return DecodeWebP(bytes, why);
    case ImageFormat::Gif: return DecodeGif(bytes, why);
    case ImageFormat::Bmp:
    case ImageFormat::Ico: return DecodePixbuf(bytes, nullptr, why);
    case ImageFormat::Tga: return DecodePixbuf(bytes, "tga", why);
    case ImageFormat::Heif:
    case ImageFormat::Unknown: break;
  }
  Say(why, "not a picture format read here");
  return nullptr;
}

std::shared_ptr<raster::Image> DecodeHeif(std::string_view bytes, std::string* why) {
  if (why) why->clear();
  auto* data = reinterpret_cast<const uint8_t*>(bytes.data());
  const heif_filetype_result type = heif_check_filetype(data, static_cast<int>(std::min<size_t>(bytes.size(), 1 << 20)));
  if (type != heif_filetype_yes_supported && type != heif_filetype_maybe)
    return Say(why, "not a picture format read here"), nullptr;
  heif_init(nullptr);
  std::shared_ptr<raster::Image> result;
  heif_context* context = heif_context_alloc();
  heif_image_handle* handle = nullptr;
  heif_image* image = nullptr;
  heif_item_id id = 0;
  heif_error error{heif_error_Ok, heif_suberror_Unspecified, ""};
  const auto ok = [&error](heif_error e) { return (error = e).code == heif_error_Ok; };
  if (ok(heif_context_read_from_memory_without_copy(context, data, bytes.size(), nullptr)) &&
      ok(heif_context_get_primary_image_ID(context, &id)) && ok(heif_context_get_image_handle(context, id, &handle)) &&
      SizeAllowed(heif_image_handle_get_width(handle), heif_image_handle_get_height(handle)) &&
      ok(heif_decode_image(handle, &image, heif_colorspace_RGB, heif_chroma_interleaved_RGBA, nullptr))) {
    const int w = heif_image_get_width(image, heif_channel_interleaved);
    const int h = heif_image_get_height(image, heif_channel_interleaved);
    int stride = 0;
    const uint8_t* plane = heif_image_get_plane_readonly(image, heif_channel_interleaved, &stride);
    if (plane && SizeAllowed(w, h)) result = raster::Image::FromUnpremultiplied(plane, w, h, stride, true);
  }
  if (!result) Say(why, std::string("HEIF: ") + (error.code != heif_error_Ok ? error.message : "no picture of a size allowed"));
  if (image) heif_image_release(image);
  if (handle) heif_image_handle_release(handle);
  heif_context_free(context);
  heif_deinit();
  return result;
}

}  // namespace bh2d
