// The shown frame turned into the object's RGBA picture on the render thread: the decoded planes
// (or the still's picture) drawn through the input shader into the converter, one texture per decoder
// set, and in a crossfade loop the new pass's picture mixed over the old one's in a third.
#include <algorithm>
#include <mutex>

#include "zeapi/gfx/device/RGBATargetDesc.h"
#include "zeapi/gfx/device/zeGfxDevice.h"
#include "zeapi/gfx/device/zeRenderTexture.h"
#include "zeapi/gfx/device/zeTexture.h"
#include "zeapi/gfx/image/zeHEIC.h"
#include "zeapi/gfx/image/zeJPG.h"
#include "zeapi/gfx/shader/zeInputShader.h"
#include "zeapi/player/zeMediaPlayer.h"

void zeMediaPlayer::DeleteConversion() {
  delete inputShader;
  inputShader = nullptr;
  delete converter;
  converter = nullptr;
  blendDrawn = false;
}

void zeMediaPlayer::PreRender(double time, long pass) {
  const int set = currentSet.load();
  if (crossfadeLoop && loopPhase.load() == 3 && converter) {
    RenderBlend(pass);
  } else {
    blendBegun = false;
    if (frameReady[set].load() != 0 || frameDirty.load() == 1) {
      std::lock_guard<zeCriticalSection> guard(shownFrameLock);
      ConvertBuf(set, shownFrame, pass);
    }
  }
  if (stillImageKind != 0) UpdateOutputSize();
  zeBasePlayer::PreRender(time, pass);
}

// The old pass's picture is kept in its set's texture, converted when its frame changes; the new
// pass's is drawn straight into the blend texture, mixed over a copy of the old one, so that a
// render where both change draws two pictures and no third pass (a software rasteriser pays for
// each full-size draw). A render where neither they nor the factor change draws nothing.
void zeMediaPlayer::RenderBlend(long pass) {
  const int set = currentSet.load(), old = set ^ 1;
  // A conversion parameter changed: the converter is made again, and every picture with it.
  const bool dirty = frameDirty.load() == 1;
  const bool newChanged = frameReady[set].load() != 0 || dirty;
  // This loop point's first render: no frame of its tail is taken yet (the one taken at the loop
  // point before is long given back), and the blend texture holds the blend before.
  if (!blendBegun) {
    blendSourceFrame = nullptr;
    blendDrawn = false;
    blendBegun = true;
  }
  // The factor follows the shown frame: a doubled frame's second render (a 30 fps clip on a 60 Hz
  // display) shows both pictures again, and a factor moved by half a frame there would convert the
  // new pass's unchanged picture again for no new picture.
  const float p = static_cast<float>(position.load());
  const double out = outPoint.load();
  double start = out - frameDuration;
  if (p < out - frameDuration) start = inPoint.load();
  const float factor = (p - static_cast<float>(start)) / crossfadeDuration;
  lastBlendFactor = factor;
  if (factor >= 1.0f) {
    // The blend's end is the display's one write: the demuxer, waiting to read the next pass into
    // the old set, has that set flushed itself (NextPassHeldByDisplay).
    int blending = 3;
    loopPhase.compare_exchange_strong(blending, 0);
    ReleaseSetHolds(old);
    blendBegun = false;
    // The new pass's own texture was not drawn while it blended.
    std::lock_guard<zeCriticalSection> guard(shownFrameLock);
    ConvertBuf(set, shownFrame, pass);
    return;
  }
  const bool secondPass = (pass & 1) != 0 && (deinterlaceMode != 0 || frameDoubling);
  if (newChanged) PickBlendSourceFrame(secondPass);
  const bool oldChanged = blendSourceFrame && (frameReady[old].load() != 0 || dirty);
  if (blendDrawn && !newChanged && !oldChanged && factor == drawnBlendFactor) return;
  if (!PrepareConverter(kBlendTexture + 1)) return;
  if (oldChanged) ConvertBuf(old, blendSourceFrame, pass);
  zeTexture* blend = converter->GetTexture(kBlendTexture);
  if (!device->CopyTexture(converter->GetTexture(old), blend) && blendSourceFrame)
    ConvertBuf(old, blendSourceFrame, pass, kBlendTexture);
  {
    std::lock_guard<zeCriticalSection> guard(shownFrameLock);
    if (!ConvertBuf(set, shownFrame, pass, kBlendTexture, factor)) return;
  }
  blendDrawn = true;
  drawnBlendFactor = factor;
  ++blendFrameCounter;
}

