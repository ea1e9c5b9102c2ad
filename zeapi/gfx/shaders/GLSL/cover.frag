#version 330 core
#define LOOK_COVER
#include "fxCommon.glsl"
#include "txLooks.glsl"
