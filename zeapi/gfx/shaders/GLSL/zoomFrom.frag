#version 330 core
#define LOOK_ZOOM_FROM
#include "fxCommon.glsl"
#include "txLooks.glsl"