bool zeMediaPlayer::PrepareConverter(int textures) {
  int dirty = 1;
  if (frameDirty.compare_exchange_strong(dirty, 2)) {
    {
      std::lock_guard<zeCriticalSection> guard(geometryLock);
      geometryDirty = 1;
      nativeRotation = requestedNativeRotation;
    }
    UpdateOutputSize();
    DeleteConversion();
  }
  const int baseW = sizeIndex == 1 ? scaledVideoWidth : videoWidth;
  const int baseH = sizeIndex == 1 ? scaledVideoHeight : videoHeight;
  if (!inputShader) {
    inputShader = zeInputShader::Alloc(device);
    const zeCOLOR endColor{endColour[0], endColour[1], endColour[2], endColour[3]};
    if (inputShader) {
      // The plain quad puts each picture pixel on one target pixel when the sizes agree.
      inputShader->pixelExact =
          !srcRect && nativeRotation == 0 && !exifMirrored && baseW == outputWidth && baseH == outputHeight;
      inputShader->Create(&uploadFormat, deinterlaceMode.load() != 0, GetEndBehavior().mode == 1 ? 1 : 0,
                          endColor, maskValid);
    }
    // A target for each decoder set in use: the second set (and the blend) draws only in a crossfade
    // loop, and a target of a huge picture is as large as the picture.
    renderTextureDesc record =
        RGBATargetDesc(outputWidth, outputHeight, std::max(SetsInUse(), textures), false);
    converter = zeRenderTexture::Alloc(device, &record, __FILE__, __LINE__);
    if (converter) {
      converter->normalizedCoords = false;
      if (!srcRect && nativeRotation == 0 && !exifMirrored) {
        converter->BuildQuad(baseW, baseH);
      } else {
        const float whole[4] = {0.0f, 0.0f, static_cast<float>(baseW), static_cast<float>(baseH)};
        const float rect[4] = {srcRect ? srcRect->left : whole[0], srcRect ? srcRect->top : whole[1],
                               srcRect ? srcRect->right : whole[2], srcRect ? srcRect->bottom : whole[3]};
        converter->BuildRotatedQuad(rect, baseW, baseH, static_cast<float>(nativeRotation),
                                    exifMirrored ? 2 : 0, "", nullptr);
      }
    }
  }
  if (!converter) return false;
  // A crossfade loop set after the first picture: the other set's target (and the blend's) joins.
  while (converter->count < textures) converter->AddTexture(outputWidth, outputHeight);
  return true;
}

