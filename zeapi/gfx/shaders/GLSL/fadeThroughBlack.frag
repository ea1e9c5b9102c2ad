#version 330 core
#define LOOK_FADE_THROUGH_BLACK
#include "fxCommon.glsl"
#include "txLooks.glsl"
