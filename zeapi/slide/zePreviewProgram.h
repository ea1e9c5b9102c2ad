#pragma once
// The preview pass of a texture object draws its picture at half size with the outputs' downsample
// program; the object holds an output shader of its own for it.
class zeTexObj;

void zeUsePreviewProgram(zeTexObj& object);
