#version 330 core
#define LOOK_FADE_THROUGH_WHITE
#include "fxCommon.glsl"
#include "txLooks.glsl"