bool zeMediaPlayer::ConvertBuf(int set, videoFrameSlot* frame, long pass, int target, float mix) {
  if (!frame && stillImageKind == 0) return false;
  // A huge canvas's shown frame gave its buffer back to the decoder once converted: the target holds
  // the frame, and the buffer may already hold the next one. A change asked for meanwhile (a rotation)
  // waits for that next frame.
  if (frame == shownFrame && shownHoldReleased) return false;
  frameReady[set] = 0;
  if (target < 0) target = set;
  if (!PrepareConverter(target + 1)) return false;
  if (maskValid && !maskTexture && maskBuffer) TakeMaskTexture();
  int field = 0;
  const int mode = deinterlaceMode.load();
  if (mode == 1 || mode == 3) field = (pass & 1) != 0 ? 1 : 0;
  if (mode == 2 || mode == 4) field = (pass & 1) == 0 ? 1 : 0;
  const float clear[4] = {0, 0, 0, 0};
  const bool mixing = mix >= 0.0f;
  converter->BeginTargetIndex(target, clear, !mixing && uploadFormat.hasAlpha != 0, 0,
                              "MediaPlayer::Convert");
  if (mixing)
    device->SetMixBlend(mix);
  else
    device->SetBlendMode(0);
  device->EnableDepthTest(false);
  device->EnableCulling(false);
  if (maskTexture) device->BindTexture(maskTexture, 4, textureShaderPath3);
  zeTexture* bound[5] = {};
  int boundCount = 0;
  // The shader mixes in the end colour by how far the fade has gone.
  if (inputShader && inputShader->UseProgram(field, 1.0f - fadeLevel)) {
    inputShader->Bind();
    if (frame && frame->buffer) {
      for (int i = 0; i < frame->buffer->planes; ++i) bound[boundCount++] = frame->buffer->planeTextures[i];
    } else if (stillImageKind != 0 && jpegDecoder) {
      jpegDecoder->BindPlanes();
    } else if (stillImageKind != 0 && heicDecoder) {
      heicDecoder->BindPlanes();
    } else if (stillSource) {
      bound[boundCount++] = stillSource;
    }
    for (int i = 0; i < boundCount; ++i) device->BindTexture(bound[i], i, textureShaderPath3);
    converter->SetViewport(0, 0, outputWidth, outputHeight);
    converter->DrawQuad();
    for (int i = 0; i < boundCount; ++i) bound[i]->UnbindUnit(i);
    // The converted picture is the one the object shows: of a huge canvas only the CPU's copy of the
    // source stays (a conversion again makes the GPU's anew).
    if (HugeCanvas())
      for (int i = 0; i < boundCount; ++i) bound[i]->ReleaseGPUCopy();
    if (stillImageKind != 0 && !frame && jpegDecoder) jpegDecoder->UnbindPlanes();
    if (stillImageKind != 0 && !frame && heicDecoder) heicDecoder->UnbindPlanes();
  }
  if (maskTexture) maskTexture->UnbindUnit(4);
  if (frame && frame->buffer) {
    std::lock_guard<std::recursive_mutex> guard(bufferLock);
    if (frame->buffer->hwKey != 0 && frame->buffer->deviceSpecificBufferRefCount > 0)
      frame->buffer->deviceSpecificBufferRefCount -= 1;
  }
  if (mixing) device->SetBlendMode(0);
  converter->EndTarget(false);
  if (afterConvertDraw) afterConvertDraw();
  // Once converted, a huge canvas's frame is what the target holds: its buffer goes back to the
  // decoder, which copies the frame it decoded ahead (waiting in its own canvas) into it.
  if (frame && frame == shownFrame && frame->buffer && !shownHoldReleased && GivesShownBufferBack()) {
    ReleaseFrameHold(frame->buffer);
    shownHoldReleased = true;
  }
  baseTexture = converter->GetTexture(target);
  // The object's quads sample its texture by the texture's size: without it a layer draws nothing.
  TextureResized(converter->width, converter->height);
  ++conversionCount;
  return true;
}

void zeMediaPlayer::TakeMaskTexture() {
  std::lock_guard<zeCriticalSection> guard(objectLock);
  ze::media::TakeMaskBuffer(*this, 0);
}

namespace ze::media {

void TakeMaskBuffer(zeTexObj& object, int sampleMode) {
  textureDesc desc;
  desc.width = object.maskWidth;
  desc.height = object.maskHeight;
  desc.pitch = object.maskWidth * 4;
  desc.size = desc.pitch * object.maskHeight;
  desc.format = desc.uploadFormat = texturePixelFormatRGBA;
  desc.access = textureAccessStream;
  desc.sampleMode = sampleMode;
  desc.canCache = 1;
  desc.base = static_cast<uint8_t*>(object.maskBufferRaw);
  desc.buffer = static_cast<uint8_t*>(object.maskBuffer);
  object.maskTexture = object.device->CreateTexture(&desc, 0, __FILE__, __LINE__);
  if (object.maskTexture) object.maskBufferRaw = object.maskBuffer = nullptr;
}

}  // namespace ze::media
