#version 330 core
#define LOOK_VERTICAL_FLIP
#include "fxCommon.glsl"
#include "txLooks.glsl"
