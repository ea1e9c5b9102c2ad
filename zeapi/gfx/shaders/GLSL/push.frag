#version 330 core
#define LOOK_PUSH
#include "fxCommon.glsl"
#include "txLooks.glsl"
