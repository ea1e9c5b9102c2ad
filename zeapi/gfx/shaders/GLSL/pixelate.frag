#version 330 core
#define LOOK_PIXELATE
#include "fxCommon.glsl"
#include "txLooks.glsl"
