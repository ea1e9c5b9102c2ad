#version 330 core
#define LOOK_DOORS_CLOSE
#include "fxCommon.glsl"
#include "txLooks.glsl"
