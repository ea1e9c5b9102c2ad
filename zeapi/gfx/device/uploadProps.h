#pragma once
// How a picture is uploaded as it arrives (planes, packing, range, colour space), for the input
// shader that converts it to RGBA on the GPU. Decoders and players fill it.
#include <cstdint>

enum zeColorProfile : int32_t {
  zeColorProfileNone = 0,
  zeColorProfileBT709 = 1,
  zeColorProfileDisplayP3 = 2,
  zeColorProfileAdobeRGB1998 = 3,
  zeColorProfileBT2020 = 4,
  zeColorProfileZivPhotoRGB = 5,
};

// The matrix of a YUV upload: Usual is the range's usual one (full range: BT.601, as JPEG stores
// pictures; limited range: BT.709); a player names its stream's.
enum zeYuvMatrix : int32_t {
  zeYuvMatrixUsual = 0,
  zeYuvMatrixBT601 = 1,
  zeYuvMatrixBT709 = 2,
  zeYuvMatrixBT2020 = 3,
};

// formatCode: the packing inside a plane.
enum zeUploadFormatCode : int32_t {
  kUploadBGRA = 0,
  kUploadARGB = 1,
  kUploadRGBA = 2,
  kUploadABGR = 3,
  kUploadBGRX = 4,
  kUploadXRGB = 5,
  kUploadRGBX = 6,
  kUploadXBGR = 7,
  kUploadYUYV = 8,
  kUploadUYVY = 9,
  kUploadAYUV = 10,
  kUploadPlain8 = 11,
  kUploadPlain10 = 12,
  kUploadPlain12 = 13,
  kUploadStacked = 14,
  kUploadYUVA = 15,
};

// formatKind: which conversion program draws the upload.
enum zeUploadKind : int32_t {
  kUploadKindRGB = 1,
  kUploadKindRGB2 = 2,
  kUploadKindLuma = 3,
  kUploadKindPacked422 = 4,
  kUploadKindPlanar = 5,
  kUploadKindBiPlanar = 6,
  kUploadKindPlanarAlpha = 7,
  kUploadKindStacked420 = 8,
  kUploadKindPacked422B = 14,
  kUploadKindPacked422Alpha = 15,
};

struct uploadProps {
  int32_t planeCount = 1;
  int32_t formatCode = 0;
  int32_t formatKind = 1;
  float chromaWidthScale = 1.0f;
  float chromaHeightScale = 1.0f;
  bool hasAlpha = false;
  int32_t alphaType = 0;  // 1 premultiplied, 2 ignored, else straight
  bool fullRange = false;
  int32_t yuvMatrix = zeYuvMatrixUsual;
  int32_t colorProfile = zeColorProfileNone;
  int32_t bytesPerSample = 1;
};
