#version 330 core
#define LOOK_ZOOM_OUT
#include "fxCommon.glsl"
#include "txLooks.glsl"
