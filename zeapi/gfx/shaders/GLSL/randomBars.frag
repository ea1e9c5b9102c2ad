#version 330 core
#define LOOK_RANDOM_BARS
#include "fxCommon.glsl"
#include "txLooks.glsl"
