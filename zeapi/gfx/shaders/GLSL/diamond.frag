#version 330 core
#define LOOK_DIAMOND
#include "fxCommon.glsl"
#include "txLooks.glsl"
