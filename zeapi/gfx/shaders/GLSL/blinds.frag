#version 330 core
#define LOOK_BLINDS
#include "fxCommon.glsl"
#include "txLooks.glsl"
