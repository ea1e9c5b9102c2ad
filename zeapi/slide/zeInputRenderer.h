#pragma once
// What the texture objects of live inputs use of an input's renderer (the upload and conversion of
// the input's frames and its audio): the current picture, the field order, the audio object slots
// and the detaching and release of the renderer. The live inputs implement it; several texture
// objects may share one renderer, and the last one to let it go deletes it.
#include <cstdint>
#include <string>

#include "zeapi/afx/zeAudioTypes.h"
#include "zeapi/public/zeEnums.h"

class zeBaseInput;

class zeAudioObj;
class zeTexture;

class zeInputRenderer {
 public:
  virtual ~zeInputRenderer() = default;
  // The converted picture of the row (the previous one when no new frame came; a 64 x 64
  // placeholder before the first) and its size.
  virtual zeTexture* GetVideoTexture(int row, int* width, int* height) = 0;
  // The field order of the video input; -1 without one.
  virtual int GetFieldOrder() = 0;
  // The first free of the 16 audio object slots; -1 when all are taken.
  virtual int AddAudioObj(zeAudioObj* object) = 0;
  // Frees the object's slot; true when no client is left and the renderer let go of its inputs.
  virtual bool RemoveAudioObj(zeAudioObj* object) = 0;
  // The audio object slots under the renderer's slot lock, held until UnlockAudioObjs.
  virtual zeAudioObj* LockAudioObj(int /*index*/) { return nullptr; }
  virtual zeAudioObj* const* LockAudioObjs() { return nullptr; }
  virtual void UnlockAudioObjs() {}
  // The input's channel descriptions (delays, levels, routing), kept and passed to every object.
  virtual void SetChannelInfo(int /*count*/, const _audioChannelInfo* /*records*/) {}
  // Null detaches the renderer from its audio or video input.
  virtual void SetAudioInput(zeBaseInput* input) = 0;
  virtual void SetVideoInput(zeBaseInput* input) = 0;
  virtual zeBaseInput* GetAudioInput() = 0;
  virtual zeBaseInput* GetVideoInput() = 0;
  // The video input's display name; empty without one.
  virtual std::string GetVideoInputName() = 0;
  // Deletes the renderer's textures, shaders and converters.
  virtual void ReleaseGpuObjects() = 0;
  // A frame on its input's capture thread: the data is the caller's, the renderer copies or drops it
  // before it returns.
  virtual void QueueVideoFrame(zeBaseInput* /*input*/, const uint8_t* /*data*/, int /*width*/, int /*height*/,
                               int /*stride*/, zeIOPixelFormat /*format*/, int /*frameNumber*/, bool /*bottomUp*/) {}
  // A block of sound on its input's capture thread; planar formats pass an array of plane pointers.
  virtual void ProcessAudioData(zeBaseInput* /*input*/, const void* /*data*/, int /*samples*/, int /*channels*/,
                                zeAudioInputFormat /*format*/, int /*stride*/, int /*sampleRate*/) {}
  // Lets go of the graphics context of the renderer's own upload thread.
  virtual void ClearContext() {}
  // Counts the pictures GetVideoTexture handed out: while it stays, a texture it hands out again holds
  // the same pixels. 0 when the renderer does not count.
  virtual uint64_t VideoTextureGeneration() { return 0; }
};
