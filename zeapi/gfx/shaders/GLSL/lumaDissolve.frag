#version 330 core
#define LOOK_LUMA_DISSOLVE
#include "fxCommon.glsl"
#include "txLooks.glsl"
