#version 330 core
#define LOOK_BARN_DOORS
#include "fxCommon.glsl"
#include "txLooks.glsl"
