#pragma once
// Takes a frame of an external 2D renderer into an OpenGL texture: the engine calls it inside the
// render call that handed it the frame record, while the record's pixels cannot change.
#include "zeapi/gfx/gl/zeTextureGL.h"
#include "zeapi/public/zeExternalFrame.h"

// Uploads the frame into a BGRA texture of its size (the context of the texture's device current);
// false, with nothing uploaded, for a record without pixels, of another size or with a short stride.
bool UploadExternalFrame(zeTextureGL& texture, const zeExternalFrame& frame);
