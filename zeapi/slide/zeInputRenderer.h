#pragma once
// What the texture objects of live inputs use of an input's renderer (the upload and conversion of
// the input's frames and its audio): the current picture, the field order, the audio object slots
// and the detaching and release of the renderer. The live inputs implement it; several texture
// objects may share one renderer, and the last one to let it go deletes it.
#include <string>

class zeBaseInput;
class zeTexObj;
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
  virtual int AddAudioObj(zeTexObj* object) = 0;
  // Frees the object's slot; true when no client is left and the renderer let go of its inputs.
  virtual bool RemoveAudioObj(zeTexObj* object) = 0;
  // Null detaches the renderer from its audio or video input.
  virtual void SetAudioInput(zeBaseInput* input) = 0;
  virtual void SetVideoInput(zeBaseInput* input) = 0;
  virtual zeBaseInput* GetAudioInput() = 0;
  virtual zeBaseInput* GetVideoInput() = 0;
  // The video input's display name; empty without one.
  virtual std::string GetVideoInputName() = 0;
  // Deletes the renderer's textures, shaders and converters.
  virtual void ReleaseGpuObjects() = 0;
};
