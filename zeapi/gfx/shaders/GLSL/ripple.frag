#version 330 core
#define LOOK_RIPPLE
#include "fxCommon.glsl"
#include "txLooks.glsl"
