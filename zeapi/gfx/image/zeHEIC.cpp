#include "zeapi/gfx/image/zeHEIC.h"

#include <libheif/heif.h>

#include <cstdlib>

#include "zeapi/base/zeFile.h"
#include "zeapi/base/zeMessage.h"
#include "zeapi/gfx/device/zeGfxDevice.h"
#include "zeapi/gfx/device/zeTexture.h"
#include "zeapi/gfx/image/zeStillPlanes.h"

zeHEIC::zeHEIC(zeGfxDevice* owner, zeFile* file, int, int) : device(owner) {
  data = ze::ReadWholeFile(file, &dataSize);
  heif_init(nullptr);
}

zeHEIC::~zeHEIC() {
  heif_deinit();
  std::free(data);
  for (zeTexture*& texture : planeTextures) {
    delete texture;
    texture = nullptr;
  }
}

bool zeHEIC::CheckFileType(const uint8_t* first12Bytes) {
  return first12Bytes && (heif_check_filetype(first12Bytes, 12) & 1) != 0;
}

bool zeHEIC::DecodeBody(uploadProps* props, int* width, int* height, int* outWidth, int* outHeight) {
  if (!data) return false;
  heif_context* context = heif_context_alloc();
  if (!context) {
    zeMessage(kMessageTypeInfo, "Input file is an unsupported HEIF/AVIF file type");
    zeMessage(kMessageTypeError, "Failed to allocate heif context.");
    return false;
  }
  heif_image_handle* imageHandle = nullptr;
  heif_image* image = nullptr;
  bool ok = false;
  heif_error error = heif_context_read_from_memory_without_copy(context, data, dataSize, nullptr);
  if (error.code != heif_error_Ok) {
    zeMessage(kMessageTypeError, "Failed to read HEIF data from memory: %s", error.message);
  } else {
    heif_item_id id = 0;
    error = heif_context_get_primary_image_ID(context, &id);
    if (error.code == heif_error_Ok) error = heif_context_get_image_handle(context, id, &imageHandle);
    if (error.code != heif_error_Ok) {
      zeMessage(kMessageTypeError, "Failed to get image handle: %s", error.message);
    } else {
      error = heif_decode_image(imageHandle, &image, heif_colorspace_RGB, heif_chroma_interleaved_RGBA, nullptr);
      if (error.code != heif_error_Ok) zeMessage(kMessageTypeError, "Failed to decode image: %s", error.message);
    }
  }
  if (image) {
    const int w = heif_image_get_width(image, heif_channel_interleaved);
    const int h = heif_image_get_height(image, heif_channel_interleaved);
    int stride = 0;
    const uint8_t* pixels = heif_image_get_plane_readonly(image, heif_channel_interleaved, &stride);
    if (!pixels) {
      zeMessage(kMessageTypeError, "heif_image_get_plane_readonly returned nullptr");
    } else {
      *width = *outWidth = w;
      *height = *outHeight = h;
      planeCount = 1;
      ze::DescribeOneRGBPlane(props, kUploadRGBA);
      // Straight alpha is multiplied in the input shader, as for every other still with alpha.
      props->hasAlpha = heif_image_handle_has_alpha_channel(imageHandle) != 0 &&
                        heif_image_handle_is_premultiplied_alpha(imageHandle) == 0;
      textureDesc desc;
      desc.width = stride / 4;
      desc.pitch = stride;
      desc.height = h;
      desc.size = stride * h;
      desc.buffer = const_cast<uint8_t*>(pixels);
      desc.uploadFormat = desc.format = texturePixelFormatRGBA;
      desc.access = textureAccessStream;
      desc.sampleMode = 0;
      // The texture keeps a copy: the decoded image goes below.
      planeTextures[0] = device->CreateTexture(&desc, 2, __FILE__, __LINE__);
      ok = planeTextures[0] != nullptr;
    }
    heif_image_release(image);
  }
  if (imageHandle) heif_image_handle_release(imageHandle);
  heif_context_free(context);
  return ok;
}

void zeHEIC::BindPlanes() { ze::BindPlanes(device, planeTextures, planeCount); }

void zeHEIC::UnbindPlanes() { ze::UnbindPlanes(planeTextures, planeCount); }
