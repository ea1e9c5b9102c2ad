#version 330 core
#define LOOK_CLOCK
#include "fxCommon.glsl"
#include "txLooks.glsl"
