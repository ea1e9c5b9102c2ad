#version 330 core
#define LOOK_FLIP
#include "fxCommon.glsl"
#include "txLooks.glsl"
