#version 330 core
#define LOOK_CHECKERBOARD
#include "fxCommon.glsl"
#include "txLooks.glsl"
