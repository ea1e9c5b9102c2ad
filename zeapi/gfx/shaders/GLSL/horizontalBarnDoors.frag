#version 330 core
#define LOOK_HORIZONTAL_BARN_DOORS
#include "fxCommon.glsl"
#include "txLooks.glsl"
