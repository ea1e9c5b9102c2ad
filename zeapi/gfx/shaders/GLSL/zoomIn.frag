#version 330 core
#define LOOK_ZOOM_IN
#include "fxCommon.glsl"
#include "txLooks.glsl"
