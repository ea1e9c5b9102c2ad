#version 330 core
#define LOOK_DOORS_OPEN
#include "fxCommon.glsl"
#include "txLooks.glsl"
