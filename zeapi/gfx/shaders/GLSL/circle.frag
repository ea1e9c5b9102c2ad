#version 330 core
#define LOOK_CIRCLE
#include "fxCommon.glsl"
#include "txLooks.glsl"
