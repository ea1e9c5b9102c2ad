#version 330 core
#define LOOK_SWIRL
#include "fxCommon.glsl"
#include "txLooks.glsl"
