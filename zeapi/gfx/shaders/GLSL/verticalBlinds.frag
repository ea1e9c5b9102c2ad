#version 330 core
#define LOOK_VERTICAL_BLINDS
#include "fxCommon.glsl"
#include "txLooks.glsl"
